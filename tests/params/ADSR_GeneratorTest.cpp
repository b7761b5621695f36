/*
 * Checks the envelope generator against levels worked out by formula. A parameter is set, queued
 * messages are pumped so the derived times and curves follow, and the envelope is then advanced in
 * steps or multiplied into a buffer. Some tests write the generator's state, level and phase time
 * directly, to start a phase from a known point. The last test reads a generator as construction
 * leaves it.
 */
#include "params/ADSR_Generator.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

using rondivo::test::pumpMessages;

namespace
{
// At 1000 Hz one sample is one millisecond, so block lengths read as times.
constexpr int msRate = 1000;

struct EnvelopeFixture : testing::Test
{
    EnvelopeFixture()
    {
        env.setSampleRate (msRate);
    }

    /** Sets parameters the way a widget does, then lets the change reactions run. */
    void set (MidiParam& p, float plainValue)
    {
        p.setParamValue (plainValue);
        pumpMessages (20);
    }

    ADSR_Generator env;
};
} // namespace

TEST_F (EnvelopeFixture, PhasesFollowTheirSlopes)
{
    struct Case
    {
        const char* name;
        float slope;
        std::function<double (double)> expected; // level at fraction t of the phase
    };
    // Half way through, at t = 0.5, the three slopes give 0.5, 0.25 and 0.75: a positive slope
    // starts slowly, a negative one quickly.
    const Case attackCases[] = {
        { "attack 0 %", 0.0f, [] (double t) { return t; } },
        { "attack +100 %", 100.0f, [] (double t) { return t * t; } },
        { "attack -100 %", -100.0f, [] (double t) { return 2.0 * t - t * t; } },
    };
    // At t = 0.5 these also give 0.5, 0.25 and 0.75, so a positive slope drops early and a
    // negative one late.
    const Case releaseCases[] = {
        { "release 0 %", 0.0f, [] (double t) { return 1.0 - t; } },
        { "release +100 %", 100.0f, [] (double t) { return (1.0 - t) * (1.0 - t); } },
        { "release -100 %", -100.0f, [] (double t) { return 1.0 - t * t; } },
    };

    set (env.attackParam, 100.0f);
    set (env.releaseParam, 100.0f);

    for (const auto& c : attackCases)
    {
        SCOPED_TRACE (c.name);
        set (env.attackSlope, c.slope);
        env.noteOn (true);
        // Each call moves the envelope on by 10 samples, so the calls add up to 10, 20 ... 90 ms
        // and stop short of the phase's end.
        for (int ms = 10; ms < 100; ms += 10)
            ASSERT_NEAR (env.getValueAfter (10), c.expected (ms / 100.0), 1e-5) << ms;
    }

    for (const auto& c : releaseCases)
    {
        SCOPED_TRACE (c.name);
        set (env.releaseSlope, c.slope);
        // Placed at full level by hand, so the release starts from exactly 1.0 and not from where
        // the attack loop stopped.
        env.currentValue = 1.0;
        env.state = ADSR_Generator::sustain;
        env.noteOff();
        // The search takes the first 1 % step below full level.
        ASSERT_NEAR (env.phaseTime.load(), 1.0, 1e-4);
        // noteOff has already put the phase at 1 ms, so the steps land on 11, 21 ... 91 ms.
        for (int ms = 11; ms < 100; ms += 10)
            ASSERT_NEAR (env.getValueAfter (10), c.expected (ms / 100.0), 1e-5) << ms;
        // This step reaches 101 ms, past the 100 ms release, and has to end the note.
        env.getValueAfter (10);
        EXPECT_EQ (env.state.load(), ADSR_Generator::idle);
        EXPECT_EQ (env.currentValue.load(), 0.0);
        EXPECT_FALSE (env.gate.load());
    }
}

TEST_F (EnvelopeFixture, SustainLevelsFromDecibels)
{
    struct Case
    {
        float db;
        double level;
    };
    // The level is 10^(dB / 20), so -40 dB gives 0.01. The tolerance scales with the level, as a
    // fixed one would say little at 0.0001.
    for (const auto& c : { Case { -80.0f, 0.0001 }, Case { 0.0f, 1.0 }, Case { -6.0f, 0.501187 }, Case { -40.0f, 0.01 } })
    {
        set (env.sustainParam, c.db);
        EXPECT_NEAR (env.sustainLevel.load(), c.level, c.level * 1e-4) << c.db;
    }
    // The fader's centre is -6 dB.
    EXPECT_NEAR (env.sustainParam.getSharedValue()->getFullRange().convertTo0to1 (-6.0f), 0.5f, 1e-4);
}

