/*
 * Drives an envelope follower with blocks of known level and checks the chain from input to
 * envelope: the RMS of each channel, their average in dB, the comparison with the threshold, and
 * the attack or release that follows. State carries over from block to block, so the order of the
 * runs within a test matters. Most tests feed the follower's inner block method through
 * StartedFollower::run, while the pass-through and allocation tests go through processBlock as a
 * host does.
 */
#include "effects/dynamics/EnvFollowerProcessor.h"

#include "framework/TestUnit.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

using rondivo::test::filledBuffer;

namespace
{
constexpr double rate = 48000.0;
constexpr int blockSize = 128;

/** A follower made by its code, prepared and given a play head as a host would. */
struct StartedFollower
{
    StartedFollower()
    {
        unit->prepareToPlay (rate, blockSize);
        unit->setPlayHead (&playHead);
    }

    /** Runs the follower's own block on a stereo block of constant left / right values. */
    void run (float left, float right, int n = blockSize)
    {
        // The buffer is made with at least one sample and cut to n afterwards, so n = 0 gives a
        // block with two channels and no samples.
        juce::AudioBuffer<float> buffer (2, juce::jmax (1, n));
        buffer.clear();
        for (int i = 0; i < n; ++i)
        {
            buffer.setSample (0, i, left);
            buffer.setSample (1, i, right);
        }
        buffer.setSize (2, n, true, true, true);
        juce::MidiBuffer midi;
        // Calling the inner method directly lets tests drive the envelope without switching on the
        // unit, which starts disabled.
        follower().processBlock_internal (buffer, midi);
    }

    // The cast is unchecked and holds because the unit is created from EnvFollowerProcessor's own
    // type code.
    EnvFollowerProcessor& follower() { return *static_cast<EnvFollowerProcessor*> (unit.get()); }
    int state() { return follower().envelope.state.load(); }

    std::unique_ptr<InternalPlugin> unit { InternalPlugin::CreatePluginInstance (EnvFollowerProcessor::typeCode) };
    rondivo::test::FixedPlayHead playHead;
};
} // namespace

TEST (EnvFollowerProcessorTest, MadeByItsCodeDisabledWithItsEightParameters)
{
    StartedFollower f;
    ASSERT_NE (f.unit, nullptr);
    EXPECT_EQ (f.unit->getName(), "Envelope Follower");
    EXPECT_EQ (f.unit->getPluginDescription().uniqueId, 1);
    EXPECT_EQ (f.unit->enabledParam.getPlainValue(), 0.0f) << "starts disabled";

    const char* names[] { "Mode", "Threshold", "Attack", "Decay", "Sustain", "Release", "Attack Slope", "Release Slope" };
    ASSERT_EQ (f.unit->getNumParams(), 8);
    ASSERT_EQ (f.unit->getParameters().size(), 8);
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ (f.unit->getControlParameter (i)->getName (100), names[i]);

    auto* mode = f.unit->getControlParameter (EnvFollowerProcessor::modeIndex);
    EXPECT_EQ (mode->buttonMode, 1);

    auto* threshold = f.unit->getControlParameter (EnvFollowerProcessor::thresholdIndex);
    EXPECT_EQ (threshold->getLabel(), "dB");
    EXPECT_FLOAT_EQ (threshold->getPlainValue(), -40.0f);
    // An even scale from -100 to -6 dB would have -53 dB in the middle, so this also shows that
    // the range is skewed.
    EXPECT_NEAR (threshold->getValue(), 0.5f, 1.0e-4f) << "-40 dB sits at mid travel";
    EXPECT_FLOAT_EQ (threshold->getNormalisableRange().start, -100.0f);
    EXPECT_FLOAT_EQ (threshold->getNormalisableRange().end, -6.0f);

    auto* sustain = f.unit->getControlParameter (EnvFollowerProcessor::sustainIndex);
    EXPECT_EQ (sustain->getLabel(), "%");
    EXPECT_FLOAT_EQ (sustain->getNormalisableRange().start, 0.0f);
    EXPECT_FLOAT_EQ (sustain->getNormalisableRange().end, 100.0f);
    EXPECT_FLOAT_EQ (sustain->getPlainValue(), 100.0f) << "the envelope's full 0 dB carries over";
    EXPECT_DOUBLE_EQ (f.follower().envelope.sustainLevel.load(), 1.0);

    // Linked copies: a change through the follower is the envelope's own.
    f.unit->getControlParameter (EnvFollowerProcessor::releaseIndex)->setParamValue (200.0f);
    EXPECT_FLOAT_EQ (f.follower().envelope.releaseParam.getPlainValue(), 200.0f);
    sustain->setParamValue (50.0f);
    // sustainLevel is a separate value worked out from the parameter, so it is refreshed before it
    // is read; 50 % becomes 0.5.
    f.follower().envelope.refreshFromParameters();
    EXPECT_NEAR (f.follower().envelope.sustainLevel.load(), 0.5, 1.0e-6);
}

