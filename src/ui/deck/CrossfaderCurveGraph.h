#pragma once

#include "ui/style/ColorShiftingComponent.h"

class MidiParam;

/** The crossfader's attenuation curves for both sides across the fader's travel, with a soft band
    at the fader's position. Dragging reshapes them: the vertical distance sets the curve power
    (once past 19 px), the horizontal one the cut. Message thread only. */
class CrossfaderCurveGraph : public ColorShiftingComponent,
                             public juce::ChangeListener
{
public:
    /** crossfade: "Crossfade"; curve: "CrossfadeCurve"; cut: "CrossfadeOffset". Any may be null. */
    CrossfaderCurveGraph (MidiParam* crossfade, MidiParam* curve, MidiParam* cut);
    ~CrossfaderCurveGraph() override;

    void paint (juce::Graphics&) override;
    void mouseDown (const juce::MouseEvent&) override {}
    void mouseDrag (const juce::MouseEvent&) override;
    /** Any change of the three parameters repaints once, later, if the graph still exists. */
    void changeListenerCallback (juce::ChangeBroadcaster*) override;

    /** Curve height 0..1 (0 = no attenuation) at x of a width-w graph with cut width o. */
    static float attenuation (float x, float w, float o, float power) noexcept;

    /** Pixels of vertical drag per unit of curve power; shorter vertical drags leave it. */
    static constexpr float pixelsPerPower = 50.0f;
    static constexpr int minPowerDrag = 20;
    /** Pixels of horizontal drag for the whole cut. */
    static constexpr float pixelsPerCut = 500.0f;

private:
    void paintCurves (juce::Graphics&, float w, float h);
    void paintPosition (juce::Graphics&, float w, float h);
    static void setIfChanged (MidiParam*, float plain);

    MidiParam* crossfade;
    MidiParam* curve;
    MidiParam* cut;

    JUCE_DECLARE_WEAK_REFERENCEABLE (CrossfaderCurveGraph)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CrossfaderCurveGraph)
};
