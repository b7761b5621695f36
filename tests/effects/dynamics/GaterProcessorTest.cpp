/*
 * Drives a gate that opens by chance, one block at a time, with the host position set by hand. A
 * change of sixteenth step between block starts triggers one random draw against that step's
 * chance; the envelope then attacks or releases, and the output level follows it. The rig moves
 * the shared transport before each block, so the tests can check the draws, the envelope state and
 * the last output sample against exact positions. The tests also cover saving and loading the
 * chances and allocation during processing.
 */
#include "effects/dynamics/GaterProcessor.h"

#include "framework/TestUnit.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace
{
constexpr double rate = 48000.0;
constexpr int blockSize = 512;
/** Gain of a closed gate: the bottom of the stage's Volume range, -80 dB. */
constexpr float closedGain = 1.0e-4f;

/** A gate made by its code, prepared, on a shared transport the test moves by hand. */
struct GateRig
{
    GateRig()
    {
        unit->prepareToPlay (rate, blockSize);
        unit->setPlayHead (&playHead);
        // A fixed seed lets a test replay the same draws with a juce::Random of its own.
        gate().sequencer.random.setSeed (1234);
    }

    // The body runs before the members are destroyed, so the unit can still be reached here.
    // Without this, the position set by one test would stay in the shared transport for the next.
    ~GateRig() { gate().sharedData->playHead.setPosition (savedPosition); }

    // The cast is unchecked and relies on the unit having been created with GaterProcessor's own
    // type code.
    GaterProcessor& gate() { return *static_cast<GaterProcessor*> (unit.get()); }

    void setAllChances (float p)
    {
        for (auto& chance : gate().sequencer.probabilities)
            chance = p;
    }

    /** Moves the shared transport to a position (none: the host gives no position). */
    void moveTo (std::optional<double> quarterNotes)
    {
        auto p = juce::AudioPlayHead::PositionInfo();
        p.setBpm (120.0);
        p.setIsPlaying (true);
        if (quarterNotes)
            p.setPpqPosition (*quarterNotes);
        gate().sharedData->playHead.setPosition (p);
    }

    /** One block of constant input at a host position; returns the last output sample. */
    float run (std::optional<double> quarterNotes, float input = 0.5f)
    {
        moveTo (quarterNotes);
        // Filled afresh for each block because processBlock writes its output over the input. This
        // assignment is also why the allocation test does not go through run.
        buffer = rondivo::test::filledBuffer (2, blockSize, input);
        juce::MidiBuffer midi;
        unit->processBlock (buffer, midi);
        return buffer.getSample (0, blockSize - 1);
    }

    std::unique_ptr<InternalPlugin> unit { InternalPlugin::CreatePluginInstance (GaterProcessor::typeCode) };
    rondivo::test::FixedPlayHead playHead;
    // Must stay below unit: members are initialised in declaration order, and this one reads
    // through it. It is taken before a test can call moveTo.
    juce::AudioPlayHead::PositionInfo savedPosition = unit->sharedData->playHead.getStoredPosition();
    juce::AudioBuffer<float> buffer;
};

/** Quarter notes per block at 120 bpm. */
constexpr double blockBeats = blockSize / rate * 2.0;
} // namespace

TEST (GaterProcessorTest, MadeByItsCodeWithAttackAndReleaseAndFullMix)
{
    GateRig rig;
    auto& unit = *rig.unit;
    EXPECT_EQ (unit.getName(), "Chance Gate");
    EXPECT_EQ (unit.getPluginDescription().uniqueId, 29);

    ASSERT_EQ (unit.getNumParams(), 2);
    ASSERT_EQ (unit.getParameters().size(), 2);
    EXPECT_EQ (unit.getControlParameter (0)->getName (100), "Attack");
    EXPECT_FLOAT_EQ (unit.getControlParameter (0)->getPlainValue(), 0.1f);
    EXPECT_EQ (unit.getControlParameter (1)->getName (100), "Release");
    EXPECT_FLOAT_EQ (unit.getControlParameter (1)->getPlainValue(), 50.0f);
    EXPECT_FALSE (rig.gate().envelope.decayEnabled.load());

    EXPECT_FLOAT_EQ (unit.mixParam.getValue(), 1.0f);
    // The change lasts only until the next block, which sets the value back to 1.
    unit.mixParam.setParamValue (40.0f);
    rig.run (0.0);
    EXPECT_FLOAT_EQ (unit.mixParam.getValue(), 1.0f) << "Mix is held at 100 %";

    // Open passes at unity, closed at the bottom of the Volume range.
    EXPECT_FLOAT_EQ (rig.gate().volumePositionFor (0.0f), 0.0f);
    auto& volume = *rig.gate().outputNode.volumeParam->getSharedValue();
    EXPECT_NEAR (volume.getFullRange().convertFrom0to1 (rig.gate().volumePositionFor (1.0f)), 0.0f, 1.0e-3f);
}