TEST (EnvFollowerProcessorTest, AudioPassesBitExact)
{
    StartedFollower f;
    // This test goes through processBlock, and the unit starts disabled, so it has to be switched
    // on for the follower to take part.
    f.unit->enabledParam.setParamValue (1.0f);

    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::Random random (7);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < blockSize; ++i)
            buffer.setSample (c, i, random.nextFloat() * 2.0f - 1.0f);
    const juce::AudioBuffer<float> before (buffer);

    juce::MidiBuffer midi;
    for (int b = 0; b < 3; ++b)
    {
        // The same buffer goes through three times and is compared with the first input each time,
        // so even a tiny change in any pass fails.
        f.unit->processBlock (buffer, midi);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < blockSize; ++i)
                ASSERT_EQ (buffer.getSample (c, i), before.getSample (c, i));
    }
    // Shows that the follower really ran; a unit that skipped its work would also leave the audio
    // untouched.
    EXPECT_GT (f.follower().envelopeValue[0], 0.0f);
}

TEST (EnvFollowerProcessorTest, LevelAgainstThresholdGatesTheEnvelope)
{
    StartedFollower f;
    auto& envelope = f.follower().envelope;

    // Silence does nothing to an envelope at rest.
    f.run (0.0f, 0.0f);
    EXPECT_EQ (f.state(), ADSR_Generator::idle);
    EXPECT_FLOAT_EQ (f.follower().lastLevelDb, -100.0f);

    // Above the threshold: attack, which the next loud blocks do not restart.
    f.run (0.5f, 0.5f, 1);
    EXPECT_EQ (f.state(), ADSR_Generator::attack);
    // Ten blocks are 1280 samples, about 27 ms, which takes the envelope through attack and decay
    // at the default times.
    for (int b = 0; b < 10; ++b)
        f.run (0.5f, 0.5f);
    EXPECT_EQ (f.state(), ADSR_Generator::sustain);
    // The state alone would not reveal a restart that got back to sustain within the block, so the
    // time spent in the phase is compared too.
    const double sustainPhase = envelope.phaseTime.load();
    f.run (0.5f, 0.5f);
    EXPECT_EQ (f.state(), ADSR_Generator::sustain);
    EXPECT_GT (envelope.phaseTime.load(), sustainPhase) << "a running envelope is not restarted";
    EXPECT_NEAR (f.follower().envelopeValue[1], 1.0f, 1.0e-6f);

    // Below it: release; a loud block during the release attacks again from the level reached.
    f.unit->getControlParameter (EnvFollowerProcessor::releaseIndex)->setParamValue (6.0f);
    f.unit->getControlParameter (EnvFollowerProcessor::attackIndex)->setParamValue (100.0f);
    // Both times are set before this block, because the release has to be caught part way down and
    // the attack after it must be slow enough for one sample to stay near the released value.
    f.run (0.0f, 0.0f);
    EXPECT_EQ (f.state(), ADSR_Generator::release);
    const float released = f.follower().envelopeValue[0];
    EXPECT_LT (released, 1.0f);
    EXPECT_GT (released, 0.3f);
    f.run (0.5f, 0.5f, 1);
    EXPECT_EQ (f.state(), ADSR_Generator::attack);
    EXPECT_NEAR (f.follower().envelopeValue[0], released, 0.05f) << "no jump back to 0";
    // The previous value is the one the block before ended on, here the end of the silent block.
    EXPECT_FLOAT_EQ (f.follower().previousEnvelopeValue[0], released);
}

