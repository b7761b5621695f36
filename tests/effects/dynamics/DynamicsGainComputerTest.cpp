/*
 * Pins down how a level becomes a gain change, first in DynamicsGainComputer, then in the curve
 * drawn from it, in the compressor that keeps such a curve, and in DetectorGainKernel. The
 * computer is the reference for the kernel's dB values, and the kernel's single-sample gainFor is
 * in turn the reference for its block version gainsFor. Gain changes are dB to subtract, so a
 * positive one cuts and a negative one raises, while gainFor and gainsFor give linear factors.
 */
#include "effects/dynamics/CompressorProcessor.h"
#include "effects/dynamics/DetectorGainKernel.h"
#include "effects/dynamics/DynamicsGainComputer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace
{
float level (float db) { return std::pow (10.0f, db / 20.0f); }
} // namespace

TEST (DynamicsGainComputer, HardCurveOfEachModeAndTheKnee)
{
    struct Case
    {
        int mode;
        float slope, knee, levelDb, expected;
        bool silent;
    };
    // With the threshold at -15 dB, a level of -5 dB has 10 dB of excess, and slope 0.5 takes off
    // 5. Silence counts as -200 dB, 185 dB below the threshold, hence -92.5 in mode 1 and 185 in
    // mode 2.
    const Case cases[] {
        { 0, 0.5f, 0.0f, -5.0f, 5.0f, false },       // above T: half the excess comes off
        { 0, 0.5f, 0.0f, -20.0f, 0.0f, false },      // below T: untouched
        { 0, 0.5f, 0.0f, 0.0f, 0.0f, true },         // silence
        { 1, 0.5f, 0.0f, 0.0f, -92.5f, true },       // silence raised by half of 185 dB
        { 1, 0.5f, 0.0f, -25.0f, -5.0f, false },
        { 2, 1.0f, 0.0f, -60.0f, 45.0f, false },     // gate-like expansion
        { 2, 1.0f, 0.0f, 0.0f, 185.0f, true },
        { 3, 0.5f, 0.0f, -5.0f, -5.0f, false },      // upward expansion above T
        { 3, 0.5f, 0.0f, 0.0f, 0.0f, true },
        { 7, 0.5f, 0.0f, -5.0f, 0.0f, false },       // unknown modes do nothing
        { 0, 0.5f, 0.5f, -15.0f, 1.5f, false },      // knee 0.5 at the threshold
        { 0, 0.5f, 0.004f, -15.0f, 0.0f, false },    // knee narrower than its margin never bends
        { 0, 0.5f, 0.5f, -40.0f, 0.0f, false },      // outside the knee: hard curve again
    };

    for (const auto& c : cases)
    {
        DynamicsGainComputer computer;
        computer.thresholdDb = -15.0f;
        computer.mode = c.mode;
        computer.slope = c.slope;
        computer.knee = c.knee;
        // No finite dB value turns into a level of 0, so silent rows carry a flag and their
        // levelDb is not used.
        const float lvl = c.silent ? 0.0f : level (c.levelDb);
        EXPECT_NEAR (computer.gainChangeFor (lvl), c.expected, 1.0e-3f)
            << "mode " << c.mode << " knee " << c.knee << " at " << c.levelDb << " dB";
    }

    DynamicsGainComputer computer;
    EXPECT_EQ (computer.gainChangeFor (std::numeric_limits<float>::quiet_NaN()), 0.0f);
    // A raising mode is needed here: mode 0 gives 0 for silence, which would not show how a
    // negative level was read.
    computer.mode = DynamicsGainComputer::raiseUp;
    EXPECT_NEAR (computer.gainChangeFor (-1.0f), -92.5f, 1.0e-3f) << "negative levels read as silence";
}

TEST (DynamicsGainComputer, KneeMeetsTheHardCurveAtItsEnds)
{
    DynamicsGainComputer soft;
    soft.knee = 0.5f;  // 12 dB either side of -15
    DynamicsGainComputer hard = soft;
    hard.knee = 0.0f;

    float previousOut = -1000.0f;
    for (float db = -40.0f; db <= 10.0f; db += 0.25f)
    {
        // The change is subtracted, so this is the output level; a knee that bent too far would
        // show up as a dip.
        const float out = db - soft.gainChangeForDb (db);
        EXPECT_GT (out, previousOut) << "the curve keeps rising at " << db;
        previousOut = out;
    }
    // The knee spans -27 to -3 dB, so both points lie 0.2 dB outside it. At -2.8 dB the hard curve
    // takes off 12.2 * 0.5 = 6.1 dB.
    for (float db : { -27.2f, -2.8f })
        EXPECT_NEAR (soft.gainChangeForDb (db), hard.gainChangeForDb (db), 0.1f) << db;
}

