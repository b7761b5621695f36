#pragma once

#include "sampler/SamplePlayer.h"
#include "ui/deck/PlayModeToggle.h"
#include "ui/deck/PlayerTransportButtons.h"
#include "ui/style/ColorShiftingComponent.h"

#include <memory>

class WaveformViewer;

/** The transport face of one sample player ("Transport" in its control list, and its whole
    editor when opened alone): the clip's waveform view on top, the big launch button at the
    bottom left, Play, Stop, Record and Stack in two rows beside it, and the play-mode toggle at
    the right. Every change message of the player lays it out again.

    The panel builds its buttons on the player's parameters and sets "Launch" and "Stop" to
    momentary. It holds nothing of the player's state. Message thread only. */
class SamplePlayerUI : public ColorShiftingComponent,
                       public juce::TooltipClient,
                       public juce::ChangeListener
{
public:
    explicit SamplePlayerUI (SamplePlayer* player);
    ~SamplePlayerUI() override;

    void paint (juce::Graphics&) override;
    void resized() override;
    juce::String getTooltip() override;
    void changeListenerCallback (juce::ChangeBroadcaster*) override { resized(); }

    WaveformViewer& getWaveform() noexcept { return *waveform; }
    PlayModeToggle& getPlayModeToggle() noexcept { return *playMode; }
    LaunchButton& getLaunchButton() noexcept { return *launch; }
    PlayButton& getPlayButton() noexcept { return *playButton; }
    StopButton& getStopButton() noexcept { return *stopButton; }
    RecButton& getRecButton() noexcept { return *recButton; }
    StackButton& getStackButton() noexcept { return *stackButton; }

    /** Below this width the waveform is hidden (the buttons stay). */
    static constexpr int narrowWidth = 100;
    /** Side of the four small transport buttons. */
    static constexpr int smallButton = 20;

private:
    std::unique_ptr<WaveformViewer> waveform;
    std::unique_ptr<PlayModeToggle> playMode;
    juce::WeakReference<SamplePlayer> player;
    std::unique_ptr<LaunchButton> launch;
    std::unique_ptr<PlayButton> playButton;
    std::unique_ptr<StopButton> stopButton;
    std::unique_ptr<RecButton> recButton;
    std::unique_ptr<StackButton> stackButton;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SamplePlayerUI)
};