TEST (GaterProcessorTest, ClosedWithNoChanceOpenAtUnityWithCertainty)
{
    GateRig rig;
    // The chances keep their initial values here. The 100 blocks start between 0 and about 2.11
    // quarter notes, so they cross into steps 1 to 8, and none of those eight changes may open the
    // gate.
    double q = 0.0;
    for (int b = 0; b < 100; ++b, q += blockBeats)
        EXPECT_NEAR (rig.run (q), 0.5f * closedGain, 1.0e-6f) << b;
    EXPECT_EQ (rig.gate().sequencer.currentStep.load(), -1);

    rig.setAllChances (1.0f);
    // Raising the chances does not open the gate at once, since a chance counts only when the step
    // changes. Twenty blocks last about 213 ms, longer than a 125 ms step, which leaves room for a
    // change and for the attack to finish.
    for (int b = 0; b < 20; ++b, q += blockBeats)
        rig.run (q);
    EXPECT_NEAR (rig.run (q), 0.5f, 1.0e-4f) << "an open gate passes at unity";
    EXPECT_NEAR (rig.buffer.getSample (1, 100), 0.5f, 1.0e-4f);
}

TEST (GaterProcessorTest, CertainStepsRestartTheAttackEverySixteenth)
{
    GateRig rig;
    rig.setAllChances (1.0f);
    const double blockMs = blockSize * 1000.0 / rate;

    // One second at 120 bpm: the attack restarts at the first block that starts in a new step.
    // An envelope at rest counts time too: one block first, so no block ends at one block's time
    // without a restart.
    rig.run (0.0);
    double q = 0.01;
    int previousStep = ProbabilitySequencer::stepAt (q);
    int restarts = 0;
    for (int b = 0; b < (int) (rate / blockSize); ++b, q += blockBeats)
    {
        rig.run (q);
        const int step = ProbabilitySequencer::stepAt (q);
        // The envelope's phase time starts again from zero on a restart, so after that block it
        // equals exactly one block, about 10.667 ms. Any other value means that the phase began
        // earlier.
        const bool restarted = std::abs (rig.gate().envelope.phaseTime.load() - blockMs) < 1.0e-6;
        EXPECT_EQ (restarted, step != previousStep) << "block " << b << " at " << q;
        if (restarted)
        {
            ++restarts;
            EXPECT_EQ (rig.gate().sequencer.currentStep.load(), step);
        }
        previousStep = step;
    }
    // The 93 blocks start between 0.01 and about 1.97 quarter notes, which covers steps 0 to 7 and
    // so seven changes.
    EXPECT_EQ (restarts, 7) << "steps change every 125 ms";
}

