/*
 * Drives a small test unit through the frame that surrounds a unit's own processing and checks
 * what comes out. A plain unit gets its processing alone, while a unit marked master also gets the
 * dry/wet mix, the output stage, the check for broken channels, preset stepping and the copy of
 * the host position. Master tests follow a fixed order: settle the default preset flag, mark the
 * unit master and wait for its settings load, start it, then run blocks. Results that arrive
 * through the message loop are read only after it has been pumped.
 */
#include "framework/InternalPlugin.h"

#include "framework/TestUnit.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using rondivo::test::filledBuffer;
using rondivo::test::TestUnit;

namespace
{
// About 0.708. An input of 0.25 tripled by the unit's processing thus leaves a fully wet master at
// 0.75 * 0.708 = 0.531.
const float centreGain = (float) std::pow (10.0, -3.0 / 20.0);

/** Runs `blocks` blocks of constant input through a unit; returns the last output. */
juce::AudioBuffer<float> runBlocks (InternalPlugin& unit, int blocks, int samples, float input)
{
    juce::AudioBuffer<float> buffer;
    for (int i = 0; i < blocks; ++i)
    {
        // Refilled for each block because processBlock works in place: otherwise a gain of 3 would
        // turn 0.25 into 0.75, then 2.25, and so on.
        buffer = filledBuffer (2, samples, input);
        juce::MidiBuffer midi;
        unit.processBlock (buffer, midi);
    }
    return buffer;
}

/** Marks the unit master and waits for its first settings load, as a wrapper does before playing. */
::testing::AssertionResult makeMaster (TestUnit& unit)
{
    // Returns an assertion result instead of asserting here, so that the caller's ASSERT_TRUE ends
    // the test itself when the load does not finish within the timeout.
    unit.setAsMasterProcessor();
    if (unit.waitForLoadSaveIdle (5000))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "the first settings load never ended";
}

juce::MidiBuffer programChange (int number)
{
    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::programChange (1, number), 0);
    return midi;
}
} // namespace

// A block that cannot be processed passes through untouched. This differs from a prepared unit
// without a play head, which clears the block.
TEST (InternalPluginFrame, BlocksWithoutRateOrSamplesLeaveBufferAndMetersAlone)
{
    TestUnit unit;

    auto buffer = filledBuffer (2, 64, 0.5f);
    juce::MidiBuffer midi;
    unit.processBlock (buffer, midi);  // never prepared: rate 0
    EXPECT_EQ (buffer.getSample (1, 10), 0.5f);
    EXPECT_EQ (unit.outputNode.inputPeak[0], 0.0f);
    // NaN is in the list because it fails every comparison, so a check for "rate <= 0" alone would
    // let it through.
    EXPECT_EQ (unit.blocksProcessed, 0);

    // A host that prepares with a rate that is no positive number leaves the unit unprepared.
    for (double badRate : { 0.0, -48000.0, std::numeric_limits<double>::quiet_NaN() })
    {
        unit.prepareToPlay (badRate, 0);
        // With a play head in place, the bad rate is the one thing left that can stop the block.
        unit.setPlayHead (&unit.playHead);
        buffer = filledBuffer (2, 64, 0.5f);
        unit.processBlock (buffer, midi);
        EXPECT_EQ (buffer.getSample (0, 10), 0.5f) << badRate;
        EXPECT_EQ (unit.blocksProcessed, 0) << badRate;
    }

    // The unit could run now, so the next block is skipped for its zero samples alone.
    unit.start();
    juce::AudioBuffer<float> empty (2, 0);
    unit.processBlock (empty, midi);
    EXPECT_EQ (unit.outputNode.inputPeak[0], 0.0f);
    EXPECT_EQ (unit.blocksProcessed, 0);
}

TEST (InternalPluginFrame, NoPlayHeadMeansSilenceButInputIsMetered)
{
    TestUnit unit;
    // Prepared directly and not through start(), because this case needs a valid rate but no play
    // head.
    unit.prepareToPlay (44100.0, 512);

    auto buffer = filledBuffer (2, 256, 0.5f);
    juce::MidiBuffer midi;
    unit.processBlock (buffer, midi);

    EXPECT_EQ (buffer.getMagnitude (0, 256), 0.0f);
    EXPECT_EQ (unit.blocksProcessed, 0);
    // For a constant signal peak and RMS are equal, so both meters must read the input's 0.5
    // although the output is silent.
    EXPECT_NEAR (unit.outputNode.inputPeak[0], 0.5f, 1.0e-6f);
    EXPECT_NEAR (unit.outputNode.inputRms[1], 0.5f, 1.0e-6f);

    // A host that clears its play head leaves the unit without one: it keeps no pointer to a
    // play head that may be gone, and is silent again.
    unit.setPlayHead (&unit.playHead);
    unit.setPlayHead (nullptr);
    EXPECT_EQ (unit.getPlayHead(), nullptr);
    buffer = filledBuffer (2, 256, 0.5f);
    unit.processBlock (buffer, midi);
    EXPECT_EQ (buffer.getMagnitude (0, 256), 0.0f);
}

