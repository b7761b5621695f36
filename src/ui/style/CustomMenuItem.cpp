#include "ui/style/CustomMenuItem.h"

#include "ui/style/SkinColours.h"
#include "ui/style/StyleSheet.h"
#include "ui/style/TextContrast.h"

#include <cmath>

namespace
{
constexpr juce::uint8 highlightAlpha = 0x80;
/** Hue step that tells a selected row from a merely highlighted one. */
constexpr float selectedHueShift = 0.15f;
}

void copyIcon (juce::DrawablePath& destination, const juce::DrawablePath& source, float strokeThickness)
{
    destination.setPath (source.getPath());
    destination.setFill (source.getFill());
    destination.setStrokeFill (source.getStrokeFill());
    destination.setStrokeThickness (strokeThickness);
}

CustomMenuItem::CustomMenuItem (const juce::DrawablePath* source, const juce::String& itemText, int isSelected)
    : text (itemText), selected (isSelected != 0)
{
    if (source != nullptr)
    {
        copyIcon (icon, *source, 1.0f);
        shownStroke = icon.getStrokeFill();
        shownFill = icon.getFill();
    }
}

void CustomMenuItem::getIdealSize (int& w, int& h)
{
    h = idealHeight;
    w = idealWidth;
    if (text.isNotEmpty())
        w = juce::jmax (w, h + (int) std::ceil (juce::Font().getStringWidthFloat (text)) + textEndMargin);
}

void CustomMenuItem::paint (juce::Graphics& g)
{
    const int w = getWidth(), h = getHeight();
    const juce::Rectangle<float> band (2.0f, 2.0f, (float) juce::jmax (0, w - 4), (float) juce::jmax (0, h - 4));
    const auto accent = findColour (skinColour02);
    // The menu's ground runs from the palette's raised surface at its top-left corner out to its
    // background darkened to 5/7 (the skin's menu background): a row may lie anywhere on it.
    auto ground = findColour (skinColour00).withAlpha (1.0f), otherGround = findColour (skinColour01).withAlpha (1.0f);
    auto farGround = ground.withMultipliedBrightness (StyleSheet::menuGroundDarkening);

    if (isMouseOverOrDragging() || isItemHighlighted())
    {
        const auto highlight = accent.withAlpha (highlightAlpha);
        g.setColour (highlight);
        g.fillRect (band);
        ground = ground.overlaidWith (highlight);
        otherGround = otherGround.overlaidWith (highlight);
        farGround = farGround.overlaidWith (highlight);
    }
    if (selected)
    {
        const auto mark = accent.withRotatedHue (selectedHueShift).withAlpha (highlightAlpha);
        g.setColour (mark);
        g.fillRect (band);
        ground = ground.overlaidWith (mark);
        otherGround = otherGround.overlaidWith (mark);
        farGround = farGround.overlaidWith (mark);
    }

    const bool hasIcon = ! icon.getPath().isEmpty();
    if (hasIcon)
        makeIconReadable ({ ground, otherGround, farGround });
    if (text.isNotEmpty())
    {
        const float side = (float) juce::jmax (0, h - 12);
        if (hasIcon)
            icon.drawWithin (g, { 6.0f, 6.0f, side, side }, juce::RectanglePlacement::centred, 1.0f);
        g.setColour (readableOnAll (findColour (skinColour06), { ground, otherGround, farGround }, *this));
        g.setFont (juce::Font());
        g.drawText (text, juce::Rectangle<int> (h, 0, juce::jmax (0, w - h - textEndMargin), h), juce::Justification::topLeft, true);
    }
    else if (hasIcon)
    {
        icon.drawWithin (g, { 10.0f, 3.0f, (float) juce::jmax (0, w - 20), (float) juce::jmax (0, h - 6) },
                         juce::RectanglePlacement::stretchToFit, 1.0f);
    }
}

void CustomMenuItem::makeIconReadable (std::initializer_list<juce::Colour> grounds)
{
    // The icon's outline, and a fill solid enough to be part of its shape, stand out from the
    // menu's ground in every skin; a gradient (a colour sample) is shown as it is.
    constexpr juce::uint8 solidFillAlpha = 0x80;
    if (! shownStroke.isGradient())
        icon.setStrokeFill (readableSignOnAll (shownStroke.colour, grounds, *this));
    if (! shownFill.isGradient() && shownFill.colour.getAlpha() >= solidFillAlpha)
        icon.setFill (readableSignOnAll (shownFill.colour, grounds, *this));
}
