#pragma once

#include "ui/style/ColorShiftingComponent.h"
#include "ui/style/QV_Button.h"
#include "ui/style/SharedTimer.h"

#include <juce_events/juce_events.h>
#include <memory>

class Turntable;
class TT_DiscUI;
class MySharedData;

/** Points both of the deck manager's rack proxies at the deck's chain: a press on any of the
    deck's panels makes it the focused deck. Nothing without a deck or a manager. */
void focusDeck (Turntable* deck);

/** The component ID of a deck panel: prefix plus the deck's place in its manager's list. */
juce::String deckPanelId (const juce::String& prefix, Turntable* deck);

/** Settings every panel of the deck's control list shares: focus container, keyboard focus,
    repaint on mouse activity, the dragging-hand cursor and its children's mouse events. */
void setUpDeckPanel (juce::Component& panel);

//==============================================================================
/** The deck's track box: three bands of fixed text that the speed graph draws over. */
class TT_Info : public ColorShiftingComponent,
                public SharedTimer
{
public:
    explicit TT_Info (Turntable* deck);
    ~TT_Info() override { stopTimer(); }

    void paint (juce::Graphics&) override;
    /** Repaints when a band's text has changed (the time left counts whole seconds). */
    void timerCallback() override;

    /** The three bands' texts: the title, the tempo and the time left of the clip the deck
        plays (its first linked player that plays, else its focused player while it plays);
        dashes while the deck plays nothing. */
    juce::StringArray bandTexts() const;

    static constexpr int repaintMs = 100;
    /** Tallest band the box draws. */
    static constexpr int maxBandHeight = 19;

private:
    Turntable* deck;
    juce::StringArray shownTexts;
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TT_Info)
};

//==============================================================================
/** The deck's play/pause button: olive with the play icon while stopped, the skin's running
    colour with the pause icon while playing. Behaves as any parameter button. */
class TT_PlayPauseButton : public QV_Button
{
public:
    using QV_Button::QV_Button;
    void paint (juce::Graphics&) override;

    /** Icon side limits, pixels. */
    static constexpr int minIconSide = 10, maxIconSide = 30;

private:
    juce::Path outline() const;
};

//==============================================================================
/** "Deck Control": track box, speed graph, platter, play/pause and the sync pair of one deck.
    A press anywhere on it focuses the deck. The deck must outlive the panel. Message thread. */
class DeckControl : public ColorShiftingComponent,
                    public juce::Button::Listener,
                    public juce::ChangeListener,
                    public juce::TooltipClient
{
public:
    explicit DeckControl (Turntable* deck);
    ~DeckControl() override;

    void resized() override;
    void paint (juce::Graphics&) override {}
    void mouseDown (const juce::MouseEvent&) override { focusDeck (deck); }
    void focusGained (FocusChangeType) override { repaint(); }
    void focusLost (FocusChangeType) override { repaint(); }
    void buttonClicked (juce::Button*) override {}
    void changeListenerCallback (juce::ChangeBroadcaster*) override {}
    juce::String getTooltip() override;

    Turntable* deck;
    std::unique_ptr<TT_PlayPauseButton> playButton;
    std::unique_ptr<QV_Button> syncButton, slipButton;
    std::unique_ptr<TT_DiscUI> disc;
    std::unique_ptr<TT_Info> info;
    /** The deck's speed graph. */
    std::unique_ptr<juce::Component> freqGraph;

    static constexpr int defaultWidth = 250, defaultHeight = 200;
    /** Height of the speed graph strip over the track box. */
    static constexpr int graphHeight = 27;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DeckControl)
};

/** Sync and slip buttons configured as every deck panel shows them (joined pair). */
void configureSyncPair (QV_Button& sync, QV_Button& slip);