TEST (InternalPluginFrame, EffectUnitsRunTheirOwnProcessingWithoutMixOrVolume)
{
    TestUnit unit;
    unit.start();
    // If the frame applied these, the result would show it: Mix at 50 % would give 0.5 * 0.75 +
    // 0.5 * 0.25 = 0.5, and Enabled off would give 0.25. The 0.75 expected below is the input
    // times 3, without the pan's -3 dB either.
    unit.mixParam.setParamValue (50.0f);
    unit.enabledParam.setParamValue (0.0f);

    const auto out = runBlocks (unit, 3, 256, 0.25f);
    EXPECT_FLOAT_EQ (out.getSample (0, 100), 0.75f) << "the slot or owner applies Mix and Enabled, not the frame";
    EXPECT_NEAR (unit.outputNode.outputPeak[0], 0.75f, 1.0e-6f);
}

TEST (InternalPluginFrame, MasterMixesDryAndWetThenAppliesTheOutputStage)
{
    struct Case
    {
        float mixPercent;
        bool enabled;
        float expected;  // for input 0.25 and processing x3, before the -3 dB of the centred pan
    };
    // The second case works out to 0.375 + 0.125 = 0.5 before the pan and about 0.354 after it.
    // The last one has Enabled off, which leaves the dry 0.25 whatever Mix says.
    const Case cases[] {
        { 100.0f, true, 0.75f },
        { 50.0f, true, 0.5f * 0.75f + 0.5f * 0.25f },
        { 0.0f, true, 0.25f },
        { 50.0f, false, 0.25f },
    };

    for (const auto& c : cases)
    {
        TestUnit unit;
        // Keeps the master from asking for its "Default" preset while the blocks run. It has to be
        // set before the first block.
        unit.loadDefaultPresetOnStart = false;
        ASSERT_TRUE (makeMaster (unit));
        unit.start();
        unit.mixParam.setParamValue (c.mixPercent);
        unit.enabledParam.setParamValue (c.enabled ? 1.0f : 0.0f);

        // Four blocks make 2048 samples, and the sample read below is number 1836 of them.
        const auto out = runBlocks (unit, 4, 512, 0.25f);  // past the output stage's fade-in
        for (int ch = 0; ch < 2; ++ch)
            EXPECT_NEAR (out.getSample (ch, 300), c.expected * centreGain, 1.0e-5f)
                << "mix " << c.mixPercent << " enabled " << c.enabled;
    }
}

