#pragma once

#include "ui/style/ColorShiftingComponent.h"
#include "ui/style/QV_Button.h"
#include "ui/style/QV_ComboBox.h"
#include "ui/style/QV_Slider.h"
#include "ui/style/SharedTimer.h"

class SamplePlayer;

/** A sample player's "Tempo & Key" control: knobs for its tempo, pitch and speed, the synced loop
    length in measures, the key offset in semitones, and the resync and sync-lock buttons.

    The tempo knob is greyed out while "Sync Lock" holds the player to the master tempo; it follows
    the lock through the parameter's change messages, which arrive on the message thread whichever
    thread moved the lock (a learned MIDI message moves it on the audio thread).
    The player must outlive the control. Message thread only. */
class SyncControl : public ColorShiftingComponent,
                    public juce::Button::Listener,
                    public juce::ComboBox::Listener,
                    public juce::Value::Listener,
                    public juce::ChangeListener,
                    public juce::TooltipClient,
                    public SharedTimer
{
public:
    explicit SyncControl (SamplePlayer* player);
    ~SyncControl() override;

    void paint (juce::Graphics&) override;
    void paintOverChildren (juce::Graphics&) override {}
    void resized() override;
    void comboBoxChanged (juce::ComboBox*) override;
    /** Brings the tempo knob in line with "Sync Lock". */
    void valueChanged (juce::Value&) override { followSyncLock(); }
    /** Follows "Sync Lock" and the pitch, whichever moved. */
    void changeListenerCallback (juce::ChangeBroadcaster*) override;
    void buttonClicked (juce::Button*) override {}
    void timerCallback() override {}
    juce::String getTooltip() override;

    /** Enables the tempo knob while "Sync Lock" is off (or has no value), disables it otherwise. */
    void followSyncLock();
    /** Shows the pitch in the key box: the chosen item while the pitch is still that offset, else
        the pitch itself, so the box never names a key the knob does not play. */
    void followPitch();

    /** The synced lengths offered, in measures. */
    static constexpr int lengthChoices[] = { 1, 2, 3, 4, 6, 8, 12, 16 };
    /** The key box offers offsets of this many semitones either way. */
    static constexpr int keyRange = 12;
    /** Item id of a key offset: ids 1..25 stand for -12..+12. */
    static int keyItemId (int semitones) noexcept { return semitones + keyRange + 1; }

    SamplePlayer* player;
    /** Holds the tempo knob: disabling the holder greys the knob out whatever the knob's own
        enabled state, which it takes from its parameter at every change of the tempo. */
    juce::Component tempoHolder;
    QV_Slider tempoKnob, pitchKnob, speedKnob;
    juce::TextButton applyButton { "Apply" };
    QV_ComboBox lengthBox { "length" }, keyBox { "key" };
    QV_Button resyncButton, syncPositionButton, syncLockButton;

    static constexpr int buttonHeight = 20, knobTop = 22, boxHeight = 20, captionHeight = 15;
    /** Room below the knobs for a caption and a box. */
    static constexpr int belowKnobs = 62;
    static constexpr float captionFontHeight = 13.0f;

private:
    MidiParam* syncLockParam() const;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SyncControl)
};
