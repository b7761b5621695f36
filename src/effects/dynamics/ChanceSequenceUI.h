#pragma once

#include "framework/MySharedData.h"
#include "ui/style/ColorShiftingComponent.h"
#include "ui/style/SharedTimer.h"

class ProbabilitySequencer;

/** The editor of a sequencer's sixteen step chances: one bar per sixteenth note of a four-beat
    cycle, as high as its chance; a press or drag sets the step under the mouse to the mouse
    height. The step that fired last is lit, and a thin line follows the host position within
    the bar. Repaints every 100 ms. */
class ChanceSequenceUI : public ColorShiftingComponent,
                         private SharedTimer
{
public:
    static constexpr int frameMs = 100;

    explicit ChanceSequenceUI (ProbabilitySequencer* sequencer);
    ~ChanceSequenceUI() override;

    void paint (juce::Graphics& g) override;
    void mouseDown (const juce::MouseEvent& e) override { setProbability (e); }
    void mouseDrag (const juce::MouseEvent& e) override;
    /** Sets the chance of the step under the mouse; nothing left of 0 or right of the width. */
    void setProbability (const juce::MouseEvent& e);

    void timerCallback() override { repaint(); }

private:
    void paintBackground (juce::Graphics& g, bool lightSkin);
    void paintBars (juce::Graphics& g, bool lightSkin);
    void paintPositionLine (juce::Graphics& g);
    void paintLabels (juce::Graphics& g);

    ProbabilitySequencer* sequencer;
    juce::SharedResourcePointer<MySharedData> sharedData;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ChanceSequenceUI)
};
