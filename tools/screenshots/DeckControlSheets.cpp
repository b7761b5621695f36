// Sheets of the deck's control panels (transport, hot cues, loop roll, scratching, slicer) on a
// deck playing a generated clip, idle and during a loop roll.

#include "Sheets.h"

#include "processor/PluginProcessor.h"
#include "processor/Turntable.h"
#include "sampler/SamplePlayer.h"
#include "ui/deck/DeckControl.h"
#include "ui/deck/LoopRoller.h"
#include "ui/deck/ScratchAndSlicer.h"
#include "ui/deck/tt_Cues.h"

namespace
{
// Holds the five panels at fixed places. They are built on the deck passed in, which must outlive
// this component.
struct DeckControlsPanel : juce::Component
{
    explicit DeckControlsPanel (Turntable& deck)
        : control (&deck), cues (&deck), roller (deck), scratch (&deck), slicer (&deck)
    {
        for (auto* c : std::initializer_list<juce::Component*> { &control, &cues, &roller, &scratch, &slicer })
            addAndMakeVisible (c);
        // Comes last: it calls resized at once, which places the children.
        setSize (1080, 430);
    }

    void resized() override
    {
        control.setBounds (10, 10, 250, 200);
        cues.setBounds (270, 10, 400, 200);
        roller.setBounds (680, 10, 350, 200);
        scratch.setBounds (10, 220, 150, 200);
        slicer.setBounds (170, 220, 350, 200);
    }

    DeckControl control;
    tt_Cues cues;
    LoopRoller roller;
    tt_ScratchControl scratch;
    tt_Slicer slicer;
};

juce::Image deckControlSheet (bool rolling)
{
    juce::SharedResourcePointer<MySharedData> shared;
    RondivoProcessor processor;
    playClip (processor);
    auto& deck = *processor.firstDeck();
    auto* player = processor.player (0);
    deck.makeCurrentPlayer (player);
    // Slots 0 and 2 get positions and the others stay at -1, so the cue panel shows both kinds.
    player->cuePoints.fill (-1.0f);
    player->cuePoints.set (0, 0.1f);
    player->cuePoints.set (2, 0.4f);
    deck.barPhase = 0.3f;
    deck.param (Turntable::playIndex)->setParamValue (rolling ? 1.0f : 0.0f);
    deck.param (Turntable::sliceLengthIndex)->setParamValue (rolling ? 0.125f : 1.0f);
    // Held at 0 until the panel exists and the host has moved, so that the roll starts from a
    // change to 1.
    deck.param (Turntable::sliceTriggerIndex)->setParamValue (0.0f);

    DeckControlsPanel panel (deck);
    // The picture is taken once the host has moved into its second bar.
    auto position = shared->playHead.getStoredPosition();
    // Changes a copy of the stored position, which keeps its other values, and sets it back. In
    // 4/4 the second bar runs from 4 to 8 quarter notes, so 4.5 is half a beat into it.
    position.setPpqPosition (4.5);
    shared->playHead.setPosition (position);
    if (rolling)
        deck.param (Turntable::sliceTriggerIndex)->setParamValue (1.0f);
    auto image = settledSnapshot (panel, deck);
    // Ends the roll only after the picture is taken, before the panel and the processor go.
    deck.param (Turntable::sliceTriggerIndex)->setParamValue (0.0f);
    return image;
}
} // namespace

std::vector<Sheet> deckControlSheets()
{
    return {
        { "deck-controls.png", [] { return deckControlSheet (false); } },
        { "deck-controls-rolling.png", [] { return deckControlSheet (true); } },
    };
}
