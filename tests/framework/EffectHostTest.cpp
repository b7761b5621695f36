// Effect chains: slot list, block processing, control ids, the chain record and the map record.

#include "framework/ChainTestHelpers.h"
#include "framework/LatentInstance.h"
#include "framework/StubInstance.h"
#include "effects/dynamics/CompressorProcessor.h"

#include <cmath>
#include <functional>
#include <thread>
#include <vector>

using namespace rondivo::test;

namespace
{
constexpr double rate = 48000.0;
constexpr int blockSize = 100;

/** Runs a chain's blocks on a thread of its own, as a host's audio thread does, until it goes. */
class AudioThread
{
public:
    AudioThread (EffectsHost& chain, int numSamples)
        : thread ([this, &chain, numSamples]
          {
              auto block = constantBlock (numSamples, 0.5f);
              juce::MidiBuffer midi;
              midi.ensureSize (4096);
              while (! stop)
              {
                  midi.clear();
                  chain.applyEffects (block, midi);
                  ++blocks;
              }
          })
    {
    }

    ~AudioThread()
    {
        stop = true;
        thread.join();
    }

    std::atomic<bool> stop { false };
    std::atomic<int> blocks { 0 };

private:
    std::thread thread;
};

/** A prepared chain with a stub effect in slot 0. */
struct StubChain
{
    StubChain (float gain = 2.0f, juce::MemoryBlock state = {})
    {
        stub = new StubInstance (gain, std::move (state));
        chain.getSlot (0)->effect->setPlugin (stub);
        chain.prepareToPlay (rate, blockSize);
    }

    /** Runs one block of constant input; returns the last sample of channel 0. */
    float run (float input = 1.0f)
    {
        auto block = constantBlock (blockSize, input);
        juce::MidiBuffer midi;
        chain.applyEffects (block, midi);
        return block.getSample (0, blockSize - 1);
    }

    EffectsHost chain;
    StubInstance* stub = nullptr;
};

int countEvents (const juce::MidiBuffer& midi)
{
    int n = 0;
    for (const auto meta : midi)
    {
        juce::ignoreUnused (meta);
        ++n;
    }
    return n;
}
} // namespace

TEST (EffectsHost, NewChainsStartWithOneEmptySlotAndCountedNames)
{
    EffectsHost first, second;
    EXPECT_EQ (first.getNumSlots(), 1);
    EXPECT_FALSE (first.getSlot (0)->effect->hasInstance());
    EXPECT_TRUE (first.getName().startsWith ("Effect Host "));
    EXPECT_EQ (second.getName(), "Effect Host " + juce::String (first.getName().getTrailingIntValue() + 1));
    EXPECT_EQ (first.getSlot (0)->getControlParameter (3)->getParameterID(), "FX1.3");

    first.addEffect();
    EXPECT_EQ (first.getSlot (1)->getControlParameter (9)->getParameterID(), "FX2.9");
    EXPECT_EQ (first.getSlot (1)->getControlParameter (9)->getName (20), "Param 2.9");
}

TEST (EffectsHost, ControlIdsAddressSlotParameters)
{
    EffectsHost chain;
    chain.addEffect();
    auto slot1 = chain.getSlot (1);

    struct Case { int id; MidiParam* expected; };
    const Case cases[] = {
        { 2053, slot1->effect->getControlParameter (3) },
        { 2000, chain.getSlot (0)->effect->getControlParameter (0) },
        { 2059, slot1->effect->getControlParameter (9) },
        { 2060, nullptr },      // past the slot's ten parameters
        { 2150, nullptr },      // slot 3 does not exist
        { 1999, nullptr },
        { 3000, nullptr },
    };
    for (const auto& c : cases)
        EXPECT_EQ (chain.getControlParameter (c.id), c.expected) << c.id;

    EXPECT_EQ (chain.getControlParameterName (2053), "hmmm"); // empty slot
    EXPECT_EQ (chain.getControlParameterName (2150), "hmmm");

    slot1->loadPlugin (gainDescription(), true);
    ASSERT_TRUE (waitUntilLoaded (*slot1));
    EXPECT_EQ (chain.getControlParameterName (2050), "Gain");
}

TEST (EffectsHost, ChainOffWithItsMixAtZeroLeavesAudioAndMidiUntouched)
{
    StubChain s;
    s.chain.fxEnable.updateValue (0.0f, true, 0.0);
    s.run(); // this block ramps the chain mix down to 0

    auto block = constantBlock (blockSize, 0.25f);
    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::controllerEvent (1, 7, 99), 3);
    const int blocksBefore = s.stub->blocks;
    s.chain.applyEffects (block, midi);

    EXPECT_EQ (block.getSample (0, 0), 0.25f);
    EXPECT_EQ (block.getSample (1, blockSize - 1), 0.25f);
    ASSERT_EQ (countEvents (midi), 1);
    EXPECT_TRUE ((*midi.begin()).getMessage().isController());
    EXPECT_EQ (s.stub->blocks, blocksBefore); // the chain was skipped as a whole
}

TEST (EffectsHost, RunningChainOutputsOnlyTheInstancesMidi)
{
    StubChain s;
    auto block = constantBlock (blockSize, 0.5f);
    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::controllerEvent (1, 7, 99), 3);
    s.chain.applyEffects (block, midi);

    ASSERT_EQ (countEvents (midi), 1);
    EXPECT_TRUE ((*midi.begin()).getMessage().isNoteOn());
}

// Switched off, a slot fades its unit out over the wet ramp and then stops calling it, the unit
// keeping its state as the units of a chain passed over keep theirs; switched on, the unit is
// called again from the next block and fades back in.
TEST (EffectsHost, DisabledSlotFadesOutOverItsWetRampThenRestsItsUnitUntilSwitchedOn)
{
    StubChain s; // doubles its input: output = 1 + wet for an input of 1
    for (int i = 0; i < 20; ++i)
        s.run();
    ASSERT_NEAR (s.run(), 2.0f, 1e-5f);

    auto& fx = *s.chain.getSlot (0)->effect;
    fx.enabledParam.updateValue (0.0f, true, 0.0);
    const int blocksBefore = s.stub->blocks;
    const int rampBlocks = PluginEffect::wetRampLength / blockSize;
    for (int j = 0; j < rampBlocks; ++j)
        EXPECT_NEAR (s.run(), 2.0f - (float) (j + 1) / (float) rampBlocks, 2e-3f) << "block " << j;
    for (int j = 0; j < 5; ++j)
        EXPECT_NEAR (s.run(), 1.0f, 1e-6f);
    EXPECT_EQ (s.stub->blocks, blocksBefore + rampBlocks) << "called after it faded out";
    EXPECT_TRUE (fx.isResting());

    fx.enabledParam.updateValue (1.0f, true, 0.0);
    for (int j = 0; j < rampBlocks; ++j)
        EXPECT_NEAR (s.run(), 1.0f + (float) (j + 1) / (float) rampBlocks, 2e-3f) << "block " << j << " back on";
    EXPECT_EQ (s.stub->blocks, blocksBefore + 2 * rampBlocks);
    EXPECT_FALSE (fx.isResting());
}

