#pragma once

#include "params/MidiParam.h"
#include "ui/style/ColorShiftingComponent.h"
#include "ui/style/QV_Button.h"
#include "ui/style/QV_Slider.h"
#include "ui/style/ShownState.h"
#include "ui/style/SharedTimer.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <memory>

class Turntable;
class SamplePlayer;

/** A row of loop lengths in measures (1/64 .. 16, doubling per cell) between two arrow strips
    that shift the range. Pressing a cell starts a loop roll of that length, dragging across
    cells changes it, releasing ends the roll. Both parameters must outlive the control.
    Message thread only. */
class TrackLoopControl : public juce::Component,
                         public juce::ChangeListener
{
public:
    TrackLoopControl (MidiParam& length, MidiParam& trigger);
    ~TrackLoopControl() override;

    void paint (juce::Graphics&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseMove (const juce::MouseEvent&) override { repaint(); }
    void changeListenerCallback (juce::ChangeBroadcaster*) override { repaint(); }

    /** Cells at the current width (0 below 50 pixels). */
    int numCells() const;
    /** The length cell i stands for. */
    float cellLength (int i) const;
    /** The label of a length, empty for lengths off the ladder. */
    static juce::String labelFor (float length);

    MidiParam& lengthParam;
    MidiParam& triggerParam;
    /** The length of the first cell. */
    float firstLength = shortestLength;

    static constexpr float shortestLength = 1.0f / 64.0f, longestLength = 16.0f;
    /** Width of each arrow strip. */
    static constexpr int arrowWidth = 10;
    /** Narrowest cell and most cells. */
    static constexpr int minCellWidth = 30, maxCells = 11;
    /** Narrower than this shows no cells; smaller than minSide in either direction, nothing. */
    static constexpr int minWidthForCells = 50, minSide = 30;
    /** Alpha of the hover strips and of the current cell while no roll runs. */
    static constexpr juce::uint8 hoverAlpha = 0x4C;

private:
    float cellWidth() const;
    int cellAt (int x) const;
    static void setIfDifferent (MidiParam& p, float plain);
    void paintCells (juce::Graphics&, int w, int h);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TrackLoopControl)
};

//==============================================================================
/** How far the deck runs ahead of the host's bar: a line from the centre towards the lead. */
class PhaseMonitor : public ColorShiftingComponent,
                     public SharedTimer
{
public:
    explicit PhaseMonitor (Turntable& deck);
    ~PhaseMonitor() override { stopTimer(); }

    void paint (juce::Graphics&) override;
    /** Repaints when the marker has moved. */
    void timerCallback() override;

    /** The host's phase within its bar (0 when it gives no position or stands still). */
    static double hostPhase (const juce::AudioPlayHead::PositionInfo& host);
    /** Where the marker ends, 0..1: the deck's lead over the host, 0.5 when in step. */
    static double markerPosition (double hostPhase, double deckPhase);

    static constexpr int repaintMs = 100;
    /** Longest bar counted, in beats, and the shortest (also without a time signature). */
    static constexpr int maxBeats = 20, minBeats = 2;

private:
    /** Where the marker ends now, 0..1. */
    float currentMarker() const;

    Turntable& deck;
    ShownState shown;
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PhaseMonitor)
};

//==============================================================================
/** "Loop Roll": loop lengths rolled by press and drag, the loop length and trigger, friction
    and the play-speed fader, over the deck's phase monitor. A sample player gets the same panel
    on its own controls. The unit must outlive the panel. Message thread only. */
class LoopRoller : public ColorShiftingComponent,
                   public juce::TooltipClient
{
public:
    /** The deck's panel. */
    explicit LoopRoller (Turntable& deck);
    /** A sample player's panel. */
    explicit LoopRoller (SamplePlayer& player);
    ~LoopRoller() override;

    void resized() override;
    void paint (juce::Graphics&) override {}
    juce::String getTooltip() override;

    Turntable* deck = nullptr;
    SamplePlayer* player = nullptr;
    std::unique_ptr<PhaseMonitor> phaseMonitor;      ///< decks only
    std::unique_ptr<TrackLoopControl> loopControl;
    std::unique_ptr<QV_Slider> speedControl;
    std::unique_ptr<QV_Slider> frictionSlider;        ///< a player's: its speed knob
    std::unique_ptr<QV_Slider> lengthSlider;
    std::unique_ptr<QV_Button> triggerButton;
    std::unique_ptr<QV_Button> cueButton, syncButton, slipButton; ///< players only

    static constexpr int defaultWidth = 350, defaultHeight = 200;
    static constexpr int phaseHeight = 14, speedWidth = 40;

private:
    void finishSetUp();
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LoopRoller)
};
