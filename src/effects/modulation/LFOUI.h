#pragma once

#include "ui/style/ColorShiftingComponent.h"
#include "ui/style/QV_Slider.h"
#include "ui/style/WaveGeneratorGraph.h"

class WaveGenProcessor;

/** The LFO unit's editor (300 x 200): the scrolling wave graph over the top half, its handle on
    "Freq" (across) and "Amp" (up), and one knob per parameter in equal columns below.
    Message thread only; the unit outlives the editor. */
class LFOUI : public ColorShiftingComponent
{
public:
    explicit LFOUI (WaveGenProcessor* unit);
    ~LFOUI() override;

    void resized() override;

    static constexpr int editorWidth = 300, editorHeight = 200;
    /** The graph starts this far below the top. */
    static constexpr int graphTop = 5;

    WaveGeneratorGraph graph;
    juce::OwnedArray<QV_Slider> sliders;
    WaveGenProcessor* unit;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LFOUI)
};
