// MIDI maps and settings-scope values are settings the user made: every one comes back after the
// plug-in is closed and opened again, in-process and through the built plug-in.

#include "framework/EffectHost.h"
#include "framework/InternalEffectRegistry.h"
#include "framework/ValueTreeFiles.h"
#include "framework/globals.h"
#include "processor/PluginProcessor.h"
#include "processor/Turntable.h"
#include "processor/TurntableMidiAdaptor.h"
#include "processor/VinylAdaptor.h"
#include "sampler/SamplePlayer.h"
#include "support/KeptUnitSettings.h"
#include "support/SettingsPlaces.h"
#include "support/TestSupport.h"
#include "framework/PluginIdentity.h"
#include "framework/TestPlugins.h"

#include "BuiltPaths.h"
#ifdef RONDIVO_PLUGIN_VST3
 #include "support/HostBlob.h"
 #include "support/Lv2Bundles.h"
#endif

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <iostream>
#include <thread>
#include <vector>

namespace
{
using rondivo::test::pumpUntil;

/** Long enough for a load on a machine many times busier than usual; the tests never measure it. */
constexpr int patience = 120000;
constexpr int blockSize = 512;

enum class Learn { menu, tickForward, tickBack };

/** One control a user can learn a map on, named by where the editor shows it. */
struct Control
{
    juce::String where;
    MidiParam* param;
    Learn how = Learn::menu;
};

void addOutputStage (std::vector<Control>& all, AudioNode& node, const juce::String& where)
{
    for (auto* p : { node.volumeParam.get(), node.panParam.get(), node.soloParam.get(), node.muteParam.get() })
        all.push_back ({ where + " output " + p->getName (32), p });
}

/** Every slot of a chain: its switch and output stage, its effect's row knobs and the controls
    of the effect's own editor. */
void addChain (std::vector<Control>& all, EffectsHost& chain, const juce::String& where)
{
    for (int s = 0; s < chain.getNumSlots(); ++s)
    {
        auto& fx = *chain.getSlot (s)->effect;
        const auto at = where + " slot " + juce::String (s);
        all.push_back ({ at + " enabled", &fx.enabledParam });
        addOutputStage (all, fx, at);
        for (int i = 0; i < fx.getNumParams(); ++i)
            all.push_back ({ at + " row knob " + juce::String (i), fx.getControlParameter (i) });
        if (auto* unit = fx.getInternalPlugin())
            for (int i = 0; i < unit->getNumParams(); ++i)
                all.push_back ({ at + " editor " + unit->getControlParameter (i)->getName (32), unit->getControlParameter (i) });
    }
}

/** Every control the editor offers learning on, in an order that does not depend on the instance. */
std::vector<Control> learnableControls (RondivoProcessor& p)
{
    std::vector<Control> all;
    auto& deck = *p.firstDeck();
    for (int i = 0; i < deck.getNumParams(); ++i)
    {
        // The platter panel learns the ticks from a jog wheel; every other control has the menu.
        const auto how = i == Turntable::tickForwardIndex ? Learn::tickForward
                       : i == Turntable::tickBackIndex    ? Learn::tickBack
                                                          : Learn::menu;
        all.push_back ({ "deck " + deck.getControlParameter (i)->getName (32), deck.getControlParameter (i), how });
    }
    // The deck's set-up panels: the platter's control filter and the timecode front end.
    auto& platter = *deck.midiAdaptor;
    auto& vinyl = *deck.vinylAdaptor;
    for (auto* c : { platter.freqParam.get(), platter.bwParam.get(), vinyl.cutoff.get(), vinyl.sharpness.get(), vinyl.bend.get(),
                     vinyl.avgSize.get(), vinyl.rmsSize.get(), vinyl.threshold.get(), vinyl.inputNode.volumeParam.get(),
                     vinyl.freq.get(), vinyl.bw.get() })
        all.push_back ({ "deck set-up " + c->getName (32), c });
    addOutputStage (all, deck.mixerChannel, "deck");
    addOutputStage (all, p.outputNode, "master");
    for (int i = 0; i < RondivoProcessor::numPlayers; ++i)
        addOutputStage (all, p.player (i)->outputNode, "player " + juce::String (i));

    addChain (all, *deck.effectsHost, "deck chain");
    for (int i = 0; i < RondivoProcessor::numPlayers; ++i)
        addChain (all, *p.player (i)->unitEffects, "player " + juce::String (i) + " chain");
    addChain (all, *p.unitEffects, "master chain");
    return all;
}

/** A controller of its own for the k-th control learned. */
juce::MidiMessage controllerFor (int k)
{
    return juce::MidiMessage::controllerEvent (1 + k % 16, 1 + k / 16, 66);
}

/** What a control's map holds once learned from `sent`: the ticks keep the jog wheel's resting
    value of their direction. */
juce::MidiMessage learnedFrom (const Control& c, const juce::MidiMessage& sent)
{
    if (c.how == Learn::menu)
        return sent;
    return juce::MidiMessage::controllerEvent (sent.getChannel(), sent.getControllerNumber(), c.how == Learn::tickForward ? 65 : 63);
}

/** Learns as the editor does: the learn menu's "Add Midi Trigger" (or the platter panel's tick
    learning), then the controller arrives with a block. */
void learn (RondivoProcessor& p, const Control& c, const juce::MidiMessage& message)
{
    const int before = c.param->getNumMappings();
    juce::MidiBuffer in, out;
    if (c.how == Learn::menu)
    {
        myMenuCallback (221, c.param);
        in.addEvent (message, 0);
        c.param->processMidi (in, out, {}, c.param->getValue());
    }
    else
    {
        auto& platter = *p.firstDeck()->midiAdaptor;
        platter.armLearning (c.how == Learn::tickForward);
        in.addEvent (juce::MidiMessage::controllerEvent (message.getChannel(), message.getControllerNumber(),
                                                         c.how == Learn::tickForward ? 66 : 60), 0);
        platter.processMidi (in, blockSize);
    }
    ASSERT_TRUE (pumpUntil ([&] { return c.param->getNumMappings() > before; }, patience)) << c.where.toStdString();
}

/** The one map each control should hold. */
void expectMaps (const std::vector<Control>& controls, const std::vector<juce::MidiMessage>& learned)
{
    ASSERT_EQ (controls.size(), learned.size()) << "the same effects are in the same slots";
    for (size_t k = 0; k < controls.size(); ++k)
    {
        const auto& c = controls[k];
        ASSERT_EQ (c.param->getNumMappings(), 1) << c.where.toStdString();
        EXPECT_TRUE (c.param->getMapping (0).isEqualTo (learned[k], true))
            << c.where.toStdString() << ": " << c.param->getMapping (0).message.getDescription().toStdString()
            << ", learned " << learned[k].getDescription().toStdString();
    }
}

/** A different internal effect for each slot, as a user would pick them from the effects menu. */
juce::Array<juce::PluginDescription> nativeEffects (MySharedData& shared)
{
    juce::Array<juce::PluginDescription> effects;
    for (const auto& d : shared.knownPlugins.getTypes())
        if (d.category == "Native")
            effects.add (d);
    return effects;
}

class ProcessorMaps : public ::testing::Test
{
protected:
    void SetUp() override
    {
        settingsFile().deleteFile();
        MidiLearner::setNoticeHandler ([] (const juce::String&) {});
        AddNativePlugs (&shared->knownPlugins);
        effects = nativeEffects (*shared);
        ASSERT_GE (effects.size(), 10);
    }

