#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** Base of nearly every visible component: a plain component that, when its paint calls
    refreshColors(), re-derives 13 of its palette colours from its parent's. Each refresh rotates
    the hue by an amount that grows with the component's distance from the centre of its display
    and multiplies saturation and brightness, storing the results as the component's own colours.
    Nested refreshing panels therefore drift in hue and darken step by step (0.95 per level).

    Subclasses may set saturationMultiplier and hueOffset in their constructors (or owners right
    after construction). Message thread only.
*/
class ColorShiftingComponent : public juce::Component
{
public:
    ColorShiftingComponent();
    explicit ColorShiftingComponent (const juce::String& componentName);
    ~ColorShiftingComponent() override = default;

    /** Recomputes hueShift and overwrites the component's own colours of the shifted ids from its
        parent's (the parent's own colour, else the skin's). Call it first in paint. Without a
        parent the skin's palette is the base. */
    void refreshColors();

    /** The colour ids a refresh re-tints, in order. */
    static const juce::Array<int>& shiftedColourIds();

    void mouseEnter (const juce::MouseEvent&) override { repaint(); }
    void mouseExit (const juce::MouseEvent&) override { repaint(); }
    void childrenChanged() override {}

    /** Hue rotation (turns) used by the last refresh. */
    float hueShift = 0.01f;
    /** Factor on the saturation of every shifted colour. */
    float saturationMultiplier = 1.01f;
    /** Factor on the brightness of every shifted colour. */
    float brightnessMultiplier = 0.95f;
    /** Constant added to the position-dependent part of the hue shift. */
    float hueOffset = 0.02f;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ColorShiftingComponent)
};
