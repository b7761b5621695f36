#pragma once

#include "effects/dynamics/EnvFollowerUI.h"
#include "effects/filters/BrickWallChart.h"
#include "sampler/ADSR_UI.h"
#include "ui/style/ColorShiftingComponent.h"
#include "ui/style/QV_Button.h"
#include "ui/style/QV_Slider.h"
#include "ui/style/WaveGeneratorGraph.h"

class MadModProcessor;

/** MadMod's editor (400 x 250): the follower's level graph with its threshold strip and mode
    button, the envelope curve with "A", "D", "S", "R" under it, the five depth knobs, the
    filter's response chart with its cutoff and resonance strips, the filter LFO's graph with
    its controls, and "Mix" along the right edge. Message thread only; the unit outlives it. */
class MadModUI : public ColorShiftingComponent
{
public:
    explicit MadModUI (MadModProcessor* unit);
    ~MadModUI() override;

    void resized() override;

    static constexpr int editorWidth = 400, editorHeight = 250;
    /** Width of the strip sliders beside and under the graphs. */
    static constexpr int strip = 15;
    static constexpr int gap = 4;

    MadModProcessor* unit;
    juce::OwnedArray<QV_Slider> sliders;
    EnvGraph envGraph;
    QV_Button modeButton;
    BrickWallChart chart;
    ADSR_GenGraph adsrGraph;
    WaveGeneratorGraph lfoGraph;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MadModUI)
};
