/*
 * Paints a title bar and a bevelled frame over a component, in colours looked up on that
 * component. The frame is worked out in steps: the size gives a depth, the component's place on
 * its monitor gives a light angle, the angle gives four brightness factors, and each factor shades
 * one trapezoid. Nothing is kept between calls, so a component that has moved gets its new shading
 * when it is next painted.
 */
#include "ui/style/SectionPainting.h"

#include "ui/style/DisplayInfo.h"
#include "ui/style/SkinColours.h"

#include <array>
#include <cmath>

namespace
{
constexpr float headerCorner = 4.0f;
constexpr float headerFontHeight = 10.0f;
/** The frame is a 25th of the face's shorter side deep, within these bounds. */
constexpr float frameShare = 1.0f / 25.0f, minFrameDepth = 2.0f, maxFrameDepth = 5.32f;
/** Share of the depth drawn solid before the fade. */
constexpr float solidShare = 0.6f;
} // namespace

void paintHeader (juce::Graphics& g, juce::Component& component, const juce::String& text, juce::Rectangle<float> area)
{
    g.setColour (component.findColour (skinColour31));
    g.fillRoundedRectangle (area, headerCorner);
    g.setColour (component.findColour (skinColour32));
    g.setFont (juce::Font (headerFontHeight, juce::Font::italic));
    g.drawText (text.toUpperCase(), area, juce::Justification::centred, true);
}

float insetFrameDepth (float width, float height) noexcept
{
    // A 100 by 300 face gives 100 / 25 = 4 px; a shorter side under 50 px is held at 2, one over
    // 133 px at 5.32.
    return juce::jlimit (minFrameDepth, maxFrameDepth, std::min (width, height) * frameShare);
}

std::array<float, 4> insetFrameShades (float theta) noexcept
{
    // Opposite faces take the same term with opposite signs, so the factors stay within 0.2 ..
    // 1.0. Their order must match the faces array in paintInsetFrame, which pairs them by index.
    const float c = std::cos (theta), s = std::sin (theta);
    return { 0.6f + 0.4f * -c, 0.6f + 0.4f * c, 0.6f + 0.4f * -s, 0.6f + 0.4f * s };
}

void paintInsetFrame (juce::Graphics& g, juce::Component& component)
{
    const float w = (float) component.getWidth(), h = (float) component.getHeight();
    if (w <= 0.0f || h <= 0.0f)
        return;

    const float e = insetFrameDepth (w, h);
    const auto centre = DisplayInfo::getScreenCentre (component).toFloat();
    const float monitorCentreX = (float) DisplayInfo::getUserAreaFor (component).getCentreX();
    // Straight below the monitor's top centre, atan2 (0, -y) is pi and theta 2 pi: the top gets
    // 0.2, the bottom 1.0 and both sides 0.6.
    const float theta = std::atan2 (centre.x - monitorCentreX, -centre.y) + juce::MathConstants<float>::pi;
    const auto shades = insetFrameShades (theta);
    const auto base = component.findColour (skinColour20);

    struct Face { juce::Point<float> a, b, c, d; juce::Point<float> from, to; };
    // Outer edge a-b, inner edge c-d; the gradient runs from the outer edge to the inner one.
    const Face faces[] {
        { { 0, 0 }, { w, 0 }, { w - e, e }, { e, e }, { 0, 0 }, { 0, e } },           // top
        { { 0, h }, { w, h }, { w - e, h - e }, { e, h - e }, { 0, h }, { 0, h - e } }, // bottom
        { { w, 0 }, { w, h }, { w - e, h - e }, { w - e, e }, { w, 0 }, { w - e, 0 } }, // right
        { { 0, 0 }, { 0, h }, { e, h - e }, { e, e }, { 0, 0 }, { e, 0 } },           // left
    };
    for (size_t k = 0; k < 4; ++k)
    {
        const auto& f = faces[k];
        const auto colour = base.withMultipliedBrightness (shades[k]);
        juce::ColourGradient fade (colour, f.from, colour.withAlpha (0.0f), f.to, false);
        fade.addColour (solidShare, colour);
        g.setGradientFill (fade);
        juce::Path p;
        p.startNewSubPath (f.a);
        p.lineTo (f.b);
        p.lineTo (f.c);
        p.lineTo (f.d);
        p.closeSubPath();
        g.fillPath (p);
    }
}
