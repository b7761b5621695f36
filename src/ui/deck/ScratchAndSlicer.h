#pragma once

#include "framework/MySharedData.h"
#include "ui/style/ColorShiftingComponent.h"
#include "ui/style/QV_Button.h"
#include "ui/style/QV_Slider.h"
#include "ui/style/ShownState.h"
#include "ui/style/SharedTimer.h"

#include <juce_events/juce_events.h>
#include <memory>
#include <vector>

class Turntable;

/** "Scratching": the deck's scratch controls as plain widgets, for moving by hand or mapping to
    MIDI. Holding the scratch slider puts the hand on the deck. The deck must outlive the panel.
    Message thread only. */
class tt_ScratchControl : public ColorShiftingComponent,
                          public juce::ChangeListener,
                          public juce::TooltipClient
{
public:
    explicit tt_ScratchControl (Turntable* deck);
    ~tt_ScratchControl() override;

    void resized() override;
    void paint (juce::Graphics&) override {}
    void mouseDown (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void changeListenerCallback (juce::ChangeBroadcaster*) override {}
    juce::String getTooltip() override;

    std::unique_ptr<QV_Slider> scratchSlider;
    std::unique_ptr<QV_Button> touchButton;
    std::unique_ptr<QV_Slider> frictionSlider, sensitivitySlider;
    Turntable* deck;

    static constexpr int defaultWidth = 150, defaultHeight = 200;
    static constexpr int scratchWidth = 20;

private:
    void setTouch (float value);
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (tt_ScratchControl)
};

//==============================================================================
/** A picture of the measure after the play position with eighth lines and a play marker. The
    picture is taken again when the host enters another measure, never while a loop roll runs. */
class LoopWaveform : public ColorShiftingComponent,
                     public SharedTimer
{
public:
    explicit LoopWaveform (Turntable* deck);
    ~LoopWaveform() override { stopTimer(); }

    void paint (juce::Graphics&) override;
    /** Repaints when the marker has moved a pixel, the host has entered another measure or the
        picture still waits for a finer overview. */
    void timerCallback() override;

    juce::SharedResourcePointer<MySharedData> sharedData;
    Turntable* deck;
    int shownIndex = 0;
    /** Whether a whole picture was taken (a host without a time signature takes only one). */
    bool taken = false;
    /** The picture shows a coarser overview than asked for, a finer one being on its way. */
    bool pictureIncomplete = false;
    std::vector<float> levels;

    static constexpr int repaintMs = 50;
    /** Measures the overview spans, centred on the play position. */
    static constexpr float overviewMeasures = 2.0f;

private:
    void refreshPicture (int w);
    /** The host's measure, or the shown one for a host without a time signature. */
    int hostMeasure() const;
    ShownState shown;
    void paintLevels (juce::Graphics&, int w, int h);
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LoopWaveform)
};

//==============================================================================
/** "Slicer": eight buttons that jump to the eighths of the current measure over its picture,
    with the loop length ("Stutter") and play speed ("Pitch"). The deck must outlive the panel.
    Message thread only. */
class tt_Slicer : public ColorShiftingComponent,
                  public juce::TooltipClient
{
public:
    explicit tt_Slicer (Turntable* deck);
    ~tt_Slicer() override;

    void resized() override;
    void paint (juce::Graphics&) override {}
    void mouseDown (const juce::MouseEvent&) override;
    juce::String getTooltip() override;

    std::unique_ptr<QV_Slider> stutterSlider, pitchSlider;
    std::unique_ptr<LoopWaveform> loopWaveform;
    juce::OwnedArray<QV_Button> sliceButtons;
    juce::SharedResourcePointer<MySharedData> sharedData;
    Turntable* deck;

    static constexpr int defaultWidth = 350, defaultHeight = 200;
    static constexpr int buttonHeight = 22, waveformHeight = 55;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (tt_Slicer)
};
