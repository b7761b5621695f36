#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace rondivo::test
{
/** Sits in a component's image cache only to count the repaints asked of the component, as they
    are asked: a visible component hands every repaint to its cached image first, so no window,
    frame timing or pumped messages are involved. The component owns it once installed:
    `component.setCachedComponentImage (new RepaintCounter (count))`. */
struct RepaintCounter : juce::CachedComponentImage
{
    explicit RepaintCounter (int& countToBump) : count (countToBump) {}
    void paint (juce::Graphics&) override {}
    bool invalidateAll() override { ++count; return true; }
    bool invalidate (const juce::Rectangle<int>&) override { ++count; return true; }
    void releaseResources() override {}
    int& count;
};
} // namespace rondivo::test