    void TearDown() override
    {
        MidiLearner::setNoticeHandler (nullptr);
        settingsFile().deleteFile();
    }

    static juce::File settingsFile() { return mapsDir.getChildFile ("Rondivo"); }

    /** The processor as the plug-in's wrapper makes it, once its settings are read. */
    static std::unique_ptr<RondivoProcessor> open()
    {
        auto p = std::make_unique<RondivoProcessor>();
        p->setAsMasterProcessor();
        p->initParams();
        EXPECT_TRUE (p->waitForLoadSaveIdle (patience));
        p->prepareToPlay (48000.0, blockSize);
        return p;
    }

    static void closeAndWrite (std::unique_ptr<RondivoProcessor>& p)
    {
        p.reset();
        ASSERT_TRUE (settingsFile().existsAsFile());
    }

    static std::vector<EffectsHost*> chains (RondivoProcessor& p)
    {
        std::vector<EffectsHost*> all { p.firstDeck()->effectsHost.get() };
        for (int i = 0; i < RondivoProcessor::numPlayers; ++i)
            all.push_back (p.player (i)->unitEffects);
        all.push_back (p.unitEffects);
        return all;
    }

    /** Loads effect n, n + 1, ... into the slots of a chain from its first slot on. */
    void fillChain (EffectsHost& chain, int& n)
    {
        for (int s = 0; s < chain.getNumSlots(); ++s)
            load (*chain.getSlot (s), effects[n++ % effects.size()]);
    }

    static void load (PluginReferencer& slot, const juce::PluginDescription& d)
    {
        slot.loadPlugin (d, true);
        ASSERT_TRUE (pumpUntil ([&] { return holds (slot, d); }, patience)) << d.name;
    }

    static bool holds (PluginReferencer& slot, const juce::PluginDescription& d)
    {
        auto* unit = slot.effect->hasInstance() ? slot.effect->getInternalPlugin() : nullptr;
        return unit != nullptr && unit->pluginType == d.uniqueId;
    }

    static int slotsHolding (EffectsHost& chain)
    {
        int held = 0;
        for (int s = 0; s < chain.getNumSlots(); ++s)
            held += chain.getSlot (s)->effect->hasInstance() ? 1 : 0;
        return held;
    }

    /** Waits until every slot of every chain holds an effect (the song brings the deck's and
        players'; the master's are loaded again by hand, as the song does not keep them). */
    static bool everySlotHolds (RondivoProcessor& p)
    {
        for (auto* chain : chains (p))
            for (int s = 0; s < chain->getNumSlots(); ++s)
                if (! chain->getSlot (s)->effect->hasInstance())
                    return false;
        return true;
    }

    /** Every control learned, each from a controller of its own; the maps learned in order. */
    static std::vector<juce::MidiMessage> learnEverything (RondivoProcessor& p)
    {
        std::vector<juce::MidiMessage> learned;
        const auto controls = learnableControls (p);
        for (size_t k = 0; k < controls.size(); ++k)
        {
            // A pad's note for the deck's "Scratch": a host hands notes to the plug-in as they are.
            const auto sent = controls[k].param == &deckParam (p, Turntable::scratchIndex) ? scratchNote : controllerFor ((int) k);
            learn (p, controls[k], sent);
            learned.push_back (learnedFrom (controls[k], sent));
        }
        return learned;
    }

    static juce::MemoryBlock hostState (RondivoProcessor& p)
    {
        juce::MemoryBlock blob;
        p.getStateInformation (blob);
        return blob;
    }

    /** Reopens with the song the user left, and the master chain's effects loaded again. */
    void restoreSong (RondivoProcessor& p, const juce::MemoryBlock& state, const juce::Array<juce::PluginDescription>& masterEffects)
    {
        p.setStateInformation (state.getData(), (int) state.getSize());
        auto* master = p.unitEffects;
        for (int s = 0; s < masterEffects.size(); ++s)
            load (*master->getSlot (s), masterEffects[s]);
        ASSERT_TRUE (pumpUntil ([&] { return everySlotHolds (p) && ! p.isLoading(); }, patience));
        for (int i = 0; i < RondivoProcessor::numPlayers; ++i)
            ASSERT_TRUE (p.player (i)->waitForLoadSaveIdle (patience));
        rondivo::test::pumpMessages (50);
    }

    static juce::Array<juce::PluginDescription> masterChainEffects (RondivoProcessor& p)
    {
        juce::Array<juce::PluginDescription> held;
        for (int s = 0; s < p.unitEffects->getNumSlots(); ++s)
            held.add (p.unitEffects->getSlot (s)->getDescription());
        return held;
    }

    static MidiParam& deckParam (RondivoProcessor& p, int index) { return *p.firstDeck()->param (index); }

    /** The control holds exactly the one map learned from `learned`. */
    static void expectMapped (MidiParam& param, const juce::MidiMessage& learned, const juce::String& where)
    {
        ASSERT_EQ (param.getNumMappings(), 1) << where.toStdString();
        EXPECT_TRUE (param.getMapping (0).isEqualTo (learned, true))
            << where.toStdString() << ": " << param.getMapping (0).message.getDescription().toStdString() << ", learned "
            << learned.getDescription().toStdString();
    }

    /** Learns on the control as the editor does. */
    static void learnOn (RondivoProcessor& p, MidiParam& param, const juce::MidiMessage& message)
    {
        learn (p, { param.getName (32), &param }, message);
    }

    /** An effect in every slot of every chain, a map learned on every control, and the deck's
        settings-scope values set. Returns the maps learned. */
    std::vector<juce::MidiMessage> setUpEverything (RondivoProcessor& p)
    {
        int n = 0;
        for (auto* chain : chains (p))
            fillChain (*chain, n);
        auto learned = learnEverything (p);
        deckParam (p, Turntable::sensitivityIndex).setParamValue (sensitivity);
        deckParam (p, Turntable::frictionIndex).setParamValue (friction);
        return learned;
    }

    static void expectEverythingBack (RondivoProcessor& p, const std::vector<juce::MidiMessage>& learned)
    {
        expectMaps (learnableControls (p), learned);
        EXPECT_NEAR (deckParam (p, Turntable::sensitivityIndex).getPlainValue(), sensitivity, 1.0e-5f);
        EXPECT_NEAR (deckParam (p, Turntable::frictionIndex).getPlainValue(), friction, 1.0e-5f);
    }

