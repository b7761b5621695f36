#pragma once

#include <juce_core/juce_core.h>

namespace rondivo::test
{
/** The output of an X client run on the display of an app started on an X server of its own (scripts/private-x), whose start
    noted the display and its authority file in the app's home ("display", "xauth"); empty when
    the display is not known yet or the client does not start. */
inline juce::String outputOnAppDisplay (const juce::File& home, const juce::StringArray& command)
{
    // That server admits only holders of its authority file.
    const auto display = home.getChildFile ("display").loadFileAsString().trim();
    const auto authority = home.getChildFile ("xauth").loadFileAsString().trim();
    juce::StringArray full { "env", "DISPLAY=" + display, "XAUTHORITY=" + authority };
    full.addArray (command);
    juce::ChildProcess client;
    return display.isNotEmpty() && client.start (full) ? client.readAllProcessOutput() : juce::String();
}
} // namespace rondivo::test
