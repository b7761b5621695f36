/*
 * Drives an envelope generator through notes and compares its levels with closed formulas.
 * Parameters are set first and their change reactions pumped, then a note-on or note-off starts a
 * phase, and getValueAfter or applyToBuffer moves time forward. Tests also write the state, level
 * and phase time directly to start from a chosen point. The last tests cover the curve tables
 * behind the phases: entries one millisecond apart, filled on first use, interpolated between
 * neighbours and cleared when the end point changes.
 */
#include "sampler/ADSR_Generator.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

using rondivo::test::pumpMessages;

namespace
{
// At 1000 Hz one sample is one millisecond, so block lengths read as times.
constexpr int msRate = 1000;

// Each test gets a newly built fixture, so parameter changes made on this envelope do not carry
// over to the next test.
struct EnvelopeFixture : testing::Test
{
    EnvelopeFixture()
    {
        env.setSampleRate (msRate);
    }

    /** Sets parameters the way a widget does, then lets the change reactions run. */
    void set (MidiParam& p, float plainValue)
    {
        // Setting the parameter is not enough here: the times and levels derived from it are
        // updated by reactions that run while messages are pumped. A note started before that
        // could still use the old values.
        p.setParamValue (plainValue);
        pumpMessages (20);
    }

    ADSR_Generator env;
};
} // namespace

TEST_F (EnvelopeFixture, PhasesFollowTheirSlopes)
{
    // Slopes bend the phase without moving its ends. Halfway through the attack, 0 % gives 0.5,
    // +100 % gives 0.25 and -100 % gives 0.75.
    struct Case
    {
        const char* name;
        float slope;
        std::function<double (double)> expected; // level at fraction t of the phase
    };
    const Case attackCases[] = {
        { "attack 0 %", 0.0f, [] (double t) { return t; } },
        { "attack +100 %", 100.0f, [] (double t) { return t * t; } },
        { "attack -100 %", -100.0f, [] (double t) { return 2.0 * t - t * t; } },
    };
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
        // Passing true restarts the attack from zero even though the previous case stopped at 90
        // ms; passing false would carry on from the current level.
        env.noteOn (true);
        for (int ms = 10; ms < 100; ms += 10)
            ASSERT_NEAR (env.getValueAfter (10), c.expected (ms / 100.0), 1e-5) << ms;
    }

    for (const auto& c : releaseCases)
    {
        SCOPED_TRACE (c.name);
        set (env.releaseSlope, c.slope);
        // Level and state are set by hand so that each release starts from full level, whatever
        // the case before left behind.
        env.currentValue = 1.0;
        env.state = ADSR_Generator::sustain;
        env.noteOff();
        // The search takes the first 1 % step below full level.
        ASSERT_NEAR (env.phaseTime.load(), 1.0, 1e-4);
        // The release already stands at 1 ms after the note-off, so the first advance of 10 reads
        // the curve at 11 ms, and the last one in this loop at 91 ms.
        for (int ms = 11; ms < 100; ms += 10)
            ASSERT_NEAR (env.getValueAfter (10), c.expected (ms / 100.0), 1e-5) << ms;
        // 91 + 10 passes the 100 ms end, which must put the envelope to rest: idle state, level
        // exactly 0 and gate closed.
        env.getValueAfter (10);
        EXPECT_EQ (env.state.load(), ADSR_Generator::idle);
        EXPECT_EQ (env.currentValue.load(), 0.0);
        EXPECT_FALSE (env.gate.load());
    }
}

TEST_F (EnvelopeFixture, DecayFallsToTheSustainLevelAndStays)
{
    set (env.attackParam, 10.0f);
    set (env.decayParam, 100.0f);
    set (env.sustainParam, -6.0f);
    // Decibels to gain: 10^(-6/20) is about 0.501, so halfway through the decay the level is about
    // 0.75.
    const double sus = std::pow (10.0, -6.0 / 20.0);

    env.noteOn (true);
    env.getValueAfter (10); // end of the attack
    for (int ms = 10; ms < 100; ms += 10)
        ASSERT_NEAR (env.getValueAfter (10), 1.0 - ms / 100.0 * (1.0 - sus), 1e-4) << ms;
    // The loop stops at 90 ms of decay; these 40 ms carry it past the 100 ms end and into sustain.
    env.getValueAfter (20);
    env.getValueAfter (20);
    EXPECT_EQ (env.state.load(), ADSR_Generator::sustain);
    EXPECT_NEAR (env.getValueAfter (1000), sus, 1e-6);
}

