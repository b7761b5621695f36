#pragma once

#include <juce_graphics/juce_graphics.h>

class DynFilterProcessor;

/** The dynamic filter panel's layout and handle binding, without the components. */
namespace DynFilterPanelGeometry
{
/** The panel's size. */
constexpr int width = 400, height = 200;
/** Knobs sit in one row under the menus, this wide each. */
constexpr int knobWidth = 25, knobTop = 60;

juce::Rectangle<int> familyMenuBounds() noexcept;
juce::Rectangle<int> typeMenuBounds() noexcept;
/** Knob i on a panel `panelHeight` pixels high. */
juce::Rectangle<int> knobBounds (int index, int panelHeight) noexcept;
/** The response display right of the knobs. */
juce::Rectangle<int> displayBounds (int panelWidth, int panelHeight) noexcept;

/** The parameters the display's handle moves: across, the last one shown as "Fc"; up, the
    last one shown as "BW", "Gain" or "Q". Both -1 (keep the pair in use) unless both exist. */
struct HandleParams
{
    int horizontal = -1, vertical = -1;
};
HandleParams handleParamsFor (DynFilterProcessor& unit);
} // namespace DynFilterPanelGeometry