// A unit with latency switched back on first gives what it held when it stopped: the slot stays
// dry (its input as late as the unit) until that has gone by, then fades the unit in.
TEST (EffectsHost, ASlotBackOnHoldsBackWhatItsUnitKeptFromBeforeItRested)
{
    EffectsHost chain;
    auto* unit = new LatentInstance (441);
    auto& fx = *chain.getSlot (0)->effect;
    fx.setPlugin (unit);
    chain.prepareToPlay (rate, blockSize);

    auto play = [&chain] (float value, int blocks, float* loudest = nullptr)
    {
        for (int k = 0; k < blocks; ++k)
        {
            auto b = constantBlock (blockSize, value);
            juce::MidiBuffer midi;
            chain.applyEffects (b, midi);
            if (loudest != nullptr)
                *loudest = juce::jmax (*loudest, b.getMagnitude (0, 0, blockSize));
        }
    };
    play (1.0f, 30);                      // the unit's line fills with 1
    fx.enabledParam.updateValue (0.0f, true, 0.0);
    play (0.5f, 30);                      // faded out and resting: its line keeps the 1s
    ASSERT_TRUE (fx.isResting());
    fx.enabledParam.updateValue (1.0f, true, 0.0);
    float loudest = 0.0f;
    play (0.25f, 30, &loudest);
    EXPECT_LE (loudest, 0.5f + 1.0e-6f) << "the 1s the unit kept were heard";
    EXPECT_FALSE (fx.isResting());
}

TEST (EffectsHost, ChannelsPastTheFirstPairSkipSlotsButTakeTheChainMix)
{
    StubChain s;
    s.chain.fxMix.updateValue (0.5f, true, 0.0);
    for (int i = 0; i < 40; ++i)
        s.run();

    auto block = constantBlock (blockSize, 1.0f, 4);
    juce::MidiBuffer midi;
    s.chain.applyEffects (block, midi);
    EXPECT_NEAR (block.getSample (0, 10), 1.5f, 1e-5f); // half doubled, half dry
    EXPECT_NEAR (block.getSample (1, 10), 1.5f, 1e-5f);
    EXPECT_NEAR (block.getSample (2, 10), 1.0f, 1e-5f); // the slot left it alone
    EXPECT_NEAR (block.getSample (3, 10), 1.0f, 1e-5f);
}

TEST (EffectsHost, MixChangeRampsAcrossOneBlockAfterTheFirst)
{
    StubChain s;
    for (int i = 0; i < 12; ++i) // past the slot's own wet ramp
        s.run();
    s.chain.fxMix.updateValue (0.0f, true, 0.0);

    auto block = constantBlock (blockSize, 1.0f);
    juce::MidiBuffer midi;
    s.chain.applyEffects (block, midi);
    EXPECT_NEAR (block.getSample (0, 0), 2.0f, 0.02f);            // starts fully wet
    EXPECT_NEAR (block.getSample (0, blockSize - 1), 1.0f, 0.02f); // ends dry
    EXPECT_NEAR (s.run(), 1.0f, 1e-6f);
}

TEST (EffectsHost, AudioPathAllocatesNothingAfterTheFirstBlock)
{
    StubChain s;
    s.chain.addEffect();
    auto gainSlot = s.chain.getSlot (1);
    gainSlot->loadPlugin (gainDescription(), true);
    ASSERT_TRUE (waitUntilLoaded (*gainSlot));
    s.chain.prepareToPlay (rate, blockSize);

    auto block = constantBlock (blockSize, 0.5f);
    juce::MidiBuffer midi;
    midi.ensureSize (1024);
    s.chain.applyEffects (block, midi);

    ScopedAllocationCounter counter;
    for (int i = 0; i < 10; ++i)
    {
        midi.clear();
        s.chain.applyEffects (block, midi);
    }
    EXPECT_EQ (counter.count(), 0u);
}

TEST (EffectsHost, WidePluginsGetTheirChannelsWithoutAllocatingOnTheAudioThread)
{
    EffectsHost chain;
    chain.prepareToPlay (rate, blockSize);
    auto* wide = new StubInstance (2.0f, {}, 12);
    chain.getSlot (0)->effect->setPlugin (wide); // sizes the slot's buffers here, off the audio thread

    auto block = constantBlock (blockSize, 0.5f);
    juce::MidiBuffer midi;
    midi.ensureSize (1024);
    {
        ScopedAllocationCounter counter;
        chain.applyEffects (block, midi);
        EXPECT_EQ (counter.count(), 0u);
    }
    EXPECT_EQ (wide->blocks, 1);
}

TEST (EffectsHost, BlocksLargerThanPreparedRunInPreparedSizePieces)
{
    StubChain s;
    for (int i = 0; i < 12; ++i) // past the slot's wet ramp
        s.run();

    auto block = constantBlock (blockSize * 3 + 17, 0.5f);
    juce::MidiBuffer midi;
    midi.ensureSize (1024);
    ScopedAllocationCounter counter;
    s.chain.applyEffects (block, midi);
    EXPECT_EQ (counter.count(), 0u);

    EXPECT_NEAR (block.getSample (0, 0), 1.0f, 1e-6f);
    EXPECT_NEAR (block.getSample (1, blockSize * 3 + 16), 1.0f, 1e-6f);
    EXPECT_EQ (countEvents (midi), 4); // the stub's note for each piece, at the piece's start
    int lastPosition = -1;
    for (const auto meta : midi)
        lastPosition = meta.samplePosition;
    EXPECT_EQ (lastPosition, blockSize * 3);
}

TEST (EffectsHost, SlotsChangedWhileAudioRunsNeverDisturbTheAudioThread)
{
    EffectsHost chain;
    chain.prepareToPlay (rate, blockSize);
    AudioThread audio (chain, blockSize);

    for (int round = 0; round < 30; ++round)
    {
        chain.addEffect();
        const int last = chain.getNumSlots() - 1;
        chain.getSlot (last)->effect->setPlugin (new StubInstance (1.0f));
        chain.swapEffects (0, last);
        if (round % 3 == 0)
            chain.getSlot (0)->effect->removePlugin();
        pumpMessages (1);
    }
    pumpUntil ([&] { return audio.blocks > 100; }, 2000);

    EXPECT_EQ (chain.getNumSlots(), 31);
    EXPECT_GT (audio.blocks.load(), 0);
}