// The limit lies somewhere between the magnitudes 19 and 25 and applies to the absolute value,
// which is why one of the cases is negative.
TEST (InternalPluginFrame, MasterSilencesBrokenChannelsAndPassesTheOthers)
{
    struct Case
    {
        const char* what;
        float badSample;
        bool silenced;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const Case cases[] {
        { "NaN", nan, true },
        { "+Inf", inf, true },
        { "magnitude 25", -25.0f, true },
        { "magnitude 19", 19.0f, false },
    };

    for (const auto& c : cases)
    {
        TestUnit unit;
        unit.loadDefaultPresetOnStart = false;
        // With the usual gain of 3 the sample of 19 would become 57 and be silenced too, so the
        // processing must leave the level alone here.
        unit.processGain = 1.0f;
        ASSERT_TRUE (makeMaster (unit));
        unit.start();
        // Gets the output stage past its fade-in, so that the block under test is compared at full
        // gain.
        runBlocks (unit, 3, 512, 0.1f);

        auto buffer = filledBuffer (2, 512, 0.1f);
        buffer.setSample (1, 200, c.badSample);
        juce::MidiBuffer midi;
        unit.processBlock (buffer, midi);

        // Channel 0 of the same block must come through at its normal level: the decision is made
        // for each channel by itself.
        EXPECT_NEAR (buffer.getSample (0, 200), 0.1f * centreGain, 1.0e-5f) << c.what;
        // The whole channel is cleared for this block, not just the sample at 200.
        if (c.silenced)
            EXPECT_EQ (buffer.getMagnitude (1, 0, 512), 0.0f) << c.what;
        else
            EXPECT_NEAR (buffer.getSample (1, 200), c.badSample * centreGain, 1.0e-4f) << c.what;
    }
}

// One unit takes blocks larger and smaller than it was prepared for, with more and fewer channels
// than two, one after another.
TEST (InternalPluginFrame, OddBlocksAndChannelCountsAreHandled)
{
    TestUnit unit;
    unit.loadDefaultPresetOnStart = false;
    ASSERT_TRUE (makeMaster (unit));
    unit.start (44100.0, 128);
    // At 50 % both the dry and the wet signal count, so the dry copy has to cope with these sizes
    // as well. The 4096 samples are 32 times the prepared 128.
    unit.mixParam.setParamValue (50.0f);

    struct Case
    {
        int channels, samples;
    };
    for (const auto& c : { Case { 2, 4096 }, Case { 6, 128 }, Case { 1, 7 }, Case { 2, 1 } })
    {
        auto buffer = filledBuffer (c.channels, c.samples, 0.25f);
        juce::MidiBuffer midi;
        unit.processBlock (buffer, midi);
        for (int ch = 0; ch < c.channels; ++ch)
            EXPECT_TRUE (std::isfinite (buffer.getMagnitude (ch, 0, c.samples))) << c.channels << "x" << c.samples;
    }
}

// Once running, a block must not touch the heap, with MIDI coming in and a modulated parameter,
// for a plain unit and for a master.
TEST (InternalPluginFrame, SteadyBlocksAllocateNothing)
{
    for (const bool master : { false, true })
    {
        TestUnit unit (16);
        unit.loadDefaultPresetOnStart = false;
        if (master)
        {
            ASSERT_TRUE (makeMaster (unit));
        }
        unit.start (48000.0, 128);
        unit.getControlParameter (3)->setMod (0.4f);

        auto buffer = filledBuffer (2, 128, 0.25f);
        juce::MidiBuffer midi;
        // Reserves room up front: clear() keeps the storage, so the events added in the counted
        // loop need no allocation of their own.
        midi.ensureSize (1024);
        // This block runs before counting starts, so whatever is set up on first use is not held
        // against the steady ones.
        unit.processBlock (buffer, midi);

        rondivo::test::ScopedAllocationCounter allocations;
        // The audio buffer is reused without a refill, since making a new one would itself
        // allocate. Its contents are not checked.
        for (int i = 0; i < 50; ++i)
        {
            midi.clear();
            midi.addEvent (juce::MidiMessage::controllerEvent (1, 7, 64), 5);
            unit.processBlock (buffer, midi);
        }
        EXPECT_EQ (allocations.count(), 0u) << (master ? "master" : "unit");
    }
}

TEST (InternalPluginFrame, MidiActivityRisesWithEventsAndDecaysWithout)
{
    TestUnit unit;
    unit.start();

    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 127), 3);
    auto buffer = filledBuffer (2, 64, 0.0f);
    unit.processBlock (buffer, midi);
    EXPECT_FLOAT_EQ (unit.midiLevels[0].load(), 1.0f);
    EXPECT_FLOAT_EQ (unit.midiLevels[1].load(), 1.0f) << "the note is left in the block";
    EXPECT_EQ (midi.getNumEvents(), 1);

    // The level falls by a tenth per block and snaps to 0 below 0.1. After 21 blocks it is about
    // 0.109, the next step gives 0.098 and so becomes 0; 25 blocks cover both the fall and the
    // snap.
    float expected = 1.0f;
    for (int block = 0; block < 25; ++block)
    {
        juce::MidiBuffer none;
        unit.processBlock (buffer, none);
        expected *= 0.9f;
        if (expected < 0.1f)
            expected = 0.0f;
        EXPECT_NEAR (unit.midiLevels[0].load(), expected, 1.0e-5f) << "block " << block;
    }
}

