#pragma once

#include "effects/dynamics/ChanceSequenceUI.h"
#include "ui/style/QV_Slider.h"

class GaterProcessor;

/** The chance gate's panel: the chance editor across the upper half and the "Attack" and
    "Release" knobs below it. */
class GaterMachineUI : public ColorShiftingComponent,
                       public juce::SettableTooltipClient
{
public:
    static constexpr int defaultWidth = 250, defaultHeight = 200;

    explicit GaterMachineUI (GaterProcessor* processor);
    ~GaterMachineUI() override;

    void paint (juce::Graphics&) override {}
    void resized() override;

    GaterProcessor* processor;
    ChanceSequenceUI chanceEditor;
    /** One per parameter the gate registered with its host, in index order. */
    juce::OwnedArray<QV_Slider> sliders;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (GaterMachineUI)
};
