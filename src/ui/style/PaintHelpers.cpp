/*
 * Paints the faces, borders and highlights of the kit's widgets and builds small shapes and texts
 * they share. A button's colour starts in buttonFace, which reads it from the component, its
 * properties and its enabled state. paintAsButton passes the result to paintAsButtonWithFace for
 * drawing, while buttonGround and buttonGroundOver lay the same face over a panel colour to tell
 * what text on it will lie on. Nothing is kept between calls, so a face follows the component's
 * state at each paint.
 */
#include "ui/style/PaintHelpers.h"

#include "ui/style/SkinColours.h"
#include "ui/style/StyleSheet.h"

namespace
{
/** Face brightness boost of a hovered button, and of an enabled one. */
constexpr float hoverLift = 0.2f, enabledLift = 0.2f;

/** Caps on the face's own colour before it is lit, so every parameter colour gives a calm face. */
constexpr float maxBaseSaturation = 0.3f, maxBaseBrightness = 0.5f, maxBaseAlpha = 0.6f;

// The corner radius comes from an integer division: a button 30 px high gets 30 / 3 - 2 = 8, and
// one 10 px high, the least that is painted, gets 1.
juce::Path buttonShape (juce::Component& c, juce::Rectangle<float> area)
{
    juce::Path shape;
    if (static_cast<bool> (c.getProperties().getWithDefault ("square", false)))
        shape.addRectangle (area);
    else
        shape.addRoundedRectangle (area, (float) (c.getHeight() / 3 - 2));
    return shape;
}

bool isHoveredOrDragged (juce::Component& c)
{
    // The argument counts child components too, so a box stays lit while the mouse is over
    // something inside it.
    return c.isMouseOverOrDragging (true);
}
} // namespace

bool isEnabledWithParents (const juce::Component& c)
{
    for (auto* p = &c; p != nullptr; p = p->getParentComponent())
        if (! p->isEnabled())
            return false;
    return true;
}

// isDown picks which colour is read, isOn how strongly it is lit. Take a base of saturation 0.9,
// brightness 0.8 and full alpha: the caps give 0.3, 0.5 and 0.6, and being enabled lifts
// brightness to 0.7. Switched on, the face ends at saturation 0.7 and brightness 0.9; switched
// off, at 0.3 and 0.525 with alpha 0.3.
juce::Colour buttonFace (const juce::Component& c, bool isMouseOver, bool isDown, bool isOn)
{
    const auto k = c.findColour (isDown ? juce::TextButton::buttonOnColourId : juce::TextButton::buttonColourId);
    // This branch returns before the lighting below, so isOn and "alwaysOn" make no difference to
    // a solid face.
    if (c.getProperties().contains (solidFaceProperty))
    {
        // A button over pictures shows its own colour, whole: nothing of what lies under it shows through.
        const auto face = k.withAlpha (1.0f);
        if (! isEnabledWithParents (c))
            return face.withMultipliedSaturation (0.3f).withMultipliedBrightness (0.6f);
        return isMouseOver || isDown ? face.interpolatedWith (juce::Colours::white, hoverLift) : face;
    }
    float s = juce::jlimit (0.0f, maxBaseSaturation, k.getSaturation());
    float b = juce::jlimit (0.0f, maxBaseBrightness, k.getBrightness());
    float a = juce::jmin (maxBaseAlpha, k.getFloatAlpha());
    if (isMouseOver)
        b += hoverLift;
    if (isEnabledWithParents (c))
        b += enabledLift;

    if (isOn || c.getProperties().contains ("alwaysOn"))
    {
        s += 0.4f;
        b += 0.2f;
    }
    else
    {
        b *= 0.75f;
        a *= 0.5f;
    }

    // The lifts can overshoot: on, hovered and enabled, brightness reaches 0.5 + 0.2 + 0.2 + 0.2 =
    // 1.1 and is cut to 1.
    s = juce::jlimit (0.0f, 0.7f, s);
    b = juce::jlimit (0.0f, 1.0f, b);
    return k.withBrightness (b).withSaturation (s).withAlpha (a).withRotatedHue (hueDrift ((float) (c.getX() + c.getY())));
}

juce::Colour buttonGround (const juce::Component& c, bool isMouseOver, bool isDown, bool isOn)
{
    return buttonGroundOver (c.findColour (skinColour00), c, isMouseOver, isDown, isOn);
}

juce::Colour buttonGroundOver (juce::Colour panel, const juce::Component& c, bool isMouseOver, bool isDown, bool isOn)
{
    // Halfway to 0.85 of the brightness is about 0.925 of it, a tone within the gradient that
    // paintAsButtonWithFace runs from full brightness down to 0.7.
    const auto face = buttonFace (c, isMouseOver, isDown, isOn);
    // The face is see-through: what shows is the panel under it with the face laid over, fading
    // toward its darker rim.
    return panel.overlaidWith (face.interpolatedWith (face.withMultipliedBrightness (0.85f), 0.5f));
}

void paintAsButton (juce::Graphics& g, juce::Component& c, bool isMouseOver, bool isDown, bool isOn)
{
    const int w = c.getWidth(), h = c.getHeight();
    if (w < 10 || h < 10)
        return;

    paintAsButtonWithFace (g, c, buttonFace (c, isMouseOver, isDown, isOn));
}

