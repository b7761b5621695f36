#pragma once

#include <juce_graphics/juce_graphics.h>

#include <optional>

/** What the chance editor maps between its pixels and a sequencer's sixteen steps, kept apart
    from painting so the rules can be checked without a screen.

    The mouse maps the full width 0..W onto the steps, while the bars are spaced over W - 8
    pixels from x = 4. */
namespace ChanceSequenceGeometry
{
/** Inset of the bar row from each side. */
constexpr float barInset = 4.0f;
/** Beats in a bar when the host gives no usable time signature. */
constexpr int fallbackBeatsPerBar = 4;
/** Below this width the editor draws nothing of its own. */
constexpr int minimumWidth = 80;

/** A mouse edit: which step, and the chance it gets. */
struct Edit
{
    int step = 0;
    float probability = 0.0f;
};

/** The edit for a mouse position in an editor of W x H with numSteps steps: nothing when x is
    outside 0..W (or the size is empty); the rightmost pixel still selects the last step; the top
    edge gives 1, the bottom edge 0, beyond them the chance is held to 0..1. */
std::optional<Edit> editAt (float x, float y, float width, float height, int numSteps);

/** The rectangle of step i's bar for a chance p in an editor of W x H with numSteps steps; a
    chance of 0 still shows a bar one pixel high at the foot. */
juce::Rectangle<float> barFor (int index, float probability, float width, float height, int numSteps);

/** Where the host position line sits as a share (0..1) of the width: the position within the
    bar of `numerator` beats. A numerator of 0 or less divides nothing: the bar is 4 beats. */
float positionShare (double quarterNotes, int numerator);
} // namespace ChanceSequenceGeometry
