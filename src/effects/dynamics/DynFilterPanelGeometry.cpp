#include "effects/dynamics/DynFilterPanelGeometry.h"

#include "effects/dynamics/DynFilterProcessor.h"

namespace DynFilterPanelGeometry
{
namespace
{
/** Menus stack in the left column, above the knobs. */
constexpr int menuX = 5, menuWidth = 100, menuHeight = 20, typeMenuY = 35;
/** The display starts right of the menu column and keeps this margin on the right. */
constexpr int displayX = 105, displayMargin = 5;
} // namespace

juce::Rectangle<int> familyMenuBounds() noexcept { return { menuX, 0, menuWidth, menuHeight }; }
juce::Rectangle<int> typeMenuBounds() noexcept { return { menuX, typeMenuY, menuWidth, menuHeight }; }

juce::Rectangle<int> knobBounds (int index, int panelHeight) noexcept
{
    return { menuX + knobWidth * index, knobTop, knobWidth, panelHeight - knobTop };
}

juce::Rectangle<int> displayBounds (int panelWidth, int panelHeight) noexcept
{
    return { displayX, 0, panelWidth - displayX - displayMargin, panelHeight };
}

HandleParams handleParamsFor (DynFilterProcessor& unit)
{
    HandleParams found;
    for (int i = 0; i < unit.getNumParams(); ++i)
    {
        const auto* p = unit.getControlParameter (i);
        if (p == nullptr)
            continue;
        const auto name = p->getName (100);
        if (name == "Fc")
            found.horizontal = i;
        else if (name == "BW" || name == "Gain" || name == "Q")
            found.vertical = i;
    }
    if (found.horizontal < 0 || found.vertical < 0)
        return {};
    return found;
}
} // namespace DynFilterPanelGeometry
