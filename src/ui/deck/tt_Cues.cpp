#include "ui/deck/tt_Cues.h"

#include "processor/Turntable.h"
#include "sampler/SamplePlayer.h"
#include "ui/deck/CueWaveform.h"
#include "ui/deck/DeckControl.h"

namespace
{
constexpr const char* tooltipText = "Cues \nHot cues for the current sample or track";
constexpr int bothSides = juce::Button::ConnectedOnLeft | juce::Button::ConnectedOnRight;
/** Cue buttons lower than this could not show their number. */
constexpr int minButtonHeight = 12;
} // namespace

tt_Cues::tt_Cues (Turntable* d)
    : ColorShiftingComponent ("Cues"), deck (d)
{
    setComponentID (deckPanelId ("Cues", deck));
    setUpDeckPanel (*this);

    cueWaveform = std::make_unique<CueWaveform> (deck != nullptr ? deck->currentPlayer.load() : nullptr);
    addAndMakeVisible (*cueWaveform);
    cueWaveform->showCues = true;
    cueWaveform->repaint();

    for (int k = 0; k < numPairs; ++k)
    {
        auto* cue = cueButtons.add (new CueButton (deck != nullptr ? deck->param (Turntable::cue1Index + k) : nullptr));
        addAndMakeVisible (cue);
        auto* clear = clearButtons.add (new CueButton (deck != nullptr ? deck->param (Turntable::clearCue1Index + k) : nullptr));
        clear->getProperties().set ("square", 1);
        addAndMakeVisible (clear);
    }

    if (deck != nullptr)
    {
        if (deck->currentPlayer != nullptr)
            cueWaveform->setSamplePlayer (deck->currentPlayer);
        deck->addChangeListener (this);
    }
    followCurrentPlayer();
    refreshHighlights();
    setSize (defaultWidth, defaultHeight);
}

tt_Cues::~tt_Cues()
{
    cueButtons.clear();
    clearButtons.clear();
    if (deck != nullptr)
        deck->removeChangeListener (this);
    if (auto* player = followedPlayer.get())
        player->removeChangeListener (this);
    cueWaveform.reset();
    removeMouseListener (this);
}

juce::String tt_Cues::getTooltip()
{
    return tooltipText;
}

void tt_Cues::mouseDown (const juce::MouseEvent&)
{
    focusDeck (deck);
}

void tt_Cues::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    if (deck == nullptr || deck->currentPlayer == nullptr)
        return;
    // The player's own messages leave the waveform bound as it is; only the deck rebinds it.
    if (source != followedPlayer.get() || followedPlayer.get() != deck->currentPlayer.load())
    {
        cueWaveform->setSamplePlayer (deck->currentPlayer);
        followCurrentPlayer();
    }
    refreshHighlights();
}

void tt_Cues::followCurrentPlayer()
{
    // A cue is set and cleared in the player (by the audio thread's cue presses, the deck's clear
    // buttons, MIDI): its change message is what tells the buttons.
    auto* current = deck != nullptr ? deck->currentPlayer.load() : nullptr;
    if (current == followedPlayer.get())
        return;
    if (auto* old = followedPlayer.get())
        old->removeChangeListener (this);
    followedPlayer = current;
    if (current != nullptr)
        current->addChangeListener (this);
}

void tt_Cues::refreshHighlights()
{
    auto* player = deck != nullptr ? deck->currentPlayer.load() : nullptr;
    if (player == nullptr)
        return;
    for (int k = 0; k < numPairs; ++k)
    {
        // A player keeping fewer points than buttons leaves the extra buttons lit, as it always has.
        const bool set = k >= player->cuePoints.size() || player->cuePoints[k] != -1.0f;
        for (auto* b : { cueButtons[k], clearButtons[k] })
        {
            b->cueSet = set;
            b->repaint();
        }
    }
}

void tt_Cues::resized()
{
    const int w = getWidth(), h = getHeight();
    // In a short panel (the deck strip's cues tab is under 60 pixels) full-height buttons would
    // squeeze the waveform below the height at which its "+" and "-" show: the buttons give way.
    const float roomForButtons = (float) juce::jmax (minButtonHeight, (h - CueWaveform::buttonsHeight) / 2);
    const float e = juce::jmin ((float) (2 * h / 3), maxButton, roomForButtons);
    const float f = juce::jmin ((float) (w / numPairs), maxButton);
    cueWaveform->setBounds (0, 0, w, (int) ((float) h - 2.0f * e));

    if ((float) w > 16.0f * f + (float) singleRowSpare)
    {
        const int c = w / numPairs;
        for (int i = 0; i < numPairs; ++i)
        {
            cueButtons[i]->setBounds ((int) (i * c), (int) ((float) h - e), (int) f, (int) e);
            cueButtons[i]->setConnectedEdges (bothSides);
            clearButtons[i]->setBounds (cueButtons[i]->getRight(), (int) ((float) h - e), (int) f, (int) e);
        }
        return;
    }
    const float g = ((float) w - 8.0f * f) / 7.0f + f;
    for (int i = 0; i < numPairs; ++i)
    {
        cueButtons[i]->setBounds ((int) ((float) i * g), (int) ((float) h - 2.0f * e), (int) f, (int) e);
        cueButtons[i]->setConnectedEdges (bothSides);
        clearButtons[i]->setBounds ((int) ((float) i * g), (int) ((float) h - e), (int) f, (int) e);
    }
}