// A program change is compared with the number stored before it. A small step up or down moves one
// preset in that direction, a larger jump moves none, and the new number is stored either way.
TEST (InternalPluginFrame, ProgramChangesStepThroughPresetsOnTheMaster)
{
    struct Case
    {
        std::vector<int> programs;
        int next, prev;
    };
    // In the last case 126 is one below 127 and steps back, then 127 is one above 126 and steps
    // forward, giving one call of each kind.
    const Case cases[] {
        { { 0 }, 0, 0 },             // the first change only stores its number
        { { 0, 5 }, 1, 0 },          // 5 above: next
        { { 0, 11 }, 0, 0 },         // 11 above: only stored
        { { 20, 10 }, 0, 1 },        // 10 below: previous
        { { 127, 0, 127 }, 0, 0 },   // far jumps at both ends store only
        { { 127, 126, 127 }, 1, 1 },
    };

    for (const auto& c : cases)
    {
        TestUnit unit;
        unit.loadDefaultPresetOnStart = false;
        ASSERT_TRUE (makeMaster (unit));
        unit.start();

        for (int number : c.programs)
        {
            auto midi = programChange (number);
            auto buffer = filledBuffer (2, 64, 0.0f);
            unit.processBlock (buffer, midi);
            // Pumped after each number, so that a step sent through the message loop has been made
            // before the next one is compared.
            rondivo::test::pumpMessages (5);
        }

        EXPECT_EQ (unit.nextPresetCalls, c.next) << c.programs.back();
        EXPECT_EQ (unit.prevPresetCalls, c.prev) << c.programs.back();
        EXPECT_EQ (unit.lastProgramNumber, c.programs.back());
    }

    // The same 0 then 5 that steps forward on a master, sent to a unit that was not made one.
    TestUnit effect;
    effect.start();
    for (int number : { 0, 5 })
    {
        auto midi = programChange (number);
        auto buffer = filledBuffer (2, 64, 0.0f);
        effect.processBlock (buffer, midi);
    }
    rondivo::test::pumpMessages (5);
    EXPECT_EQ (effect.nextPresetCalls, 0) << "only the master steps through presets";
}

// Three masters differ in what they hold before their first block: nothing, a received state, or a
// preset name. Just the first may ask for "Default", and once, although it runs three blocks.
TEST (InternalPluginFrame, MasterLoadsTheDefaultPresetOnceUnlessAStateArrived)
{
    TestUnit fresh;
    ASSERT_TRUE (makeMaster (fresh));
    fresh.start();
    runBlocks (fresh, 3, 64, 0.0f);
    rondivo::test::pumpMessages (10);
    EXPECT_EQ (fresh.loadedPresets, juce::StringArray ("Default"));

    TestUnit restored;
    ASSERT_TRUE (makeMaster (restored));
    restored.start();
    restored.stateReceived = true;
    runBlocks (restored, 3, 64, 0.0f);
    rondivo::test::pumpMessages (10);
    EXPECT_TRUE (restored.loadedPresets.isEmpty());

    TestUnit named;
    ASSERT_TRUE (makeMaster (named));
    named.start();
    // A name in the meta data stands for a preset already in place, so the default must not
    // replace it.
    named.meta.setProperty ("name", "Mine", nullptr);
    runBlocks (named, 1, 64, 0.0f);
    rondivo::test::pumpMessages (10);
    EXPECT_TRUE (named.loadedPresets.isEmpty());
}

TEST (InternalPluginFrame, MasterCopiesTheHostPositionIntoTheSharedPlayHead)
{
    // Every SharedResourcePointer of this type refers to one object in the process, so this reads
    // the very play head the unit writes to.
    juce::SharedResourcePointer<MySharedData> shared;

    TestUnit unit;
    unit.loadDefaultPresetOnStart = false;
    ASSERT_TRUE (makeMaster (unit));
    unit.start();
    unit.playHead.position.setBpm (93.0);
    unit.playHead.position.setPpqPosition (17.5);
    unit.playHead.position.setTimeSignature (juce::AudioPlayHead::TimeSignature { 3, 4 });
    unit.playHead.position.setIsPlaying (true);
    runBlocks (unit, 1, 64, 0.0f);

    auto p = shared->playHead.getStoredPosition();
    EXPECT_EQ (*p.getBpm(), 93.0);
    EXPECT_EQ (*p.getPpqPosition(), 17.5);
    EXPECT_EQ (p.getTimeSignature()->numerator, 3);
    EXPECT_TRUE (p.getIsPlaying());
    EXPECT_EQ (*p.getPpqPositionOfLastBarStart(), 0.0) << "absent bar start counts as 0";

    // Without a tempo from the host the stored one stays, and the position keeps its last value.
    unit.playHead.position = {};
    runBlocks (unit, 1, 64, 0.0f);
    p = shared->playHead.getStoredPosition();
    EXPECT_EQ (*p.getBpm(), 93.0);
    EXPECT_EQ (*p.getPpqPosition(), 17.5);
    EXPECT_FALSE (p.getIsPlaying());

    // The shared object outlives this test if anything else still holds it, so the 93 BPM must not
    // be left behind for others to read.
    shared->playHead.setPosition (CustomPlayHead::defaultPosition());
}

