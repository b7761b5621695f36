/*
 * Checks a fader that keeps a source sounding briefly after playback leaves it, as a tail that
 * falls to silence. prepare() sizes a ring, addFade() writes a tail into it at an offset from the
 * current position, and processFades() adds the due samples to a block, clears them and moves the
 * position on. The tests compare blocks with a gain curve computed here independently, mostly
 * using a source of ones so that the output is the gain itself. They also cover the edges: source
 * limits, overlapping tails, the ring's wrap and dropped tails. The copy out of a circular buffer
 * is tested on its own at the end.
 */
#include "framework/SkipFader.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

namespace
{
// Fills a stereo buffer from a function of channel and sample index, in that order.
juce::AudioBuffer<float> makeSource (int length, std::function<float (int, int)> value)
{
    juce::AudioBuffer<float> b (2, length);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < length; ++i)
            b.setSample (c, i, value (c, i));
    return b;
}

juce::AudioBuffer<float> silentBlock (int n)
{
    juce::AudioBuffer<float> b (2, n);
    // A new AudioBuffer holds undefined samples, and processFades() adds to what is there, so the
    // block must be zeroed first.
    b.clear();
    return b;
}

// The expected gain at tail sample i: a straight line in decibels from startDb down to -100 dB at
// i = length, where it becomes exactly 0. With length 2205 and startDb 0, i = 441 gives -20 dB, a
// gain of 0.1. A quieter start reaches -100 dB at the same sample, on a gentler slope.
float tailGain (int i, float length, float startDb = 0.0f)
{
    const float db = startDb + ((float) i / length) * (-100.0f - startDb);
    return db > -100.0f ? std::pow (10.0f, db / 20.0f) : 0.0f;
}

// Gives each test a new fader prepared at 44.1 kHz, so a fade of 2205 samples in a ring of 22050,
// and a source long enough that the tails started well inside it are not cut short.
struct SkipFaderTest : ::testing::Test
{
    SkipFader fader;
    juce::AudioBuffer<float> ones = makeSource (100000, [] (int, int) { return 1.0f; });
    void SetUp() override { fader.prepare (44100.0); }
};
} // namespace

TEST (SkipFaderSizes, RingFollowsSampleRate)
{
    struct Case { double rate; int fade; };
    // The fade is a twentieth of a second: 44100 / 20 = 2205. At 22050 Hz the result is 1102.5,
    // and the half sample is dropped.
    for (auto c : { Case { 44100.0, 2205 }, Case { 48000.0, 2400 }, Case { 96000.0, 4800 }, Case { 22050.0, 1102 } })
    {
        SkipFader f;
        EXPECT_EQ (f.getFadeLength(), SkipFader::defaultFadeLength);
        f.prepare (c.rate);
        EXPECT_EQ (f.getFadeLength(), c.fade) << c.rate;
        EXPECT_EQ (f.getRingLength(), 10 * c.fade) << c.rate;
        EXPECT_EQ (f.getRingPosition(), 0);
    }
}

TEST (SkipFaderSizes, UnpreparedFaderDoesNothing)
{
    SkipFader f;
    auto source = makeSource (1000, [] (int, int) { return 1.0f; });
    // Position 10 is well inside the source, so the silence below can only come from the missing
    // prepare().
    f.addFade (10.0, source, 1.0f, 1.0f, 0);
    auto block = silentBlock (64);
    f.processFades (block);
    EXPECT_EQ (block.getMagnitude (0, 64), 0.0f);
}

TEST_F (SkipFaderTest, TailFallsLinearlyInDecibels)
{
    // At 44.1 kHz the tail is 2205 samples falling 100 dB: gain 10^(-i/441).
    fader.addFade (100.0, ones, 1.0f, 1.0f, 0);
    auto block = silentBlock (2400);
    fader.processFades (block);

    for (int i = 0; i < 2205; i += 7)
        for (int c = 0; c < 2; ++c)
            ASSERT_NEAR (block.getSample (c, i), std::pow (10.0f, -(float) i / 441.0f), 1.0e-5f) << i;
    // The 195 samples after the tail must be exactly zero, not merely quiet.
    EXPECT_EQ (block.getMagnitude (2205, 2400 - 2205), 0.0f);
}

