#pragma once

#include "ui/style/ColorShiftingComponent.h"
#include "ui/style/QV_Slider.h"

class GainProcessor;

/** The Gain effect's editor: its one knob, 60 x 60, in the middle (150 x 150 in its frame).
    Message thread only; the unit outlives the editor. */
class GainUI : public ColorShiftingComponent
{
public:
    explicit GainUI (GainProcessor* unit);
    ~GainUI() override;

    void resized() override;

    static constexpr int editorSize = 150, knobSize = 60;

    GainProcessor* unit;
    juce::OwnedArray<QV_Slider> sliders;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (GainUI)
};
