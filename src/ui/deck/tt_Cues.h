#pragma once

#include "ui/deck/CueControl.h"
#include "ui/style/ColorShiftingComponent.h"

#include <memory>

class Turntable;
class CueWaveform;
class SamplePlayer;

/** "Cues": the deck's hot cues. The waveform of the deck's current player with its markers over
    eight cue and eight clear buttons on the deck's "Cue"k and "Clear Cue"k, which the deck
    passes on to its current player. Follows the deck when another player takes the focus.
    The deck must outlive the panel; the player it follows may go first. Message thread only. */
class tt_Cues : public ColorShiftingComponent,
                public juce::ChangeListener,
                public juce::TooltipClient
{
public:
    explicit tt_Cues (Turntable* deck);
    ~tt_Cues() override;

    void resized() override;
    void paint (juce::Graphics&) override {}
    void mouseDown (const juce::MouseEvent&) override;
    void focusGained (FocusChangeType) override { repaint(); }
    void focusLost (FocusChangeType) override { repaint(); }
    /** The deck's change messages (follows its current player) and the player's (its cue points
        change when a cue is set or cleared). */
    void changeListenerCallback (juce::ChangeBroadcaster*) override;
    juce::String getTooltip() override;

    /** Lights each pair whose cue the deck's current player holds; nothing without one. */
    void refreshHighlights();

    std::unique_ptr<CueWaveform> cueWaveform;
    juce::OwnedArray<CueButton> cueButtons, clearButtons;
    Turntable* deck;

    static constexpr int numPairs = 8;
    static constexpr int defaultWidth = 400, defaultHeight = 200;
    /** Largest button side. */
    static constexpr float maxButton = 20.0f;
    /** Spare width a single row needs beyond sixteen buttons. */
    static constexpr int singleRowSpare = 28;

private:
    /** Listens to the deck's current player instead of the one listened to before. */
    void followCurrentPlayer();

    juce::WeakReference<SamplePlayer> followedPlayer;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (tt_Cues)
};