// The attack still climbs towards full level, not towards the sustain level: 5 of 10 ms gives 0.5.
// At 11 ms it is over and the level drops straight to 0.1, which is -20 dB.
TEST_F (EnvelopeFixture, WithoutDecayTheAttackEndsOnTheSustainLevel)
{
    set (env.attackParam, 10.0f);
    set (env.sustainParam, -20.0f);
    env.decayEnabled = false;
    env.noteOn (true);
    EXPECT_NEAR (env.getValueAfter (5), 0.5, 1e-5);
    EXPECT_NEAR (env.getValueAfter (6), 0.1, 1e-6);
    EXPECT_EQ (env.state.load(), ADSR_Generator::sustain);
}

// The bottom of the range, -80 dB, is a gain of 0.0001 and not true silence. The tolerance scales
// with the level, so the small gains are checked as strictly as the large ones.
TEST_F (EnvelopeFixture, SustainLevelsFromDecibels)
{
    struct Case
    {
        float db;
        double level;
    };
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
    // The position is kept here and put back at the end, because the cases overwrite tempo and
    // metre in the shared play head.
    const auto saved = playHead.getStoredPosition();

    struct Case
    {
        double bpm;
        int numerator;
        float measures;
        double ms;
    };
    // The time is measures x beats per measure x 60000 / bpm. One measure of 3 beats at 60 bpm is
    // 1 x 3 x 1000 = 3000 ms.
    const Case cases[] = {
        { 120.0, 4, 0.25f, 500.0 },
        { 60.0, 3, 1.0f, 3000.0 },
        { 0.0, 0, 0.5f, 1000.0 },   // neither tempo nor metre: 120 bpm, 4 beats
        { 30.0, 4, 4.0f, 10000.0 }, // 32 s, held to the longest phase
    };

    env.attackParam.setQProps (QuantizeType::beat, juce::NormalisableRange<float> (0.0f, 4.0f));
    env.attackParam.getSharedValue()->setBeatQuant (BeatQuantizations::straight);
    // With any other unit the numbers below would not be read as measures, so the test stops here
    // before it touches the play head.
    ASSERT_EQ (env.attackParam.getSharedValue()->units, juce::String ("meas"));

    for (const auto& c : cases)
    {
        playHead.modifyPosition ([&c] (juce::AudioPlayHead::PositionInfo& p) {
            p.setBpm (c.bpm);
            p.setTimeSignature (juce::AudioPlayHead::TimeSignature { c.numerator, 4 });
        });
        env.attackParam.getSharedValue()->value = -1.0f; // force a change
        set (env.attackParam, c.measures);
        EXPECT_NEAR (env.attackTime.load(), c.ms, 1e-6) << c.bpm << " bpm " << c.measures << " meas";
        // The curve's end point has to follow the attack time, or the lookups would run over the
        // old length.
        EXPECT_FLOAT_EQ (env.attackCurve->getEndPoint(), (float) c.ms);
    }

    playHead.setPosition (saved);
}

TEST_F (EnvelopeFixture, PhaseSearchContinuesFromTheCurrentLevel)
{
    set (env.attackParam, 100.0f);
    set (env.releaseParam, 100.0f);

    struct Case
    {
        int fromState;
        double level;
        bool release;
        float expected;
    };
    // The search walks the 100 ms phase in 1 % steps until the curve passes the current level.
    // From 0.5, step 50 only equals it, so step 51 is taken. If no step passes the level, the
    // phase counts as finished at 100. An attack from silence starts at 0.
    const Case cases[] = {
        { ADSR_Generator::sustain, 0.5, true, 51.0f },  // first step where 1 - t drops below 0.5
        { ADSR_Generator::sustain, 0.0, true, 100.0f }, // already silent: the release is over
        { ADSR_Generator::release, 0.5, false, 51.0f }, // a retrigger rises from where it is
        { ADSR_Generator::release, 0.0, false, 0.0f },
        { ADSR_Generator::sustain, 1.0, false, 100.0f },
    };
    for (const auto& c : cases)
    {
        env.state = c.fromState;
        env.currentValue = c.level;
        if (c.release)
            env.noteOff();
        else
            env.noteOn (false);
        EXPECT_FLOAT_EQ (env.phaseTime.load(), c.expected) << c.level << (c.release ? " release" : " attack");
    }

    // The note-off from silence ends at the next advance.
    env.state = ADSR_Generator::sustain;
    env.currentValue = 0.0;
    env.noteOff();
    env.getValueAfter (1);
    EXPECT_EQ (env.state.load(), ADSR_Generator::idle);
}

