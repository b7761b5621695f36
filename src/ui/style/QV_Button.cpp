#include "ui/style/QV_Button.h"

#include "ui/style/PaintHelpers.h"
#include "ui/style/SkinColours.h"
#include "ui/style/TextContrast.h"

namespace
{
/** Height of the name drawn on a button without an icon. */
constexpr float nameFontHeight = 10.0f;
/** How strongly a disabled button draws its icon. */
constexpr float disabledIconOpacity = 0.35f;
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

    if (w > 9 && h > 9)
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
        // The face shades from its own colour to 0.7 of its brightness across the button: the
        // name reads on all of it.
        const auto face = buttonFace (*this, over, down, on), panel = findColour (skinColour00);
        const auto text = readableOnAll (c.withBrightness (findColour (skinColour06).getBrightness()),
                                         { panel.overlaidWith (face), ground, panel.overlaidWith (face.withMultipliedBrightness (0.7f)) }, *this);
        g.setColour (enabled ? text : dimmedReadableOn (text, ground, *this));
        g.setFont (juce::Font (nameFontHeight));
        g.drawText (param->getName (10), juce::Rectangle<int> (m / 2, m / 2, w - m, h - m),
                    juce::Justification::centred, true);
    }
}
