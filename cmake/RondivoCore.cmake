# rondivo_core: every JUCE module compiled exactly once, plus all project sources
# except the plug-in entry and the web service. The plug-in targets, the tests,
# the benchmarks and the service link it.

file(GLOB_RECURSE RONDIVO_SOURCES CONFIGURE_DEPENDS
     ${CMAKE_SOURCE_DIR}/src/*.cpp)
list(FILTER RONDIVO_SOURCES EXCLUDE REGEX "/src/service/")

add_library(rondivo_core STATIC ${RONDIVO_SOURCES})

# The skin's two Poppins faces and their licence, compiled into the program. The licence also
# ships as a file beside the fonts in resources/fonts.
juce_add_binary_data(rondivo_fonts
  HEADER_NAME RondivoFonts.h
  NAMESPACE RondivoFonts
  SOURCES
    ${CMAKE_SOURCE_DIR}/resources/fonts/Poppins_600SemiBold.ttf
    ${CMAKE_SOURCE_DIR}/resources/fonts/Poppins_600SemiBold_Italic.ttf
    ${CMAKE_SOURCE_DIR}/resources/fonts/OFL.txt)
set_target_properties(rondivo_fonts PROPERTIES POSITION_INDEPENDENT_CODE ON)

target_link_libraries(rondivo_core
  PRIVATE
    rondivo_fonts
    juce::juce_core
    juce::juce_events
    juce::juce_data_structures
    juce::juce_cryptography
    juce::juce_audio_basics
    juce::juce_audio_devices
    juce::juce_audio_formats
    juce::juce_audio_processors
    juce::juce_audio_utils
    juce::juce_dsp
    juce::juce_graphics
    juce::juce_gui_basics
    juce::juce_gui_extra
    juce::juce_opengl
  PUBLIC
    juce::pkgconfig_JUCE_CURL_LINUX_DEPS
    PkgConfig::RONDIVO_CODECS
    PkgConfig::SOUNDTOUCH
    PkgConfig::SAMPLERATE
    GIF::GIF)

target_compile_definitions(rondivo_core PUBLIC
  JUCE_WEB_BROWSER=0
  JUCE_USE_CURL=1
  JUCE_DISPLAY_SPLASH_SCREEN=0
  JUCE_REPORT_APP_USAGE=0
  JUCE_VST3_CAN_REPLACE_VST2=0
  JUCE_PLUGINHOST_VST3=1
  JUCE_PLUGINHOST_LV2=1
  JUCE_USE_MP3AUDIOFORMAT=1
  JUCE_STRICT_REFCOUNTEDPOINTER=1
  JUCE_MODAL_LOOPS_PERMITTED=1)

target_include_directories(rondivo_core PUBLIC ${CMAKE_SOURCE_DIR}/src)

set_target_properties(rondivo_core PROPERTIES
  CXX_VISIBILITY_PRESET hidden
  VISIBILITY_INLINES_HIDDEN ON)

# Re-export what the JUCE modules bring (definitions, include paths) to users of the library.
target_compile_definitions(rondivo_core INTERFACE
  $<TARGET_PROPERTY:rondivo_core,COMPILE_DEFINITIONS>)
target_include_directories(rondivo_core INTERFACE
  $<TARGET_PROPERTY:rondivo_core,INCLUDE_DIRECTORIES>)

# JUCE's own sources must be compiled alone and warn a lot under GCC 12;
# the project's own files are held to a stricter standard.
get_target_property(_core_sources rondivo_core SOURCES)
foreach(_src IN LISTS _core_sources)
  if(_src MATCHES "juce_modules|/usr/share/juce")
    set_source_files_properties(${_src} PROPERTIES
      SKIP_UNITY_BUILD_INCLUSION ON SKIP_PRECOMPILE_HEADERS ON)
  endif()
endforeach()
set_source_files_properties(${RONDIVO_SOURCES} PROPERTIES
  COMPILE_OPTIONS "-Wall;-Wextra;-Wno-unused-parameter")

# Helper for project executables (tests, service, tools) that want the whole library.
function(rondivo_link_core target)
  target_link_libraries(${target} PRIVATE rondivo_core)
endfunction()

# The compressor's per-sample gain loops, the players' block loops and the partitioned
# convolution's multiply-adds are written branch-free so that GCC vectorises them; it does so
# only at -O3 and when it may evaluate float compares of every lane unconditionally. Trapping maths is about floating-point exception flags, which
# nothing here reads; NaN handling is unchanged.
if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
  set_property(SOURCE
      ${CMAKE_SOURCE_DIR}/src/effects/dynamics/DetectorGainKernel.cpp
      ${CMAKE_SOURCE_DIR}/src/realtime/SampleRunKernels.cpp
      ${CMAKE_SOURCE_DIR}/src/effects/modulation/PartitionedConvolution.cpp
    APPEND PROPERTY COMPILE_OPTIONS "-O3;-fno-trapping-math")
endif()

# A gliding filter redesigns every few dozen samples, and a band design is mostly complex
# divisions. Without this flag GCC calls a library routine for each, whose only extra is the
# C99 recovery of infinite and NaN quotients; the designs' numbers are finite and bounded.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  set_property(SOURCE
      ${CMAKE_SOURCE_DIR}/src/effects/filters/FilterDesign.cpp
      ${CMAKE_SOURCE_DIR}/src/effects/filters/AnalogPrototype.cpp
    APPEND PROPERTY COMPILE_OPTIONS "-fcx-fortran-rules")
endif()
