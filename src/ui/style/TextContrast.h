#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** Text must stand out from its ground at least this much (WCAG's level for large text). */
constexpr double minTextContrast = 3.0;

/** The WCAG contrast ratio of two colours (alpha ignored), 1 ... 21. */
double contrastRatio (juce::Colour a, juce::Colour b);

/** The colour to write text in on a ground: the one asked for while it stands out from the
    ground by minTextContrast, else whichever of the palette's text colour (skinColour06) and its
    background colour (skinColour00), the palette's two opposite brightnesses, stands out more.
    The palette itself stays as it is. */
juce::Colour readableOn (juce::Colour text, juce::Colour ground, const juce::Component& c);
