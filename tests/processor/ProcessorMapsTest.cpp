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
#include "support/TestSupport.h"

#include "BuiltPaths.h"
#ifdef RONDIVO_PLUGIN_VST3
 #include "support/HostBlob.h"
 #include "support/Lv2Bundles.h"
#endif

#include <gtest/gtest.h>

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
#endif