    static inline const juce::MidiMessage scratchNote = juce::MidiMessage::noteOn (16, 100, (juce::uint8) 100);

    /** Far from their defaults (100 and 0.5). */
    static constexpr float sensitivity = 1.84f, friction = 0.226f;

    rondivo::test::KeptUnitSettings kept;
    juce::SharedResourcePointer<MySharedData> shared;
    juce::Array<juce::PluginDescription> effects;
};
} // namespace

TEST_F (ProcessorMaps, EveryLearnedMapAndSettingsValueComesBackAfterClosing)
{
    auto p = open();
    const auto learned = setUpEverything (*p);
    const auto state = hostState (*p);
    const auto masterEffects = masterChainEffects (*p);
    closeAndWrite (p);

    p = open();
    restoreSong (*p, state, masterEffects);
    expectEverythingBack (*p, learned);

    // Closed again without touching anything: nothing is lost on the second round either.
    closeAndWrite (p);
    p = open();
    restoreSong (*p, state, masterEffects);
    expectEverythingBack (*p, learned);
}

// A map learned on an effect's control goes with that effect, not with the slot: a slot that
// holds another effect gives it none of them, and the record waits in the file until the effect
// it was learned on is in that slot again. The slot's own controls keep theirs whatever it holds.
TEST_F (ProcessorMaps, AnEffectsMapsStayWithItAndNeverReachAnotherEffectInItsSlot)
{
    auto p = open();
    auto slot = p->unitEffects->getSlot (1);
    load (*slot, effects[0]);
    auto* unit = slot->effect->getInternalPlugin();
    ASSERT_NE (unit, nullptr);
    ASSERT_GT (unit->getNumParams(), 0);

    const Control knob { "row knob 0", slot->effect->getControlParameter (0) };
    const Control editor { "editor control 0", unit->getControlParameter (0) };
    const Control enabled { "enabled", &slot->effect->enabledParam };
    learn (*p, knob, controllerFor (1));
    learn (*p, editor, controllerFor (2));
    learn (*p, enabled, controllerFor (3));
    closeAndWrite (p);

    // Opened again with another effect in that slot: only the slot's switch is mapped.
    p = open();
    slot = p->unitEffects->getSlot (1);
    load (*slot, effects[1]);
    EXPECT_EQ (slot->effect->getControlParameter (0)->getNumMappings(), 0);
    for (int i = 0; i < slot->effect->getInternalPlugin()->getNumParams(); ++i)
        EXPECT_EQ (slot->effect->getInternalPlugin()->getControlParameter (i)->getNumMappings(), 0) << i;
    ASSERT_EQ (slot->effect->enabledParam.getNumMappings(), 1);
    closeAndWrite (p);

    // The first effect back in the slot, a session later: its maps are back with it.
    p = open();
    slot = p->unitEffects->getSlot (1);
    load (*slot, effects[0]);
    ASSERT_EQ (slot->effect->getControlParameter (0)->getNumMappings(), 1);
    EXPECT_TRUE (slot->effect->getControlParameter (0)->getMapping (0).isEqualTo (controllerFor (1), true));
    ASSERT_EQ (slot->effect->getInternalPlugin()->getControlParameter (0)->getNumMappings(), 1);
    EXPECT_TRUE (slot->effect->getInternalPlugin()->getControlParameter (0)->getMapping (0).isEqualTo (controllerFor (2), true));

    // Swapped for the other effect within the session: the knob lets go, and takes them again.
    load (*slot, effects[1]);
    EXPECT_EQ (slot->effect->getControlParameter (0)->getNumMappings(), 0);
    load (*slot, effects[0]);
    ASSERT_EQ (slot->effect->getControlParameter (0)->getNumMappings(), 1);
    EXPECT_TRUE (slot->effect->getControlParameter (0)->getMapping (0).isEqualTo (controllerFor (1), true));
}

// A chain grown past the master's four slots keeps the maps of every slot; a file naming more
// slots than a chain is ever grown to keeps the records of the extra slots.
TEST_F (ProcessorMaps, ChainsGrownPastFourSlotsKeepEverySlotsMaps)
{
    auto p = open();
    auto* master = p->unitEffects;
    for (int i = 0; i < 6; ++i)
    {
        master->loadEffect (std::make_unique<juce::PluginDescription> (effects[i]));
        ASSERT_TRUE (pumpUntil ([&] { return slotsHolding (*master) == i + 1; }, patience));
    }
    ASSERT_EQ (master->getNumSlots(), 6);
    for (int s = 0; s < 6; ++s)
        learn (*p, { "slot enabled", &master->getSlot (s)->effect->enabledParam }, controllerFor (s));
    closeAndWrite (p);

    // A slot record no chain reaches (the chain's record is read up to 12 slots).
    auto file = ValueTreeFiles::readBinaryFile (settingsFile());
    auto chainRecord = file.getChildWithName ("FXHost");
    ASSERT_EQ ((int) chainRecord.getProperty ("numOfEffects"), 6);
    auto far = chainRecord.getOrCreateChildWithName ("plugRef19", nullptr);
    far.setProperty ("kept", "a later release's slot", nullptr);
    chainRecord.setProperty ("numOfEffects", 20, nullptr);
    {
        settingsFile().deleteFile();
        juce::FileOutputStream out (settingsFile());
        file.writeToStream (out);
    }

    p = open();
    // The settings job asks for the slots; the message thread makes them at its next turn, which
    // may come after the job has gone idle.
    EXPECT_TRUE (pumpUntil ([&] { return p->unitEffects->getNumSlots() >= p->unitEffects->getNumSlotsToBe(); }, patience));
    ASSERT_EQ (p->unitEffects->getNumSlots(), 12);
    for (int s = 0; s < 6; ++s)
    {
        ASSERT_EQ (p->unitEffects->getSlot (s)->effect->enabledParam.getNumMappings(), 1) << s;
        EXPECT_TRUE (p->unitEffects->getSlot (s)->effect->enabledParam.getMapping (0).isEqualTo (controllerFor (s), true)) << s;
    }
    closeAndWrite (p);
    file = ValueTreeFiles::readBinaryFile (settingsFile());
    EXPECT_EQ (file.getChildWithName ("FXHost").getChildWithName ("plugRef19").getProperty ("kept").toString(), "a later release's slot");
}