TEST_F (SkipFaderTest, TailContinuesSourceAtSpeedWithInterpolation)
{
    // Each sample's value is its own index, so a linear interpolation at position p gives p
    // itself. The negated right channel would reveal swapped or merged channels.
    auto ramp = makeSource (20000, [] (int c, int i) { return (float) i * (c == 0 ? 1.0f : -1.0f); });

    struct Case { double from; float speed; float gain; };
    for (auto c : { Case { 1000.5, 0.5f, 1.0f }, Case { 5000.0, 2.0f, 0.5f }, Case { 3000.25, -1.5f, 0.25f } })
    {
        SkipFader f;
        f.prepare (44100.0);
        f.addFade (c.from, ramp, c.gain, c.speed, 0);
        auto block = silentBlock (2205);
        f.processFades (block);

        // The starting gain becomes the top of the slope: 0.5 is about -6 dB, so that tail falls
        // about 94 dB in its 2205 samples.
        const float startDb = 20.0f * std::log10 (c.gain);
        for (int i : { 0, 1, 2, 100, 1001, 2000 })
        {
            // The first sample is read one step past the given position. From 1000.5 at speed 0.5,
            // i = 0 reads 1001 and i = 1 reads 1001.5, between two samples.
            const double p = c.from + (double) (i + 1) * c.speed;
            const float expected = (float) p * tailGain (i, 2205.0f, startDb);
            // The tolerance has a relative part for the large ramp values and an absolute one for
            // the faint end. The backward case needs the latter: at i = 2000 its position is
            // -1.25, outside the source, and the expected value of about -0.00003 is close enough
            // to silence.
            EXPECT_NEAR (block.getSample (0, i), expected, std::abs (expected) * 1.0e-4f + 1.0e-4f) << c.from << " @" << i;
            EXPECT_NEAR (block.getSample (1, i), -expected, std::abs (expected) * 1.0e-4f + 1.0e-4f);
        }
    }
}

TEST_F (SkipFaderTest, PositionsOutsideTheSourceLeaveNoTail)
{
    auto source = makeSource (5000, [] (int, int) { return 1.0f; });
    // Both limits are excluded: 0 and 5000, the source's length, are refused just like positions
    // beyond them.
    for (double from : { 0.0, -3.0, 5000.0, 7000.0 })
    {
        fader.addFade (from, source, 1.0f, 1.0f, 0);
        auto block = silentBlock (512);
        fader.processFades (block);
        EXPECT_EQ (block.getMagnitude (0, 512), 0.0f) << from;
        EXPECT_FALSE (fader.hasPendingTails());
    }
}

TEST_F (SkipFaderTest, TailNearTheEndIsShortenedAndSkipsUnreadableSamples)
{
    auto source = makeSource (1000, [] (int, int) { return 1.0f; });
    // At speed 1 there are 1000 - 900 = 100 samples left, so i = 50 is already at -50 dB. Sample
    // 97 would read position 998, whose right neighbour 999 is the last one.
    fader.addFade (900.0, source, 1.0f, 1.0f, 0);
    auto block = silentBlock (200);
    fader.processFades (block);

    // The whole 100 dB slope is compressed into the 100 samples left.
    for (int i : { 0, 10, 50, 90 })
        EXPECT_NEAR (block.getSample (0, i), tailGain (i, 100.0f), 1.0e-5f) << i;
    // Positions whose right neighbour would reach the last sample are not read.
    for (int i = 97; i < 200; ++i)
        EXPECT_EQ (block.getSample (0, i), 0.0f) << i;
}

TEST_F (SkipFaderTest, BackwardTailStopsNearTheStart)
{
    fader.addFade (50.0, ones, 1.0f, -1.0f, 0);
    auto block = silentBlock (100);
    fader.processFades (block);
    // p = 49, 48, ... ; p <= 1 is not read (i = 48 onwards).
    EXPECT_GT (block.getSample (0, 47), 0.0f);
    // Covers samples 48 to 99, the whole rest of the block.
    EXPECT_EQ (block.getMagnitude (0, 48, 52), 0.0f);
}

