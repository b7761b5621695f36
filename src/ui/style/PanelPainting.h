#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** A tinted panel: a rounded fill of `colour` inset by 1 px with a double outline that runs
    from a lighter to a darker shade of it (hue drifting with the panel's position). */
void paintAsPanel (juce::Graphics& g, juce::Rectangle<float> area, juce::Colour colour);

/** A raised surface filling a component of size w x h: a rounded fill of `surface` inset by 1 px
    and a double outline lit from the top left (a radial shade from a lighter to a darker tone,
    turned in hue with the width). Settings windows and the deck debug view share it. */
void paintRaisedSurface (juce::Graphics& g, float w, float h, juce::Colour surface);