//==============================================================================
TEST (EffectsHostRecord, SlotCountIsReadWithinOneToTwelve)
{
    struct Case { juce::var stored; int expected; };
    const Case cases[] = { { juce::var(), 1 }, { 0, 1 }, { -1, 1 }, { 3, 3 }, { 20, 12 } };

    for (const auto& c : cases)
    {
        EffectsHost chain;
        juce::ValueTree scene ("scene");
        auto record = scene.getOrCreateChildWithName ("effectsChain", nullptr);
        if (! c.stored.isVoid())
            record.setProperty ("numOfEffects", c.stored, nullptr);
        chain.loadEffectsChain (scene);
        EXPECT_EQ (chain.getNumSlots(), c.expected) << c.stored.toString();
    }
}

TEST (EffectsHostRecord, ReadOnAWorkerThreadLeavesItsSlotsToTheMessageThread)
{
    EffectsHost chain;
    juce::ValueTree scene ("scene");
    scene.getOrCreateChildWithName ("effectsChain", nullptr).setProperty ("numOfEffects", 3, nullptr);

    struct Reader : juce::Thread
    {
        Reader (EffectsHost& c, juce::ValueTree s) : Thread ("record reader"), chain (c), tree (s) {}
        void run() override { chain.loadEffectsChain (tree); done = true; }
        EffectsHost& chain;
        juce::ValueTree tree;
        std::atomic<bool> done { false };
    } reader (chain, scene);

    // The reader returns while this (message) thread delivers nothing: it never waits for it.
    reader.startThread();
    for (int i = 0; i < 30000 && ! reader.done.load(); ++i)
        juce::Thread::sleep (1);
    EXPECT_TRUE (reader.done.load()) << "the record's reader waited for the message thread";
    EXPECT_EQ (chain.getNumSlots(), 1);
    EXPECT_EQ (chain.getNumSlotsToBe(), 3);

    EXPECT_TRUE (pumpUntil ([&] { return chain.getNumSlots() == 3; }));
    EXPECT_TRUE (pumpUntil ([&] { return reader.done.load(); }));
    reader.stopThread (1000);
}

TEST (EffectsHostRecord, ARecordReadAwayFromTheMessageThreadSavesAsTheChainItWillMake)
{
    SharedWithNativeEffects listed;

    // The records of a chain of four whose slot 2 holds Gain at 25 % mix.
    juce::ValueTree scene ("scene"), settings ("settings");
    {
        EffectsHost chain;
        while (chain.getNumSlots() < 4)
            chain.addEffect();
        auto slot = chain.getSlot (2);
        slot->loadPlugin (gainDescription(), true);
        ASSERT_TRUE (waitUntilLoaded (*slot));
        slot->effect->mixParam.updateValue (0.25f, true, 0.0);
        chain.saveEffectsChain (scene);
        chain.saveMap (settings);
    }
    auto bytesOf = [] (const juce::ValueTree& tree)
    {
        juce::MemoryOutputStream out;
        tree.writeToStream (out);
        return out.getMemoryBlock();
    };

    const struct { const char* name; bool chainRecord; } cases[] = { { "the chain record", true }, { "the map record", false } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EffectsHost chain;
        auto record = (c.chainRecord ? scene : settings).createCopy();
        std::thread reader ([&]
        {
            if (c.chainRecord)
                chain.loadEffectsChain (record);
            else
                chain.loadMap (record);
        });
        reader.join();
        ASSERT_EQ (chain.getNumSlots(), 1) << "slots were made away from the message thread";

        // Saved before the message thread has made the slots, and once it has: the same record.
        juce::ValueTree before ("saved");
        if (c.chainRecord)
            chain.saveEffectsChain (before);
        else
            chain.saveMap (before);
        EXPECT_TRUE (pumpUntil ([&] { return chain.getNumSlots() == 4; }));
        if (c.chainRecord)
        {
            auto slot = chain.getSlot (2);
            ASSERT_TRUE (waitUntilLoaded (*slot));
            settle();
            EXPECT_NEAR (slot->effect->mixParam.getValue(), 0.25f, 1e-5f) << "the waiting slot did not get its node";
            juce::ValueTree after ("saved");
            chain.saveEffectsChain (after);
            EXPECT_TRUE (bytesOf (before) == bytesOf (after)) << before.toXmlString() << after.toXmlString();
        }
        else
        {
            // The slots not made yet keep the records they were read with, and the record saved
            // meanwhile makes the same chain as the one saved once they are made.
            EXPECT_EQ ((int) before["numOfEffects"], 4);
            for (int i = 1; i < 4; ++i)
                EXPECT_TRUE (before.getChildWithName ("plugRef" + juce::String (i)).isEquivalentTo (settings.getChildWithName ("plugRef" + juce::String (i)))) << i;
            juce::ValueTree after ("saved"), again ("saved");
            chain.saveMap (after);
            EffectsHost fromBefore;
            fromBefore.loadMap (before);
            fromBefore.saveMap (again);
            EXPECT_TRUE (bytesOf (again) == bytesOf (after)) << again.toXmlString() << after.toXmlString();
        }
    }
}

TEST (EffectsHostRecord, WritesStateAsSpacedHexAndEmptySlotsAsBareNodes)
{
    const char bytes[] = { 0x0a, (char) 0xff, 0x00 };
    StubChain s (2.0f, juce::MemoryBlock (bytes, sizeof (bytes)));
    s.chain.addEffect();

    juce::ValueTree scene ("scene");
    scene.appendChild (juce::ValueTree ("effectsChain").setProperty ("stale", 1, nullptr), nullptr);
    s.chain.saveEffectsChain (scene);

    const auto record = scene.getChildWithName ("effectsChain");
    EXPECT_FALSE (record.hasProperty ("stale")); // an earlier record leaves nothing behind
    EXPECT_EQ ((int) record["numOfEffects"], 2);

    const auto loaded = record.getChildWithName ("effect0");
    EXPECT_EQ (loaded["state"].toString(), "0a ff 00");
    EXPECT_EQ (loaded["pluginName"].toString(), s.chain.getSlot (0)->effect->identifier);
    EXPECT_TRUE (loaded.getChildWithName ("enabled").isValid());
    EXPECT_TRUE (loaded.getChildWithName ("Mix").isValid());

    const auto empty = record.getChildWithName ("effect1");
    ASSERT_EQ (empty.getNumChildren(), 1);
    EXPECT_EQ (empty.getChild (0).getType().toString(), "linkages");
    EXPECT_EQ (empty.getNumProperties(), 0);
    EXPECT_EQ (empty.getChild (0).getNumProperties(), 0);
}

