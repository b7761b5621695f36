#pragma once

#include "ui/style/ColorShiftingComponent.h"
#include "ui/style/QV_Slider.h"
#include "ui/style/WaveGeneratorGraph.h"

class ChorusProcessor;

/** The chorus's editor (250 x 150): the LFO's wave graph over the top half (its handle on "Freq"
    across and "Depth" up, its selector choosing the wave), the "Mix", "Freq", "Delay" and "Depth"
    knobs below it, and three marks over the graph: the centre (white), the LFO offset (yellow-green)
    and the centre delay (red), drawn from the unit's display values. "Stereo" has no place.
    Message thread only; the unit outlives the editor. */
class ChorusUI : public ColorShiftingComponent
{
public:
    explicit ChorusUI (ChorusProcessor* unit);
    ~ChorusUI() override;

    void resized() override;
    void paintOverChildren (juce::Graphics& g) override;

    static constexpr int editorWidth = 250, editorHeight = 150;
    /** The marks are this many pixels high, from the top edge. */
    static constexpr int markHeight = 40;
    /** Delays are drawn this many times larger than their share of the ring. */
    static constexpr float markScale = 20.0f;

    /** The x of a mark for a delay of `samples` in a ring of ringLength samples, at a width. */
    static int markX (int width, int ringLength, float samples) noexcept;

    ChorusProcessor* unit;
    juce::OwnedArray<QV_Slider> sliders;
    WaveGeneratorGraph graph;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ChorusUI)
};
