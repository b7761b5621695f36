// The deck's and players' control lists: ids, groups and their panels, rows, on a real processor
// whose deck and players own these chains.

#include "framework/ChainTestHelpers.h"
#include "framework/globals.h"
#include "processor/ProcessorFixture.h"
#include "support/KeptUnitSettings.h"
#include "processor/TurntableEffectsHost.h"
#include "processor/TurntableManager.h"
#include "sampler/SamplePlayerEffectsHost.h"
#include "ui/deck/AudioNodeRow.h"
#include "ui/deck/ControlsContainer.h"
#include "ui/deck/DeckControl.h"
#include "ui/deck/EffectsRack.h"
#include "ui/deck/LoopRoller.h"
#include "ui/deck/SamplePlayerUI.h"
#include "ui/deck/SimpleHolder.h"
#include "ui/deck/SyncControl.h"
#include "ui/style/DisplayInfo.h"
#include "ui/style/StyleSheet.h"
#include "support/WidgetEvents.h"

namespace
{
using namespace rondivo::test;

// Runs the tests against a live processor. Chains are reached through deckChain() and
// playerChain(), and components a test builds without deleting them itself go through keep(), so
// that TearDown() can delete them while the processor and the skin still exist.
class ControlListsTest : public ProcessorFixture
{
protected:
    void SetUp() override
    {
        // Created before the processor and released last in TearDown(), so it spans the
        // processor's whole life.
        kept = std::make_unique<KeptUnitSettings>();
        ProcessorFixture::SetUp();
        juce::LookAndFeel::setDefaultLookAndFeel (&skin);
    }
    void TearDown() override
    {
        // The panels and rows go first: they work on parameters the processor owns and are drawn
        // with skin, so they must not outlive either.
        built.clear();
        // JUCE does not own the default look, so it is unset before skin is destroyed with the
        // fixture.
        juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
        ProcessorFixture::TearDown();
        kept.reset();
    }

    // A cast to a reference throws if the host is of another type, so a wrong chain ends the test
    // here instead of passing on a null pointer.
    TurntableEffectsHost& deckChain() { return dynamic_cast<TurntableEffectsHost&> (*deck().effectsHost); }
    SamplePlayerEffectsHost& playerChain (int i = 0) { return dynamic_cast<SamplePlayerEffectsHost&> (*processor->player (i)->unitEffects); }

    /** Gain in the given slot of a chain, slots added as needed. */
    void loadGain (EffectsHost& chain, int slotIndex)
    {
        // Slots count from 0, so index 2 needs three of them. The loop ends only because
        // addEffect() makes the chain longer.
        while (chain.getNumSlots() <= slotIndex)
            chain.addEffect();
        auto slot = chain.getSlot (slotIndex);
        slot->loadPlugin (gainDescription(), true);
        // A fatal assertion in a helper returns from the helper only; the calling test records the
        // failure and goes on.
        ASSERT_TRUE (waitUntilLoaded (*slot));
    }

    juce::Component* keep (juce::Component* c)
    {
        // Null is passed through but not stored, so a call can sit inside a cast or an
        // expectation, and the indexes of built count real components only.
        if (c != nullptr)
            built.add (c);
        return c;
    }

