# Mends the Turtle files JUCE writes into the LV2 bundle (run after JUCE's own step):
# - without a maintainer address JUCE writes "foaf:mbox <>", which a host resolves to the address
#   of the file itself and shows as the author's e-mail: the empty entry goes;
# - JUCE lists the UI feature ui:noUserResize among the UI's extension data, which it is not (the
#   UI still names it as an optional feature where it applies).
# Usage: cmake -DBUNDLE=<folder of the .lv2 bundle> -P Lv2Metadata.cmake

function(mend file from to)
  file(READ "${file}" text)
  string(REPLACE "${from}" "${to}" mended "${text}")
  if(NOT mended STREQUAL text)
    file(WRITE "${file}" "${mended}")
  endif()
endfunction()

mend("${BUNDLE}/dsp.ttl" "\t\tfoaf:mbox <> ;\n" "")
if(EXISTS "${BUNDLE}/ui.ttl")
  mend("${BUNDLE}/ui.ttl" "\t\topts:interface ,\n\t\tui:noUserResize ,\n\t\tui:resize ;" "\t\topts:interface ,\n\t\tui:resize ;")
endif()
