#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace rondivo::test
{
/** A host's plug-in window: a plain black desktop window at a fixed place, for tests that embed an
    editor in it and read the screen over it. */
struct HostWindow : juce::Component
{
    HostWindow()
    {
        setOpaque (true);
        setBounds (20, 20, 400, 300);
        addToDesktop (0);
        setVisible (true);
    }
    void paint (juce::Graphics& g) override { g.fillAll (juce::Colours::black); }
};
} // namespace rondivo::test
