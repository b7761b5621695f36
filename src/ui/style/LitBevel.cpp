/*
 * Shades the four edges of a component according to where it sits on its monitor. The screen
 * position gives an angle, the angle gives a brightness factor per side, and each side is filled
 * as a trapezoid that fades out inwards. Nothing is stored between calls, so a moved component
 * shows its new shading only once it is painted again.
 */
#include "ui/style/LitBevel.h"

#include "ui/style/DisplayInfo.h"
#include "ui/style/SkinColours.h"

#include <cmath>

namespace
{
/** The bevel is a 25th of the smaller side, never thinner or deeper than these. */
constexpr float depthShare = 1.0f / 25.0f, thinnest = 2.0f, deepest = 5.32f;
/** Mean brightness of a side and how far the light moves it. */
constexpr float meanShade = 0.6f, lightSwing = 0.4f;
/** The shade holds to this share of the depth, then fades out inwards. */
constexpr float solidShare = 0.6f;

void fillSide (juce::Graphics& g, juce::Colour edge, float factor, std::initializer_list<juce::Point<float>> corners,
               juce::Point<float> outer, juce::Point<float> inner)
{
    juce::Path side;
    bool first = true;
    for (auto p : corners)
    {
        if (first)
            side.startNewSubPath (p);
        else
            side.lineTo (p);
        first = false;
    }
    side.closeSubPath();

    const auto shaded = edge.withMultipliedBrightness (factor);
    // The inner end is the same colour at zero alpha, so the side melts into whatever was painted
    // before it.
    juce::ColourGradient gradient (shaded, outer, edge.withAlpha (0.0f), inner, false);
    gradient.addColour (solidShare, shaded);
    g.setGradientFill (gradient);
    g.fillPath (side);
}
} // namespace

float LitBevel::depth (float width, float height) noexcept
{
    // A 100 by 60 component gets 60 / 25 = 2.4; a smaller side of 40 would give 1.6 and is raised
    // to 2.
    return juce::jlimit (thinnest, deepest, juce::jmin (width, height) * depthShare);
}

float LitBevel::lightAngle (juce::Point<int> centre, int monitorCentreX) noexcept
{
    // Straight below the monitor's top centre this is pi + pi, a full turn, for which
    // sideFactors() gives top 0.2, bottom 1.0 and both flanks 0.6.
    return std::atan2 ((float) (centre.x - monitorCentreX), (float) -centre.y) + juce::MathConstants<float>::pi;
}

LitBevel::SideFactors LitBevel::sideFactors (float angle) noexcept
{
    const float c = std::cos (angle), s = std::sin (angle);
    // The values follow the field order of SideFactors: top, bottom, right, left. Opposite sides
    // add up to 1.2.
    return { meanShade - lightSwing * c, meanShade + lightSwing * c, meanShade - lightSwing * s, meanShade + lightSwing * s };
}

void LitBevel::paint (juce::Graphics& g, const juce::Component& c)
{
    const float w = (float) c.getWidth(), h = (float) c.getHeight();
    if (w <= 0.0f || h <= 0.0f)
        return;
    const float d = depth (w, h);
    const auto f = sideFactors (lightAngle (DisplayInfo::getScreenCentre (c), DisplayInfo::getUserAreaFor (c).getCentreX()));
    const auto edge = c.findColour (skinColour20);
    using P = juce::Point<float>;

    // Neighbouring sides share the diagonal from the outer corner to the inner one, so they meet
    // without overlapping.
    fillSide (g, edge, f.top, { P (0, 0), P (d, d), P (w - d, d), P (w, 0) }, P (0, 0), P (0, d));
    fillSide (g, edge, f.bottom, { P (0, h), P (d, h - d), P (w - d, h - d), P (w, h) }, P (0, h), P (0, h - d));
    fillSide (g, edge, f.left, { P (0, 0), P (d, d), P (d, h - d), P (0, h) }, P (0, 0), P (d, 0));
    fillSide (g, edge, f.right, { P (w, 0), P (w - d, d), P (w - d, h - d), P (w, h) }, P (w, 0), P (w - d, 0));
}
