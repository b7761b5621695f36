#include "ui/style/QV_Button.h"

#include "ui/style/PaintHelpers.h"
#include "ui/style/SkinColours.h"
#include "ui/style/TextContrast.h"

#include <cmath>

namespace
{
/** Height of the name drawn on a button without an icon. */
constexpr float nameFontHeight = 10.0f;
/** How strongly a disabled button draws its icon. */
constexpr float disabledIconOpacity = 0.35f;
/** A name's ink is chosen on an estimate of the face under it (the panel behind a see-through
    face is known only roughly): it must clear the level of body text by this factor there. */
constexpr double nameMargin = 1.1;
} // namespace

QV_Button::QV_Button (MidiParam* parameter)
{
    glow.setGlowProperties (glowRadius, glowColour);
    bind (parameter);
    refreshUI();
}

QV_Button::~QV_Button()
{
    setComponentEffect (nullptr);
    binding.unbind();
}

void QV_Button::bind (MidiParam* parameter)
{
    param = &binding.bind (parameter);
    setName (param->getName (10));
    if (auto* shared = param->getSharedValue())
        setColour (juce::TextButton::buttonOnColourId, shared->accentColour.withMultipliedAlpha (0.5f));
}

void QV_Button::setMidiParam (MidiParam* parameter)
{
    bind (parameter);
    if (! isMomentary())
        param->buttonMode = 1;
    refreshUI();
}

void QV_Button::refreshUI()
{
    auto* shared = param != nullptr ? param->getSharedValue() : nullptr;
    if (shared == nullptr)
        return;

    if (param->learnArmed)
    {
        glowRadius = activeGlowRadius;
        glowColour = param->getNumMappings() > 0 ? juce::Colours::orange : juce::Colours::green;
    }
    else if (param->isAutomating())
    {
        glowRadius = activeGlowRadius;
        glowColour = findColour (skinColour02).interpolatedWith (juce::Colours::blue, 0.5f);
    }
    else
    {
        glowRadius = 0.0f;
        glowColour = juce::Colours::blue;
    }
    glow.setGlowProperties (glowRadius, glowColour);
    // A glow of radius 0 is left out altogether: an effect renders every paint through an image.
    setComponentEffect (glowRadius > 0.0f ? &glow : nullptr);

    setColour (juce::TextButton::buttonColourId, shared->accentColour.withAlpha (1.0f));
    if (linkOwner != nullptr)
        setName (param->getName (10));
    repaint();
}

void QV_Button::setConnectedEdges (int edges)
{
    if (edges != connectedEdges)
        repaint();
    connectedEdges = edges;
    getProperties().set ("square", edges != 0);
}

//==============================================================================
void QV_Button::mouseDown (const juce::MouseEvent& e)
{
    pressHandledByLearner = false;
    if (! isEnabledWithParents (*this))
        return;

    if (param->displayMenuIfAppropriate (this, e.mods))
    {
        pressHandledByLearner = true;
        return;
    }

    auto* shared = param->getSharedValue();
    param->startGesture();
    if (isMomentary() && (shared == nullptr || shared->value.load() == 0.0f))
        param->updateValue (1.0f, false, 0.0);
    else
        param->updateValue (param->getValue() == 0.0f ? 1.0f : 0.0f, false, 0.0);
    repaint();
}

void QV_Button::mouseUp (const juce::MouseEvent&)
{
    const bool handled = pressHandledByLearner;
    pressHandledByLearner = false;
    if (handled || param->displayMenuIfAppropriate (this, juce::ModifierKeys()))
        return;

    auto* shared = param->getSharedValue();
    if (isMomentary() && shared != nullptr && shared->value.load() != 0.0f)
        param->updateValue (0.0f, true, 0.0);
    // Every press opened a gesture: close it whatever the mode.
    param->endGesture();
    repaint();
}

//==============================================================================
juce::Colour QV_Button::iconColour (const juce::Path& iconPath, juce::Colour iconStroke, bool on) const
{
    const auto accent = param->getSharedValue()->accentColour;
    const bool hasIcon = iconPath.getLength() > 0.0f;
    auto c = hasIcon ? iconStroke : findColour (skinColour06);
    if (accent.getAlpha() != 0)
        c = accent;

    const bool darkSkin = getLookAndFeel().findColour (skinColour21).getBrightness() < 0.5f;
    c = darkSkin ? c.withBrightness (juce::jlimit (0.75f, 1.0f, c.getBrightness()))
                 : c.withBrightness (juce::jlimit (0.0f, 0.25f, c.getBrightness()));
    if (! hasIcon)
        c = c.withSaturation (juce::jmin (0.25f, c.getSaturation()));

    if (on)
        return c.withMultipliedSaturation (2.0f);
    c = c.withMultipliedSaturation (0.5f);
    if (param->altColour)
        c = c.withRotatedHue (0.1f).withBrightness (0.8f);
    return c;
}

juce::Colour QV_Button::iconStrokeColour()
{
    auto* shared = param != nullptr ? param->getSharedValue() : nullptr;
    if (shared == nullptr)
        return {};
    const bool enabled = isEnabledWithParents (*this);
    const bool on = shared->value.load() > 0.0f && enabled;
    const bool onIcon = on && ! shared->onIconPath.isEmpty();
    const auto& iconPath = onIcon ? shared->onIconPath : shared->iconPath;
    const auto strokeColour = (onIcon ? shared->onIconStrokeFill : shared->iconStrokeFill).colour;

    const auto blended = iconColour (iconPath, strokeColour, on).interpolatedWith (strokeColour, 0.5f);
    if (! enabled)
        return blended;
    // The icon's own light outline, blended toward a dark ink in a light skin, reads as greyed
    // out on the face: an enabled icon is held to the contrast of text.
    return readableOn (blended, buttonGround (*this, isMouseOverOrDragging (true), isMouseButtonDown(), on), *this);
}