TEST (EffectsHostRecord, ShorterRecordEmptiesTheExtraSlotsAndKeepsThem)
{
    EffectsHost chain;
    while (chain.getNumSlots() < 4)
        chain.addEffect();
    for (int i = 0; i < 4; ++i)
        chain.getSlot (i)->effect->setPlugin (new StubInstance());

    juce::ValueTree scene ("scene");
    auto record = scene.getOrCreateChildWithName ("effectsChain", nullptr);
    record.setProperty ("numOfEffects", 2, nullptr);
    chain.loadEffectsChain (scene);

    EXPECT_TRUE (pumpUntil ([&] { return ! chain.getSlot (2)->effect->hasInstance() && ! chain.getSlot (3)->effect->hasInstance(); }));
    EXPECT_EQ (chain.getNumSlots(), 4);
    EXPECT_EQ (chain.getSlot (3)->getControlParameter (0)->getName (10), "p.0");
}

TEST (EffectsHostRecord, UnknownPluginOrCorruptStateLeavesTheSlotAsItWas)
{
    StubChain s;
    int reports = 0;
    auto& reporter = PluginReferencer::loadErrorReporter();
    const auto saved = reporter;
    reporter = [&] (const juce::String&) { ++reports; };

    juce::ValueTree scene ("scene");
    auto node = scene.getOrCreateChildWithName ("effectsChain", nullptr)
                    .setProperty ("numOfEffects", 1, nullptr)
                    .getOrCreateChildWithName ("effect0", nullptr);
    node.setProperty ("pluginName", "VST3-Not Installed-1234-5678", nullptr);
    node.setProperty ("state", "zz 0q !!", nullptr);
    s.chain.loadEffectsChain (scene);
    settle();

    EXPECT_EQ (s.chain.getSlot (0)->effect->getInstance(), s.stub);
    EXPECT_EQ (reports, 0);
    EXPECT_EQ (s.stub->restored.getSize(), 0u);
    reporter = saved;
}

TEST (EffectsHostRecord, InternalEffectComesBackWithItsSwitches)
{
    SharedWithNativeEffects listed;
    juce::ValueTree scene ("scene");
    {
        EffectsHost chain;
        auto slot = chain.getSlot (0);
        slot->loadPlugin (gainDescription(), true);
        ASSERT_TRUE (waitUntilLoaded (*slot));
        slot->effect->mixParam.updateValue (0.25f, true, 0.0);
        chain.saveEffectsChain (scene);
    }

    EffectsHost restored;
    restored.loadEffectsChain (scene);
    auto slot = restored.getSlot (0);
    ASSERT_TRUE (waitUntilLoaded (*slot));
    settle();
    EXPECT_NEAR (slot->effect->mixParam.getValue(), 0.25f, 1e-5f);
    EXPECT_EQ (slot->effect->enabledParam.getValue(), 1.0f);
    ASSERT_NE (unitIn (*slot), nullptr);
    EXPECT_EQ (slot->effect->mixParam.pvo, unitIn (*slot)->mixParam.pvo);
}

TEST (EffectsHostRecord, MapRecordKeepsTheSlotSwitchSettings)
{
    juce::ValueTree settings ("settings");
    {
        EffectsHost chain;
        chain.addEffect();
        chain.getSlot (1)->effect->enabledParam.saveScope = 1;
        chain.getSlot (1)->effect->enabledParam.updateValue (0.0f, true, 0.0);
        chain.saveMap (settings);
    }
    EXPECT_EQ ((int) settings["numOfEffects"], 2);
    EXPECT_TRUE (settings.getChildWithName ("plugRef1").getChildWithName ("plugRefNode").getChildWithName ("plugEffectNode").getChildWithName ("enabled").isValid());

    EffectsHost restored;
    restored.getSlot (0)->effect->enabledParam.saveScope = 1;
    restored.loadMap (settings);
    EXPECT_EQ (restored.getNumSlots(), 2);
}

TEST (EffectsHostUIState, RowWidthsComeBackUpToTheFirstMissingRow)
{
    EffectsHost chain;
    juce::Component a, b, c;
    a.setBounds (5, 6, 120, 40);
    b.setBounds (130, 6, 80, 40);
    chain.saveUIState ({ &a, &b });
    EXPECT_EQ ((int) chain.uiState["width1"], 80);

    a.setSize (10, 40);
    b.setSize (10, 40);
    c.setSize (10, 40);
    chain.reloadUIState ({ &a, nullptr, &b });
    EXPECT_EQ (a.getBounds(), juce::Rectangle<int> (5, 6, 120, 40));
    EXPECT_EQ (b.getWidth(), 10); // past the missing row: left alone

    chain.reloadUIState ({ &a, &c, &b });
    EXPECT_EQ (c.getWidth(), 80);
    EXPECT_EQ (b.getWidth(), 10); // no stored width for a third row
}

//==============================================================================
TEST (EffectsReferencer, FollowsOneChainAtATimeAndForgetsADeadOne)
{
    EffectsReferencer referencer;
    auto first = std::make_unique<EffectsHost>();
    EffectsHost second;
    auto* rate1 = first->addParam (new MidiParam ("Rate", { 0.0f, 1.0f }));
    second.addParam (new MidiParam ("Depth", { 0.0f, 1.0f }));

    referencer.setEffectsHost (first.get());
    ASSERT_GE (referencer.getNumParams(), 1);
    EXPECT_EQ (referencer.getControlParameter (0)->pvo, rate1->pvo);

    referencer.setEffectsHost (&second);
    EXPECT_EQ (referencer.getControlParameter (0)->getName (10), "Depth");

    referencer.setEffectsHost (first.get());
    first.reset();
    EXPECT_EQ (referencer.getEffectsHost(), nullptr);
}

TEST (EffectsReferencer, LockedReferencerKeepsItsChainUntilTheNextRequestAfterUnlocking)
{
    EffectsReferencer referencer;
    EffectsHost first, second;
    referencer.setEffectsHost (&first);
    referencer.locked = true;
    referencer.setEffectsHost (&second);
    referencer.setEffectsHost (nullptr);
    EXPECT_EQ (referencer.getEffectsHost(), &first);

    referencer.locked = false;
    EXPECT_EQ (referencer.getEffectsHost(), &first) << "unlocking alone changes nothing";
    referencer.setEffectsHost (&second);
    EXPECT_EQ (referencer.getEffectsHost(), &second);
}

