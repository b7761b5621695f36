#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** What the editor frame shows for a unit that has no panel of its own (the deck's turntable,
    which the deck draws, or a unit used only inside another): a plain panel naming the unit, at a
    fixed size, so the frame and its header still open around it. */
class NoPanelContent : public juce::Component
{
public:
    NoPanelContent (const juce::String& unitName, int width, int height);
    void paint (juce::Graphics&) override;

    /** Room for the header's controls above it. */
    static constexpr int unitWidth = 420, unitHeight = 160;

private:
    juce::String text;
};
