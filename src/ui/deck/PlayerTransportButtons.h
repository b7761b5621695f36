#pragma once

#include "framework/MySharedData.h"
#include "sampler/SamplePlayer.h"
#include "ui/style/QV_Button.h"
#include "ui/style/SharedTimer.h"

#include <functional>

/*  The sample player panel's transport buttons. Each is an ordinary parameter button on one of
    the player's parameters (a click, a learned message and host automation all move the
    parameter, and the player acts on it); what they add is a face that shows the player's live
    state, read at paint time. The panel sets `player` right after construction; a button without
    a player shows the player as empty and stopped. Message thread only. */

/** Base of the four small buttons: a lit or dim face and the parameter's icon or on-icon. */
class PlayerStateButton : public QV_Button
{
public:
    using QV_Button::QV_Button;
    ~PlayerStateButton() override;

    /** Sets the player and listens to its change messages, so that its state shows at once. */
    void setPlayer (SamplePlayer* newPlayer);
    SamplePlayer* getPlayer() const noexcept { return player.get(); }

    void paint (juce::Graphics&) override;

    /** Whether the face is lit, and whether the parameter's on-icon shows, for the state now. */
    virtual bool isLit() = 0;
    virtual bool showsOnIcon() = 0;

protected:
    bool playerIsPlaying();
    bool playerIsRecording() const;
    bool playerPassesThrough() const;

    /** Held weakly: a button that outlives its player shows it as empty and stopped. */
    juce::WeakReference<SamplePlayer> player;
};

/** "Play": lit with its on-icon while the player plays. */
class PlayButton : public PlayerStateButton
{
public:
    using PlayerStateButton::PlayerStateButton;
    bool isLit() override { return playerIsPlaying(); }
    bool showsOnIcon() override { return playerIsPlaying(); }
};

/** "Stop": lit with its on-icon while the player is not playing. */
class StopButton : public PlayerStateButton
{
public:
    using PlayerStateButton::PlayerStateButton;
    bool isLit() override { return ! playerIsPlaying(); }
    bool showsOnIcon() override { return ! playerIsPlaying(); }
};

/** "Record": dim with its on-icon while recording, lit with its icon otherwise. */
class RecButton : public PlayerStateButton
{
public:
    using PlayerStateButton::PlayerStateButton;
    bool isLit() override { return ! playerIsRecording(); }
    bool showsOnIcon() override { return playerIsRecording(); }
};

/** "Stack": always lit, except in live pass-through, where it is lit only while not playing and
    shows its on-icon while playing. */
class StackButton : public PlayerStateButton
{
public:
    using PlayerStateButton::PlayerStateButton;
    bool isLit() override { return ! playerPassesThrough() || ! playerIsPlaying(); }
    bool showsOnIcon() override { return playerPassesThrough() && playerIsPlaying(); }
};

/** The big round "Launch" button: coloured by the player's state, blinking while the player
    waits for a synced start or stop (state 7) or finishes a recording (state 8), with the
    player's state icon. It is drawn again when the player's state changes, and by its own
    timer while its face moves: while it blinks, and while the clip plays (the face follows
    the level and turns grey where a one-shot's clip ends, with no state change there). */
class LaunchButton : public QV_Button,
                     public SharedTimer
{
public:
    explicit LaunchButton (MidiParam* launchParameter);
    ~LaunchButton() override;

    void setPlayer (SamplePlayer* newPlayer);
    SamplePlayer* getPlayer() const noexcept { return player.get(); }

    void paint (juce::Graphics&) override;
    void timerCallback() override;
    /** Parameter and player changes: the base's refresh, and the timer while the face moves. */
    void changeListenerCallback (juce::ChangeBroadcaster*) override;

    /** The face colour for the state now (before the hover lift); starts the blink timer when
        the player waits. */
    juce::Colour faceColour (juce::Colour base);
    /** 1 while the blink shows its lit colour, 0 while it shows the base colour. */
    int blinkPhase() const;
    /** The skin icon shown for the state now. */
    int iconIndex();
    /** The circle the button is drawn in: corners of radius W / 2 made of straight segments. */
    juce::Path shape() const;

    /** Millisecond clock of the blink without a host play head (tests replace it). */
    std::function<juce::uint32()> clock = [] { return juce::Time::getMillisecondCounter(); };
    juce::uint32 getBlinkStart() const noexcept { return blinkStart; }

    /** Half-period of the blink when the player has no host play head. */
    static constexpr juce::uint32 blinkHalfPeriodMs = 300;
    /** Repaint interval while blinking. */
    static constexpr int blinkTimerMs = 50;
    /** Angle between two points of the rounded corners. */
    static constexpr float cornerStep = 0.05f;
    /** The empty, unarmed player's icon. */
    static constexpr int emptyIcon = 11;

private:
    juce::SharedResourcePointer<MySharedData> sharedData;
    juce::WeakReference<SamplePlayer> player;
    juce::uint32 blinkStart = 0;

    /** True while the face changes without a state change: blinking, or playing. */
    bool faceMoves();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LaunchButton)
};