TEST_F (EnvelopeFixture, PerSampleSteppingShapesTheBlockAndSilencesWhenResting)
{
    set (env.attackParam, 10.0f);
    set (env.decayParam, 10.0f);
    set (env.sustainParam, -6.0f);
    const float sus = (float) std::pow (10.0, -6.0 / 20.0);

    // The envelope multiplies the samples, so a block filled with ones shows the gain itself. The
    // third channel is there to prove that it stays untouched.
    juce::AudioBuffer<float> block (3, 64);
    for (int c = 0; c < 3; ++c)
        juce::FloatVectorOperations::fill (block.getWritePointer (c), 1.0f, 64);

    env.applyToBuffer (block, 0, 64);
    EXPECT_EQ (block.getSample (0, 0), 0.0f) << "a resting envelope silences";
    EXPECT_EQ (block.getSample (2, 0), 1.0f) << "only the first two channels";

    for (int c = 0; c < 3; ++c)
        juce::FloatVectorOperations::fill (block.getWritePointer (c), 1.0f, 64);
    // The call above has zeroed the first two channels, hence the refill before the note. Attack
    // and decay take 20 ms together, so this block of 64 ms ends in sustain.
    env.noteOn (true);
    env.applyToBuffer (block, 0, 64);

    // The envelope advances before it scales a sample, so index 4 holds the level at 5 ms.
    EXPECT_NEAR (block.getSample (0, 4), 0.5f, 1e-5); // 5 ms into a 10 ms linear attack
    EXPECT_NEAR (block.getSample (1, 4), 0.5f, 1e-5);
    EXPECT_NEAR (block.getSample (0, 63), sus, 1e-5);
    EXPECT_EQ (env.state.load(), ADSR_Generator::sustain);
    for (int i = 1; i < 10; ++i)
        ASSERT_GT (block.getSample (0, i), block.getSample (0, i - 1)) << i;

    env.noteOff();
    // Counting starts after the note-off, so it covers just the block processing, which must not
    // allocate. Four blocks are 256 ms, well past the default release of 50 ms.
    rondivo::test::ScopedAllocationCounter counter;
    for (int b = 0; b < 4; ++b)
        env.applyToBuffer (block, 0, 64);
    EXPECT_EQ (counter.count(), 0u);
    EXPECT_EQ (env.state.load(), ADSR_Generator::idle);
    EXPECT_EQ (env.currentValue.load(), 0.0);
}

// Host automation changes a value without a change message; the next block must still use it.
TEST_F (EnvelopeFixture, SlopeMovedByAutomationIsUsedAtTheNextBlock)
{
    set (env.attackParam, 100.0f);
    env.noteOn (true);
    juce::AudioBuffer<float> block (2, 50);
    for (int c = 0; c < 2; ++c)
        juce::FloatVectorOperations::fill (block.getWritePointer (c), 1.0f, 50);
    env.applyToBuffer (block, 0, 50);
    EXPECT_NEAR (block.getSample (0, 49), 0.5f, 1e-5);

    env.attackSlope.setValue (1.0f); // +100 %, as a host sets it
    // The attack is rewound by hand and no messages are pumped, so applyToBuffer itself has to
    // notice the new slope. Halfway through, the level is then 0.5 x 0.5 = 0.25 instead of 0.5.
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
    // Rates of zero or below are ignored and the earlier rate stays in force.
    env.setSampleRate (0);
    env.setSampleRate (-5);
    EXPECT_EQ (env.sampleRate.load(), (double) msRate);

    env.setDecay (0.0f);
    EXPECT_EQ (env.decayTime.load(), ADSR_Generator::minTimeMs);
    env.setRelease (1.0e9f);
    EXPECT_EQ (env.releaseTime.load(), ADSR_Generator::maxTimeMs);
    // NaN falls to the shortest time; it neither keeps the maximum set just before nor spreads
    // into the phase arithmetic.
    env.setRelease (std::numeric_limits<float>::quiet_NaN());
    EXPECT_EQ (env.releaseTime.load(), ADSR_Generator::minTimeMs);
}