TEST (EffectsHostRecord, ChainRestoredWhileAudioRunsComesBackWithEverySlotsStateAndSwitches)
{
    SharedWithNativeEffects listed;
    constexpr int numSlots = 4;
    auto mixOf = [] (int i) { return 0.2f + 0.15f * (float) i; };
    auto gainOf = [] (int i) { return 0.1f + 0.2f * (float) i; };

    juce::ValueTree scene ("scene");
    {
        EffectsHost chain;
        while (chain.getNumSlots() < numSlots)
            chain.addEffect();
        for (int i = 0; i < numSlots; ++i)
        {
            auto slot = chain.getSlot (i);
            slot->loadPlugin (gainDescription(), true);
            ASSERT_TRUE (waitUntilLoaded (*slot));
            slot->effect->mixParam.updateValue (mixOf (i), true, 0.0);
            unitIn (*slot)->getControlParameter (0)->setParamValue (gainOf (i));
        }
        settle();
        chain.saveEffectsChain (scene);
    }

    // Long blocks keep the audio thread inside the slots most of the time.
    constexpr int longBlock = 16384;
    EffectsHost restored;
    restored.prepareToPlay (rate, longBlock);
    AudioThread audio (restored, longBlock);

    auto restoredAll = [&]
    {
        for (int i = 0; i < numSlots; ++i)
        {
            auto slot = restored.getSlot (i);
            if (slot == nullptr || unitIn (*slot) == nullptr
                || std::abs (slot->effect->mixParam.getValue() - mixOf (i)) > 1e-4f
                || std::abs (unitIn (*slot)->getControlParameter (0)->getPlainValue() - gainOf (i)) > 1e-4f)
                return false;
        }
        return true;
    };

    // Each round restores the chain again over slots the audio thread keeps busy.
    for (int round = 0; round < 3; ++round)
    {
        restored.loadEffectsChain (scene);
        EXPECT_TRUE (pumpUntil (restoredAll, 5000)) << "round " << round;
        for (int i = 0; i < numSlots; ++i)
        {
            auto slot = restored.getSlot (i);
            ASSERT_NE (unitIn (*slot), nullptr);
            EXPECT_NEAR (slot->effect->mixParam.getValue(), mixOf (i), 1e-4f) << "round " << round << " slot " << i;
            EXPECT_NEAR (unitIn (*slot)->getControlParameter (0)->getPlainValue(), gainOf (i), 1e-4f) << "round " << round << " slot " << i;
        }
        // The next round starts from moved values, so a skipped restore shows.
        for (int i = 0; i < numSlots; ++i)
        {
            auto slot = restored.getSlot (i);
            slot->effect->mixParam.updateValue (1.0f, true, 0.0);
            unitIn (*slot)->getControlParameter (0)->setParamValue (1.0f);
        }
    }
}

// A unit that reports latency gives its sound that much later: the slot's own dry share and the
// chain's dry path wait for it, so an impulse comes out once, at the latency, whatever the mixes.
TEST (EffectsHost, DryPathsWaitForTheLatencyTheirSlotsReport)
{
    constexpr int block = 512;
    struct Case { const char* what; int slots; float slotMix, chainMix; bool slotOn; };
    const Case cases[] {
        { "slot at half mix", 1, 0.5f, 1.0f, true },
        { "chain at half mix", 1, 1.0f, 0.5f, true },
        { "both at half mix", 1, 0.5f, 0.5f, true },
        { "slot switched off", 1, 1.0f, 1.0f, false },
        { "two slots at half mix, chain at half mix", 2, 0.5f, 0.5f, true },
    };
    for (const auto& c : cases)
    {
        EffectsHost chain;
        // Slots prepare a new instance at the shared rate and block size.
        const double savedRate = chain.sharedData->getSampleRate();
        const int savedBlock = chain.sharedData->getBlockSize();
        chain.sharedData->setSampleRateAndBlockSize (rate, block);
        int latency = 0;
        for (int s = 0; s < c.slots; ++s)
        {
            while (chain.getNumSlots() <= s)
                chain.addEffect();
            auto* unit = InternalPlugin::CreatePluginInstance (28); // the vocoder
            ASSERT_NE (unit, nullptr);
            unit->loadDefaultPresetOnStart = false;
            chain.getSlot (s)->effect->setPlugin (unit);
        }
        chain.prepareToPlay (rate, block);
        for (int s = 0; s < c.slots; ++s)
        {
            auto& fx = *chain.getSlot (s)->effect;
            latency += fx.instance->getLatencySamples();
            fx.mixParam.updateValue (c.slotMix, true, 0.0);
            fx.enabledParam.updateValue (c.slotOn ? 1.0f : 0.0f, true, 0.0);
        }
        chain.fxMix.updateValue (c.chainMix, true, 0.0);
        ASSERT_GT (latency, 0) << c.what;

        // Silence until every ramp has arrived, then one impulse.
        std::vector<float> out;
        const int blocks = 40, impulseBlock = 30, impulseAt = impulseBlock * block + 17;
        for (int k = 0; k < blocks; ++k)
        {
            auto b = constantBlock (block, 0.0f);
            if (k == impulseBlock)
                for (int ch = 0; ch < 2; ++ch)
                    b.setSample (ch, 17, 1.0f);
            juce::MidiBuffer midi;
            chain.applyEffects (b, midi);
            for (int i = 0; i < block; ++i)
                out.push_back (b.getSample (0, i));
        }
        int loudest = impulseAt;
        for (int i = impulseAt; i < (int) out.size(); ++i)
            if (std::abs (out[(size_t) i]) > std::abs (out[(size_t) loudest]))
                loudest = i;
        EXPECT_EQ (loudest - impulseAt, latency) << c.what;
        EXPECT_GT (std::abs (out[(size_t) loudest]), 0.3f) << c.what;
        EXPECT_LT (std::abs (out[(size_t) impulseAt]), 0.01f) << c.what << ": the dry share came out at once";
        chain.sharedData->setSampleRateAndBlockSize (savedRate, savedBlock);
    }
}

namespace
{
/** The shared rate and block size a slot prepares a new instance with, put back afterwards. */
struct SharedFormat
{
    SharedFormat (MySharedData& d, double rate, int block) : data (d), savedRate (d.getSampleRate()), savedBlock (d.getBlockSize())
    {
        data.setSampleRateAndBlockSize (rate, block);
    }
    ~SharedFormat() { data.setSampleRateAndBlockSize (savedRate, savedBlock); }

    MySharedData& data;
    double savedRate;
    int savedBlock;
};

/** Runs a chain block by block, counting what its blocks allocate. */
struct ChainRun
{
    EffectsHost& chain;
    int block;
    std::size_t allocations = 0;

    juce::AudioBuffer<float> run (juce::AudioBuffer<float> b)
    {
        juce::MidiBuffer midi;
        midi.ensureSize (1024);
        ScopedAllocationCounter counter;
        chain.applyEffects (b, midi);
        allocations += counter.count();
        return b;
    }

