#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** Keeps an editor at a fixed aspect ratio within its size limits, and never larger than what a
    host asks for.

    A host that sets both sides at once (jalv resizing its window, the LV2 wrapper's
    setBoundsConstrained, a VST3 host's size check) gets the largest box of the ratio that fits in
    the size it asked for, so nothing of the editor falls outside the host's window. A drag along
    one side only keeps that side and derives the other, as JUCE's own constrainer does.
*/
class FittingConstrainer : public juce::ComponentBoundsConstrainer
{
public:
    void checkBounds (juce::Rectangle<int>& bounds, const juce::Rectangle<int>& previousBounds,
                      const juce::Rectangle<int>& limits, bool isStretchingTop, bool isStretchingLeft,
                      bool isStretchingBottom, bool isStretchingRight) override;

    /** The largest size of the ratio inside width x height, kept within the limits (which win
        when the asked size is below the minimum). */
    juce::Point<int> fittedSize (int width, int height) const;

    /** From now on a size within the limits and a pixel or so off the ratio is kept as it is,
        rather than bent back to the ratio. A window manager that keeps a window at a shape rounds
        its sizes its own way; bending each of them back asks the manager for another size, which
        it rounds again or passes over while it drags, and the editor ends up laid out for a size
        its window never gets. `shapeHeight` is the height the ratio was taken from: how far off
        a size may be grows with it. */
    void keepSizesNearTheRatio (int shapeHeight) { nearRatioHeight = shapeHeight; }

    /** Whether a size is one keepSizesNearTheRatio() keeps. */
    bool isNearTheRatio (int width, int height) const;

private:
    int nearRatioHeight = 0;
};
