#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>

/*  Faces that editors draw over their sections, graphs and scopes. Colours come from the
    component being painted, so a re-tinted component gets matching faces. Message thread. */

/** A section title: the area as a rounded rectangle (corner 4) in skinColour31 and the text in
    capitals, centred, in a 10-point italic font and skinColour32. */
void paintHeader (juce::Graphics& g, juce::Component& component, const juce::String& text, juce::Rectangle<float> area);

/** Depth of the inset frame for a face of that size: a 25th of the shorter side, 2 .. 5.32 px. */
float insetFrameDepth (float width, float height) noexcept;

/** Brightness factors (0.6 + 0.4 k) of the top, bottom, right and left faces for a light at
    angle theta. */
std::array<float, 4> insetFrameShades (float theta) noexcept;

/** The lit inset frame drawn last over a graph or scope face: four trapezoids from the edges to
    the rectangle inset by the depth, in skinColour20 brightened or darkened by where the face
    sits on its monitor (light from above the monitor's centre), solid for 60 % of the depth and
    fading to nothing at the inner edge. */
void paintInsetFrame (juce::Graphics& g, juce::Component& component);
