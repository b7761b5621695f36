#pragma once

#include "ui/style/ColorShiftingComponent.h"
#include "ui/style/QV_Button.h"

#include <memory>

class SamplePlayer;
class CueWaveform;

/** A hot-cue button: a parameter button that lights up while the cue it stands for is set. */
class CueButton : public QV_Button
{
public:
    using QV_Button::QV_Button;

    void paint (juce::Graphics&) override;

    /** Whether the cue this button stands for holds a position. */
    bool cueSet = false;

    /** The highlight: the button colour dimmed to this brightness and saturation, filled at
        this alpha and outlined opaque. */
    static constexpr float highlightBrightness = 0.5f, highlightSaturation = 0.6f;
    static constexpr juce::uint8 highlightAlpha = 0x66;
};

/** A sample player's "Cues" control: its cue waveform (where cues are placed and removed) over
    eight pairs of a trigger and a clear button; a pair lights while its cue is set, as of the
    player's latest change message. The player must outlive the control. Message thread only. */
class CueControl : public ColorShiftingComponent,
                   public juce::TooltipClient,
                   public juce::ChangeListener
{
public:
    explicit CueControl (SamplePlayer* player);
    ~CueControl() override;

    void paint (juce::Graphics&) override { refreshColors(); }
    void resized() override;
    void changeListenerCallback (juce::ChangeBroadcaster*) override { refreshHighlights(); }
    juce::String getTooltip() override;

    /** Lights each pair whose cue the player holds. */
    void refreshHighlights();

    SamplePlayer* player;
    juce::OwnedArray<CueButton> cueButtons, clearButtons;
    std::unique_ptr<CueWaveform> cueWaveform;

    static constexpr int numPairs = 8;
    /** Gap after each pair, and between the waveform and the buttons. */
    static constexpr int gap = 4;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CueControl)
};
