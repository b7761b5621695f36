#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** A tinted panel: a rounded fill of `colour` inset by 1 px with a double outline that runs
    from a lighter to a darker shade of it (hue drifting with the panel's position). */
void paintAsPanel (juce::Graphics& g, juce::Rectangle<float> area, juce::Colour colour);
