/*
 * Tints a component by reading each listed colour from its parent and storing the shifted result
 * on itself, where its own children read it in turn; a parent must therefore refresh before its
 * children, as JUCE's parent-first painting arranges.
 */
#include "ui/style/ColorShiftingComponent.h"

#include "ui/style/DisplayInfo.h"
#include "ui/style/SkinColours.h"

namespace
{
/** Hue turns gained per display width of distance from the display's centre. */
constexpr float huePerDisplayWidth = 0.15f;
} // namespace

ColorShiftingComponent::ColorShiftingComponent() = default;

ColorShiftingComponent::ColorShiftingComponent (const juce::String& componentName)
    : juce::Component (componentName)
{
}

const juce::Array<int>& ColorShiftingComponent::shiftedColourIds()
{
    static const juce::Array<int> ids {
        skinColour06, skinColour01, skinColour20, skinColour00, skinColour02, skinColour05,
        skinColour31, skinColour32,
        juce::ComboBox::outlineColourId, juce::ComboBox::textColourId,
        juce::ListBox::backgroundColourId, juce::ListBox::outlineColourId, juce::ListBox::textColourId
    };
    return ids;
}

void ColorShiftingComponent::refreshColors()
{
    const auto centre = DisplayInfo::getScreenCentre (*this);
    const auto area = DisplayInfo::getUserAreaFor (*this);
    const juce::Point<int> areaCentre (area.getX() + area.getWidth() / 2, area.getY() + area.getHeight() / 2);
    const float distance = (float) centre.getDistanceFrom (areaCentre);
    // On an area 1920 wide, a distance of 480 gives 480 * 0.15 / 1920 = 0.0375, plus the default
    // offset 0.02 = 0.0575 turns; jmax keeps an empty area from dividing by zero.
    hueShift = distance * huePerDisplayWidth / (float) juce::jmax (1, area.getWidth()) + hueOffset;

    auto* parent = getParentComponent();
    for (const int id : shiftedColourIds())
    {
        // Starting from the parent's colour, not this component's own, keeps repeated paints from
        // compounding the shift.
        const auto base = parent != nullptr ? parent->findColour (id) : getLookAndFeel().findColour (id);
        setColour (id, base.withRotatedHue (hueShift)
                           .withMultipliedSaturation (saturationMultiplier)
                           .withMultipliedBrightness (brightnessMultiplier));
    }
}