TEST_F (SkipFaderTest, LaterTailReplacesEarlierOneAndZeroGainErases)
{
    auto twos = makeSource (100000, [] (int, int) { return 2.0f; });
    fader.addFade (100.0, ones, 1.0f, 1.0f, 0);
    fader.addFade (100.0, twos, 1.0f, 1.0f, 300);   // overlaps the first from 300 on
    // A gain of 0 still writes its full length, which is how it wipes the second tail: that one
    // ends at sample 2504.
    fader.addFade (100.0, ones, 0.0f, 1.0f, 1000);  // silence over [1000, 3205)
    auto block = silentBlock (4000);
    fader.processFades (block);

    EXPECT_NEAR (block.getSample (0, 299), tailGain (299, 2205.0f), 1.0e-5f);
    EXPECT_NEAR (block.getSample (0, 300), 2.0f, 1.0e-5f);  // replaced, not summed
    // The second tail began at 300, so this is its sample 699: 2 * 10^(-699/441), about 0.052.
    EXPECT_NEAR (block.getSample (0, 999), 2.0f * tailGain (699, 2205.0f), 1.0e-5f);
    EXPECT_EQ (block.getMagnitude (0, 1000, 2205), 0.0f);
}

TEST_F (SkipFaderTest, OffsetTailStartsAtThatSampleAndRunsIntoLaterBlocks)
{
    // The tail covers samples 300 to 2504, so it starts inside the first block of 512 and ends
    // inside the fifth.
    fader.addFade (100.0, ones, 1.0f, 1.0f, 300);
    juce::AudioBuffer<float> block (2, 512);
    block.clear();

    int produced = 0;
    for (int b = 0; b < 8; ++b)
    {
        // Pre-filled blocks get the tail added to them.
        for (int c = 0; c < 2; ++c)
            juce::FloatVectorOperations::fill (block.getWritePointer (c), 0.5f, 512);
        fader.processFades (block);
        for (int k = 0; k < 512; ++k)
        {
            // Index within the tail; negative before it starts.
            const int i = produced + k - 300;
            const float expected = 0.5f + (i >= 0 && i < 2205 ? tailGain (i, 2205.0f) : 0.0f);
            ASSERT_NEAR (block.getSample (1, k), expected, 1.0e-5f) << "block " << b << " sample " << k;
        }
        produced += 512;
    }
    EXPECT_EQ (fader.getRingPosition(), (8 * 512) % fader.getRingLength());
}

TEST_F (SkipFaderTest, IdleFaderAdvancesAndLeavesBlockAlone)
{
    auto block = makeSource (777, [] (int c, int i) { return (float) (i + c); });
    const auto before = block;
    // With no tail waiting the position must still move on by the block's length, and the samples
    // must stay bit for bit the same.
    fader.processFades (block);
    EXPECT_EQ (fader.getRingPosition(), 777);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 777; ++i)
            ASSERT_EQ (block.getSample (c, i), before.getSample (c, i));
}

TEST_F (SkipFaderTest, BlockCrossingTheRingEndWrapsAndClearsWhatItConsumed)
{
    const int ring = fader.getRingLength();
    auto first = silentBlock (ring - 100);
    // Moves the position to 21950, 100 slots before the ring's end, so the next tail has to wrap.
    fader.processFades (first);
    ASSERT_EQ (fader.getRingPosition(), ring - 100);

    fader.addFade (100.0, ones, 1.0f, 1.0f, 50);  // slots ring-50 … wrap … 2154
    auto block = silentBlock (2400);
    fader.processFades (block);
    // Samples 99 and 100 lie on either side of the wrap, in slots 22049 and 0; 2254 is the tail's
    // last sample.
    for (int i : { 49, 50, 51, 99, 100, 101, 2254 })
    {
        const int t = i - 50;
        const float expected = t >= 0 && t < 2205 ? tailGain (t, 2205.0f) : 0.0f;
        EXPECT_NEAR (block.getSample (0, i), expected, 1.0e-5f) << i;
    }
    // 21950 + 2400 - 22050 = 2300.
    EXPECT_EQ (fader.getRingPosition(), 2300);

    // One full turn later nothing comes back.
    auto later = silentBlock (ring);
    fader.processFades (later);
    EXPECT_EQ (later.getMagnitude (0, ring), 0.0f);
}

TEST_F (SkipFaderTest, SamplesDueBeforeTheNextBlockAreNotWrittenIntoTheRing)
{
    fader.addFade (100.0, ones, 1.0f, 1.0f, -1);
    auto block = silentBlock (fader.getRingLength());
    fader.processFades (block);
    // The tail's first sample belonged to the past; the rest starts at once.
    EXPECT_NEAR (block.getSample (0, 0), tailGain (1, 2205.0f), 1.0e-5f);
    // The slot just behind the position comes round last. Had the past sample been written there,
    // it would be heard here, a full turn late.
    EXPECT_EQ (block.getSample (0, fader.getRingLength() - 1), 0.0f);
}

