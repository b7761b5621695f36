#include "framework/MeasureRing.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <thread>

namespace
{
juce::AudioPlayHead::PositionInfo hostAt (double bpm, int numerator)
{
    juce::AudioPlayHead::PositionInfo p;
    if (bpm >= 0.0)
        p.setBpm (bpm);
    if (numerator >= 0)
        p.setTimeSignature (juce::AudioPlayHead::TimeSignature { numerator, 4 });
    return p;
}

/** Asks for a length until the grower has delivered the room for it. */
bool growTo (MeasureRing& ring, int length)
{
    const auto end = juce::Time::getMillisecondCounter() + 20000;
    while (! ring.setLength (length))
    {
        if (juce::Time::getMillisecondCounter() > end)
            return false;
        std::this_thread::sleep_for (std::chrono::milliseconds (2));
    }
    return true;
}
} // namespace

TEST (MeasureRingTest, MeasureLengthFollowsTheHostWithinSixtySeconds)
{
    struct Case { double rate; double bpm; int numerator; int expected; };
    const Case cases[] {
        { 44100.0, 120.0, 4, 88200 },
        { 44100.0, 60.0, 4, 176400 },
        { 48000.0, 120.0, 3, 72000 },
        { 44100.0, 120.0, 2, 44100 },      // 2/4
        { 44100.0, 120.0, 1, 44100 },      // under three beats count as two
        { 44100.0, 120.0, 0, 44100 },
        { 44100.0, 120.0, 64, 441000 },    // at most twenty beats
        { 44100.0, 0.0, 4, 88200 },        // no tempo: half a second per beat
        { 44100.0, -1.0, 4, 88200 },       // tempo not given
        { 44100.0, 120.0, -1, 44100 },     // no time signature
        { 0.0, 120.0, 4, 44100 },          // no sample rate
        { 44100.0, 1.0, 20, 2646000 },     // 1200 s held at 60 s
        { 192000.0, 999.0, 2, 23063 },
    };
    for (const auto& c : cases)
        EXPECT_EQ (MeasureRing::measureLength (c.rate, hostAt (c.bpm, c.numerator)), c.expected)
            << c.rate << " Hz " << c.bpm << " bpm " << c.numerator;
}

TEST (MeasureRingTest, GrowsOffTheAudioThreadKeepingItsSamples)
{
    MeasureRing ring (2);
    ring.prepare (100, 100);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 100; ++i)
            ring.getWritePointer (c)[i] = (float) (i + 1000 * c);

    {
        rondivo::test::ScopedAllocationCounter allocations;
        EXPECT_FALSE (ring.setLength (300)) << "no room yet: the ring keeps its length";
        EXPECT_EQ (ring.getLength(), 100);
        EXPECT_TRUE (ring.isGrowing());
        EXPECT_EQ (allocations.count(), 0u);
    }

    rondivo::test::ScopedAllocationCounter allocations;
    ASSERT_TRUE (growTo (ring, 300));
    EXPECT_EQ (allocations.count(), 0u) << "the audio side only copies into the new store";
    EXPECT_EQ (ring.getLength(), 300);
    EXPECT_EQ (ring.buffer().getNumSamples(), 300);
    EXPECT_FALSE (ring.isGrowing());
    for (int c = 0; c < 2; ++c)
    {
        for (int i = 0; i < 100; ++i)
            ASSERT_EQ (ring.getReadPointer (c)[i], (float) (i + 1000 * c));
        for (int i = 100; i < 300; ++i)
            ASSERT_EQ (ring.getReadPointer (c)[i], 0.0f);
    }
}

TEST (MeasureRingTest, ShrinksInPlaceAndRegrowsSilent)
{
    MeasureRing ring (1);
    ring.prepare (200, 200);
    juce::FloatVectorOperations::fill (ring.getWritePointer (0), 1.0f, 200);

    rondivo::test::ScopedAllocationCounter allocations;
    EXPECT_TRUE (ring.setLength (50));
    EXPECT_EQ (ring.buffer().getNumSamples(), 50);
    EXPECT_TRUE (ring.setLength (120));
    EXPECT_EQ (ring.getReadPointer (0)[49], 1.0f);
    EXPECT_EQ (ring.getReadPointer (0)[50], 0.0f) << "samples past a shorter length are stale";
    EXPECT_EQ (ring.getReadPointer (0)[119], 0.0f);

    // Emptied: a change of length silences the kept samples too; no change clears nothing.
    juce::FloatVectorOperations::fill (ring.getWritePointer (0), 1.0f, 120);
    EXPECT_TRUE (ring.setLength (120, true));
    EXPECT_EQ (ring.getReadPointer (0)[0], 1.0f) << "the same length is no change";
    EXPECT_TRUE (ring.setLength (180, true));
    EXPECT_EQ (ring.buffer().getMagnitude (0, 0, 180), 0.0f);
    juce::FloatVectorOperations::fill (ring.getWritePointer (0), 1.0f, 180);
    EXPECT_TRUE (ring.setLength (60, true));
    EXPECT_EQ (ring.buffer().getMagnitude (0, 0, 60), 0.0f);
    juce::FloatVectorOperations::fill (ring.getWritePointer (0), 1.0f, 60);
    ring.clear();
    EXPECT_EQ (ring.buffer().getMagnitude (0, 0, 60), 0.0f);
    EXPECT_EQ (allocations.count(), 0u);
}