void paintAsButtonWithFace (juce::Graphics& g, juce::Component& c, juce::Colour f)
{
    const int w = c.getWidth(), h = c.getHeight();
    if (w < 10 || h < 10)
        return;
    const auto e = f.withMultipliedBrightness (0.7f);

    const auto shape = buttonShape (c, { 1.0f, 1.0f, (float) w - 2.0f, (float) h - 2.0f });
    // Both gradients are radial around the top left corner. At the bottom right the fill has
    // dropped to 0.7 of the face's brightness and the outline to 0.3, so the edge stands out more
    // the further it runs.
    g.setGradientFill (juce::ColourGradient (f, 0.0f, 0.0f, e, (float) w, (float) h, true));
    g.fillPath (shape);
    g.setGradientFill (juce::ColourGradient (f, 0.0f, 0.0f, f.withMultipliedBrightness (0.3f), (float) w, (float) h, true));
    g.strokePath (shape, juce::PathStrokeType (1.0f));
}

void paintBorder (juce::Graphics& g, juce::Component* c)
{
    if (c == nullptr)
        return;
    const int w = c->getWidth(), h = c->getHeight();
    if (w < 8 || h < 8)
        return;

    const auto body = c->findColour (skinColour20);
    // Hover and focus multiply: together they take c1 from 0.5 to 0.5 x 1.2 x 1.4 = 0.84 of the
    // body's brightness.
    auto c1 = body.withMultipliedBrightness (0.5f);
    auto c2 = body.withRotatedHue (hueDrift ((float) w));
    if (isHoveredOrDragged (*c))
    {
        c1 = c1.withMultipliedBrightness (1.2f);
        c2 = c2.withMultipliedBrightness (1.25f);
    }
    if (c->hasKeyboardFocus (true))
    {
        c2 = c2.withMultipliedBrightness (1.5f);
        c1 = c1.withMultipliedBrightness (1.4f);
    }

    g.setGradientFill (juce::ColourGradient (c1, 0.0f, 0.0f, c2, (float) w, (float) (2 * h) / 3.0f, true));
    g.drawRect (juce::Rectangle<float> (0.5f, 0.5f, (float) w - 1.0f, (float) h - 1.0f), 1.0f);
}

void paintShine (juce::Graphics& g, juce::Component* c)
{
    if (c == nullptr)
        return;
    const float w = (float) c->getWidth(), h = (float) c->getHeight();

    const auto tint = c->findColour (skinColour06).interpolatedWith (juce::Colours::white, 0.5f);
    const auto s0 = tint.withAlpha ((juce::uint8) 0x1a), s1 = tint.withAlpha ((juce::uint8) 0);

    juce::Path band;
    band.startNewSubPath (6.0f, h - 6.0f);
    band.lineTo (6.0f, 12.0f);
    band.quadraticTo (4.0f, 4.0f, 12.0f, 6.0f);
    band.lineTo (w - 6.0f, 6.0f);
    band.lineTo (w - 6.0f, 18.0f);
    band.lineTo (w / 3.0f, 18.0f);
    band.quadraticTo (12.0f, 12.0f, 18.0f, h / 3.0f);
    band.lineTo (18.0f, h - 6.0f);
    band.closeSubPath();

    // The first fill fades out along the top edge, gone at x = 78 for y = 6; the second fades down
    // the left edge, gone at y = 78 for x = 6. They add up near the corner, which is therefore
    // brightest.
    g.setGradientFill (juce::ColourGradient (s0, 0.0f, 0.0f, s1, 6.0f, 24.0f, false));
    g.fillPath (band);
    g.setGradientFill (juce::ColourGradient (s0, 0.0f, 0.0f, s1, 24.0f, 6.0f, false));
    g.fillPath (band);
}

juce::String maskedLabelText (const juce::String& componentName, const juce::String& text)
{
    if (! componentName.containsIgnoreCase ("password"))
        return text;
    if (text.equalsIgnoreCase ("password") || text.equalsIgnoreCase ("password (confirm)"))
        return text;
    // The length is kept: "abc" shows as "***", and an empty text stays empty.
    return juce::String::repeatedString ("*", text.length());
}

juce::Path comboBoxArrows (float width, float height)
{
    // In a 60 x 20 box s is 20 and d is 40, so the up arrow has its tip at (50, 5) and its base at
    // y = 9, the down arrow its tip at (50, 15) and its base at y = 11.
    const float s = juce::jmin (width, height), d = width - s;
    juce::Path arrows;
    arrows.addTriangle (d + 0.5f * s, 0.25f * s, d + 0.7f * s, 0.45f * s, d + 0.3f * s, 0.45f * s);
    arrows.addTriangle (d + 0.5f * s, 0.75f * s, d + 0.7f * s, 0.55f * s, d + 0.3f * s, 0.55f * s);
    return arrows;
}

juce::Path ringPath (juce::Point<float> centre, float outerDiameter, float innerDiameter)
{
    juce::Path ring;
    ring.addEllipse (centre.x - outerDiameter / 2.0f, centre.y - outerDiameter / 2.0f, outerDiameter, outerDiameter);
    ring.addEllipse (centre.x - innerDiameter / 2.0f, centre.y - innerDiameter / 2.0f, innerDiameter, innerDiameter);
    // Even-odd leaves the area covered by both circles empty; non-zero winding would fill it, as
    // both run the same way round.
    ring.setUsingNonZeroWinding (false);
    return ring;
}

void setButtonIcons (juce::DrawableButton& button, int normalIcon, int disabledIcon)
{
    auto* skin = StyleSheet::get();
    if (skin == nullptr)
        return;
    auto* normal = skin->getIcon (normalIcon);
    auto* disabled = skin->getIcon (disabledIcon);
    if (normal == nullptr)
        return;
    button.setImages (normal, nullptr, nullptr, disabled, normal);
}
