/*
 * Checks a WaveGenerator from phase to output. getValueAt turns a phase into a sample of the
 * chosen shape, shapeAngle bends the phase by the skew, and moveAngleForward advances it, adds the
 * phase offset ramp and feeds the display queue. The sine comes from a table of 100 entries shared
 * between generators and is compared bit for bit with a reference reading. The last tests pass the
 * settings through a record, including values that must be refused.
 */
#include "params/WaveGenerator.h"

#include "params/SineTable.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace
{
constexpr float pi = 3.1415927f;
constexpr float twoPi = 6.2831855f;

TEST (WaveGeneratorTest, ShapesAtKnownPhases)
{
    struct Case
    {
        int type;
        float phase, expected;
    };
    // The table is shared and not owned by the temporary generator, so the pointer stays good
    // after this line.
    const float* table = WaveGenerator().getSineTable();
    // Both saws start at 0 and jump at pi, not at the end of the turn: the falling one nears -1
    // just below pi and is 1 at pi. Types outside the known shapes give 0. Entry 25 of 100 is a
    // quarter turn, the peak of the sine.
    const Case cases[] = {
        { WaveGenerator::sine, pi / 2.0f, table[25] },
        { WaveGenerator::sine, 0.0f, 0.0f },
        { WaveGenerator::fallingSaw, 0.0f, 0.0f },
        { WaveGenerator::fallingSaw, pi - 0.001f, -1.0f },
        { WaveGenerator::fallingSaw, pi, 1.0f },
        { WaveGenerator::risingSaw, pi / 2.0f, 0.5f },
        { WaveGenerator::risingSaw, pi, -1.0f },
        { WaveGenerator::triangle, 0.0f, 0.0f },
        { WaveGenerator::triangle, pi / 2.0f, 1.0f },
        { WaveGenerator::triangle, 3.0f * pi / 2.0f, -1.0f },
        { WaveGenerator::square, 0.0f, 1.0f },
        { WaveGenerator::square, pi, -1.0f },
        { 6, 1.0f, 0.0f },
        { -1, 1.0f, 0.0f },
    };

    for (const auto& c : cases)
    {
        WaveGenerator g;
        g.waveType = c.type;
        EXPECT_NEAR (g.getValueAt (c.phase), c.expected, 2.0e-3f) << "type " << c.type << " at " << c.phase;
    }

    WaveGenerator g;
    g.waveType = WaveGenerator::sine;
    // This phase lies between the last entry and the end of the turn, so the reading has to blend
    // entry 99 with entry 0 and not with something past the table.
    const float nearEnd = g.getValueAt (twoPi - 0.01f);
    EXPECT_LT (nearEnd, 0.0f);
    EXPECT_GT (nearEnd, table[99]);
}

TEST (WaveGeneratorTest, SineReadingsKeepTheTableInterpolationToTheBit)
{
    WaveGenerator g; // builds the shared table
    g.waveType = WaveGenerator::sine;

    // The table reading as first written: wrapped indices, and the weights put on each end
    // where the two entries differ in sign.
    const float* table = WaveGenerator::getSineTable();
    auto reading = [table] (float x)
    {
        const float pos = 100.0f * (x / twoPi);
        // A phase of exactly two pi gives position 100, which wraps to entry 0.
        const int i = ((int) pos % 100 + 100) % 100;
        const int j = (i + 1) % 100;
        const float f = pos - std::floor (pos);
        const float a = table[i], b = table[j];
        // On paper both formulas are equal, but they round differently, and the comparisons below
        // are exact. Merging them here would change the last bits.
        if ((a < 0.0f) != (b < 0.0f))
            return f * b + (1.0f - f) * a;
        return a + f * (b - a);
    };

    std::vector<float> phases;
    for (int k = 0; k <= 20000; ++k)
        phases.push_back (twoPi * (float) k / 20000.0f);
    for (float edge : { 0.0f, twoPi, std::nextafter (twoPi, 0.0f), pi, 1.0e-30f, 0.0628318f, 3.1415925f })
        phases.push_back (edge);

    // inPlace overwrites phases with results, so it works on a copy and the phases stay available
    // for the comparison.
    auto inPlace = phases;
    SineTable::inPlace (inPlace.data(), (int) inPlace.size());
    for (size_t k = 0; k < phases.size(); ++k)
    {
        const float expected = reading (phases[k]);
        ASSERT_EQ (SineTable::at (phases[k]), expected) << "phase " << phases[k];
        ASSERT_EQ (inPlace[k], expected) << "phase " << phases[k];
        ASSERT_EQ (g.getValueAt (phases[k]), expected) << "phase " << phases[k];
    }

    // Outside one turn the general reading still wraps.
    EXPECT_NEAR (g.getValueAt (-pi / 2.0f), -1.0f, 2.0e-3f);
}

TEST (WaveGeneratorTest, RandomWalkFollowsTheRate)
{
    WaveGenerator still;
    still.waveType = WaveGenerator::randomWalk;
    still.angleDelta = 0.0f;
    for (int i = 0; i < 100; ++i)
        ASSERT_EQ (still.getValueAt (1.0f), 0.0f);

    WaveGenerator walking;
    walking.waveType = WaveGenerator::randomWalk;
    walking.angleDelta = 0.01f;
    float previous = 0.0f;
    bool moved = false;
    for (int i = 0; i < 1000; ++i)
    {
        // The phase passed in is constant, so a change can come only from the walk itself. The
        // small slack on the step covers float rounding, and moved catches a walk that stays at 0
        // and would meet both limits.
        const float v = walking.getValueAt (1.0f);
        ASSERT_LE (std::abs (v - previous), 0.1f + 1.0e-6f);
        ASSERT_LE (std::abs (v), 1.0f);
        moved |= v != previous;
        previous = v;
    }
    EXPECT_TRUE (moved);
}

TEST (WaveGeneratorTest, SkewWarpsAndWrapsThePhase)
{
    WaveGenerator g;
    EXPECT_FLOAT_EQ (g.shapeAngle (1.0f), 1.0f);
    EXPECT_NEAR (g.shapeAngle (-1.0f), twoPi - 1.0f, 1.0e-5f);
    g.skew = 0.5f;
    // These two readings fit phase + skew * cos (phase): 0.5 is added at 0 and taken away at pi.
    EXPECT_NEAR (g.shapeAngle (0.0f), 0.5f, 1.0e-6f);
    EXPECT_NEAR (g.shapeAngle (pi), pi - 0.5f, 1.0e-5f);
}

TEST (WaveGeneratorTest, PhaseSteppingFeedsTheDisplayEveryTwentySamples)
{
    WaveGenerator g;
    g.prepare (48000.0);
    g.angleDelta = 0.001f;

    const float start = g.angle;
    g.moveAngleForward (0);
    EXPECT_EQ (g.angle, start);
    EXPECT_EQ (g.displayQueue.getNumReady(), 0);

    g.moveAngleForward (19);
    EXPECT_EQ (g.displayQueue.getNumReady(), 0);
    EXPECT_NEAR (g.angle, start + 19 * 0.001f, 1.0e-6f);

    // The count carries over between calls: 19 + 40 = 59 samples pass the marks at 20 and 40,
    // hence two entries.
    g.moveAngleForward (40);
    EXPECT_EQ (g.displayQueue.getNumReady(), 2);

    WaveGenerator blockwise;
    blockwise.prepare (48000.0);
    blockwise.angleDelta = 0.001f;
    for (int b = 0; b < 375; ++b) // one second in 128-sample blocks
        blockwise.moveAngleForward (128);
    EXPECT_NEAR (blockwise.displayQueue.getNumReady(), 48000 / WaveGenerator::displayInterval, 400);

    // Neither prepared nor given an angleDelta, so there is nothing to show.
    WaveGenerator frozen;
    frozen.moveAngleForward (100);
    EXPECT_EQ (frozen.displayQueue.getNumReady(), 0);
}

TEST (WaveGeneratorTest, PhaseOffsetRampsThePhase)
{
    WaveGenerator g;
    g.prepare (44100.0);
    // Kept tiny so that the ramp dominates: over the 3102 samples run here the rate itself adds
    // about 0.003, inside the tolerance of 0.01.
    g.angleDelta = 1.0e-6f;
    g.phaseOffset.setTarget (1.0f);

    const float start = g.angle;
    g.moveAngleForward (1102); // half of the 2205-sample ramp
    EXPECT_NEAR (g.angle - start, 0.5f, 0.01f);
    // Goes past the end of the ramp, 1102 + 2000 against 2205 samples, and the offset must stop at
    // its target of 1.
    g.moveAngleForward (2000);
    EXPECT_NEAR (g.angle - start, 1.0f, 0.01f);
}

TEST (WaveGeneratorTest, SceneRecordRoundTripAndDefaults)
{
    juce::ValueTree empty ("Automator");
    WaveGenerator fresh;
    fresh.loadScene (empty);
    EXPECT_EQ (fresh.waveType, WaveGenerator::sine);
    EXPECT_FLOAT_EQ (fresh.blepOvertoneDepth, 64.0f);

    juce::ValueTree stored ("Automator");
    stored.setProperty ("toneOffset", 12.0, nullptr);
    stored.setProperty ("masterPitchOffset", 2.0, nullptr);
    stored.setProperty ("hardSync", false, nullptr);
    stored.setProperty ("waveType", 3, nullptr);
    WaveGenerator g;
    g.loadScene (stored);
    // Twelve semitones double the pitch and masterPitchOffset doubles it again, so 2 * 2 = 4. The
    // stored hardSync of false is not taken over.
    EXPECT_FLOAT_EQ (g.toneRatio, 4.0f);
    EXPECT_TRUE (g.hardSync);
    EXPECT_EQ (g.waveType, WaveGenerator::triangle);

    juce::ValueTree saved ("Automator");
    g.saveScene (saved);
    // The offset must come back without the master pitch in it; the whole ratio of 4 would be 24
    // semitones.
    EXPECT_NEAR ((double) saved.getProperty ("toneOffset"), 12.0, 1.0e-4);
    const char* keys[] = { "waveType", "masterPitchOffset", "volume", "pan", "skew",
                           "blepOvertoneDepth", "phaseAngleTarget", "stereo", "hardSync", "toneOffset" };
    ASSERT_EQ (saved.getNumProperties(), 10);
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ (saved.getPropertyName (i).toString(), keys[i]);
}

TEST (WaveGeneratorTest, BadStoredValuesFallBack)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case
    {
        const char* key;
        juce::var stored;
    };
    // Each record holds one bad entry and nothing else, so a failure points to that key. A
    // masterPitchOffset of 0 is refused because it would bring the ratio down to 0.
    const Case cases[] = { { "waveType", 9 }, { "waveType", -3 }, { "masterPitchOffset", 0.0 },
                           { "masterPitchOffset", nan }, { "skew", nan }, { "toneOffset", nan },
                           { "phaseAngleTarget", nan } };

    for (const auto& c : cases)
    {
        juce::ValueTree tree ("Automator");
        tree.setProperty (c.key, c.stored, nullptr);
        WaveGenerator g;
        g.loadScene (tree);
        // Asks only for a known shape, not for a particular one.
        EXPECT_TRUE (g.waveType >= WaveGenerator::sine && g.waveType <= WaveGenerator::randomWalk) << c.key;
        EXPECT_TRUE (std::isfinite (g.toneRatio) && g.toneRatio > 0.0f) << c.key;
        EXPECT_TRUE (std::isfinite (g.skew) && std::isfinite (g.phaseOffset.target)) << c.key;
    }
}
} // namespace