TEST (InternalPluginProcessor, ReportsWhatHostsAsk)
{
    TestUnit unit;

    struct Case
    {
        juce::AudioChannelSet in, out;
        bool supported;
    };
    // Equal input and output are not enough: three channels on both sides, or none, are refused as
    // well as stereo into mono.
    const Case cases[] {
        { juce::AudioChannelSet::stereo(), juce::AudioChannelSet::stereo(), true },
        { juce::AudioChannelSet::mono(), juce::AudioChannelSet::mono(), true },
        { juce::AudioChannelSet::stereo(), juce::AudioChannelSet::mono(), false },
        { juce::AudioChannelSet::createLCR(), juce::AudioChannelSet::createLCR(), false },
        { juce::AudioChannelSet::disabled(), juce::AudioChannelSet::disabled(), false },
    };
    for (const auto& c : cases)
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (c.in);
        layout.outputBuses.add (c.out);
        EXPECT_EQ (unit.isBusesLayoutSupported (layout), c.supported) << c.in.getDescription() << " -> " << c.out.getDescription();
    }

    EXPECT_EQ (unit.getTailLengthSeconds(), 1.0);
    EXPECT_TRUE (unit.acceptsMidi());
    EXPECT_FALSE (unit.producesMidi());
    EXPECT_EQ (unit.getNumPrograms(), 1);
    // JUCE marks the channel name methods as deprecated, so the warning is silenced for these two
    // calls. The names count from 1 while the indices count from 0.
    JUCE_BEGIN_IGNORE_WARNINGS_GCC_LIKE ("-Wdeprecated-declarations")
    EXPECT_EQ (unit.getInputChannelName (0), "1");
    EXPECT_EQ (unit.getOutputChannelName (1), "2");
    JUCE_END_IGNORE_WARNINGS_GCC_LIKE
}

// Calling initParams again must not register a parameter twice, because hosts address parameters
// by their position. One added later goes to the end and leaves the earlier indices as they were.
TEST (InternalPluginProcessor, InitParamsRegistersOnlyWhatIsNew)
{
    TestUnit unit (3);
    ASSERT_EQ (unit.getParameters().size(), 3);

    unit.initParams();
    EXPECT_EQ (unit.getParameters().size(), 3);

    // addParam puts it in the unit's own list; the host's list gets it with the next initParams.
    auto* added = unit.addParam (new MidiParam ("Late", juce::NormalisableRange<float> (0.0f, 1.0f)));
    unit.initParams();
    ASSERT_EQ (unit.getParameters().size(), 4);
    EXPECT_EQ (unit.getParameters()[3], added);
    EXPECT_EQ (added->getParameterIndex(), 3);
    EXPECT_EQ (unit.getNumRegisteredParams(), 4);
}

TEST (InternalPluginProcessor, BaseParametersStartAsUnitsExpect)
{
    TestUnit unit;
    EXPECT_EQ (unit.enabledParam.getPlainValue(), 1.0f);
    EXPECT_EQ (unit.enabledParam.getName (10), "Enabled");
    EXPECT_EQ (unit.enabledParam.saveScope, 1);
    EXPECT_EQ (unit.mixParam.getPlainValue(), 100.0f);
    EXPECT_EQ (unit.mixParam.getLabel(), "%");
    EXPECT_EQ (unit.liveParam.getPlainValue(), 0.0f);
    EXPECT_EQ (unit.liveParam.getName (10), "Live");
    EXPECT_EQ (unit.getNumParams(), 0) << "base parameters are not entries of the unit's list";
    EXPECT_EQ (unit.pluginType, -1);
}

