#pragma once

#include "params/MidiParam.h"
#include "sampler/SamplePlayer.h"
#include "ui/deck/TT_DiscUI.h"
#include "ui/style/QV_Slider.h"

class Turntable;

/** The "Turntable" group of a sample player: links the player to the first or second deck, shows
    that deck's platter (scratching it scratches the player's audio) and its play speed and scratch
    target. Unlinked, the sliders are disabled on placeholders and the platter is inert.

    Message thread only. */
class ttControlRowUI : public juce::Button::Listener,
                       public juce::Component,
                       public juce::TooltipClient
{
public:
    explicit ttControlRowUI (SamplePlayer* playerToLink);
    ~ttControlRowUI() override;

    void buttonClicked (juce::Button*) override;
    void paint (juce::Graphics&) override {}
    void resized() override;
    juce::String getTooltip() override;
    void mouseDown (const juce::MouseEvent&) override {}
    void mouseUp (const juce::MouseEvent&) override {}

    /** Binds sliders, platter and buttons to the deck the player is linked to (or none). */
    void refreshUI();

    /** The decks the player can link to, in order (none without a deck manager). */
    juce::Array<Turntable*> linkableDecks() const;
    /** The deck the player is linked to, or null. */
    Turntable* linkedDeck() const;

    juce::WeakReference<SamplePlayer> player;
    TT_DiscUI disc { nullptr };
    MidiParam freqPlaceholder { "freq", { 0.0f, 1.0f } }, scratchPlaceholder { "scratch", { 0.0f, 1.0f } };
    QV_Slider speedSlider { &freqPlaceholder }, scratchSlider { &scratchPlaceholder };
    juce::TextButton linkI { "Toggle I " }, linkII { "Toggle II" };

    static constexpr int defaultWidth = 130, defaultHeight = 100;
    /** Gap between the platter and the sliders, and the link buttons' height and bottom margin. */
    static constexpr int gap = 4, buttonHeight = 22, buttonBottom = 24;

private:
    void link (int deckIndex);
    void showLinkColours();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ttControlRowUI)
};