void QV_Button::paint (juce::Graphics& g)
{
    auto* shared = param != nullptr ? param->getSharedValue() : nullptr;
    if (shared == nullptr)
        return;

    refreshColors();
    const int w = getWidth(), h = getHeight();
    const float v = shared->value.load();
    // A button that cannot be used never looks lit, whatever its value.
    const bool enabled = isEnabledWithParents (*this);
    const bool on = v > 0.0f && enabled;

    juce::Path iconPath = shared->iconPath;
    juce::FillType stroke = shared->iconStrokeFill, fill = shared->iconFill;
    if (on && ! shared->onIconPath.isEmpty())
    {
        iconPath = shared->onIconPath;
        stroke = shared->onIconStrokeFill;
        fill = shared->onIconFill;
    }

    const bool named = iconPath.getLength() <= 0.0f;
    if (w > 9 && h > 9 && ! named)
        paintAsButton (g, *this, isMouseOverOrDragging (true), isMouseButtonDown(), on);

    const auto c = iconColour (iconPath, stroke.colour, on);
    const int m = juce::jmin (w / 5, h / 5);

    if (iconPath.getLength() > 0.0f)
    {
        juce::DrawablePath icon;
        icon.setPath (iconPath);
        icon.setStrokeFill (iconStrokeColour());
        icon.setFill (c.interpolatedWith (fill.colour, 0.5f).withAlpha ((juce::uint8) 0x4c));
        icon.setStrokeThickness (1.0f);
        icon.drawWithin (g, juce::Rectangle<int> (m, m, w - 2 * m, h - 2 * m).toFloat(),
                         juce::RectanglePlacement::centred, enabled ? 1.0f : disabledIconOpacity);
    }
    else if (w > 9 && h > 9)
    {
        const bool over = isMouseOverOrDragging (true), down = isMouseButtonDown();
        const auto ground = buttonGround (*this, over, down, on);
        const juce::Font font (nameFontHeight);
        const auto name = param->getName (10);
        const juce::Rectangle<int> nameBox (m / 2, m / 2, w - m, h - m);
        // The face shades from its own colour at the top-left corner to 0.7 of its brightness at
        // the far corner; the name, centred, lies on a band of that shading. A lit face takes the
        // parameter's own colour, often a mid-tone on which one of the two inks reads and the
        // other does not: the ink is chosen for the band the name really lies on (the far corner
        // can favour the wrong one), and held to the level of body text, on and off.
        const auto nameArea = juce::Rectangle<float> (juce::jmin ((float) nameBox.getWidth(), font.getStringWidthFloat (name)),
                                                      juce::jmin ((float) nameBox.getHeight(), font.getHeight()))
                                  .withCentre (nameBox.toFloat().getCentre());
        const float reach = std::hypot ((float) w, (float) h);
        const float near = juce::jlimit (0.0f, 1.0f, nameArea.getTopLeft().getDistanceFromOrigin() / reach);
        const float far = juce::jlimit (0.0f, 1.0f, nameArea.getBottomRight().getDistanceFromOrigin() / reach);
        // The face is see-through and the panel behind it is known only roughly: the name must
        // read over every panel colour of the palette.
        const juce::Colour panels[] { groundUnder (*this), findColour (skinColour00), findColour (skinColour01),
                                      findColour (skinColour20), findColour (skinColour34) };
        auto worstUnder = [&] (juce::Colour ink, juce::Colour face)
        {
            double worst = 21.0;
            for (auto panel : panels)
                for (float t : { near, far })
                {
                    const auto shade = panel.withAlpha (1.0f).overlaidWith (face.interpolatedWith (face.withMultipliedBrightness (0.7f), t));
                    worst = juce::jmin (worst, contrastRatio (shade.overlaidWith (ink), shade));
                }
            return worst;
        };
        const juce::Colour inks[] { c.withBrightness (findColour (skinColour06).getBrightness()), findColour (skinColour06),
                                    findColour (skinColour00), juce::Colours::black, juce::Colours::white };
        auto inkOn = [&] (juce::Colour face)
        {
            auto best = inks[0];
            for (auto ink : inks)
            {
                if (worstUnder (ink, face) >= minTitleContrast * nameMargin)
                    return ink;
                if (worstUnder (ink, face) > worstUnder (best, face))
                    best = ink;
            }
            return best;
        };
        // A lit face takes the parameter's own colour, often a mid-tone on which no ink reaches
        // the level of body text: the face then lets more of the panel through, which the
        // palette's inks read on, until one does.
        auto face = buttonFace (*this, over, down, on);
        auto text = inkOn (face);
        for (float seeThrough = 0.8f; seeThrough > 0.0f && worstUnder (text, face) < minTitleContrast * nameMargin; seeThrough -= 0.2f)
        {
            face = buttonFace (*this, over, down, on).withMultipliedAlpha (seeThrough);
            text = inkOn (face);
        }
        paintAsButtonWithFace (g, *this, face);
        g.setColour (enabled ? text : dimmedReadableOn (text, ground, *this));
        g.setFont (font);
        g.drawText (name, nameBox, juce::Justification::centred, true);
    }
}