    DisplayInfo::ScopedOverride display { juce::Array<juce::Rectangle<int>> { juce::Rectangle<int> (0, 0, 1920, 1080) } };
    StyleSheet skin;
    // Owns what keep() was given, in call order. Tests that read built[n] depend on that order.
    juce::OwnedArray<juce::Component> built;
    std::unique_ptr<KeptUnitSettings> kept;
};

//==============================================================================
TEST_F (ControlListsTest, DeckNamesItsControlsById)
{
    auto& chain = deckChain();
    auto* volume = deck().mixerChannel.volumeParam.get();
    struct Case { int id; MidiParam* param; const char* name; };
    // The parameter alone does not tell whether an id is known: 1004 and 1005 have names of their
    // own yet give the volume, and 1500 and 7 give the same volume under the name "none".
    const Case cases[] = {
        { 1001, deck().param (Turntable::playSpeedIndex), "Freq" },
        { 1002, deck().param (Turntable::tempoShiftIndex), "Bpm" },
        { 1003, deck().param (Turntable::pitchShiftIndex), "Pitch" },
        { 1004, volume, "Stutter" },
        { 1005, volume, "Mute Stutter" },
        { 1101, volume, "Volume" },
        { 1102, deck().mixerChannel.panParam.get(), "Pan" },
        { 1500, volume, "none" },
        { 7, volume, "none" },
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ (chain.getControlParameter (c.id), c.param) << c.id;
        EXPECT_EQ (chain.getControlParameterName (c.id), c.name) << c.id;
    }
    EXPECT_EQ (chain.getControlParameter (3000), deck().param (Turntable::playSpeedIndex));
    // Slot ids are 2000 + 50 x slot + parameter, so 2051 is parameter 1 of slot 1, and 2999 would
    // be parameter 49 of slot 19. Both give null while the slot is absent, whereas 3000 lies past
    // the slot range and gives the play speed.
    EXPECT_EQ (chain.getControlParameter (2051), nullptr) << "slot 1 does not exist";
    EXPECT_EQ (chain.getControlParameter (2999), nullptr);
}

TEST_F (ControlListsTest, SlotIdsReachTheEffectsInTheDeckAndPlayerChains)
{
    // The casts give both chains their common base type, which the braced list needs to deduce one
    // element type.
    for (EffectsHost* chain : { (EffectsHost*) &deckChain(), (EffectsHost*) &playerChain() })
    {
        loadGain (*chain, 1);
        auto slot = chain->getSlot (1);
        // Taken from the effect itself, so the lookup by id must return this very object and not
        // merely one of the same name.
        auto* wanted = slot->effect->getControlParameter (1);
        ASSERT_NE (wanted, nullptr);
        EXPECT_EQ (chain->getControlParameter (2051), wanted);
        EXPECT_EQ (chain->getControlParameterName (2051), wanted->getName (10));
        EXPECT_EQ (chain->getControlParameter (2000 + 50 * 7), nullptr) << "slot 7 does not exist";
    }
}

TEST_F (ControlListsTest, DeckGroupsBuildTheirPanelsUnderTheirOwnNames)
{
    auto& chain = deckChain();
    // The position in this list is the index createCustomControl() takes. On the deck each panel
    // is also named exactly like its entry, which the loop below checks.
    const juce::StringArray expected { "Deck Control", "Loop Roll", "Effects Rack", "Cues", "Scratching", "Slicer" };
    EXPECT_EQ (chain.getListOfControls(), expected);
    // One past the last entry and one before the first: an index outside the list gives null.
    EXPECT_EQ (chain.createCustomControl (6), nullptr);
    EXPECT_EQ (chain.createCustomControl (-1), nullptr);
    for (int i : { 0, 1, 2, 3, 4, 5 })
    {
        auto* panel = keep (chain.createCustomControl (i));
        ASSERT_NE (panel, nullptr) << i;
        EXPECT_EQ (panel->getName(), expected[i]);
    }
    EXPECT_EQ (built[0]->getComponentID(), "DeckControl0");
    EXPECT_EQ (built[0]->getWidth(), 250);
    EXPECT_EQ (built[1]->getWidth(), 350);
}

TEST_F (ControlListsTest, ARowShowsTheSameDeckGroupAfterAReload)
{
    auto& chain = deckChain();
    // The same chain serves each round, so a save has to replace what the round before recorded.
    for (int i : { 0, 1, 2, 3, 4, 5 })
    {
        const auto name = chain.getListOfControls()[i];
        auto rows = chain.buildUIArray();
        auto* container = dynamic_cast<ControlsContainer*> (rows[1]);
        ASSERT_NE (container, nullptr);
        // The panel is set directly rather than through a group button, so no list entry is handed
        // over with it. The test never deletes the panel and leaves that to the container.
        container->setControlToView (chain.createCustomControl (i));
        chain.saveUIState (rows);
        // The first rows are gone before new ones are built, so the restored panel can come only
        // from what the chain saved.
        for (auto* r : rows)
            delete r;

        auto again = chain.buildUIArray();
        chain.reloadUIState (again);
        auto* restored = dynamic_cast<ControlsContainer*> (again[1]);
        ASSERT_NE (restored->getView(), nullptr) << name;
        EXPECT_EQ (restored->getView()->getName(), name);
        for (auto* r : again)
            delete r;
    }
}

TEST_F (ControlListsTest, DeckRowHoldsItsOutputStagePickerAndOneRowPerSlot)
{
    auto& chain = deckChain();
    loadGain (chain, 2);
    auto rows = chain.buildUIArray();
    for (auto* r : rows)
        keep (r);
    // Two fixed rows, the output stage and the picker, and then slots 0 to 2, which loadGain()
    // created on its way to index 2.
    ASSERT_EQ (rows.size(), 2 + 3);
    auto* stage = dynamic_cast<AudioNodeUI*> (rows[0]);
    ASSERT_NE (stage, nullptr);
    EXPECT_EQ (stage->getName(), chain.getName());
    EXPECT_NE (dynamic_cast<ControlsContainer*> (rows[1]), nullptr);
}

TEST_F (ControlListsTest, DeckFocusPointsBothProxiesAtTheDeck)
{
    // Both proxies are emptied first, so the expectations below can be met only by what focus()
    // does.
    manager().focusedTurntable->setEffectsHost (nullptr);
    manager().focusedItem->setEffectsHost (nullptr);
    deckChain().focus();
    EXPECT_EQ (manager().focusedTurntable->getEffectsHost(), &deckChain());
    EXPECT_EQ (manager().focusedItem->getEffectsHost(), &deckChain());
}

//==============================================================================
TEST_F (ControlListsTest, PlayerNamesItsControlsById)
{
    auto& chain = playerChain();
    auto& node = processor->player (0)->outputNode;
    auto* volume = node.volumeParam.get();
    struct Case { int id; MidiParam* param; const char* name; };
    // Unlike the deck, the player does not answer every unknown id with its volume: 1000 and 1150
    // give the volume under the name "none", but 1200 and 1999 give null.
    const Case cases[] = {
        { 1101, volume, "Volume" }, { 1102, node.panParam.get(), "Pan" }, { 1000, volume, "none" },
        { 1150, volume, "none" }, { 1200, nullptr, "none" }, { 1999, nullptr, "none" },
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ (chain.getControlParameter (c.id), c.param) << c.id;
        EXPECT_EQ (chain.getControlParameterName (c.id), c.name) << c.id;
    }
    EXPECT_EQ (chain.getControlParameter (999), volume);
    EXPECT_EQ (chain.getControlParameter (3000), nullptr);
    EXPECT_EQ (chain.getControlParameter (2051), nullptr) << "one slot only";
}

TEST_F (ControlListsTest, PlayerGroupsBuildTheirPanels)
{
    auto& chain = playerChain();
    const juce::StringArray expected { "Mixing", "Transport", "Tempo & Key", "Cues", "Loop Roll", "Turntable", "Effects Rack", "Automation", "ADSR" };
    EXPECT_EQ (chain.getListOfControls(), expected);
    EXPECT_EQ (chain.createCustomControl (9), nullptr);
    EXPECT_EQ (chain.createCustomControl (-1), nullptr);

    struct Case { int index; const char* name; int w, h; };
    // The index counts in the list above, while the name is the panel's own title, which may
    // differ: entry 3, "Cues", builds "Sampler Cues", and entry 8, "ADSR", builds "Envelope".
    const Case cases[] = { { 2, "Tempo & Key", 180, 150 }, { 3, "Sampler Cues", 350, 150 }, { 4, "Loop Roll", 350, 200 },
                           { 5, "Turntable Link", 130, 100 }, { 8, "Envelope", 150, 200 } };
    for (const auto& c : cases)
    {
        auto* panel = keep (chain.createCustomControl (c.index));
        ASSERT_NE (panel, nullptr) << c.index;
        EXPECT_EQ (panel->getName(), c.name);
        EXPECT_EQ (panel->getWidth(), c.w) << c.name;
        EXPECT_EQ (panel->getHeight(), c.h) << c.name;
    }
    EXPECT_NE (dynamic_cast<AudioNodeUI*> (keep (chain.createCustomControl (0))), nullptr);
    EXPECT_NE (dynamic_cast<SamplePlayerUI*> (keep (chain.createCustomControl (1))), nullptr);
    EXPECT_NE (dynamic_cast<EffectsRack*> (keep (chain.createCustomControl (6))), nullptr);
    EXPECT_NE (keep (chain.createCustomControl (7)), nullptr);

    // keep() stored the panels in the order of cases, so built[2] is the third case, index 4.
    // Reordering the cases or keeping something earlier would change which panel this is.
    auto* roller = dynamic_cast<LoopRoller*> (built[2]);
    ASSERT_NE (roller, nullptr);
    EXPECT_EQ (roller->getComponentID(), "LoopRoll0");
    EXPECT_EQ (roller->phaseMonitor, nullptr);
    EXPECT_EQ (roller->loopControl->lengthParam.getName (100), processor->player (0)->param (SamplePlayer::sliceLengthIndex)->getName (100));
}

TEST_F (ControlListsTest, EveryPlayerGroupComesBackAfterARowReload)
{
    // Several panels carry a title of their own rather than their list entry ("Cues" shows
    // "Sampler Cues"). A row picked through its buttons records the entry; rows recorded with
    // only the panel's title come back as well.
    auto& chain = playerChain();
    struct Case { const char* group; juce::String panel; };
    const Case cases[] = { { "Mixing", chain.displayName }, { "Transport", "Transport" }, { "Tempo & Key", "Tempo & Key" },
                           { "Cues", "Sampler Cues" }, { "Loop Roll", "Loop Roll" }, { "Turntable", "Turntable Link" },
                           { "Effects Rack", "Effects Rack" }, { "Automation", "Automation" }, { "ADSR", "Envelope" } };
    const auto groups = chain.getListOfControls();
    // Fatal, because the loop below reads cases[i] for each group and would run past the table if
    // the list were longer.
    ASSERT_EQ (groups.size(), (int) std::size (cases));

    auto reloadedPicker = [&chain] (juce::OwnedArray<juce::Component>& rows)
    {
        auto built = chain.buildUIArray();
        // The caller's array owns the rows from here on, so the returned picker lives as long as
        // that array. It must come in empty, or rows[2] would be an older row; the local built is
        // a plain list that owns nothing.
        rows.addArray (built);
        chain.reloadUIState (built);
        return dynamic_cast<ControlsContainer*> (rows[2]);
    };

    for (int i = 0; i < groups.size(); ++i)
    {
        const auto& c = cases[i];
        ASSERT_EQ (groups[i], c.group);
        {
            // The inner block deletes these rows before the next ones are built, so the chain's
            // saved state is the only link between them.
            juce::OwnedArray<juce::Component> rows;
            rows.addArray (chain.buildUIArray());
            auto* picker = dynamic_cast<ControlsContainer*> (rows[2]);
            ASSERT_NE (picker, nullptr);
            // Called directly instead of by a click, so the panel is in place when the call
            // returns. Button i stands for group i of the list.
            picker->buttonClicked (picker->groupButtons[i]);
            ASSERT_NE (picker->getView(), nullptr) << c.group;
            EXPECT_EQ (picker->getName(), c.panel);
            chain.saveUIState (juce::Array<juce::Component*> (rows.begin(), rows.size()));
        }
        {
            juce::OwnedArray<juce::Component> rows;
            auto* restored = reloadedPicker (rows);
            ASSERT_NE (restored->getView(), nullptr) << c.group;
            EXPECT_EQ (restored->getView()->getName(), c.panel) << c.group;
            EXPECT_EQ (restored->getShownGroup(), c.group);
        }

        // A record holding only the panel's title, as rows shown without their entry leave.
        chain.uiState.removeProperty ("controlGroup2", nullptr);
        // The 2 in the property names is the picker's place in the row, as in rows[2]. With the
        // entry removed, the title must lead back to the group: "Envelope" has to be found again
        // as "ADSR".
        ASSERT_EQ (chain.uiState["controlName2"].toString(), c.panel);
        juce::OwnedArray<juce::Component> rows;
        auto* restored = reloadedPicker (rows);
        ASSERT_NE (restored->getView(), nullptr) << c.group << " from its title";
        EXPECT_EQ (restored->getView()->getName(), c.panel);
        EXPECT_EQ (restored->getShownGroup(), c.group);
    }
}

TEST_F (ControlListsTest, TempoKnobIsDisabledWhileSyncLockIsOn)
{
    auto* p = processor->player (0);
    // The lock is on before the panel is built, so this checks the state the panel starts in, not
    // its answer to a later change.
    p->param (SamplePlayer::syncLockIndex)->setParamValue (1.0f);
    auto* sync = dynamic_cast<SyncControl*> (keep (playerChain().createCustomControl (2)));
    ASSERT_NE (sync, nullptr);
    EXPECT_FALSE (sync->tempoKnob.isEnabled());
}

TEST_F (ControlListsTest, PlayerRowFramesItsOutputStageAndTransportBeforeThePickerAndSlots)
{
    auto& chain = playerChain();
    auto rows = chain.buildUIArray();
    for (auto* r : rows)
        keep (r);
    ASSERT_EQ (rows.size(), 3 + chain.getNumSlots());
    // The player's stage and transport each sit inside a holder, so the test looks at the content,
    // where the deck's row has the stage itself.
    auto* stageHolder = dynamic_cast<SimpleHolder*> (rows[0]);
    ASSERT_NE (stageHolder, nullptr);
    EXPECT_NE (dynamic_cast<AudioNodeUI*> (stageHolder->getContent()), nullptr);
    auto* holder = dynamic_cast<SimpleHolder*> (rows[1]);
    ASSERT_NE (holder, nullptr);
    EXPECT_NE (dynamic_cast<SamplePlayerUI*> (holder->getContent()), nullptr);
    // A margin of 4 on each side makes the content 8 narrower and 8 lower than its holder.
    EXPECT_EQ (holder->getContent()->getBounds(), juce::Rectangle<int> (4, 4, holder->getWidth() - 8, holder->getHeight() - 8));
    EXPECT_NE (dynamic_cast<ControlsContainer*> (rows[2]), nullptr);
}

// Each row's volume fader, moved as a hand moves it, changes what comes out: the deck's row
// moves the deck's mixer channel (through which the deck sounds), each player's row that player.
TEST_F (ControlListsTest, EveryRowsFaderChangesTheLevelOfWhatItNames)
{
    struct Case
    {
        const char* what;
        // A function rather than a list, so a case's rows are built only when its turn comes,
        // after its player has been started.
        std::function<juce::Array<juce::Component*>()> rows;
        int playing; // the player that sounds
    };
    // Accepts a bare stage, as in the deck's row, or one inside a holder, as in a player's row.
    // Gives null for anything else.
    auto stageOf = [] (juce::Component* row) -> AudioNodeUI*
    {
        if (auto* holder = dynamic_cast<SimpleHolder*> (row))
            return dynamic_cast<AudioNodeUI*> (holder->getContent());
        return dynamic_cast<AudioNodeUI*> (row);
    };
    std::vector<Case> cases { { "the deck's row", [this] { return deckChain().buildUIArray(); }, 0 } };
    // The index is captured by value because the function runs long after this loop has ended.
    for (int i = 0; i < RondivoProcessor::numPlayers; ++i)
        cases.push_back ({ "a player's row", [this, i] { return playerChain (i).buildUIArray(); }, i });

    // What comes out once it holds still (a looping player starts at the host's next bar, and
    // gains ramp): blocks until two stretches of eight read within half a dB of each other.
    auto level = [this]
    {
        auto stretch = [this]
        {
            double sum = 0.0;
            for (int b = 0; b < 8; ++b)
            {
                process (512);
                sum += 0.5 * ((double) buffer.getRMSLevel (0, 0, 512) + (double) buffer.getRMSLevel (1, 0, 512));
            }
            // Averages both channels over eight blocks before converting: 0.1 on each side reads
            // as -20 dB. The floor of -200 keeps silence finite, so two silent stretches differ by
            // 0.
            return juce::Decibels::gainToDecibels (sum / 8.0, -200.0);
        };
        double previous = stretch(), now = stretch();
        // Gives up after 100 more stretches and returns the last reading. Steady silence also
        // counts as settled, which is why the test waits for sound before it first calls level().
        for (int round = 0; round < 100 && std::abs (now - previous) > 0.5; ++round)
        {
            previous = now;
            now = stretch();
        }
        return now;
    };

    for (size_t k = 0; k < cases.size(); ++k)
    {
        const auto& c = cases[k];
        SCOPED_TRACE (c.what + std::string (" ") + std::to_string (k));
        // Only the player of the case sounds: the others keep looping, muted.
        for (int i = 0; i < RondivoProcessor::numPlayers; ++i)
            processor->player (i)->outputNode.muteParam->setParamValue (i == c.playing ? 0.0f : 1.0f);
        playLoop (c.playing, 30000);

        // The chain builds more rows than the first: all are kept and deleted with the test.
        const auto rows = c.rows();
        // Fatal, because the first row of an empty list would be null.
        ASSERT_FALSE (rows.isEmpty());
        for (auto* r : rows)
            keep (r);
        auto* row = rows.getFirst();
        auto* stage = stageOf (row);
        ASSERT_NE (stage, nullptr);
        // No parent lays this stage out, so it gets a size here; the press further down is placed
        // by the fader's own width and height.
        stage->setSize (AudioNodeUI::rowWidth, 150);
        auto* fader = stage->meter->getFader();
        ASSERT_NE (fader, nullptr);
        ASSERT_TRUE (fader->isVisible());
        // The parameter is taken from the fader, so the value restored later belongs to whatever
        // the fader really moves.
        auto* volume = fader->getMidiParam();

        // The loop starts once its player has taken the clip, which may wait for the message
        // thread: on a loaded machine that comes after any fixed number of blocks. The generous
        // bound only ends a run where it never sounds.
        ASSERT_TRUE (rondivo::test::pumpUntil ([this]
        {
            // Each try renders one block, and messages are handled between tries; the loop may
            // need both to start. Any level above exact silence ends the wait.
            process (512);
            return buffer.getRMSLevel (0, 0, 512) + buffer.getRMSLevel (1, 0, 512) > 0.0f;
        }, 60000)) << "the loop never sounded";
        const double before = level();
        // Leaves room for the drop: a loop that was faint to begin with would say little when it
        // got quieter.
        ASSERT_GT (before, -40.0);

        // Down near the bottom of its travel, then back to where it was.
        const auto restore = volume->getValue();
        // y grows downwards, so 0.97 of the height is just above the bottom: on a fader 100 high,
        // y is 97.
        const juce::Point<float> low (fader->getWidth() * 0.5f, fader->getHeight() * 0.97f);
        // Pressed and released at one point without a drag, so the press alone has to bring the
        // fader there.
        fader->mouseDown (mouseAt (*fader, low));
        fader->mouseUp (mouseAt (*fader, low));
        // Both readings are in dB, so the difference is the change in gain: from -12 the level
        // must fall below -42.
        EXPECT_LT (level() - before, -30.0) << "the fader at " << volume->getPlainValue() << " dB";

        // Later cases need this too: the players sound through the deck's mixer channel, so
        // leaving it down after the first case would keep them quiet as well.
        volume->updateValue (restore, true, 0.0);
        EXPECT_NEAR (level(), before, 1.0);
    }
}

TEST_F (ControlListsTest, PlayerFocusMakesItTheDecksCurrentPlayer)
{
    auto* second = processor->player (1);
    playerChain (1).focus();
    EXPECT_EQ (deck().currentPlayer, second);
    // The focused item becomes the player's own chain, not the chain of the deck it plays on.
    EXPECT_EQ (manager().focusedItem->getEffectsHost(), second->unitEffects);
}
} // namespace
