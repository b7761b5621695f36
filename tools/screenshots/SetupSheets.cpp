// Sheets of the deck's set-up panels on a running processor: the vinyl control panel and the MIDI
// platter panel with and without their advanced areas, and the staff debug view of a deck winding
// down.

#include "Sheets.h"

#include "framework/CustomPlayHead.h"
#include "processor/PluginProcessor.h"
#include "processor/Turntable.h"
#include "processor/VinylAdaptor.h"
#include "ui/deck/TT_MidiAdaptorUI.h"
#include "ui/editor/SettingsWindow.h"
#include "ui/editor/vinylControlPanel.h"

namespace
{
constexpr double rate = 44100.0;
constexpr int block = 512;

/** A prepared processor whose deck has played, then slowed down over its last blocks. */
struct RunningDeck
{
    RunningDeck()
    {
        auto position = CustomPlayHead::defaultPosition();
        position.setBpm (120.0);
        position.setIsPlaying (true);
        shared->playHead.setPosition (position);
        // The same order as startMaster: the master role first, then the parameters; preparing to
        // play comes last.
        processor.setAsMasterProcessor();
        processor.initParams();
        processor.prepareToPlay (rate, block);
        auto& deck = *processor.firstDeck();
        // 140 blocks of 512 samples are about 1.6 seconds. Play goes off at block 130, so only the
        // last ten blocks, about 116 ms, slow the deck and it is caught still winding down.
        for (int i = 0; i < 140; ++i)
        {
            if (i == 130)
                deck.param (Turntable::playIndex)->setParamValue (0.0f);
            deck.computeSpeed (block);
        }
        auto& adaptor = *deck.vinylAdaptor;
        adaptor.setTimecodeType (5);
        // No timecode signal is fed in, so the input levels are put in by hand, after the last
        // computeSpeed call.
        adaptor.inputPeaks[0] = 0.3f;
        adaptor.inputPeaks[1] = 0.25f;
    }

    juce::SharedResourcePointer<MySharedData> shared;
    RondivoProcessor processor;
};

juce::Image vinylPanelSheet (bool advanced)
{
    RunningDeck running;
    auto* panel = new RV_VinylControlPanel (running.processor);
    panel->setSize (RV_VinylControlPanel::openingWidth, RV_VinylControlPanel::openingHeight);
    panel->refreshUI();
    // Synchronous, so the panel has reacted before the snapshot. JUCE sends nothing when the
    // button already has the wanted state.
    panel->advancedButton.setToggleState (advanced, juce::sendNotificationSync);
    // Declared after the running deck, so the window goes first while the processor still exists.
    SettingsWindow window ("Vinyl Control", panel);
    return editorSnapshot (window);
}

juce::Image midiPanelSheet (bool advanced, bool position)
{
    RunningDeck running;
    auto* panel = new MidiControlUI (running.processor.firstDeck());
    // Calls the click handler directly with the button as its source, for the first row only.
    if (position)
        panel->rows[0]->buttonClicked (&panel->rows[0]->positionButton);
    panel->advancedButton.setToggleState (advanced, juce::sendNotificationSync);
    SettingsWindow window ("Midi Control", panel);
    return editorSnapshot (window);
}

juce::Image debugViewSheet()
{
    RunningDeck running;
    // The raw pointer returned is owned here, and the view is deleted before the processor it came
    // from.
    std::unique_ptr<juce::Component> view (running.processor.getDebugView());
    return snapshot (*view);
}
} // namespace

// Each painter makes its own RunningDeck, so a toggle or peak set for one sheet does not carry
// over through the processor to the next.
std::vector<Sheet> setupSheets()
{
    return {
        { "vinyl-control.png", [] { return vinylPanelSheet (false); } },
        { "vinyl-control-advanced.png", [] { return vinylPanelSheet (true); } },
        { "deck-debug-view.png", [] { return debugViewSheet(); } },
        { "midi-control.png", [] { return midiPanelSheet (false, false); } },
        { "midi-control-advanced-position.png", [] { return midiPanelSheet (true, true); } },
    };
}
