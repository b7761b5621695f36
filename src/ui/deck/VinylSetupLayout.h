#pragma once

#include "ui/deck/TT_DiscUI.h"
#include "ui/deck/TT_FreqGraph.h"
#include "ui/deck/VinylInAudioLevel.h"
#include "ui/style/QV_Slider.h"

class VinylAdaptor;

/** The timecode decoder's fine controls: the gate knob ("Cutoff") beside the input meter with
    the gate line, the input gain, a scratchable platter of the deck with a graph of its recent
    speed, and along the bottom the noise filter ("Noise Filter", "Sharpness") and the control
    filter ("Control Filter", "Freq", "BW").

    The two filter switches write the adaptor's plain flags, which its block step picks up; the
    knobs go through the adaptor's parameters. Nothing here waits for the audio thread.
    Message thread only; the adaptor must outlive the layout. */
class VinylSetupLayout : public ColorShiftingComponent
{
public:
    explicit VinylSetupLayout (VinylAdaptor& adaptor);
    ~VinylSetupLayout() override;

    void paintOverChildren (juce::Graphics&) override;
    void resized() override;

    /** Shows or hides the filter row along the bottom (both switches and their knobs): the panel
        shows that strip only while it is grown, and a control it cuts off is not left half drawn. */
    void setFilterRowShown (bool shown);

    VinylAdaptor& adaptor;
    QV_Slider cutoffKnob, rmsSizeKnob, avgSizeKnob, thresholdKnob, bendKnob;
    VinylInAudioLevel inputMeter;
    QV_Slider gainKnob;
    TT_DiscUI disc;
    TT_FreqGraph freqGraph;
    QV_Slider freqKnob, bwKnob;
    juce::TextButton controlFilterButton { "Control Filter" }, noiseFilterButton { "Noise Filter" };
    QV_Slider sharpnessKnob;

private:
    void noiseFilterClicked();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VinylSetupLayout)
};
