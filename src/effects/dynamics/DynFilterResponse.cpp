/*
 * Samples a filter design's magnitude once per pixel column inside the inset, keeping the curve in
 * normalised x and linear magnitude, and derives the scale that fits its largest magnitude to the
 * plot height. getTransform turns that path into pixels using the scale left by the last update.
 * The two handle functions keep no state and invert each other over the whole display, without the
 * inset.
 */
#include "effects/dynamics/DynFilterResponse.h"

#include <cmath>

namespace
{
/** The plot spans three decades: a two-thousandth of the rate up to half of it. */
constexpr double lowestShare = 10.0 / 20000.0;
constexpr double decades = 3.0;
} // namespace

void DynFilterResponse::update (const FilterDesign& design, int width)
{
    path.clear();
    const int n = std::max (0, width - 2 * inset);

    for (int i = 0; i < n; ++i)
    {
        const float x = (float) i / (float) n;
        // Equal pixel steps are equal frequency ratios: x = 0 gives 0.0005 of the rate, x = 1/3
        // gives 0.005. The 0.5 at x = 1 is not reached, as x stops at (n - 1) / n.
        const double share = lowestShare * std::pow (10.0, decades * x);
        const float m = (float) std::abs (design.response (share));
        if (! std::isfinite (m))
        {
            path.clear();
            verticalScale = flatScale;
            return;
        }
        if (i == 0)
            path.startNewSubPath (x, m);
        else
            path.lineTo (x, m);
    }
    // Without room for a plot the path stays empty and the scale of the previous update remains.
    if (n == 0)
        return;

    // Keeps magnitude 0 inside the bounds, so the scale measures from silence.
    path.startNewSubPath (0.0f, 0.0f);
    const float range = path.getBounds().getHeight();
    verticalScale = range > flatRange ? 1.0f / range : flatScale;
}

juce::AffineTransform DynFilterResponse::getTransform (float width, float height) const noexcept
{
    const float w = std::max (0.0f, width - 2.0f * inset), h = std::max (0.0f, height - 2.0f * inset);
    return juce::AffineTransform (w, 0.0f, (float) inset, 0.0f, -verticalScale * h, h + (float) inset);
}

juce::Point<float> DynFilterResponse::handleCentre (float x, float y, float width, float height) noexcept
{
    return { width * x, height * (1.0f - y) };
}

juce::Point<float> DynFilterResponse::valuesAt (juce::Point<float> position, float width, float height, bool clamp) noexcept
{
    // The negated tests also catch a size that is not a number.
    if (! (width > 0.0f) || ! (height > 0.0f))
        return {};
    juce::Point<float> v { position.x / width, (height - position.y) / height };
    if (clamp)
        v = { juce::jlimit (0.0f, 1.0f, v.x), juce::jlimit (0.0f, 1.0f, v.y) };
    return v;
}