TEST (EnvFollowerProcessorTest, LevelEqualToTheThresholdChangesNothing)
{
    StartedFollower f;
    // The test needs exact equality, so the threshold takes the very float the follower will
    // compute. 0.25 squared is 0.0625, which adds up without rounding, so the RMS is exactly 0.25.
    const float level = EnvFollowerProcessor::combinedLevelDb (0.25f, 0.25f);
    f.unit->getControlParameter (EnvFollowerProcessor::thresholdIndex)->getSharedValue()->storeAndNotify (level);

    f.run (0.25f, 0.25f);
    EXPECT_FLOAT_EQ (f.follower().lastLevelDb, level);
    EXPECT_EQ (f.state(), ADSR_Generator::idle);

    f.run (0.5f, 0.5f);
    // The envelope must be running here, or the unchanged state below would prove nothing.
    ASSERT_NE (f.state(), ADSR_Generator::idle);
    const int running = f.state();
    // One sample keeps the envelope from moving on to its next phase by itself, which would look
    // like a reaction to the level.
    f.run (0.25f, 0.25f, 1);
    EXPECT_EQ (f.state(), running) << "no release at the threshold itself";
}

TEST (EnvFollowerProcessorTest, EmptyAndMonoBlocks)
{
    StartedFollower f;

    // A 0-sample block advances nothing, stores the current value and, knowing no level, does
    // not release the envelope.
    for (int b = 0; b < 5; ++b)
        f.run (0.5f, 0.5f);
    ASSERT_EQ (f.state(), ADSR_Generator::sustain);
    const float value = (float) f.follower().envelope.currentValue.load();
    f.run (0.0f, 0.0f, 0);
    EXPECT_FLOAT_EQ (f.follower().envelopeValue[0], value);
    EXPECT_FLOAT_EQ (f.follower().envelopeValue[1], value);
    EXPECT_EQ (f.state(), ADSR_Generator::sustain);

    // A buffer flagged as clear is silence.
    juce::AudioBuffer<float> cleared (2, blockSize);
    cleared.clear();
    juce::MidiBuffer none;
    f.follower().processBlock_internal (cleared, none);
    // The earlier blocks left both levels at 0.5, so zeros here show that the cleared block was
    // measured and not skipped.
    EXPECT_EQ (f.follower().inputLevel[0], 0.0f);
    EXPECT_EQ (f.follower().inputLevel[1], 0.0f);
    EXPECT_EQ (f.state(), ADSR_Generator::release);

    // A mono block keeps the last right level.
    f.run (0.0f, 0.5f);
    EXPECT_FLOAT_EQ (f.follower().inputLevel[1], 0.5f);
    juce::AudioBuffer<float> mono (1, blockSize);
    mono.clear();
    juce::MidiBuffer midi;
    f.follower().processBlock_internal (mono, midi);
    EXPECT_EQ (f.follower().inputLevel[0], 0.0f);
    EXPECT_FLOAT_EQ (f.follower().inputLevel[1], 0.5f);
    // The level comes from the average of both channels: (0 + 0.5) / 2 = 0.25, about -12 dB, with
    // the right half left over from the stereo block.
    EXPECT_NEAR (f.follower().lastLevelDb, 20.0f * std::log10 (0.25f), 1.0e-4f);

    // Non-numbers in the input read as silence.
    f.run (std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity());
    // The right level stood at 0.5 before this run. Only 0 on both sides gives -100 dB, so the
    // infinity replaced it and did not leave it standing as a mono block does.
    EXPECT_FLOAT_EQ (f.follower().lastLevelDb, -100.0f);
    EXPECT_EQ (f.follower().inputLevel[0], 0.0f);
}

