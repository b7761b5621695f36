#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** Stand-in content for a unit whose own screen is not built yet: a plain panel that says so,
    at a fixed natural size, so the editor frame and its header still open around it. */
class PlaceholderContent : public juce::Component
{
public:
    PlaceholderContent (const juce::String& unitName, int width, int height);
    void paint (juce::Graphics&) override;

    /** Natural size of a unit's placeholder: room for the header's controls above it. */
    static constexpr int unitWidth = 420, unitHeight = 160;
    /** Natural size of the master's placeholder: the size its full screen will have. */
    static constexpr int masterWidth = 1100, masterHeight = 640;

private:
    juce::String text;
};
