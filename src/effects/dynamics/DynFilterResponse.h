#pragma once

#include "effects/filters/FilterDesign.h"

#include <juce_graphics/juce_graphics.h>

/** The dynamic filter display's curve, without the component: the magnitude response of a copy
    of the design across the display, scaled so its largest magnitude touches the top, and the
    mapping of the drag handle. Built on the message thread; the design is a copy, so the audio
    thread is never held up. */
class DynFilterResponse
{
public:
    /** Pixels the curve keeps from each edge. */
    static constexpr int inset = 4;
    /** Scale of a curve that hardly moves (a deep cut): drawn enlarged instead of flat. */
    static constexpr float flatScale = 50.0f;
    /** Ranges of magnitude no larger than this count as flat. */
    static constexpr float flatRange = 0.02f;

    /** Rebuilds the curve for a display `width` pixels wide: x 0..1 across the plot (10 Hz at the
        left, 10 kHz at the right for a 20 kHz design rate: a two-thousandth of the design's rate
        up towards its Nyquist frequency), y the linear magnitude. A magnitude that is not a
        number leaves an empty curve and the flat scale. */
    void update (const FilterDesign& design, int width);

    const juce::Path& getPath() const noexcept { return path; }
    float getVerticalScale() const noexcept { return verticalScale; }

    /** Where the curve's point (x, magnitude) lies on a display of that size. */
    juce::AffineTransform getTransform (float width, float height) const noexcept;

    /** The handle's centre for two normalised values (horizontal, vertical). */
    static juce::Point<float> handleCentre (float x, float y, float width, float height) noexcept;
    /** Normalised values for a point on the display; a drag clamps them to 0..1, a click not. */
    static juce::Point<float> valuesAt (juce::Point<float> position, float width, float height, bool clamp) noexcept;

private:
    juce::Path path;
    float verticalScale = 1.0f;
};
