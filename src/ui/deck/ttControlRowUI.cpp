/*
 * Lets a sample player be tied to one of the first two decks and mirrors that tie in two buttons,
 * two sliders and a platter. The link itself is held in the player's linkedTurntable, not here: a
 * button press goes through link(), which writes that field, and refreshUI() then reads it back to
 * rebind the controls. Code that changes the link elsewhere must call refreshUI() for the row to
 * show it. The player is held weakly, so the lookups yield no deck once it is gone.
 */
#include "ui/deck/ttControlRowUI.h"

#include "processor/Turntable.h"
#include "processor/TurntableManager.h"
#include "ui/style/SkinColours.h"

ttControlRowUI::ttControlRowUI (SamplePlayer* playerToLink) : player (playerToLink)
{
    setName ("Turntable Link");
    speedSlider.setName ("Speed");
    scratchSlider.setName ("Scratch");

    linkI.setButtonText ("I ");
    linkII.setButtonText ("II");
    for (auto* button : { &linkI, &linkII })
    {
        button->addListener (this);
        button->setConnectedEdges (juce::Button::ConnectedOnTop | juce::Button::ConnectedOnBottom);
        button->setColour (juce::TextButton::buttonOnColourId, findColour (skinColour20));
        button->setColour (juce::TextButton::textColourOffId, findColour (skinColour06));
        button->setColour (juce::TextButton::textColourOnId, findColour (skinColour00));
    }

    for (auto* c : std::initializer_list<juce::Component*> { &disc, &speedSlider, &scratchSlider, &linkI, &linkII })
        addAndMakeVisible (c);
    speedSlider.setEnabled (false);
    scratchSlider.setEnabled (false);

    // Presses anywhere in the row, the platter's included, redraw it.
    addMouseListener (this, true);
    // The children and their states are in place before setSize(), which triggers the first
    // resized().
    setRepaintsOnMouseActivity (true);
    refreshUI();
    setSize (defaultWidth, defaultHeight);
}

ttControlRowUI::~ttControlRowUI()
{
    removeMouseListener (this);
    linkI.removeListener (this);
    linkII.removeListener (this);
}

juce::String ttControlRowUI::getTooltip()
{
    return "Turntable \nLink this item to a turntable and scratch it";
}

void ttControlRowUI::resized()
{
    // At the default 130 by 100, the platter takes 65 pixels, the sliders are 28 wide at x = 69
    // and 97, and the buttons span y = 76 to 98.
    const int w = getWidth(), h = getHeight();
    const int x1 = w / 2 + gap, sliderWidth = w / 4 - gap, x2 = x1 + sliderWidth;
    disc.setBounds (0, 0, w / 2, h);
    speedSlider.setBounds (x1, 0, sliderWidth, h / 2);
    scratchSlider.setBounds (x2, 0, sliderWidth, h / 2);
    linkI.setBounds (x1, h - buttonBottom, sliderWidth, buttonHeight);
    linkII.setBounds (x2, h - buttonBottom, sliderWidth, buttonHeight);
}

//==============================================================================
juce::Array<Turntable*> ttControlRowUI::linkableDecks() const
{
    // Returns a fresh list of pointers the manager still owns; it is empty when the player or its
    // manager is null.
    juce::Array<Turntable*> decks;
    if (auto* p = player.get())
        if (auto* manager = static_cast<TurntableManager*> (p->manager))
            for (auto* deck : manager->turntables)
                decks.add (deck);
    return decks;
}

Turntable* ttControlRowUI::linkedDeck() const
{
    auto* p = player.get();
    return p != nullptr ? dynamic_cast<Turntable*> (p->linkedTurntable.load()) : nullptr;
}

void ttControlRowUI::refreshUI()
{
    auto* deck = linkedDeck();
    if (deck == nullptr)
    {
        speedSlider.setEnabled (false);
        scratchSlider.setEnabled (false);
        disc.setTurntable (nullptr);
        disc.repaint();
        linkI.setToggleState (false, juce::dontSendNotification);
        linkII.setToggleState (false, juce::dontSendNotification);
        showLinkColours();
        return;
    }

    // A deck with too few parameters gives the slider null instead of an index past the end.
    const int count = deck->getNumParams();
    scratchSlider.setMidiParam (count > Turntable::scratchIndex ? deck->param (Turntable::scratchIndex) : nullptr);
    scratchSlider.setName ("Scratch");
    scratchSlider.showLabels();
    speedSlider.setMidiParam (count > Turntable::playSpeedIndex ? deck->param (Turntable::playSpeedIndex) : nullptr);
    speedSlider.setName ("Speed");
    speedSlider.showLabels();
    speedSlider.setEnabled (true);
    scratchSlider.setEnabled (true);
    disc.setTurntable (deck);
    disc.repaint();

    const auto decks = linkableDecks();
    // Setting the state silently matters: a notification would reach buttonClicked() and flip the
    // link again. A deck beyond the second lights neither button, though sliders and platter still
    // follow it.
    linkI.setToggleState (decks.size() > 0 && decks[0] == deck, juce::dontSendNotification);
    linkII.setToggleState (decks.size() > 1 && decks[1] == deck, juce::dontSendNotification);
    showLinkColours();
}

void ttControlRowUI::showLinkColours()
{
    // The skin draws a text button's label in its "on" text colour whatever its state, so the
    // label colour follows the link here: dark on an unlit button, light on the lit one.
    for (auto* button : { &linkI, &linkII })
        button->setColour (juce::TextButton::textColourOnId,
                           findColour (button->getToggleState() ? skinColour00 : skinColour06));
}

void ttControlRowUI::buttonClicked (juce::Button* button)
{
    if (button == &linkI)
        link (0);
    else if (button == &linkII)
        link (1);
}

void ttControlRowUI::link (int deckIndex)
{
    auto* p = player.get();
    const auto decks = linkableDecks();
    // Index 0 passes even with no decks; juce::Array then returns null for decks[0], so the player
    // ends up unlinked.
    if (p == nullptr || (deckIndex > 0 && decks.size() <= deckIndex))
        return;

    // The lit button unlinks; the other links to its deck.
    auto* target = decks[deckIndex];
    p->linkedTurntable = linkedDeck() == target ? nullptr : target;
    // The change message is delivered later, so the row refreshes itself directly.
    p->sendChangeMessage();
    refreshUI();
    repaint();
}
