#pragma once

#include "effects/distortion/Goniometer.h"
#include "ui/style/ColorShiftingComponent.h"
#include "ui/style/QV_Slider.h"
#include "ui/style/WaveGeneratorGraph.h"

class InternalPlugin;

/** The editor the flanger and the vibrato share: the sweep on the left (a vertical "Depth" strip,
    the LFO's wave graph with "Freq" under it) and the stereo image on the right (a vertical
    "Spread" strip, the goniometer as a pad on "Feedback" across and "Spread" up, with "Feedback"
    under it), "Warp" and "Mix" along the top. The units' parameter order is the same:
    0 Mix, 1 Depth, 2 Feedback, 3 Freq, 4 Warp, 5 Spread. Message thread only; the unit, its
    LFO and its scope queues outlive the editor. */
class SweepAndScopeUI : public ColorShiftingComponent
{
public:
    enum SliderIndex
    {
        mixSlider = 0,
        depthSlider,
        feedbackSlider,
        freqSlider,
        warpSlider,
        spreadSlider
    };

    /** graphRate and graphDepth: the parameters the wave graph's handle moves. */
    SweepAndScopeUI (InternalPlugin& unit, WaveGenerator& lfo, LockFreeQueue& left, LockFreeQueue& right,
                     MidiParam* graphRate, MidiParam* graphDepth);
    ~SweepAndScopeUI() override;

    void resized() override;

    /** Row heights and gaps of the layout. */
    static constexpr int topRowHeight = 20, stripWidth = 20, sideInset = 25, graphGap = 5, stripGap = 10;

    juce::OwnedArray<QV_Slider> sliders;
    WaveGeneratorGraph graph;
    Goniometer goniometer;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SweepAndScopeUI)
};
