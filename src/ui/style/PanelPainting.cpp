/*
 * Fills rounded panels and gives them a double outline shaded from a lighter to a darker tone of
 * the fill. Both painters fill first and stroke afterwards, because the outline covers the fill's
 * rim.
 */
#include "ui/style/PanelPainting.h"

#include "ui/style/PaintHelpers.h"

namespace
{
constexpr float cornerSize = 4.0f;
constexpr float outlineThickness = 1.5f;
/** The outline's shades: brighter at its lit corner, darker at the far one. */
constexpr float lightFactor = 1.35f, darkFactor = 0.75f;
/** The outline's gradient runs between these fractions of the panel's size. */
constexpr float gradientStart = 0.2f, gradientEnd = 0.9f;

// Width and height stop at 0, so an area narrower than twice the inset gives an empty rectangle,
// not a negative size.
juce::Rectangle<float> insetBy (juce::Rectangle<float> r, float inset)
{
    return { r.getX() + inset, r.getY() + inset, juce::jmax (0.0f, r.getWidth() - 2.0f * inset), juce::jmax (0.0f, r.getHeight() - 2.0f * inset) };
}
} // namespace

void paintAsPanel (juce::Graphics& g, juce::Rectangle<float> area, juce::Colour colour)
{
    g.setColour (colour);
    g.fillRoundedRectangle (insetBy (area, 1.0f), cornerSize);

    const float x = area.getX(), w = area.getWidth(), h = area.getHeight();
    const auto light = colour.withMultipliedBrightness (lightFactor).withRotatedHue (hueDrift (x));
    const auto dark = colour.withMultipliedBrightness (darkFactor).withRotatedHue (hueDrift (x + w));
    g.setGradientFill (juce::ColourGradient (light, gradientStart * w, gradientStart * h, dark, gradientEnd * w, gradientEnd * h, false));

    // A stroke is centred on its path: this one covers 0.75 to 2.25 px from the edge, the next 0
    // to 1.5 px. Together they make a 2.25 px rim that stays inside the area.
    g.drawRoundedRectangle (insetBy (area, 1.5f), cornerSize, outlineThickness);
    g.drawRoundedRectangle (insetBy (area, 0.75f), cornerSize, outlineThickness);
}

void paintRaisedSurface (juce::Graphics& g, float w, float h, juce::Colour surface)
{
    const juce::Rectangle<float> area (0.0f, 0.0f, juce::jmax (0.0f, w), juce::jmax (0.0f, h));
    g.setColour (surface);
    g.fillRoundedRectangle (insetBy (area, 1.0f), cornerSize);

    const auto lit = surface.withMultipliedBrightness (lightFactor);
    const auto shaded = surface.withMultipliedBrightness (darkFactor).withRotatedHue (hueDrift (w));
    // The last argument makes this gradient radial, where paintAsPanel uses a linear one.
    g.setGradientFill (juce::ColourGradient (lit, gradientStart * w, gradientStart * h, shaded, gradientEnd * w, gradientEnd * h, true));
    g.drawRoundedRectangle (insetBy (area, 1.5f), cornerSize, outlineThickness);
    g.drawRoundedRectangle (insetBy (area, 0.75f), cornerSize, outlineThickness);
}