TEST (MeasureRingTest, AnEmptyingChangeSwapsInTheSpareSilencedOverTheBlocksBefore)
{
    MeasureRing ring (1, MeasureRing::Spare::kept);
    ring.prepare (100, 200);
    const float* first = ring.getReadPointer (0);
    juce::FloatVectorOperations::fill (ring.getWritePointer (0), 1.0f, 100);
    const float* second = nullptr;

    {
        rondivo::test::ScopedAllocationCounter allocations;
        ASSERT_TRUE (ring.setLength (150, true));
        second = ring.getReadPointer (0);
        EXPECT_NE (second, first) << "the prepared spare took over";
        EXPECT_EQ (ring.buffer().getMagnitude (0, 0, 150), 0.0f);

        // The store let go of still sounds: the next change clears in place.
        juce::FloatVectorOperations::fill (ring.getWritePointer (0), 2.0f, 150);
        ASSERT_TRUE (ring.setLength (80, true));
        EXPECT_EQ (ring.getReadPointer (0), second);
        EXPECT_EQ (ring.buffer().getMagnitude (0, 0, 80), 0.0f);

        // Silenced far enough for the length asked, the spare takes over; its sounding rest is
        // stale and a growth that keeps the samples clears it as it reaches it.
        ring.silenceSpare (50);
        ASSERT_TRUE (ring.setLength (40, true));
        EXPECT_EQ (ring.getReadPointer (0), first);
        EXPECT_EQ (ring.buffer().getMagnitude (0, 0, 40), 0.0f);
        juce::FloatVectorOperations::fill (ring.getWritePointer (0), 3.0f, 40);
        ASSERT_TRUE (ring.setLength (120));
        EXPECT_EQ (ring.getReadPointer (0)[39], 3.0f);
        EXPECT_EQ (ring.buffer().getMagnitude (0, 40, 80), 0.0f);

        // Silenced through the longest length it had, the spare serves any length.
        ring.silenceSpare();
        ASSERT_TRUE (ring.setLength (200, true));
        EXPECT_EQ (ring.getReadPointer (0), second);
        EXPECT_EQ (ring.buffer().getMagnitude (0, 0, 200), 0.0f);
        EXPECT_EQ (allocations.count(), 0u);
    }

    // A change that keeps the samples never swaps.
    juce::FloatVectorOperations::fill (ring.getWritePointer (0), 4.0f, 200);
    ring.silenceSpare();
    ASSERT_TRUE (ring.setLength (60));
    EXPECT_EQ (ring.getReadPointer (0), second);
    EXPECT_EQ (ring.getReadPointer (0)[59], 4.0f);

    // A grown room brings a spare of its own size.
    ASSERT_TRUE (growTo (ring, 400));
    const float* grown = ring.getReadPointer (0);
    EXPECT_EQ (ring.getReadPointer (0)[59], 4.0f);
    ASSERT_TRUE (ring.setLength (300, true));
    EXPECT_NE (ring.getReadPointer (0), grown);
    EXPECT_EQ (ring.getCapacity(), 400);
    EXPECT_EQ (ring.buffer().getMagnitude (0, 0, 300), 0.0f);
    juce::FloatVectorOperations::fill (ring.getWritePointer (0), 5.0f, 300);
    ASSERT_TRUE (ring.setLength (400, true));
    EXPECT_EQ (ring.buffer().getMagnitude (0, 0, 400), 0.0f);
}

TEST (MeasureRingTest, WritesAndReadsWrapAroundTheEnd)
{
    MeasureRing ring (1);
    ring.prepare (8, 8);
    const float in[] { 1, 2, 3, 4, 5 };
    ring.writeTo (0, 6, in, 5, 1.0f, 3.0f); // gains 1, 1.4, 1.8, 2.2, 2.6 across the wrap
    const float* r = ring.getReadPointer (0);
    EXPECT_FLOAT_EQ (r[6], 1.0f);
    EXPECT_FLOAT_EQ (r[7], 2.8f);
    EXPECT_FLOAT_EQ (r[0], 5.4f);
    EXPECT_FLOAT_EQ (r[2], 13.0f);

    float out[5] {};
    ring.addFrom (0, 6, out, 5);
    EXPECT_FLOAT_EQ (out[1], 2.8f);
    EXPECT_FLOAT_EQ (out[4], 13.0f);

    float untouched[2] { 7.0f, 7.0f };
    ring.addFrom (0, 8, untouched, 2); // a position outside the ring reads nothing
    EXPECT_EQ (untouched[0], 7.0f);
}