TEST (DynamicsGainComputer, TransferCurveFillsItsBoxAndStopsAtTheTop)
{
    DynamicsGainComputer computer;  // -15 dB, 1:2, hard
    const auto curve = computer.buildTransferCurve();
    const auto bounds = curve.getBounds();
    EXPECT_FLOAT_EQ (bounds.getX(), 0.0f);
    EXPECT_FLOAT_EQ (bounds.getY(), 0.0f);
    EXPECT_FLOAT_EQ (bounds.getRight(), 100.0f);
    EXPECT_FLOAT_EQ (bounds.getBottom(), 60.0f);

    // The first point is -60 dB in, -60 dB out: (0, 60) once flipped.
    juce::Path::Iterator it (curve);
    juce::Point<float> first;
    // The curve starts at the third sub-path, so two starts are passed over. With fewer than
    // three, first would stay at (0, 0) and the check for y = 60 would fail.
    int starts = 0;
    while (it.next())
        if (it.elementType == juce::Path::Iterator::startNewSubPath && ++starts == 3)
        {
            first = { it.x1, it.y1 };
            break;
        }
    EXPECT_FLOAT_EQ (first.x, 0.0f);
    EXPECT_FLOAT_EQ (first.y, 60.0f);

    // Upward expansion reaches 0 dB out before the last input step, and the curve ends there.
    computer.mode = DynamicsGainComputer::expandUp;
    // Slope 1 adds the whole excess again: out = in + (in + 15), which reaches 0 dB at -7.5 dB in.
    computer.slope = 1.0f;
    int lines = 0;
    const auto upCurve = computer.buildTransferCurve();  // the iterator only refers to its path
    juce::Path::Iterator up (upCurve);
    while (up.next())
        lines += up.elementType == juce::Path::Iterator::lineTo ? 1 : 0;
    EXPECT_LT (lines, 98);
}

TEST (CompressorGainCurve, RebuildsOnlyWhenDirtyAndFollowsKnee)
{
    CompressorProcessor unit;
    EXPECT_TRUE (unit.gainCurveDirty.load());
    unit.rebuildGainCurve();
    EXPECT_FALSE (unit.gainCurveDirty.load());
    EXPECT_FLOAT_EQ (unit.currentKnee, 0.5f);
    EXPECT_FALSE (unit.gainCurve.isEmpty());

    // Nothing changed: the second rebuild leaves curve and knee alone.
    unit.gainCurve.clear();
    // A value other than the 0.5 seen above, so a rebuild that ran without the dirty flag would
    // show in the knee as well as in the path.
    unit.currentKnee = 0.25f;
    unit.rebuildGainCurve();
    EXPECT_TRUE (unit.gainCurve.isEmpty());
    EXPECT_FLOAT_EQ (unit.currentKnee, 0.25f);

    // The audio path never waits for a rebuild: the knee counts from the parameter at once.
    unit.getControlParameter (CompressorProcessor::kneeIndex)->setParamValue (0.0f);
    // No rebuild is called from here on and currentKnee still holds the 0.25 written above, so 0
    // dB and then 1.5 dB at the threshold must come from the parameter.
    EXPECT_NEAR (unit.getGainTargetFor (level (-15.0f)), 0.0f, 1.0e-4f);
    unit.getControlParameter (CompressorProcessor::kneeIndex)->setParamValue (0.5f);
    EXPECT_NEAR (unit.getGainTargetFor (level (-15.0f)), 1.5f, 1.0e-3f);
}