TEST_F (EnvelopeFixture, MeasureTimesFollowTheHostTempoAndMetre)
{
    auto& playHead = env.sharedData->playHead;
    const auto saved = playHead.getStoredPosition();

    struct Case
    {
        double bpm;
        int numerator;
        float measures;
        double ms;
    };
    // The time is measures * beats per measure * 60000 / bpm: 0.25 * 4 * 500 = 500 ms in the first
    // row, 1 * 3 * 1000 = 3000 ms in the second.
    const Case cases[] = {
        { 120.0, 4, 0.25f, 500.0 },
        { 60.0, 3, 1.0f, 3000.0 },
        { 0.0, 0, 0.5f, 1000.0 },   // neither tempo nor metre: 120 bpm, 4 beats
        { 30.0, 4, 4.0f, 10000.0 }, // 32 s, held to the longest phase
    };

    env.attackParam.setQProps (QuantizeType::beat, juce::NormalisableRange<float> (0.0f, 4.0f));
    env.attackParam.getSharedValue()->setBeatQuant (BeatQuantizations::straight);
    ASSERT_EQ (env.attackParam.getSharedValue()->units, juce::String ("meas"));

    for (const auto& c : cases)
    {
        playHead.modifyPosition ([&c] (juce::AudioPlayHead::PositionInfo& p) {
            p.setBpm (c.bpm);
            p.setTimeSignature (juce::AudioPlayHead::TimeSignature { c.numerator, 4 });
        });
        // -1 lies outside the 0 to 4 range, so no case's value can equal it.
        env.attackParam.getSharedValue()->value = -1.0f; // force a change
        set (env.attackParam, c.measures);
        EXPECT_NEAR (env.attackTime.load(), c.ms, 1e-6) << c.bpm << " bpm " << c.measures << " meas";
        EXPECT_FLOAT_EQ (env.attackCurve->getEndPoint(), (float) c.ms);
    }

    playHead.setPosition (saved);
}

// Host automation changes a value without a change message; the next block must still use it.
TEST_F (EnvelopeFixture, SlopeMovedByAutomationIsUsedAtTheNextBlock)
{
    // A 50-sample block ends half way through the 100 ms attack. The buffer is filled with ones,
    // so its last sample is the envelope level itself, 0.5.
    set (env.attackParam, 100.0f);
    env.noteOn (true);
    juce::AudioBuffer<float> block (2, 50);
    for (int c = 0; c < 2; ++c)
        juce::FloatVectorOperations::fill (block.getWritePointer (c), 1.0f, 50);
    env.applyToBuffer (block, 0, 50);
    EXPECT_NEAR (block.getSample (0, 49), 0.5f, 1e-5);

    env.attackSlope.setValue (1.0f); // +100 %, as a host sets it
    // Back to the start of the attack without pumping, so the block itself has to pick up the
    // slope: 0.5 * 0.5 = 0.25, where the old slope would give 0.5 again.
    env.state = ADSR_Generator::attack;
    env.currentValue = 0.0;
    env.phaseTime = 0.0;
    for (int c = 0; c < 2; ++c)
        juce::FloatVectorOperations::fill (block.getWritePointer (c), 1.0f, 50);
    env.applyToBuffer (block, 0, 50);
    EXPECT_NEAR (block.getSample (0, 49), 0.25f, 1e-5);
}

TEST_F (EnvelopeFixture, TimesAndRatesAreHeldToSaneBounds)
{
    env.setSampleRate (0);
    env.setSampleRate (-5);
    EXPECT_EQ (env.sampleRate.load(), (double) msRate);

    // Out-of-range times from the parameters are held as the core holds its own.
    env.decayParam.getSharedValue()->value = 1.0e9f;
    env.refreshFromParameters();
    EXPECT_EQ (env.decayTime.load(), ADSR_Generator::maxTimeMs);
}

TEST (ADSR_GeneratorDefaults, ParametersStartAsTheEnvelopeExpects)
{
    // No fixture and no pumping here, so the times and the sustain level checked at the end must
    // come from construction alone.
    ADSR_Generator env;
    struct Case
    {
        MidiParam* param;
        const char* units;
        // initial is a plain value and defaultPosition a place between 0 and 1, and the two need
        // not agree: attackSlope starts at 0 % while its default is 0.3.
        float min, max, initial, defaultPosition;
    };
    const Case cases[] = {
        { &env.attackParam, "ms", 0.1f, 6000.0f, 0.1f, 0.05f },   { &env.decayParam, "ms", 0.1f, 5000.0f, 0.2f, 0.1f },
        { &env.sustainParam, "dB", -80.0f, 0.0f, 0.0f, 1.0f },    { &env.releaseParam, "ms", 1.0f, 5000.0f, 50.0f, 0.3f },
        { &env.attackSlope, "%", -100.0f, 100.0f, 0.0f, 0.3f },   { &env.decaySlope, "%", -100.0f, 100.0f, 0.0f, 0.7f },
        { &env.releaseSlope, "%", -100.0f, 100.0f, 0.0f, 0.7f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.param->getName (20).toStdString());
        EXPECT_EQ (c.param->getSharedValue()->units, juce::String (c.units));
        EXPECT_EQ (c.param->getSharedValue()->getFullRange().start, c.min);
        EXPECT_EQ (c.param->getSharedValue()->getFullRange().end, c.max);
        EXPECT_FLOAT_EQ (c.param->getPlainValue(), c.initial);
        EXPECT_FLOAT_EQ (c.param->getDefaultValue(), c.defaultPosition);
    }
    EXPECT_NEAR (env.attackTime.load(), 0.1, 1e-6);
    EXPECT_NEAR (env.decayTime.load(), 0.2, 1e-6);
    EXPECT_DOUBLE_EQ (env.sustainLevel.load(), 1.0);
    EXPECT_NEAR (env.releaseTime.load(), 50.0, 1e-4);
    EXPECT_EQ (env.state.load(), ADSR_Generator::idle);
}