// While live, holding a parameter turns Enabled on and letting go turns it off again. With two
// held, the first press turns it on and just the last release turns it off, so releases must be
// balanced with presses.
TEST (InternalPluginLiveMode, GesturesSwitchEnabledWhileLive)
{
    TestUnit unit (2);
    unit.setLiveMode (true);
    EXPECT_EQ (unit.enabledParam.buttonMode, 2);
    EXPECT_EQ (unit.liveParam.getPlainValue(), 1.0f);

    // Turned off first, so that the switch to 1 at the first gesture can be seen.
    unit.enabledParam.setParamValue (0.0f);
    auto* first = unit.getControlParameter (0);
    auto* second = unit.getControlParameter (1);

    first->beginChangeGesture();
    EXPECT_EQ (unit.enabledParam.getPlainValue(), 1.0f);
    second->beginChangeGesture();
    first->endChangeGesture();
    EXPECT_EQ (unit.enabledParam.getPlainValue(), 1.0f) << "one parameter is still held";
    second->endChangeGesture();
    EXPECT_EQ (unit.enabledParam.getPlainValue(), 0.0f);

    // Leaving live mode through the Live parameter leaves Enabled as it is.
    unit.liveParam.setParamValue (0.0f);
    // The button mode follows the Live parameter through the message loop, so it is read after
    // pumping.
    rondivo::test::pumpMessages (20);
    EXPECT_EQ (unit.enabledParam.buttonMode, 1);
    EXPECT_EQ (unit.enabledParam.getPlainValue(), 0.0f);

    // Outside live mode gestures do not touch Enabled.
    first->beginChangeGesture();
    first->endChangeGesture();
    EXPECT_EQ (unit.enabledParam.getPlainValue(), 0.0f);
}

TEST (InternalPluginDirtyTracking, ParameterChangesMarkTheUnitUnlessMeta)
{
    TestUnit unit (2);
    unit.getControlParameter (1)->isMeta = true;

    unit.setDirty (false);
    unit.getControlParameter (1)->setParamValue (0.7f);
    // Gives a wrongly sent change time to arrive, since a check made at once would pass without
    // proving anything.
    rondivo::test::pumpMessages (20);
    EXPECT_FALSE (unit.isDirty()) << "meta parameters do not count";

    unit.getControlParameter (0)->setParamValue (0.3f);
    EXPECT_TRUE (rondivo::test::pumpUntil ([&] { return unit.isDirty(); }, 1000));
    EXPECT_TRUE ((bool) unit.state.getProperty ("dirty"));

    unit.setDirty (false);
    // JUCE identifiers are case-sensitive: this "Dirty" in the meta data is separate from the
    // "dirty" in the state, and it marks the unit although setDirty (false) came just before.
    unit.meta.setProperty ("Dirty", true, nullptr);
    EXPECT_TRUE (unit.isDirty());
}

TEST (InternalPluginFrame, OnlyRegisteredParametersLearnMidiAndModulate)
{
    TestUnit unit (1);
    auto* registered = unit.getControlParameter (0);
    // Added without a following initParams, so it is in the unit's list but not registered.
    auto* unregistered = unit.addParam (new MidiParam ("Loose", juce::NormalisableRange<float> (0.0f, 1.0f)));
    unit.start();

    // Both are armed and both start a modulation ramp; only the registered one follows the frame.
    for (auto* param : { registered, unregistered })
    {
        param->mapNextMidi();
        param->setMod (0.2f);
        param->setMod (0.6f);
    }

    juce::MidiBuffer midi;
    // Both parameters are waiting for a controller when this one arrives. The mapping shows up
    // through the message loop, hence the pumping below.
    midi.addEvent (juce::MidiMessage::controllerEvent (1, 21, 0), 0);
    auto buffer = filledBuffer (2, 512, 0.0f);
    unit.processBlock (buffer, midi);
    EXPECT_TRUE (rondivo::test::pumpUntil ([&] { return registered->getNumMappings() == 1; }, 1000));
    EXPECT_EQ (unregistered->getNumMappings(), 0);

    for (int block = 0; block < 10; ++block)  // 5120 samples, past the 50 ms ramp
    {
        juce::MidiBuffer none;
        buffer = filledBuffer (2, 512, 0.0f);
        unit.processBlock (buffer, none);
    }
    EXPECT_FALSE (registered->modOffset.isRamping());
    // Still ramping after the same ten blocks, because the frame never advanced it.
    EXPECT_TRUE (unregistered->modOffset.isRamping());

    // The modulation is ended first, then the learned controller's top value of 127 must take the
    // parameter to the end of its range, 1.0.
    registered->endMod (false);
    juce::MidiBuffer controller;
    controller.addEvent (juce::MidiMessage::controllerEvent (1, 21, 127), 7);
    unit.processBlock (buffer, controller);
    EXPECT_FLOAT_EQ (registered->getPlainValue(), 1.0f);
}
