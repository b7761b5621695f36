#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** The lit bevel that graphs and panels draw last along their four edges: shaded as if lit from
    above the centre of the component's monitor, so the shading changes as the panel moves on
    the screen. Colour skinColour20. */
namespace LitBevel
{
/** Depth of the bevel for a component size: a 25th of the smaller side, within 2 .. 5.32. */
float depth (float width, float height) noexcept;

/** Light angle for a component centred at `centre` (screen) on a monitor whose horizontal
    centre is `monitorCentreX`. */
float lightAngle (juce::Point<int> centre, int monitorCentreX) noexcept;

/** Brightness factors of the top, bottom, right and left sides for a light angle. */
struct SideFactors { float top, bottom, right, left; };
SideFactors sideFactors (float angle) noexcept;

/** Paints the bevel over the whole of c (monitor queries go through DisplayInfo). */
void paint (juce::Graphics& g, const juce::Component& c);
} // namespace LitBevel