TEST (ADSR_GeneratorDefaults, ParametersStartAsTheEnvelopeExpects)
{
    ADSR_Generator env;
    struct Case
    {
        MidiParam* param;
        const char* units;
        float min, max, initial, defaultPosition;
    };
    // The initial value and the default position are separate things. The attack starts at 0.1 ms,
    // the very bottom of its range, while its default position is 0.05 on the 0 to 1 scale.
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
    // The derived times and levels must already match the parameters after construction, with no
    // messages pumped.
    EXPECT_NEAR (env.attackTime.load(), 0.1, 1e-6);
    EXPECT_NEAR (env.decayTime.load(), 0.2, 1e-6);
    EXPECT_DOUBLE_EQ (env.sustainLevel.load(), 1.0);
    EXPECT_NEAR (env.releaseTime.load(), 50.0, 1e-4);
    EXPECT_EQ (env.state.load(), ADSR_Generator::idle);
}

namespace
{
// A curve whose value at x ms is x / 10, with its table open to the test.
struct TenthCurve : WaveformCacher
{
    float calculateValueAt (float ms) override
    {
        // The count tells a computed entry from one read back from the table.
        ++evaluations;
        return ms / 10.0f;
    }
    juce::Array<float>& table() { return cache; }
    int evaluations = 0;
};
} // namespace

TEST (WaveformCacher, LookupsInterpolateAndComputeMissingEntriesOnce)
{
    TenthCurve curve;
    curve.table().insertMultiple (0, WaveformCacher::notComputed, 12);
    // These entries differ from the curve's own 0.3 and 0.4 on purpose: 3.4 ms must give 0.2 + 0.4
    // x 0.1 = 0.24 from the table, where the formula would give 0.34.
    curve.table().set (3, 0.2f);
    curve.table().set (4, 0.3f);

    EXPECT_NEAR (curve.getCachedValueAt (3.4f), 0.24f, 1e-6);
    EXPECT_EQ (curve.evaluations, 0);

    EXPECT_NEAR (curve.getCachedValueAt (6.5f), 0.65f, 1e-6); // entries 6 and 7 computed...
    EXPECT_EQ (curve.evaluations, 2);
    EXPECT_NEAR (curve.getCachedValueAt (6.25f), 0.625f, 1e-6); // ...and kept
    EXPECT_EQ (curve.evaluations, 2);

    EXPECT_EQ (curve.getCachedValueAt (10.5f), 1.0f); // beyond the table: the phase has ended
    EXPECT_EQ (curve.getCachedValueAt (std::numeric_limits<float>::quiet_NaN()), 1.0f);
    // A time before the phase reads as its start; the formula alone would give -0.3.
    EXPECT_NEAR (curve.getCachedValueAt (-3.0f), 0.0f, 1e-6);

    curve.clearCache();
    EXPECT_EQ (curve.getEntry (3), WaveformCacher::notComputed);
}

TEST (WaveformCacher, EndPointsGrowTheTableAndResetIt)
{
    MidiParam slope ("slope", { -100.0f, 100.0f });
    BezierCacher curve (&slope);
    // An end at 10.2 ms needs entries 0 to 11, so that the last stretch has a neighbour on both
    // sides.
    curve.setEndPoint (10.2f);
    ASSERT_EQ (curve.getNumEntries(), 12);
    for (int i = 0; i < 12; ++i)
        EXPECT_EQ (curve.getEntry (i), WaveformCacher::notComputed);

    // Called for its side effect of filling entry 5, which the next end point must clear again:
    // values worked out for the old length are wrong for the new one.
    curve.getCachedValueAt (5.0f);
    EXPECT_NE (curve.getEntry (5), WaveformCacher::notComputed);
    curve.setEndPoint (4.0f);
    EXPECT_EQ (curve.getNumEntries(), 12); // never shrinks
    EXPECT_EQ (curve.getEntry (5), WaveformCacher::notComputed);

    curve.setEndPoint (20000.0f); // beyond any phase: the table stays within its reserve
    EXPECT_LE (curve.getNumEntries(), WaveformCacher::reservedEntries);

    BezierCacher zeroLength (&slope);
    // A phase of no length is already over at time 0, so the curve gives its end value 1.
    zeroLength.setEndPoint (0.0f);
    EXPECT_EQ (zeroLength.calculateValueAt (0.0f), 1.0f);
}
