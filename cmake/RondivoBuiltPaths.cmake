# Where the built plug-ins and programs lie, for the tests and benchmarks that load them.
# They are written into one generated header instead of onto every test's command line: a command
# line holding a build folder's absolute path makes each checkout of the tree compile every test
# object anew, where the compiler cache could serve them.
set(RONDIVO_BUILT_PATHS_DIR ${CMAKE_BINARY_DIR}/generated)
set(_rondivo_paths "#pragma once\n")

macro(_rondivo_path name value)
  string(APPEND _rondivo_paths "#define ${name} \"${value}\"\n")
endmacro()

# Runs a program on an X server of its own (the tests that start the app or an X client).
_rondivo_path(RONDIVO_PRIVATE_X "${CMAKE_SOURCE_DIR}/scripts/private-x")
if(TARGET rondivo_service)
  _rondivo_path(RONDIVO_SERVICE_BINARY "$<TARGET_FILE:rondivo_service>")
endif()
if(TARGET Rondivo_VST3 AND TARGET Rondivo_LV2)
  _rondivo_path(RONDIVO_PLUGIN_VST3 "$<GENEX_EVAL:$<TARGET_PROPERTY:Rondivo_VST3,JUCE_PLUGIN_ARTEFACT_FILE>>")
  _rondivo_path(RONDIVO_PLUGIN_LV2 "$<TARGET_FILE_DIR:Rondivo_LV2>")
  _rondivo_path(RONDIVO_PLUGIN_LV2_URI "https://rondivo.invalid/plugins/rondivo")
endif()
if(TARGET Rondivo_Standalone)
  _rondivo_path(RONDIVO_PLUGIN_STANDALONE "$<TARGET_FILE:Rondivo_Standalone>")
endif()
if(TARGET rondivo_plugin_host)
  _rondivo_path(RONDIVO_PLUGIN_HOST "$<TARGET_FILE:rondivo_plugin_host>")
endif()
if(TARGET rondivo_passthrough_fx_VST3 AND TARGET rondivo_passthrough_fx_LV2)
  _rondivo_path(RONDIVO_TEST_VST3 "$<GENEX_EVAL:$<TARGET_PROPERTY:rondivo_passthrough_fx_VST3,JUCE_PLUGIN_ARTEFACT_FILE>>")
  _rondivo_path(RONDIVO_TEST_LV2 "$<TARGET_FILE_DIR:rondivo_passthrough_fx_LV2>")
  _rondivo_path(RONDIVO_TEST_LV2_URI "https://rondivo.invalid/plugins/test-pass")
endif()

file(GENERATE OUTPUT ${RONDIVO_BUILT_PATHS_DIR}/BuiltPaths.h CONTENT "${_rondivo_paths}")

foreach(consumer rondivo_test_support rondivo_tsan_tests rondivo_bench)
  if(TARGET ${consumer})
    target_include_directories(${consumer} PUBLIC ${RONDIVO_BUILT_PATHS_DIR})
  endif()
endforeach()