// The same controller learned on two controls moves both, in this session and the next.
TEST_F (ProcessorMaps, OneControllerLearnedOnTwoControlsComesBackOnBoth)
{
    auto p = open();
    const auto shared = controllerFor (5);
    learn (*p, { "deck Cue1", &deckParam (*p, Turntable::cue1Index) }, shared);
    learn (*p, { "master output Volume", p->outputNode.volumeParam.get() }, shared);
    closeAndWrite (p);

    p = open();
    for (auto* param : { &deckParam (*p, Turntable::cue1Index), p->outputNode.volumeParam.get() })
    {
        ASSERT_EQ (param->getNumMappings(), 1) << param->getName (32);
        EXPECT_TRUE (param->getMapping (0).isEqualTo (shared, true)) << param->getName (32);
    }
}

// Two instances, as a DAW with two tracks holds them, share the settings file: whichever order
// the host closes them in, neither undoes what the other learned or set, from a first start
// (no file yet) and from a file both read.
TEST_F (ProcessorMaps, TwoInstancesNeverLoseWhatTheOtherLearnedOrSet)
{
    struct Case
    {
        const char* what;
        bool secondLearns, firstClosesFirst, fileBefore;
    };
    const Case cases[] {
        { "both learn, the first closes first", true, true, false },
        { "both learn, the second closes first", true, false, false },
        { "only the first learns, and closes first", false, true, false },
        { "only the first learns, and closes last", false, false, false },
        { "both learn over a file both read, the first closes first", true, true, true },
        { "only the first learns over a file both read, and closes first", false, true, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        settingsFile().deleteFile();
        if (c.fileBefore)
        {
            // A file from an earlier session, with a map the two leave alone.
            auto earlier = open();
            learnOn (*earlier, deckParam (*earlier, Turntable::cue1Index + 7), controllerFor (9));
            closeAndWrite (earlier);
        }

        auto first = open();
        auto second = open();
        learnOn (*first, deckParam (*first, Turntable::cue1Index), controllerFor (1));
        learnOn (*first, *first->outputNode.volumeParam, controllerFor (2));
        deckParam (*first, Turntable::sensitivityIndex).setParamValue (sensitivity);
        if (c.secondLearns)
        {
            learnOn (*second, deckParam (*second, Turntable::cue1Index + 1), controllerFor (3));
            learnOn (*second, second->unitEffects->getSlot (0)->effect->enabledParam, controllerFor (4));
            deckParam (*second, Turntable::frictionIndex).setParamValue (friction);
        }

        if (c.firstClosesFirst)
        {
            first.reset();
            second.reset();
        }
        else
        {
            second.reset();
            first.reset();
        }

        auto p = open();
        expectMapped (deckParam (*p, Turntable::cue1Index), controllerFor (1), "the first's Cue1");
        expectMapped (*p->outputNode.volumeParam, controllerFor (2), "the first's master Volume");
        EXPECT_NEAR (deckParam (*p, Turntable::sensitivityIndex).getPlainValue(), sensitivity, 1.0e-5f);
        if (c.secondLearns)
        {
            expectMapped (deckParam (*p, Turntable::cue1Index + 1), controllerFor (3), "the second's Cue2");
            expectMapped (p->unitEffects->getSlot (0)->effect->enabledParam, controllerFor (4), "the second's master slot switch");
            EXPECT_NEAR (deckParam (*p, Turntable::frictionIndex).getPlainValue(), friction, 1.0e-5f);
        }
        else
        {
            EXPECT_EQ (deckParam (*p, Turntable::cue1Index + 1).getNumMappings(), 0);
            EXPECT_NEAR (deckParam (*p, Turntable::frictionIndex).getPlainValue(), 0.5f, 1.0e-5f);
        }
        if (c.fileBefore)
        {
            expectMapped (deckParam (*p, Turntable::cue1Index + 7), controllerFor (9), "the earlier session's Cue8");
        }
    }
}

// Two instances closed at the same moment, each on a thread of its own as hosts may do: they
// write one after the other, and the file holds what both learned.
TEST_F (ProcessorMaps, TwoInstancesClosingAtTheSameMomentKeepWhatBothLearned)
{
    for (int round = 0; round < 3; ++round)
    {
        SCOPED_TRACE (round);
        settingsFile().deleteFile();
        std::unique_ptr<RondivoProcessor> instances[] { open(), open() };
        for (int i = 0; i < 2; ++i)
        {
            learnOn (*instances[i], deckParam (*instances[i], Turntable::cue1Index + i), controllerFor (10 + i));
            learnOn (*instances[i], *instances[i]->player (i)->outputNode.volumeParam, controllerFor (20 + i));
        }

        std::atomic<int> ready { 0 }, closed { 0 };
        std::vector<std::thread> closers;
        for (auto& instance : instances)
            closers.emplace_back ([&]
            {
                ++ready;
                while (ready.load() < 2)
                    std::this_thread::yield();
                instance.reset();
                ++closed;
            });
        // The closes park the message thread for the chains' records: it keeps running here.
        EXPECT_TRUE (pumpUntil ([&] { return closed.load() == 2; }, patience));
        for (auto& t : closers)
            t.join();

        auto p = open();
        for (int i = 0; i < 2; ++i)
        {
            expectMapped (deckParam (*p, Turntable::cue1Index + i), controllerFor (10 + i), "Cue " + juce::String (i + 1));
            expectMapped (*p->player (i)->outputNode.volumeParam, controllerFor (20 + i), "player " + juce::String (i) + " Volume");
        }
    }
}

// One close writes the settings file once.
TEST_F (ProcessorMaps, AClosingInstanceWritesTheSettingsOnce)
{
    auto p = open();
    learnOn (*p, deckParam (*p, Turntable::cue1Index), controllerFor (1));

    // The folder is made by the first write; watched before it, it must be there.
    ASSERT_TRUE (mapsDir.createDirectory());
    // The machine's inotify instances and watches are shared by every process of the user: other
    // tests running beside this one may hold them all for a while, so the watch waits for one.
    int watch = -1, added = -1;
    for (const auto until = juce::Time::getMillisecondCounter() + 60000; juce::Time::getMillisecondCounter() < until;)
    {
        if (watch < 0)
            watch = inotify_init1 (IN_NONBLOCK | IN_CLOEXEC);
        if (watch >= 0)
            added = inotify_add_watch (watch, mapsDir.getFullPathName().toRawUTF8(), IN_MOVED_TO | IN_CLOSE_WRITE);
        if (added >= 0 || (errno != EMFILE && errno != ENFILE && errno != ENOSPC))
            break;
        juce::Thread::sleep (50);
    }
    ASSERT_GE (watch, 0) << std::strerror (errno);
    ASSERT_GE (added, 0) << std::strerror (errno);
    p.reset();

    int writes = 0;
    alignas (inotify_event) char events[1 << 16];
    for (auto got = ::read (watch, events, sizeof (events)); got > 0; got = ::read (watch, events, sizeof (events)))
        for (char* e = events; e < events + got;)
        {
            const auto* event = reinterpret_cast<const inotify_event*> (e);
            // A write makes a file beside it and moves it into the file's place.
            if (event->len > 0 && juce::String (event->name) == settingsFile().getFileName())
                ++writes;
            e += sizeof (inotify_event) + event->len;
        }
    ::close (watch);

    EXPECT_EQ (writes, 1);
    p = open();
    expectMapped (deckParam (*p, Turntable::cue1Index), controllerFor (1), "Cue1");
}

// A folder, a link or a pipe where the settings file should be: the plug-in opens and works,
// learns, closes, and leaves the thing as it was; the user is told once where and why.
TEST_F (ProcessorMaps, SomethingElseAtTheSettingsFilesPlaceIsLeftAsItIs)
{
    struct Case
    {
        const char* what;
        const char* reason;
        std::function<void (const juce::File& place, const juce::File& elsewhere)> make;
    };
    const Case cases[] {
        { "a folder with a file in it", "is a folder", [] (const juce::File& place, const juce::File&)
          {
              place.createDirectory();
              place.getChildFile ("notes.txt").replaceWithText ("a user's own notes");
          } },
        { "a link to settings kept elsewhere", "is a link", [this] (const juce::File& place, const juce::File& elsewhere)
          {
              auto earlier = open();
              learnOn (*earlier, deckParam (*earlier, Turntable::cue1Index), controllerFor (1));
              closeAndWrite (earlier);
              settingsFile().moveFileTo (elsewhere);
              elsewhere.createSymbolicLink (place, true);
          } },
        { "a pipe", "is not a plain file", [] (const juce::File& place, const juce::File&)
          {
              ASSERT_EQ (::mkfifo (place.getFullPathName().toRawUTF8(), 0600), 0);
          } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        rondivo::test::TempFolder folder;
        mapsDir.createDirectory();
        settingsFile().deleteRecursively();
        c.make (settingsFile(), folder / "kept elsewhere");
        const auto before = rondivo::test::fingerprint (settingsFile());
        const auto kept = rondivo::test::fingerprint (folder / "kept elsewhere");
        rondivo::test::SettingsNotices notices;

        auto p = open();
        const bool throughLink = juce::String (c.what).contains ("link");
        if (throughLink)
        {
            expectMapped (deckParam (*p, Turntable::cue1Index), controllerFor (1), "Cue1, read through the link");
        }
        learnOn (*p, deckParam (*p, Turntable::cue1Index + 1), controllerFor (2));
        p.reset();

        EXPECT_EQ (rondivo::test::fingerprint (settingsFile()), before);
        EXPECT_EQ (rondivo::test::fingerprint (folder / "kept elsewhere"), kept);
        ASSERT_EQ (notices.get().size(), 1) << notices.get().joinIntoString (" | ");
        EXPECT_TRUE (notices.get()[0].contains (settingsFile().getFullPathName())) << notices.get()[0];
        EXPECT_TRUE (notices.get()[0].contains (c.reason)) << notices.get()[0];
        settingsFile().deleteRecursively();
        settingsFile().deleteFile();
    }
}

// A temporary file that a save cut short left beside the settings file goes at the next start;
// other files beside it stay.
TEST_F (ProcessorMaps, WhatAnInterruptedSaveLeftIsRemovedAtTheNextStart)
{
    mapsDir.createDirectory();
    const juce::StringArray leftovers { "Rondivo_temp1a2b3c4d", "Rondivo_tempffffffff" };
    const juce::StringArray others { "Rondivo_template", "Rondivo_temp12.bak", "Sample Player_temp1234", "Rondivo.bad" };
    juce::MemoryBlock half (1 << 20);
    half.fillWith (7);
    for (const auto& name : leftovers)
        ASSERT_TRUE (mapsDir.getChildFile (name).replaceWithData (half.getData(), half.getSize()));
    for (const auto& name : others)
        ASSERT_TRUE (mapsDir.getChildFile (name).replaceWithText (name));

    auto p = open();
    for (const auto& name : leftovers)
        EXPECT_FALSE (mapsDir.getChildFile (name).exists()) << name;
    for (const auto& name : others)
        EXPECT_EQ (mapsDir.getChildFile (name).loadFileAsString(), name);
    for (const auto& name : others)
        mapsDir.getChildFile (name).deleteFile();
}

//==============================================================================
// Maps stay with what they were learned on when a chain's effects change places: an effect's
// knob and editor maps go with the effect, a slot's switch and output maps with the slot that is
// moved (the chain's drag moves the whole slot), while the plug-in is open and after a reopen.
namespace
{
enum class ChainKind { master, deck, player };
enum class Reorder { swap, moveToAnEmptySlot, removeTheFirst };

/** The maps learned on one slot: its effect's row knob and editor control, its switch and output. */
struct SlotMaps
{
    juce::MidiMessage knob, editor, onOff, output;
};

class ProcessorMapsReorder : public ProcessorMaps, public ::testing::WithParamInterface<ChainKind>
{
protected:
    static EffectsHost& chainOf (RondivoProcessor& p, ChainKind kind)
    {
        switch (kind)
        {
            case ChainKind::deck:   return *p.firstDeck()->effectsHost;
            case ChainKind::player: return *p.player (0)->unitEffects;
            case ChainKind::master: break;
        }
        return *p.unitEffects;
    }

    static void learnSlot (RondivoProcessor& p, PluginReferencer& slot, const SlotMaps& m)
    {
        auto& fx = *slot.effect;
        ASSERT_NE (fx.getInternalPlugin(), nullptr);
        learnOn (p, *fx.getControlParameter (0), m.knob);
        learnOn (p, *fx.getInternalPlugin()->getControlParameter (0), m.editor);
        learnOn (p, fx.enabledParam, m.onOff);
        learnOn (p, *fx.volumeParam, m.output);
    }

    /** The slot's own switch and output hold m's maps, and so do its effect's controls when it
        holds one. */
    static void expectSlot (PluginEffect& fx, const SlotMaps& m, const juce::String& where)
    {
        expectMapped (fx.enabledParam, m.onOff, where + " switch");
        expectMapped (*fx.volumeParam, m.output, where + " output Volume");
        EXPECT_EQ (fx.getControlParameter (0)->getNumMappings(), fx.hasInstance() ? 1 : 0) << where.toStdString();
        if (auto* unit = fx.getInternalPlugin())
        {
            expectMapped (*fx.getControlParameter (0), m.knob, where + " row knob");
            expectMapped (*unit->getControlParameter (0), m.editor, where + " editor control");
        }
    }

    static void expectNoMaps (PluginEffect& fx, const juce::String& where)
    {
        for (auto* param : { &fx.enabledParam, fx.volumeParam.get(), fx.getControlParameter (0) })
            EXPECT_EQ (param->getNumMappings(), 0) << where.toStdString() << " " << param->getName (32);
    }

    /** Opens again with the song and, in the master chain, the effects the song does not keep;
        waits until the chain's slots hold what `wanted` names (nothing where its name is empty). */
    std::unique_ptr<RondivoProcessor> reopen (ChainKind kind, const juce::MemoryBlock& song,
                                              const juce::Array<juce::PluginDescription>& wanted)
    {
        auto p = open();
        p->setStateInformation (song.getData(), (int) song.getSize());
        auto& chain = chainOf (*p, kind);
        if (kind == ChainKind::master)
            for (int s = 0; s < wanted.size(); ++s)
                if (wanted[s].name.isNotEmpty())
                    load (*chain.getSlot (s), wanted[s]);
        const bool arrived = pumpUntil ([&]
        {
            if (p->isLoading() || ! p->player (0)->waitForLoadSaveIdle (0))
                return false;
            for (int s = 0; s < wanted.size(); ++s)
            {
                auto slot = chain.getSlot (s);
                if (slot == nullptr || (wanted[s].name.isNotEmpty() ? ! holds (*slot, wanted[s]) : slot->effect->hasInstance()))
                    return false;
            }
            return true;
        }, patience);
        EXPECT_TRUE (arrived);
        rondivo::test::pumpMessages (50);
        return p;
    }
};
} // namespace

TEST_P (ProcessorMapsReorder, MapsStayWithWhatTheyWereLearnedOnThroughAnyReorderOpenAndAfterAReopen)
{
    const auto kind = GetParam();
    const SlotMaps first { controllerFor (40), controllerFor (41), controllerFor (42), controllerFor (43) };
    const SlotMaps second { controllerFor (50), controllerFor (51), controllerFor (52), controllerFor (53) };
    const juce::PluginDescription none;

    for (const bool sameType : { true, false })
        for (const auto reorder : { Reorder::swap, Reorder::moveToAnEmptySlot, Reorder::removeTheFirst })
        {
            const auto scenario = juce::String (sameType ? "two effects of one type, " : "two effects of two types, ")
                                  + (reorder == Reorder::swap ? "swapped" : reorder == Reorder::moveToAnEmptySlot ? "the first moved to slot 2" : "the first removed");
            SCOPED_TRACE (scenario.toStdString());
            settingsFile().deleteFile();
            const auto a = effects[2], b = sameType ? effects[2] : effects[3];

            // Learned in one session; closed and opened again, the maps are back where they were.
            auto p = open();
            {
                auto& chain = chainOf (*p, kind);
                while (chain.getNumSlots() < 3)
                    chain.addEffect();
                load (*chain.getSlot (0), a);
                load (*chain.getSlot (1), b);
                learnSlot (*p, *chain.getSlot (0), first);
                learnSlot (*p, *chain.getSlot (1), second);
            }
            auto song = hostState (*p);
            closeAndWrite (p);
            p = reopen (kind, song, { a, b, none });
            auto& chain = chainOf (*p, kind);
            const PluginEffect::Ptr e0 = chain.getSlot (0)->effect, e1 = chain.getSlot (1)->effect;
            expectSlot (*e0, first, "slot 0 after the first reopen");
            expectSlot (*e1, second, "slot 1 after the first reopen");

            // Reordered with the plug-in open: every map stays with its control.
            juce::Array<juce::PluginDescription> layout;
            if (reorder == Reorder::swap)
            {
                chain.swapEffects (0, 1);
                layout = { b, a, none };
            }
            else if (reorder == Reorder::moveToAnEmptySlot)
            {
                chain.swapEffects (0, 2);
                layout = { none, b, a };
            }
            else
            {
                chain.getSlot (0)->removePlugin();
                ASSERT_TRUE (pumpUntil ([&] { return ! e0->hasInstance(); }, patience));
                layout = { none, b, none };
            }
            expectSlot (*e0, first, "the first slot, moved, while open");
            expectSlot (*e1, second, "the second slot while open");

            // Closed and opened again with the song as it was left: the maps are where their
            // controls now are.
            song = hostState (*p);
            closeAndWrite (p);
            p = reopen (kind, song, layout);
            auto& again = chainOf (*p, kind);
            if (reorder == Reorder::swap)
            {
                expectSlot (*again.getSlot (0)->effect, second, "slot 0, the second's, after the reopen");
                expectSlot (*again.getSlot (1)->effect, first, "slot 1, the first's, after the reopen");
            }
            else if (reorder == Reorder::moveToAnEmptySlot)
            {
                expectNoMaps (*again.getSlot (0)->effect, "slot 0, the empty one moved there, after the reopen");
                expectSlot (*again.getSlot (1)->effect, second, "slot 1 after the reopen");
                expectSlot (*again.getSlot (2)->effect, first, "slot 2, the first's, after the reopen");
            }
            else
            {
                expectSlot (*again.getSlot (0)->effect, first, "slot 0, emptied, after the reopen");
                expectSlot (*again.getSlot (1)->effect, second, "slot 1 after the reopen");
                // The removed effect back in its slot brings its own maps back.
                load (*again.getSlot (0), a);
                expectSlot (*again.getSlot (0)->effect, first, "slot 0 with its effect back");
            }
            closeAndWrite (p);
        }
}

INSTANTIATE_TEST_SUITE_P (EveryChain, ProcessorMapsReorder,
                          ::testing::Values (ChainKind::master, ChainKind::deck, ChainKind::player),
                          [] (const auto& info)
                          {
                              return info.param == ChainKind::master ? "Master" : info.param == ChainKind::deck ? "Deck" : "Player";
                          });

//==============================================================================
namespace
{
/** Every record of an effect's maps the file keeps for the master chain's slot. */
juce::ValueTree effectRecordsOfMasterSlot (const juce::ValueTree& file, int slot)
{
    return file.getChildWithName ("FXHost").getChildWithName ("plugRef" + juce::String (slot))
               .getChildWithName ("plugRefNode").getChildWithName ("effectMaps");
}

/** The unique ids of the plug-ins the records name (an internal effect's is its type code; its
    instance may go by another name than the plug-in list gives it). */
juce::StringArray idsIn (const juce::ValueTree& records)
{
    juce::StringArray ids;
    for (const auto& record : records)
        ids.add (record.getProperty ("pluginName").toString().fromLastOccurrenceOf ("-", false, false));
    ids.sort (false);
    return ids;
}

juce::String idOf (const juce::PluginDescription& d) { return juce::String::toHexString (d.uniqueId); }
} // namespace

// Records of effects a slot no longer holds are kept for when they come back, but not for ever:
// each slot keeps those of the four effects it held last besides the one it holds. Twenty
// effects through ten slots no longer leave twenty records in every slot.
TEST_F (ProcessorMaps, RecordsOfEffectsNoSlotHoldsStayBounded)
{
    constexpr int slots = 10, rounds = 20, kept = PluginEffect::maxAbsentEffectRecords;
    ASSERT_GE (effects.size(), rounds);
    auto p = open();
    while (p->unitEffects->getNumSlots() < slots)
        p->unitEffects->addEffect();
    closeAndWrite (p);

    // Every slot sees twenty effects of its own one after the other.
    auto effectFor = [&] (int round, int slot) { return effects[(round + slot) % effects.size()]; };
    p = open();
    for (int r = 0; r < rounds; ++r)
        for (int s = 0; s < slots; ++s)
        {
            load (*p->unitEffects->getSlot (s), effectFor (r, s));
            // Something learned on an effect that leaves the slot later but stays among its last four.
            if (r == rounds - 3 && s == 0)
                learnOn (*p, *p->unitEffects->getSlot (0)->effect->getControlParameter (0), controllerFor (70));
        }
    closeAndWrite (p);
    std::cout << "settings file after " << rounds << " effects through " << slots << " slots: " << settingsFile().getSize() << " bytes\n";

    const auto file = ValueTreeFiles::readBinaryFile (settingsFile());
    for (int s = 0; s < slots; ++s)
    {
        juce::StringArray expected;
        for (int r = rounds - 1 - kept; r < rounds; ++r)
            expected.add (idOf (effectFor (r, s)));
        expected.sort (false);
        EXPECT_EQ (idsIn (effectRecordsOfMasterSlot (file, s)).joinIntoString (", "), expected.joinIntoString (", ")) << "slot " << s;
    }

    // The effect learned on comes back into its slot with its map.
    p = open();
    load (*p->unitEffects->getSlot (0), effectFor (rounds - 3, 0));
    expectMapped (*p->unitEffects->getSlot (0)->effect->getControlParameter (0), controllerFor (70), "the knob of an effect that came back");
}

// A settings file of 50 MB, nearly all of it records of effects that no slot holds: the
// plug-in opens with it and its maps work, and its close leaves only what the bound keeps.
TEST_F (ProcessorMaps, AFiftyMegabyteFileOpensAndItsCloseKeepsWhatTheBoundKeeps)
{
    auto p = open();
    load (*p->unitEffects->getSlot (0), effects[0]);
    learnOn (*p, *p->unitEffects->getSlot (0)->effect->getControlParameter (0), controllerFor (80));
    learnOn (*p, deckParam (*p, Turntable::cue1Index), controllerFor (81));
    closeAndWrite (p);

    constexpr int slots = 4, recordsEach = 120;
    const auto filler = juce::String::repeatedString ("x", 105 * 1024);
    auto file = ValueTreeFiles::readBinaryFile (settingsFile());
    for (int s = 0; s < slots; ++s)
    {
        auto records = file.getChildWithName ("FXHost").getChildWithName ("plugRef" + juce::String (s))
                           .getChildWithName ("plugRefNode").getOrCreateChildWithName ("effectMaps", nullptr);
        for (int i = 0; i < recordsEach; ++i)
        {
            juce::ValueTree record ("effect");
            record.setProperty ("pluginName", "custom-Gone " + juce::String (i) + "-0-" + juce::String::toHexString (1000 + i), nullptr);
            record.setProperty ("lastHeld", (juce::int64) (1000 + i), nullptr);
            record.getOrCreateChildWithName ("row", nullptr).setProperty ("note", filler, nullptr);
            records.appendChild (record, nullptr);
        }
    }
    ASSERT_TRUE (ValueTreeFiles::writeBinaryFileAtomically (file, settingsFile()));
    ASSERT_GE (settingsFile().getSize(), 50ll * 1000 * 1000);

    p = open();
    expectMapped (deckParam (*p, Turntable::cue1Index), controllerFor (81), "Cue1");
    load (*p->unitEffects->getSlot (0), effects[0]);
    expectMapped (*p->unitEffects->getSlot (0)->effect->getControlParameter (0), controllerFor (80), "slot 0's knob");
    closeAndWrite (p);

    std::cout << "the 50 MB file after a close: " << settingsFile().getSize() << " bytes\n";
    EXPECT_LT (settingsFile().getSize(), 3ll * 1000 * 1000);
    file = ValueTreeFiles::readBinaryFile (settingsFile());
    for (int s = 0; s < slots; ++s)
    {
        // The four newest of the effects gone, and the one held in slot 0.
        juce::StringArray expected;
        for (int i = recordsEach - PluginEffect::maxAbsentEffectRecords; i < recordsEach; ++i)
            expected.add (juce::String::toHexString (1000 + i));
        if (s == 0)
            expected.add (idOf (effects[0]));
        expected.sort (false);
        EXPECT_EQ (idsIn (effectRecordsOfMasterSlot (file, s)).joinIntoString (", "), expected.joinIntoString (", ")) << "slot " << s;
    }
}

// A hosted plug-in's maps are kept by what the plug-in is, not where it was found: the same
// plug-in installed in another folder (a new version, a moved plug-in folder) gets its maps
// back, from a file whose record names it by its former path.
TEST_F (ProcessorMaps, AHostedPlugInFoundAtAnotherPathGetsItsMapsBack)
{
    rondivo::test::TempFolder installs;
    auto install = [&] (const juce::String& where)
    {
        const auto bundle = (installs / where).getChildFile (rondivo::test::passThroughVst3().getFileName());
        EXPECT_TRUE (bundle.getParentDirectory().createDirectory());
        EXPECT_TRUE (rondivo::test::passThroughVst3().copyDirectoryTo (bundle));
        juce::VST3PluginFormat format;
        juce::OwnedArray<juce::PluginDescription> found;
        format.findAllTypesForFile (found, bundle.getFullPathName());
        return found.isEmpty() ? juce::PluginDescription() : *found[0];
    };
    const auto before = install ("first folder");
    ASSERT_TRUE (before.name.isNotEmpty());
    shared->knownPlugins.addType (before);

    auto p = open();
    auto slot = p->firstDeck()->effectsHost->getSlot (0);
    slot->loadPlugin (before, true);
    ASSERT_TRUE (pumpUntil ([&] { return slot->effect->hasInstance(); }, patience));
    learnOn (*p, *slot->effect->getControlParameter (0), controllerFor (90));
    learnOn (*p, *slot->effect->getControlParameter (1), controllerFor (91));
    const auto song = hostState (*p);
    closeAndWrite (p);

    // A new version in another folder; the plug-in list knows only that one.
    const auto after = install ("second folder");
    ASSERT_NE (after.createIdentifierString(), before.createIdentifierString());
    shared->knownPlugins.removeType (before);
    shared->knownPlugins.addType (after);
    (installs / "first folder").deleteRecursively();

    p = open();
    p->setStateInformation (song.getData(), (int) song.getSize());
    slot = p->firstDeck()->effectsHost->getSlot (0);
    EXPECT_TRUE (pumpUntil ([&] { return slot->effect->hasInstance() && ! p->isLoading(); }, patience)) << "the song's plug-in is found where it is now";
    EXPECT_EQ (slot->effect->identifier, after.createIdentifierString());
    expectMapped (*slot->effect->getControlParameter (0), controllerFor (90), "the hosted plug-in's first knob");
    expectMapped (*slot->effect->getControlParameter (1), controllerFor (91), "the hosted plug-in's second knob");
    closeAndWrite (p);

    // Kept as one record, named as the plug-in is found now.
    int records = 0;
    std::function<void (const juce::ValueTree&)> visit = [&] (const juce::ValueTree& t)
    {
        if (t.hasType ("effect") && PluginIdentity::of (t["pluginName"].toString()) == PluginIdentity::of (after))
        {
            ++records;
            EXPECT_EQ (t["pluginName"].toString(), after.createIdentifierString());
        }
        for (const auto& child : t)
            visit (child);
    };
    visit (ValueTreeFiles::readBinaryFile (settingsFile()));
    EXPECT_EQ (records, 1);
    shared->knownPlugins.removeType (after);
}

#ifdef RONDIVO_PLUGIN_VST3
// The built plug-in, closed and opened as a host does it, between two sessions of the same code
// learning as the editor learns: it brings every map back (a learned controller moves its control
// through the host's blocks) and, closed, writes every map and value back for the next session.
TEST_F (ProcessorMaps, TheBuiltPlugInKeepsEveryMapAndValueThroughItsOwnCloseAndOpen)
{
    using rondivo::test::Format;
    using rondivo::test::HostBlob;

    auto p = open();
    const auto learned = setUpEverything (*p);
    const auto controls = learnableControls (*p);
    size_t scratchIndex = 0;
    while (scratchIndex < controls.size() && controls[scratchIndex].param != &deckParam (*p, Turntable::scratchIndex))
        ++scratchIndex;
    ASSERT_LT (scratchIndex, controls.size());

    const auto song = hostState (*p);
    const auto masterEffects = masterChainEffects (*p);
    closeAndWrite (p);

    {
        juce::OwnedArray<juce::PluginDescription> found;
        auto format = rondivo::test::findBuiltPlugin (false, found);
        ASSERT_NE (format, nullptr);
        ASSERT_FALSE (found.isEmpty());
        juce::String error;
        auto plugin = format->createInstanceFromDescription (*found[0], 48000.0, blockSize, error);
        ASSERT_NE (plugin, nullptr) << error;
        plugin->prepareToPlay (48000.0, blockSize);

        juce::MemoryBlock blob;
        plugin->getStateInformation (blob);
        const auto restored = HostBlob::withInnerBytes (Format::vst3, blob, song);
        ASSERT_GT (restored.getSize(), 0u);
        plugin->setStateInformation (restored.getData(), (int) restored.getSize());

        juce::AudioProcessorParameter* scratch = nullptr;
        for (auto* param : plugin->getParameters())
            if (param->getName (32) == "Scratch")
                scratch = param;
        ASSERT_NE (scratch, nullptr);
        ASSERT_GT (scratch->getValue(), 0.1f);

        // The deck's "Scratch" learned its note in the first session; the note's release takes
        // it, and the host's "Scratch" with it, to the bottom of its travel.
        ASSERT_TRUE (learned[scratchIndex].isNoteOn());
        juce::AudioBuffer<float> buffer (juce::jmax (plugin->getTotalNumInputChannels(), plugin->getTotalNumOutputChannels()), blockSize);
        const bool moved = pumpUntil ([&] {
            juce::MidiBuffer midi;
            midi.addEvent (juce::MidiMessage::noteOff (scratchNote.getChannel(), scratchNote.getNoteNumber()), 0);
            buffer.clear();
            plugin->processBlock (buffer, midi);
            return scratch->getValue() < 1.0e-3f;
        }, patience);
        EXPECT_TRUE (moved) << "host's Scratch stays at " << scratch->getValue();

        settingsFile().deleteFile();
        plugin.reset();
    }
    ASSERT_TRUE (settingsFile().existsAsFile()) << "the built plug-in writes its settings when it closes";

    p = open();
    restoreSong (*p, song, masterEffects);
    expectEverythingBack (*p, learned);
}
#ifdef RONDIVO_PLUGIN_HOST
// The built plug-in in a second process, as a second DAW on the machine holds it, open all along
// while this process learns and sets: closed after this one and before it, it never undoes what
// this one wrote.
TEST_F (ProcessorMaps, TheBuiltPlugInInAnotherProcessNeverUndoesWhatThisOneLearned)
{
    for (const bool otherClosesLast : { true, false })
    {
        SCOPED_TRACE (otherClosesLast ? "the other process closes last" : "the other process closes first");
        settingsFile().deleteFile();
        rondivo::test::TempFolder control;
        juce::ChildProcess other;
        ASSERT_TRUE (other.start (juce::StringArray { RONDIVO_PLUGIN_HOST, RONDIVO_PLUGIN_VST3, control.get().getFullPathName() },
                                  juce::ChildProcess::wantStdErr));
        const bool opened = pumpUntil ([&] { return (control / "open").exists() || ! other.isRunning(); }, patience);
        ASSERT_TRUE (opened && (control / "open").exists()) << other.readAllProcessOutput();

        // Every control of the deck, its set-up panels, every output stage and every chain's
        // slot switches learned here, and the deck's settings-scope values set.
        auto p = open();
        std::vector<Control> controls;
        for (const auto& c : learnableControls (*p))
            if (! c.where.contains ("row knob") && ! c.where.contains ("editor"))
                controls.push_back (c);
        std::vector<juce::MidiMessage> learned;
        for (size_t k = 0; k < controls.size(); ++k)
        {
            learn (*p, controls[k], controllerFor ((int) k));
            learned.push_back (learnedFrom (controls[k], controllerFor ((int) k)));
        }
        deckParam (*p, Turntable::sensitivityIndex).setParamValue (sensitivity);
        deckParam (*p, Turntable::frictionIndex).setParamValue (friction);

        auto closeTheOther = [&]
        {
            ASSERT_TRUE ((control / "close").create());
            ASSERT_TRUE (other.waitForProcessToFinish (patience));
            const auto said = other.readAllProcessOutput();
            EXPECT_EQ (other.getExitCode(), 0u) << said;
            EXPECT_TRUE ((control / "closed").exists()) << said;
        };
        if (! otherClosesLast)
            closeTheOther();
        closeAndWrite (p);
        if (otherClosesLast)
            closeTheOther();

        p = open();
        std::vector<Control> again;
        for (const auto& c : learnableControls (*p))
            if (! c.where.contains ("row knob") && ! c.where.contains ("editor"))
                again.push_back (c);
        expectMaps (again, learned);
        EXPECT_NEAR (deckParam (*p, Turntable::sensitivityIndex).getPlainValue(), sensitivity, 1.0e-5f);
        EXPECT_NEAR (deckParam (*p, Turntable::frictionIndex).getPlainValue(), friction, 1.0e-5f);
    }
}
#endif
#endif