TEST_F (SkipFaderTest, AudioPathDoesNotAllocate)
{
    auto block = silentBlock (512);
    // Created after the block, so that only allocations made by the fader calls are counted.
    rondivo::test::ScopedAllocationCounter counter;
    for (int b = 0; b < 50; ++b)
    {
        fader.addFade (100.0 + b, ones, 0.8f, 1.3f, b);
        fader.processFades (block);
    }
    EXPECT_EQ (counter.count(), 0u);
}

TEST (CopyFromCircularBuffer, CopiesWrapsAndRamps)
{
    auto ring = makeSource (10, [] (int c, int i) { return (float) (i + 100 * c); });

    struct Case { int start; float g0, g1; std::vector<float> expected; };
    const Case cases[] = {
        { 2, 1.0f, 1.0f, { 2, 3, 4, 5 } },
        { 8, 1.0f, 1.0f, { 8, 9, 0, 1 } },
        { 0, 0.0f, 1.0f, { 0, 0.25f, 1.0f, 2.25f } },    // ramp 0, .25, .5, .75
        { 9, 1.0f, 1.0f, { 9, 0, 1, 2 } },
    };
    for (auto& c : cases)
    {
        juce::AudioBuffer<float> dst (2, 4);
        dst.clear();
        CopyFromCircularBuffer (&dst, &ring, c.start, c.g0, c.g1);
        for (int i = 0; i < 4; ++i)
            EXPECT_NEAR (dst.getSample (0, i), c.expected[(size_t) i], 1.0e-6f) << c.start << " @" << i;
        if (c.g0 == 1.0f && c.g1 == 1.0f)
        {
            // The right channel holds the left value plus 100, so this shows that channels are not
            // mixed up.
            EXPECT_EQ (dst.getSample (1, 0), c.expected[0] + 100.0f);
        }
    }

    // Starts outside 0 to 9 must leave the destination untouched; the 7 is a marker that any copy
    // would overwrite.
    for (int start : { -1, 10, 50 })
    {
        juce::AudioBuffer<float> dst (2, 4);
        dst.clear();
        dst.setSample (0, 0, 7.0f);
        CopyFromCircularBuffer (&dst, &ring, start, 1.0f, 1.0f);
        EXPECT_EQ (dst.getSample (0, 0), 7.0f) << start;
    }
}

TEST_F (SkipFaderTest, DroppingTailsSoundsAsPreparingAgain)
{
    // Tails wrapped over the ring's end, then dropped mid-way: every later block (with a new
    // tail) comes out as from a fader prepared again at the same rate.
    SkipFader again;
    again.prepare (44100.0);
    const int ring = fader.getRingLength();
    // Both faders get the same history. The lead leaves the position at 21050, so the tails start
    // in slots 21250 and 21950 and run over the ring's end, the second as far as slot 2104.
    for (auto* f : { &fader, &again })
    {
        auto lead = silentBlock (ring - 1000);
        f->processFades (lead);
        f->addFade (500.0, ones, 0.7f, 1.5f, 200);
        f->addFade (9000.0, ones, 1.0f, -1.0f, 900);
        auto block = silentBlock (512);
        f->processFades (block);
    }
    ASSERT_TRUE (fader.hasPendingTails());
    fader.dropTails();
    // Preparing is the reference for what dropTails() must achieve: same position, and nothing
    // left in the ring.
    again.prepare (44100.0);
    EXPECT_FALSE (fader.hasPendingTails());
    EXPECT_EQ (fader.getRingPosition(), again.getRingPosition());

    fader.addFade (300.0, ones, 1.0f, 1.0f, 40);
    again.addFade (300.0, ones, 1.0f, 1.0f, 40);
    // The blocks span 6144 samples, well past the new tail, and must match exactly, so a leftover
    // from the dropped tails would show.
    for (int b = 0; b < 12; ++b)
    {
        auto a = makeSource (512, [] (int c, int i) { return 0.001f * (float) (i + c); });
        auto e = a;
        fader.processFades (a);
        again.processFades (e);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < 512; ++i)
                ASSERT_EQ (a.getSample (c, i), e.getSample (c, i)) << b << " " << c << " " << i;
    }
}
