#pragma once

#include "ui/style/ColorShiftingComponent.h"
#include "ui/style/QV_Slider.h"
#include "ui/style/WaveGeneratorGraph.h"

class TremoloProcessor;

/** The tremolo's editor (250 x 150): "Skew" and "Mix" along the top, a vertical "Depth" bar on the
    left, the LFO's wave graph (its handle on "Freq" across and "Depth" up) with "Freq" under it.
    Message thread only; the unit outlives the editor. */
class TremoloUI : public ColorShiftingComponent,
                  public juce::SettableTooltipClient
{
public:
    explicit TremoloUI (TremoloProcessor* unit);
    ~TremoloUI() override;

    void resized() override;

    static constexpr int editorWidth = 250, editorHeight = 150;
    static constexpr const char* tooltip = "Tremolo\nSwings the volume up and down in time with the music.";

    TremoloProcessor* unit;
    juce::OwnedArray<QV_Slider> sliders;
    WaveGeneratorGraph graph;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TremoloUI)
};