TEST (GaterProcessorTest, OneDrawPerBlockWhoseStepChanged)
{
    GateRig rig;
    rig.setAllChances (0.5f);
    juce::Random reference (1234);

    // Standing still, stepping on, spanning several steps, looping back, going negative,
    // losing the position and a non-number: each block whose step differs draws once.
    const std::vector<std::optional<double>> positions {
        0.0, 0.0, 0.1, 0.3, 0.3, 1.9, 3.9, 0.2, 0.2, -0.3, -0.3, -2.0, std::nullopt, std::nullopt, 2.0,
        std::numeric_limits<double>::quiet_NaN(), 5.0,
    };

    int expectedDraws = 0;
    // The sequencer starts as if it had last seen position 0, so the opening blocks at 0.0 and 0.1
    // draw nothing.
    float last = 0.0f;
    for (const auto& q : positions)
    {
        const int previous = ProbabilitySequencer::stepAt (last);
        const bool known = q && std::isfinite (*q);
        // An unknown position counts as step 0 and is remembered as 0. After -2.0 the first
        // missing position therefore draws and the second does not, and the non-number after 2.0
        // draws again.
        const int step = known ? ProbabilitySequencer::stepAt (*q) : 0;
        expectedDraws += step != previous ? 1 : 0;
        last = known ? (float) *q : 0.0f;
        rig.run (q);
    }
    EXPECT_EQ (expectedDraws, 10);
    for (int i = 0; i < expectedDraws; ++i)
        reference.nextFloat();
    // Both generators began with the same seed, so their next values agree when they have advanced
    // by the same number of draws.
    EXPECT_EQ (rig.gate().sequencer.random.nextInt(), reference.nextInt());
}

TEST (GaterProcessorTest, NoPositionNoDrawsAndNegativePositionsClose)
{
    GateRig rig;
    rig.setAllChances (1.0f);
    // A missing position reads as step 0, the starting step, so no change occurs and even a chance
    // of 1 leaves the gate idle.
    for (int b = 0; b < 40; ++b)
        rig.run (std::nullopt);
    EXPECT_EQ (rig.gate().sequencer.currentStep.load(), -1);
    EXPECT_EQ (rig.gate().envelope.state.load(), ADSR_Generator::idle);

    rig.run (0.3);
    EXPECT_EQ (rig.gate().sequencer.currentStep.load(), 1);
    EXPECT_NE (rig.gate().envelope.state.load(), ADSR_Generator::release);

    rig.run (-0.3);
    EXPECT_EQ (rig.gate().envelope.state.load(), ADSR_Generator::release) << "step -1 reads chance 0";
    // Gives the release about 213 ms to run out before the closed level is measured.
    for (int b = 0; b < 20; ++b)
        rig.run (-0.3);
    EXPECT_NEAR (rig.run (-0.3), 0.5f * closedGain, 1.0e-6f);
}

TEST (GaterProcessorTest, ChancesTravelWithTheUnitState)
{
    GateRig rig;
    for (int s = 0; s < 16; ++s)
        rig.gate().sequencer.probabilities[(size_t) s] = (float) s / 15.0f;

    const auto tree = rig.unit->SaveVar (false);
    GaterProcessor loaded;
    loaded.LoadVar (tree, false);
    // Loading goes on after LoadVar returns, so the test waits for the last chance to arrive. 15 /
    // 15 is exactly 1, which makes the equality test sound.
    ASSERT_TRUE (rondivo::test::pumpUntil ([&] { return loaded.sequencer.probabilities[15] == 1.0f; }));
    ASSERT_TRUE (loaded.waitForLoadSaveIdle (5000));
    for (int s = 0; s < 16; ++s)
        EXPECT_FLOAT_EQ (loaded.sequencer.probabilities[(size_t) s], (float) s / 15.0f) << s;
}

TEST (GaterProcessorTest, BlocksAllocateNothingAfterTheFirst)
{
    GateRig rig;
    rig.setAllChances (0.7f);
    double q = 0.0;
    rig.run (q);

    // Buffers are made before the counter starts, so that only the transport update and the
    // processing are counted.
    auto input = rondivo::test::filledBuffer (2, blockSize, 0.5f);
    juce::MidiBuffer midi;
    rondivo::test::ScopedAllocationCounter allocations;
    for (int b = 0; b < 100; ++b, q += blockBeats)
    {
        rig.gate().sharedData->playHead.trySetPosition ([q]
        {
            auto p = juce::AudioPlayHead::PositionInfo();
            p.setPpqPosition (q);
            return p;
        }());
        rig.unit->processBlock (input, midi);
    }
    EXPECT_EQ (allocations.count(), 0u);
}