    void silence (int blocks)
    {
        for (int k = 0; k < blocks; ++k)
            run (constantBlock (block, 0.0f));
    }

    /** Sends one impulse through the chain; returns every sample of both channels that sounds,
        as (channel, samples after the impulse, value). */
    std::vector<std::tuple<int, int, float>> impulse (int reach)
    {
        std::vector<std::tuple<int, int, float>> heard;
        constexpr int at = 17;
        for (int k = 0; k * block < reach + at + block; ++k)
        {
            auto b = constantBlock (block, 0.0f);
            if (k == 0)
                for (int ch = 0; ch < 2; ++ch)
                    b.setSample (ch, at, 1.0f);
            const auto out = run (std::move (b));
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < block; ++i)
                    if (std::abs (out.getSample (ch, i)) > 1.0e-4f)
                        heard.emplace_back (ch, k * block + i - at, out.getSample (ch, i));
        }
        return heard;
    }
};
} // namespace

// A hosted unit whose latency changes while it plays, or a slot loaded with a long latency after
// the chain was prepared: the slot's and the chain's dry paths grow their rings off the audio
// thread and one impulse comes out once, at the new latency, whole; no block allocates.
TEST (EffectsHost, DryPathsFollowALatencyChange)
{
    struct Case { const char* what; double rate; int block; std::vector<int> latencies; bool loadedAfterPrepare; float slotMix, chainMix; };
    const Case cases[] {
        { "the slot's unit grows to 12,000 at half slot mix", 44100.0, 512, { 0, 12000 }, false, 0.5f, 1.0f },
        { "loaded after prepare with 20,000 at half chain mix", 44100.0, 512, { 20000 }, true, 1.0f, 0.5f },
        { "growing at 384 kHz", 384000.0, 1024, { 0, 12000, 20000 }, false, 0.5f, 0.5f },
        { "loaded after prepare at 384 kHz, then growing", 384000.0, 256, { 20000, 45000 }, true, 0.5f, 0.5f },
        { "0, then 100,000, then 0", 44100.0, 512, { 0, 100000, 0 }, false, 0.5f, 0.5f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        EffectsHost chain;
        const SharedFormat format (*chain.sharedData, c.rate, c.block);
        auto* unit = new LatentInstance (c.latencies.front());
        auto& fx = *chain.getSlot (0)->effect;
        if (! c.loadedAfterPrepare)
            fx.setPlugin (unit);
        chain.prepareToPlay (c.rate, c.block);
        if (c.loadedAfterPrepare)
            fx.setPlugin (unit);
        fx.mixParam.updateValue (c.slotMix, true, 0.0);
        chain.fxMix.updateValue (c.chainMix, true, 0.0);

        ChainRun play { chain, c.block };
        play.silence (PluginEffect::wetRampLength / c.block + 3);
        for (const int latency : c.latencies)
        {
            unit->setLatency (latency);
            // The host keeps playing while the message thread makes room.
            EXPECT_TRUE (pumpUntil ([&] {
                play.silence (1);
                return fx.dryDelay.getMaxDelay() >= latency && chain.getDryPathRoom() >= latency;
            })) << "latency " << latency;
            // What the line still held (the impulse before) comes out as late as the new latency.
            play.silence (latency / c.block + 2);

            const auto heard = play.impulse (latency + c.block);
            EXPECT_EQ (heard.size(), 2u) << "latency " << latency << ": once on each channel";
            for (const auto& [channel, after, value] : heard)
            {
                EXPECT_EQ (after, latency) << "channel " << channel;
                EXPECT_NEAR (value, 1.0f, 1.0e-5f) << "channel " << channel << " latency " << latency;
            }
        }
        EXPECT_EQ (play.allocations, 0u);
    }
}

namespace
{
/** The largest step between neighbouring samples of channel 0 from `from` on. */
float largestStep (const std::vector<float>& x, size_t from = 1)
{
    float largest = 0.0f;
    for (size_t i = juce::jmax<size_t> (from, 1); i < x.size(); ++i)
        largest = juce::jmax (largest, std::abs (x[i] - x[i - 1]));
    return largest;
}
} // namespace

// A chain switched off until it is passed over, then on again, while a sine plays through units
// with latency: the units start from what comes in, not from what they held when the chain
// went off, and the dry path fades between the input as it comes and as late as the units, so
// no sample steps further than the sine's own. The chain is really on again afterwards.
TEST (EffectsHost, ChainSwitchedBackOnStepsNoFurtherThanItsSignal)
{
    constexpr double rate = 44100.0;
    constexpr int block = 256;
    constexpr float frequency = 997.0f, amplitude = 0.25f;

    auto compressor = [] () -> juce::AudioPluginInstance* {
        auto* unit = InternalPlugin::CreatePluginInstance (CompressorProcessor::typeCode);
        unit->loadDefaultPresetOnStart = false;
        unit->getControlParameter (CompressorProcessor::ratioIndex)->setParamValue (0.0f);
        unit->getControlParameter (CompressorProcessor::lookaheadIndex)->setParamValue (10.0f); // 441 samples
        return unit;
    };
    auto limiter = [] () -> juce::AudioPluginInstance* {
        auto* unit = InternalPlugin::CreatePluginInstance (16);
        unit->loadDefaultPresetOnStart = false;
        return unit;
    };
    auto standIn = [] () -> juce::AudioPluginInstance* { return new LatentInstance (441); };

    // Transparent units give the sine back as it came, only later.
    struct Case { const char* what; std::vector<std::function<juce::AudioPluginInstance*()>> units; float chainMix; bool transparent; };
    const Case cases[] {
        { "a stand-in with 441 samples of latency", { standIn }, 1.0f, true },
        { "the same at half chain mix", { standIn }, 0.5f, true },
        { "the compressor with 10 ms of lookahead", { compressor }, 1.0f, true },
        { "the limiter, which works the sine", { limiter }, 1.0f, false },
        { "the compressor, then the stand-in, at half chain mix", { compressor, standIn }, 0.5f, true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        EffectsHost chain;
        const SharedFormat format (*chain.sharedData, rate, block);
        int latency = 0;
        for (size_t s = 0; s < c.units.size(); ++s)
        {
            while (chain.getNumSlots() <= (int) s)
                chain.addEffect();
            auto* unit = c.units[s]();
            ASSERT_NE (unit, nullptr);
            chain.getSlot ((int) s)->effect->setPlugin (unit);
            latency += unit->getLatencySamples();
        }
        ASSERT_GT (latency, 0);
        chain.prepareToPlay (rate, block);
        chain.fxMix.updateValue (c.chainMix, true, 0.0);

        // On, off until long after the chain is passed over, on again, off and on once more.
        const std::vector<std::pair<bool, int>> script { { true, 120 }, { false, 40 }, { true, 120 }, { false, 40 }, { true, 120 } };
        std::vector<float> in, out;
        juce::int64 t = 0;
        for (const auto& [on, blocks] : script)
        {
            chain.fxEnable.updateValue (on ? 1.0f : 0.0f, true, 0.0);
            for (int k = 0; k < blocks; ++k)
            {
                juce::AudioBuffer<float> b (2, block);
                for (int i = 0; i < block; ++i, ++t)
                {
                    const auto v = amplitude * (float) std::sin (juce::MathConstants<double>::twoPi * frequency * (double) t / rate);
                    b.setSample (0, i, v);
                    b.setSample (1, i, v);
                    in.push_back (v);
                }
                juce::MidiBuffer midi;
                chain.applyEffects (b, midi);
                for (int i = 0; i < block; ++i)
                    out.push_back (b.getSample (0, i));
            }
        }

        // The signal's own step: the sine's, or what the units make of it while the chain is on.
        // (Past the first blocks, where the units settle: the compressor's gain takes a while.)
        const size_t settled = 80 * block, firstOff = 120 * block;
        const std::vector<float> steadyOn (out.begin() + (long) settled, out.begin() + (long) firstOff);
        const float ownStep = juce::jmax (largestStep (in), largestStep (steadyOn));
        EXPECT_LE (largestStep (out, settled), ownStep * 1.02f) << "the signal's own step is " << ownStep;

        // On again at the end, the chain sounds as it did before it was first switched off.
        auto rms = [&] (size_t from, size_t to)
        {
            double power = 0.0;
            for (size_t i = from; i < to; ++i)
                power += (double) out[i] * out[i];
            return std::sqrt (power / (double) (to - from));
        };
        const double before = rms (settled, firstOff);
        EXPECT_NEAR (rms (out.size() - (firstOff - settled), out.size()), before, 0.02 * before);
        if (c.transparent)
        {
            // And it is the sine as late as the units.
            float apart = 0.0f;
            for (size_t i = out.size() - settled; i < out.size(); ++i)
                apart = juce::jmax (apart, std::abs (out[i] - in[i - (size_t) latency]));
            EXPECT_LT (apart, 0.01f * amplitude);
        }
    }
}

namespace
{
/** Noise through a chain a block at a time, every sample of channel 0 kept, in and out. */
struct NoiseRun
{
    EffectsHost& chain;
    int block;
    juce::Random random { 0x5eed };
    std::vector<float> in, out;
    std::size_t allocations = 0;
    /** Samples whose two channels came out apart. */
    int channelsApart = 0;

    /** Runs blocks; `beforeBlock` may change the unit between them. */
    void run (int blocks, const std::function<void()>& beforeBlock = {})
    {
        juce::AudioBuffer<float> b (2, block);
        juce::MidiBuffer midi;
        midi.ensureSize (1024);
        for (int k = 0; k < blocks; ++k)
        {
            if (beforeBlock)
                beforeBlock();
            for (int i = 0; i < block; ++i)
            {
                const float x = random.nextFloat() - 0.5f;
                b.setSample (0, i, x);
                b.setSample (1, i, x);
                in.push_back (x);
            }
            midi.clear();
            {
                ScopedAllocationCounter counter;
                chain.applyEffects (b, midi);
                allocations += counter.count();
            }
            for (int i = 0; i < block; ++i)
            {
                out.push_back (b.getSample (0, i));
                channelsApart += b.getSample (1, i) != b.getSample (0, i) ? 1 : 0;
            }
        }
    }

    /** The largest difference between the output and the input as late as `latencyAt` says
        for each sample (silence where that reaches back before the input began). */
    float apart (const std::function<juce::int64 (size_t)>& latencyAt) const
    {
        float largest = 0.0f;
        for (size_t t = 0; t < out.size(); ++t)
        {
            const auto source = (juce::int64) t - latencyAt (t);
            const float expected = source >= 0 ? in[(size_t) source] : 0.0f;
            largest = juce::jmax (largest, std::abs (out[t] - expected));
        }
        return largest;
    }
};
} // namespace

// A hosted unit's latency jumps while the host plays on and the message thread never turns (a
// host rendering faster than real time, a busy message thread; this test is that thread and lets
// no message run): the slot's and the chain's dry paths meet the new latency in the block that
// reports it, with the input it reaches back to. For 2,000 blocks the output is the input exactly
// as late as the unit: dry and wet never apart, and silent only where the latency reaches back
// before the input began.
TEST (EffectsHost, DryPathsMeetANewLatencyInTheBlockThatReportsItWhileTheMessageThreadIsHeld)
{
    ASSERT_TRUE (juce::MessageManager::getInstance()->isThisTheMessageThread());
    constexpr double rate = 44100.0;
    constexpr int block = 512;
    struct Case { const char* what; int from, to; float slotMix, chainMix; };
    const Case cases[] {
        { "0 to 12,000 at half slot mix", 0, 12000, 0.5f, 1.0f },
        { "0 to 40,000 at half chain mix", 0, 40000, 1.0f, 0.5f },
        { "512 to 100,000, both at half mix", 512, 100000, 0.5f, 0.5f },
        { "100,000 to 0, both at half mix", 100000, 0, 0.5f, 0.5f },
        { "0 to the stand-in's longest", 0, LatentInstance::longestLatency, 0.5f, 0.5f },
        { "at once after the preparation, 0 to 40,000", 0, 40000, 0.5f, 0.5f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        EffectsHost chain;
        const SharedFormat format (*chain.sharedData, rate, block);
        auto* unit = new LatentInstance (c.from);
        auto& fx = *chain.getSlot (0)->effect;
        fx.setPlugin (unit);
        chain.prepareToPlay (rate, block);
        fx.mixParam.updateValue (c.slotMix, true, 0.0);
        chain.fxMix.updateValue (c.chainMix, true, 0.0);

        NoiseRun play { chain, block };
        // Most cases play long enough for the jump to reach back into input that was played.
        const bool atOnce = juce::String (c.what).startsWith ("at once");
        play.run (atOnce ? 1 : juce::jmax (c.from, c.to) / block + 8);
        const size_t jump = play.in.size();
        unit->setLatency (c.to);
        play.run (2000);

        EXPECT_LT (play.apart ([&] (size_t t) { return (juce::int64) (t < jump ? c.from : c.to); }), 1.0e-5f);
        EXPECT_EQ (play.channelsApart, 0);
        EXPECT_EQ (play.allocations, 0u);
    }
}

// A hosted unit that reports its latency as a faulty one might: negative (met as none), beyond
// the longest a dry path meets (met that far, while the unit plays what it can), or anew every
// block: the dry paths follow it block by block without allocating, and nothing comes out that
// is not a number.
TEST (EffectsHost, ALatencyReportedNegativeHugeOrAnewEveryBlockIsMetWithoutAllocating)
{
    constexpr double rate = 44100.0;
    constexpr int block = 256;
    EffectsHost chain;
    const SharedFormat format (*chain.sharedData, rate, block);
    auto* unit = new LatentInstance (0);
    auto& fx = *chain.getSlot (0)->effect;
    fx.setPlugin (unit);
    chain.prepareToPlay (rate, block);
    fx.mixParam.updateValue (0.5f, true, 0.0);

    NoiseRun play { chain, block };
    play.run (10);
    unit->reportLatency (-5);
    play.run (10);
    EXPECT_LT (play.apart ([] (size_t) { return (juce::int64) 0; }), 1.0e-5f) << "a negative latency is none";

    // Anew every block, in and out of what the rings started with.
    juce::Random choose (17);
    std::vector<int> perBlock;
    const size_t everyBlockFrom = play.in.size();
    play.run (400, [&] {
        perBlock.push_back (choose.nextInt (60000));
        unit->setLatency (perBlock.back());
    });
    EXPECT_LT (play.apart ([&] (size_t t) {
        return t < everyBlockFrom ? (juce::int64) 0 : (juce::int64) perBlock[(t - everyBlockFrom) / (size_t) block];
    }), 1.0e-5f);

    // Beyond the longest: the unit plays its own longest, the dry paths theirs, half and half.
    unit->reportLatency (LatencyDelay::longestDelay + 1000);
    const size_t hugeFrom = play.in.size();
    play.run (200);
    float largest = 0.0f;
    for (size_t t = hugeFrom; t < play.out.size(); ++t)
    {
        ASSERT_TRUE (std::isfinite (play.out[t]));
        const auto wet = (juce::int64) t - LatentInstance::longestLatency;
        const auto dry = (juce::int64) t - LatencyDelay::longestDelay;
        const float expected = 0.5f * (wet >= 0 ? play.in[(size_t) wet] : 0.0f) + 0.5f * (dry >= 0 ? play.in[(size_t) dry] : 0.0f);
        largest = juce::jmax (largest, std::abs (play.out[t] - expected));
    }
    EXPECT_LT (largest, 1.0e-5f);
    EXPECT_EQ (play.allocations, 0u);
}

// The unit's latency changes while the chain fades between off and on: switched off while a sine
// plays, or switched back on after being passed over. Heard alone, the dry path glides to the new
// latency instead of jumping, and the mix comes back only once the dry path stands where the
// unit's sound is: no sample steps further than the sine's own, whatever the block size and
// wherever in the fade the change comes. Afterwards the chain gives what it should: the input as
// it comes when off, the input as late as the unit when on.
// One run per way of switching and kind of change: each is a long table of single-sample blocks,
// so the four run side by side rather than as one test that a loaded machine stretches.
struct SwitchFadeLatencyChange
{
    bool switchingOn;
    int from, to;
};

class EffectsHostSwitchFade : public ::testing::TestWithParam<SwitchFadeLatencyChange> {};

TEST_P (EffectsHostSwitchFade, ALatencyChangeDuringTheSwitchFadeStepsNoFurtherThanTheSignal)
{
    constexpr double rate = 44100.0;
    constexpr float amplitude = 0.25f;
    const bool switchingOn = GetParam().switchingOn;
    const auto change = GetParam();
    for (const double afterMs : { 0.5, 10.0, 45.0 })
        for (const int block : { 1, 31, 64 })
            for (const float frequency : { 997.0f, 200.0f })
            {
                SCOPED_TRACE (juce::String (switchingOn ? "on" : "off") + ", " + juce::String (change.from) + " to "
                              + juce::String (change.to) + " " + juce::String (afterMs) + " ms after the switch, blocks of "
                              + juce::String (block) + ", " + juce::String (frequency) + " Hz");
                EffectsHost chain;
                const SharedFormat format (*chain.sharedData, rate, block);
                auto* unit = new LatentInstance (change.from);
                chain.getSlot (0)->effect->setPlugin (unit);
                chain.prepareToPlay (rate, block);

                std::vector<float> in, out;
                juce::int64 t = 0;
                auto play = [&] (double seconds)
                {
                    const auto until = t + (juce::int64) (seconds * rate);
                    juce::AudioBuffer<float> b (2, block);
                    juce::MidiBuffer midi;
                    while (t < until)
                    {
                        for (int i = 0; i < block; ++i, ++t)
                        {
                            const auto v = amplitude * (float) std::sin (juce::MathConstants<double>::twoPi * frequency * (double) t / rate);
                            b.setSample (0, i, v);
                            b.setSample (1, i, v);
                            in.push_back (v);
                        }
                        midi.clear();
                        chain.applyEffects (b, midi);
                        for (int i = 0; i < block; ++i)
                            out.push_back (b.getSample (0, i));
                    }
                };

                play (0.06);
                if (switchingOn)
                {
                    chain.fxEnable.updateValue (0.0f, true, 0.0);
                    play (0.08); // past being passed over
                }
                const auto switchedAt = (size_t) t;
                chain.fxEnable.updateValue (switchingOn ? 1.0f : 0.0f, true, 0.0);
                play (afterMs / 1000.0);
                unit->setLatency (change.to);
                play (0.2);

                const float ownStep = largestStep (in);
                EXPECT_LE (largestStep (out, switchedAt), ownStep * 1.1f) << "the sine's own step is " << ownStep;

                float apart = 0.0f;
                for (size_t i = out.size() - (size_t) (0.05 * rate); i < out.size(); ++i)
                    apart = juce::jmax (apart, std::abs (out[i] - in[i - (size_t) (switchingOn ? change.to : 0)]));
                EXPECT_LT (apart, 1.0e-5f);
            }
}

INSTANTIATE_TEST_SUITE_P (EffectsHost, EffectsHostSwitchFade,
                          ::testing::Values (SwitchFadeLatencyChange { false, 2048, 0 }, SwitchFadeLatencyChange { false, 441, 2048 },
                                             SwitchFadeLatencyChange { true, 2048, 0 }, SwitchFadeLatencyChange { true, 441, 2048 }),
                          [] (const auto& info)
                          {
                              const auto& c = info.param;
                              return std::string (c.switchingOn ? "SwitchedOn" : "SwitchedOff") + "From" + std::to_string (c.from)
                                     + "To" + std::to_string (c.to);
                          });