TEST (EnvFollowerProcessorTest, LevelIsTheRmsOfEverySampleAtAnyBlockLength)
{
    // Each sample differs, so a sample left out of the sum (a short tail, an odd length) or
    // counted twice moves the level well beyond float rounding.
    StartedFollower f;
    // 131 and 4095 are longer than the 128 samples the unit was prepared for, so the measurement
    // must not depend on that size.
    for (int n : { 1, 3, 8, 13, 128, 131, 4095 })
    {
        juce::AudioBuffer<float> buffer (2, n);
        double sums[2] {};
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < n; ++i)
            {
                // The sizes jump about, starting 1/101, 42/101, 83/101, 23/101, and do not repeat
                // within 101 samples. The right channel has half the size and the opposite sign,
                // so swapped channels would show as well.
                const float x = (c == 0 ? 1.0f : -0.5f) * (float) ((i * 7919) % 101 + 1) / 101.0f;
                buffer.setSample (c, i, x);
                sums[c] += (double) x * (double) x;
            }
        juce::MidiBuffer midi;
        f.follower().processBlock_internal (buffer, midi);
        for (int c = 0; c < 2; ++c)
            EXPECT_FLOAT_EQ (f.follower().inputLevel[c], (float) std::sqrt (sums[c] / n)) << "channel " << c << ", " << n << " samples";
    }
}

TEST (EnvFollowerProcessorTest, QueuesOneLevelAndOneEnvelopeValuePerBlock)
{
    StartedFollower f;
    f.run (0.1f, 0.1f);
    f.run (0.0f, 0.0f);
    f.run (1.0f, 0.0f);

    // Eight slots leave room for more than the three expected entries, so a block that queued
    // twice would show in the count.
    float levels[8] {}, envelopes[8] {};
    ASSERT_EQ (f.follower().levelQueue.readFrom (levels, 8), 3);
    ASSERT_EQ (f.follower().envelopeQueue.readFrom (envelopes, 8), 3);
    EXPECT_NEAR (levels[0], -20.0f, 1.0e-4f);
    EXPECT_FLOAT_EQ (levels[1], -100.0f);
    // One channel at 1 and the other at 0 average to 0.5, about -6 dB.
    EXPECT_NEAR (levels[2], 20.0f * std::log10 (0.5f), 1.0e-4f);
    EXPECT_FLOAT_EQ (envelopes[2], f.follower().envelopeValue[0]);
    for (auto e : envelopes)
        EXPECT_TRUE (e >= 0.0f && e <= 1.0f);
}

TEST (EnvFollowerProcessorTest, BlocksAllocateNothingAfterTheFirst)
{
    StartedFollower f;
    auto loud = filledBuffer (2, blockSize, 0.5f);
    auto quiet = filledBuffer (2, blockSize, 0.0f);
    juce::MidiBuffer midi;
    // The first block runs before counting starts, so one-time allocations are allowed there; the
    // buffers and the MIDI buffer are also made beforehand.
    f.unit->processBlock (loud, midi);

    rondivo::test::ScopedAllocationCounter allocations;
    // Ten loud blocks alternate with ten quiet ones, blocks 0 to 9 loud and 10 to 19 quiet, so the
    // count covers changes of level as well as steady input.
    for (int b = 0; b < 50; ++b)
        f.unit->processBlock ((b / 10) % 2 == 0 ? loud : quiet, midi);
    EXPECT_EQ (allocations.count(), 0u);
}