TEST (DetectorGainKernel, AgreesWithTheComputerAndCapsRaises)
{
    for (int mode : { 0, 1, 2, 3, 7 })
        for (float knee : { 0.0f, 0.004f, 0.3f, 1.0f })
        {
            DynamicsGainComputer computer;
            computer.thresholdDb = -20.0f;
            computer.slope = 0.7f;
            computer.mode = mode;
            computer.knee = knee;
            const DetectorGainKernel kernel (computer);
            for (float db = -90.0f; db <= 12.0f; db += 0.37f)
                ASSERT_NEAR (kernel.gainChangeFor (level (db)), computer.gainChangeFor (level (db)), 2.0e-3f)
                    << "mode " << mode << " knee " << knee << " at " << db;
            // The sweep begins at -90 dB and never reaches a level of 0, so silence is compared on
            // its own.
            EXPECT_NEAR (kernel.gainChangeFor (0.0f), computer.gainChangeFor (0.0f), 1.0e-3f);
        }

    DynamicsGainComputer raise;
    raise.mode = DynamicsGainComputer::raiseUp;   // -15 dB, slope 0.5
    const DetectorGainKernel kernel (raise);
    EXPECT_NEAR (kernel.gainFor (0.0f, 0.0f), level (24.0f), 1.0e-3f) << "silence is raised by 24 dB at most";
    // At -30 dB the raise is 15 * 0.5 = 7.5 dB. A peak of -30 dB would end at -22.5, so the raise
    // stays whole; a peak of -18 dB has 3 dB of room below the threshold, which cuts the raise to
    // 3.
    EXPECT_NEAR (kernel.gainFor (level (-30.0f), level (-30.0f)), level (7.5f), 1.0e-3f) << "a raise that stays below T";
    EXPECT_NEAR (kernel.gainFor (level (-30.0f), level (-18.0f)), level (3.0f), 1.0e-3f) << "the peak reaches T, no further";
    EXPECT_FLOAT_EQ (kernel.gainFor (level (-30.0f), level (-6.0f)), 1.0f) << "a peak above T is never raised";

    DynamicsGainComputer gate;
    gate.mode = DynamicsGainComputer::expandDown;
    gate.slope = 1.0f;
    // -130 dB lies 115 dB below the threshold, so slope 1 asks for a 115 dB cut and the factor
    // becomes exactly 0. At -60 dB the cut is 45 dB and a small gain remains.
    EXPECT_EQ (DetectorGainKernel (gate).gainFor (level (-130.0f), 0.0f), 0.0f) << "100 dB or more silences";
    EXPECT_NEAR (DetectorGainKernel (gate).gainFor (level (-60.0f), 0.0f), level (-45.0f), 1.0e-5f);
}

TEST (DetectorGainKernel, BlockGainsMatchEachSampleExactly)
{
    // Blocks just inside and just outside the side a mode leaves alone, across the knee, with
    // silence and values that are not numbers; odd lengths reach the loops' tails.
    struct Block { const char* what; float fromDb, toDb; };
    const Block blocks[] {
        { "well below", -60.0f, -40.0f },  { "up to the knee", -40.0f, -27.11f }, { "just into the knee", -40.0f, -26.89f },
        { "across", -40.0f, 0.0f },        { "well above", -5.0f, 6.0f },        { "just above the knee", -2.89f, 0.0f },
        { "from just inside", -3.11f, 0.0f },
    };
    const float oddValues[] { 0.0f, -0.5f, std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity() };

    for (int mode : { 0, 1, 2, 3, 7 })
        for (float knee : { 0.0f, 0.5f })
            for (const auto& b : blocks)
                for (int n : { 1, 7, 37, 128 })
                    for (bool withOdd : { false, true })
                    {
                        DynamicsGainComputer computer;   // threshold -15 dB: the knee of 0.5 spans -27 .. -3
                        computer.mode = mode;
                        computer.knee = knee;
                        const DetectorGainKernel kernel (computer);

                        std::vector<float> envelopes ((size_t) n), peaks ((size_t) n);
                        for (int i = 0; i < n; ++i)
                        {
                            // The ramp includes both ends. The max keeps a one-sample block from
                            // dividing by 0 and leaves it at fromDb.
                            const float db = b.fromDb + (b.toDb - b.fromDb) * (float) i / (float) std::max (1, n - 1);
                            envelopes[(size_t) i] = level (db);
                            // Peaks 3 dB above the envelope bring the raise limit into play: with
                            // a hard knee, an envelope of -20 dB asks for 2.5 dB, but its peak at
                            // -17 allows only 2.
                            peaks[(size_t) i] = level (db + 3.0f);
                        }
                        if (withOdd)
                            envelopes[(size_t) (n / 2)] = oddValues[(size_t) (n % 4)];

                        // gainsFor reads the envelopes from the array it writes the gains to, so
                        // it gets a copy and the originals stay for the reference.
                        std::vector<float> gains = envelopes;
                        kernel.gainsFor (gains.data(), peaks.data(), n);
                        for (int i = 0; i < n; ++i)
                        {
                            const float expected = kernel.gainFor (envelopes[(size_t) i], peaks[(size_t) i]);
                            // Comparing bytes asks for identical bits: 0 and -0 would differ, and
                            // a NaN can match, which == would never allow.
                            ASSERT_EQ (std::memcmp (&gains[(size_t) i], &expected, sizeof expected), 0)
                                << "mode " << mode << ", knee " << knee << ", " << b.what << ", n " << n << ", sample " << i
                                << ": " << gains[(size_t) i] << " vs " << expected;
                        }
                    }
}
