#include "realtime/Resampler.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <vector>

namespace
{
constexpr int rate = 48000;

juce::AudioBuffer<float> ramp (int length, int channels = 2)
{
    juce::AudioBuffer<float> b (channels, length);
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < length; ++i)
            b.setSample (c, i, (float) i * 0.01f * (float) (c + 1));
    return b;
}

juce::AudioBuffer<float> sine (int length, double frequency, double amplitude = 1.0)
{
    juce::AudioBuffer<float> b (2, length);
    for (int i = 0; i < length; ++i)
    {
        const auto v = (float) (amplitude * std::sin (juce::MathConstants<double>::twoPi * frequency * i / rate));
        b.setSample (0, i, v);
        b.setSample (1, i, v);
    }
    return b;
}

juce::Array<float> constantSpeeds (int n, float s)
{
    juce::Array<float> a;
    a.insertMultiple (0, s, n);
    return a;
}

// Amplitude of one frequency in a signal (single-bin DFT with a Hann window, corrected for the window's gain).
double toneAmplitude (const float* x, int n, double frequency)
{
    double re = 0.0, im = 0.0, windowSum = 0.0;
    for (int i = 0; i < n; ++i)
    {
        const double w = 0.5 - 0.5 * std::cos (juce::MathConstants<double>::twoPi * i / (n - 1));
        const double ph = juce::MathConstants<double>::twoPi * frequency * i / rate;
        re += w * x[i] * std::cos (ph);
        im -= w * x[i] * std::sin (ph);
        windowSum += w;
    }
    return 2.0 * std::sqrt (re * re + im * im) / windowSum;
}
} // namespace

// A ramp is reproduced exactly by linear interpolation, so any misplaced read shows as a wrong value.
TEST (LiveResampler, ReadsRampAtEverySpeedAndDirectionWithoutFilters)
{
    struct Case
    {
        float speed;
        float start;
    };
    const Case cases[] = {
        { 1.0f, 10.0f },  { 0.5f, 10.0f },  { -0.5f, 300.5f }, { -1.0f, 300.0f }, { 0.25f, 7.75f },
        { 1.5f, 10.0f },  { 2.0f, 10.0f },  { -2.0f, 300.0f }, { -1.5f, 300.5f }, { 3.25f, 0.5f },
        { 1.0002f, 20.0f }, { 1.0001f, 20.0f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "speed " << c.speed << " from " << c.start);
        auto source = ramp (400);
        LiveResampler r;
        r.prepareToPlay (rate);
        r.filterEnabled = false;

        juce::AudioBuffer<float> out (2, 64);
        out.clear();
        auto speeds = constantSpeeds (64, c.speed);
        r.resample_Using_Freq_Array (&source, out, speeds, c.start, 0.0f);

        // The first output of a fresh stream in fast mode blends with the (empty) history.
        const int firstChecked = (std::abs (c.speed) > LiveResampler::fastModeThreshold
                                  && c.start != std::floor (c.start)) ? 1 : 0;
        for (int k = firstChecked; k < 64; ++k)
        {
            const double pos = c.start + (double) k * c.speed;
            ASSERT_NEAR (out.getSample (0, k), pos * 0.01, 1e-4) << "k " << k;
            ASSERT_NEAR (out.getSample (1, k), pos * 0.02, 2e-4) << "k " << k;
        }
    }
}

TEST (LiveResampler, UnitSpeedCopiesAndAddsSourceExactly)
{
    juce::Random random (7);
    juce::AudioBuffer<float> source (2, 256);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 256; ++i)
            source.setSample (c, i, random.nextFloat() * 2.0f - 1.0f);

    LiveResampler r;
    r.prepareToPlay (rate);
    juce::AudioBuffer<float> out (2, 128);
    out.clear();
    juce::FloatVectorOperations::fill (out.getWritePointer (0), 0.25f, 128);
    auto speeds = constantSpeeds (128, 1.0f);
    r.resample_Using_Freq_Array (&source, out, speeds, 64.0f, 0.0f);

    for (int k = 0; k < 128; ++k)
    {
        ASSERT_EQ (out.getSample (0, k), source.getSample (0, 64 + k) + 0.25f);
        ASSERT_EQ (out.getSample (1, k), source.getSample (1, 64 + k));
    }
}

// Fast mode feeds every passed source sample through the filters and keeps the stream's history in
// its pairs; normal mode reads the two neighbours afresh. The difference shows on a fresh stream
// started between two samples.
TEST (LiveResampler, SwitchesToFastModeJustAboveUnitSpeed)
{
    struct Case
    {
        float speed;
        bool fast;
    };
    for (const auto& c : { Case { 1.0001f, false }, Case { 1.0002f, true }, Case { 0.9f, false }, Case { 1.5f, true } })
    {
        auto source = ramp (200);
        LiveResampler r;
        r.prepareToPlay (rate);
        r.filterEnabled = false;
        r.refreshCoefficients (c.speed); // a stream arriving at this speed from far away
        r.resetFilters();
        juce::AudioBuffer<float> out (2, 4);
        out.clear();
        auto speeds = constantSpeeds (4, c.speed);
        r.resample_Using_Freq_Array (&source, out, speeds, 10.5f, 0.0f);

        const float expectedFirst = c.fast ? 0.5f * 0.11f : 0.105f;
        EXPECT_NEAR (out.getSample (0, 0), expectedFirst, 1e-6) << "speed " << c.speed;
        EXPECT_NEAR (out.getSample (0, 1), (10.5 + c.speed) * 0.01, 1e-5) << "speed " << c.speed;
    }
}

TEST (LiveResampler, ExtremeOrBrokenValuesAreMutedNotClipped)
{
    struct Case
    {
        float sourceValue;
        float speed;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const Case cases[] = { { 150.0f, 1.0f }, { -150.0f, 0.5f }, { nan, 1.0f }, { nan, 1.5f },
                           { std::numeric_limits<float>::infinity(), 0.7f } };

    for (const auto& c : cases)
    {
        juce::AudioBuffer<float> source (2, 64);
        for (int ch = 0; ch < 2; ++ch)
            juce::FloatVectorOperations::fill (source.getWritePointer (ch), c.sourceValue, 64);

        LiveResampler r;
        r.prepareToPlay (rate);
        juce::AudioBuffer<float> out (2, 16);
        out.clear();
        auto speeds = constantSpeeds (16, c.speed);
        r.resample_Using_Freq_Array (&source, out, speeds, 0.0f, 0.0f);

        for (int k = 0; k < 16; ++k)
            ASSERT_EQ (out.getSample (0, k), 0.0f) << "value " << c.sourceValue << " speed " << c.speed;
    }
}

TEST (LiveResampler, RetunesOnlyOnNoticeableSpeedChanges)
{
    struct Case
    {
        std::vector<float> speeds;
        float recorded;
    };
    const Case cases[] = {
        { { 1.5f, 1.503f }, 1.5f },   // below the 0.005 step
        { { 1.5f, 1.51f }, 1.51f },
        { { 1.5f, 0.005f }, 1.5f },   // near a stop: keeps the tuning
        { { -1.5f, -1.502f }, 1.5f }, // reverse uses the magnitude
        { { 0.5f, -0.7f }, 0.7f },
    };

    for (const auto& c : cases)
    {
        auto source = ramp (64);
        LiveResampler r;
        r.prepareToPlay (rate);
        juce::AudioBuffer<float> out (2, (int) c.speeds.size());
        juce::Array<float> speeds (c.speeds.data(), (int) c.speeds.size());
        r.resample_Using_Freq_Array (&source, out, speeds, 30.0f, 0.0f);
        EXPECT_FLOAT_EQ (r.getRecordedSpeed(), c.recorded);
    }
}

// Reading a block in pieces (each piece starting where the last ended) must give the same
// filtered stream as reading it at once: the catch-up keeps filters and pairs continuous. (A speed
// that re-tunes every sample filters the few samples between two pieces with the older tuning, hence
// the small tolerance; a lost catch-up shows as errors of tenths.)
TEST (LiveResampler, SplitBlocksContinueTheSameFilteredStream)
{
    // The scratch shape changes direction inside a piece; its speeds are exact in float so that
    // the piece start positions are exact too.
    auto speedAt = [] (const juce::String& shape, int k) -> float
    {
        if (shape == "scratch")
            return k < 100 ? 1.5f + (float) k / 128.0f : (k < 200 ? -2.0f + (float) (k - 100) / 256.0f : 2.25f);
        return shape.getFloatValue();
    };

    for (juce::String shape : { "1.5", "-1.5", "2.0", "-3.25", "0.5", "scratch" })
    {
        SCOPED_TRACE (shape);
        auto source = sine (4000, 9000.0);
        const int n = 256;
        juce::Array<float> speeds;
        for (int k = 0; k < n; ++k)
            speeds.add (speedAt (shape, k));
        const float start = 2000.0f;

        LiveResampler whole;
        whole.prepareToPlay (rate);
        juce::AudioBuffer<float> wholeOut (2, n);
        wholeOut.clear();
        whole.resample_Using_Freq_Array (&source, wholeOut, speeds, start, 0.0f);

        LiveResampler split;
        split.prepareToPlay (rate);
        juce::AudioBuffer<float> splitOut (2, n);
        splitOut.clear();
        double pos = start;
        for (int from = 0; from < n; from += 64)
        {
            juce::AudioBuffer<float> part (2, 64);
            part.clear();
            split.resample_Using_Freq_Array (&source, part, speeds.getRawDataPointer() + from, 64, (float) pos);
            for (int k = 0; k < 64; ++k)
                pos += speeds[from + k];
            for (int c = 0; c < 2; ++c)
                splitOut.copyFrom (c, from, part, c, 0, 64);
        }

        for (int k = 0; k < n; ++k)
            ASSERT_NEAR (splitOut.getSample (0, k), wholeOut.getSample (0, k), 2e-3) << "k " << k;
    }
}

// A 15 kHz tone read at speed 2.0 at 48 kHz would land at 30 kHz and fold to 18 kHz.
// The first-order filter tuned for speed 2 (cutoff 12 kHz) promises |H(15 kHz)| = cos(pi 15/48),
// about -5.1 dB; without it the alias comes through at full level.
TEST (LiveResampler, AntiAliasFilterLowersTheFoldedToneAtDoubleSpeed)
{
    constexpr int n = 8192;
    const double promisedDb = juce::Decibels::gainToDecibels (std::cos (juce::MathConstants<double>::pi * 15.0 / 48.0));
    double measuredDb[2] {};

    for (const bool filtered : { false, true })
    {
        auto source = sine (2 * n + 1024, 15000.0);
        LiveResampler r;
        r.prepareToPlay (rate);
        r.filterEnabled = filtered;
        juce::AudioBuffer<float> out (2, n + 512);
        out.clear();
        auto speeds = constantSpeeds (n + 512, 2.0f);
        r.resample_Using_Freq_Array (&source, out, speeds, 0.0f, 0.0f);

        // Skip the filter's settling time.
        measuredDb[filtered ? 1 : 0] = juce::Decibels::gainToDecibels (toneAmplitude (out.getReadPointer (0) + 512, n, 18000.0));
    }

    std::printf ("[ alias ] 15 kHz at speed 2.0, 18 kHz alias: %.2f dB filtered, %.2f dB unfiltered (filter promise %.2f dB)\n",
                 measuredDb[1], measuredDb[0], promisedDb);
    RecordProperty ("alias_db_filtered", juce::String (measuredDb[1], 2).toStdString());
    EXPECT_NEAR (measuredDb[0], 0.0, 0.2);
    EXPECT_LE (measuredDb[1], promisedDb + 0.1);
}

TEST (LiveResampler, WholeBufferConversionFiltersSourceWhenShrinkingAndResultWhenStretching)
{
    struct Case
    {
        int from, to;
        double ratio;
        bool filtersSource;
    };
    for (const auto& c : { Case { 1000, 500, 999.0 / 500.0, true }, Case { 500, 1000, 499.0 / 1000.0, false } })
    {
        SCOPED_TRACE (testing::Message() << c.from << " -> " << c.to);

        // Plain interpolation positions, seen on a ramp with the filters off.
        {
            auto source = ramp (c.from);
            juce::AudioBuffer<float> out (2, c.to);
            LiveResampler r;
            r.prepareToPlay (rate);
            r.filterEnabled = false;
            r.resampleToNewPlaySpeed (source, out);
            EXPECT_FLOAT_EQ (r.getRecordedSpeed(), (float) c.ratio);
            for (int j = 0; j < c.to; ++j)
                ASSERT_NEAR (out.getSample (0, j), j * c.ratio * 0.01, 1e-4) << j;
        }

        // A Nyquist tone: the filter has a zero there, so whichever side is filtered loses it.
        juce::AudioBuffer<float> source (2, c.from);
        for (int i = 0; i < c.from; ++i)
            for (int ch = 0; ch < 2; ++ch)
                source.setSample (ch, i, (i % 2) ? -1.0f : 1.0f);
        const juce::AudioBuffer<float> original (source);
        juce::AudioBuffer<float> out (2, c.to);
        LiveResampler r;
        r.prepareToPlay (rate);
        r.resampleToNewPlaySpeed (source, out);

        const bool sourceChanged = std::abs (source.getSample (0, c.from / 2) - original.getSample (0, c.from / 2)) > 0.5f;
        EXPECT_EQ (sourceChanged, c.filtersSource);

        juce::AudioBuffer<float> plain (2, c.to);
        LiveResampler unfiltered;
        unfiltered.prepareToPlay (rate);
        unfiltered.filterEnabled = false;
        auto sourceCopy = original;
        unfiltered.resampleToNewPlaySpeed (sourceCopy, plain);
        if (c.filtersSource)
            EXPECT_LT (out.getMagnitude (0, c.to / 2, c.to / 2), 0.01f);
        else
            EXPECT_LT (out.getMagnitude (0, c.to / 2, c.to / 2), 0.6f * plain.getMagnitude (0, c.to / 2, c.to / 2));
    }
}

TEST (LiveResampler, WholeBufferConversionStopsWhenItsThreadIsAskedToExit)
{
    struct Worker : juce::Thread
    {
        Worker() : juce::Thread ("conversion") {}
        void run() override
        {
            signalThreadShouldExit();
            auto source = ramp (5000);
            out.setSize (2, 4000);
            out.clear();
            LiveResampler r;
            r.prepareToPlay (rate);
            r.filterEnabled = false;
            r.resampleToNewPlaySpeed (source, out);
        }
        juce::AudioBuffer<float> out;
    } worker;

    worker.startThread();
    ASSERT_TRUE (worker.waitForThreadToExit (5000));
    EXPECT_EQ (worker.out.getMagnitude (0, worker.out.getNumSamples()), 0.0f);
}

TEST (LiveResampler, DegenerateWholeBufferSizesDoNotDivideByZero)
{
    struct Case
    {
        int from, to;
    };
    for (const auto& c : { Case { 0, 100 }, Case { 1, 100 }, Case { 100, 0 }, Case { 2, 1 } })
    {
        auto source = ramp (c.from);
        juce::AudioBuffer<float> out (2, c.to);
        out.clear();
        LiveResampler r;
        r.prepareToPlay (rate);
        r.resampleToNewPlaySpeed (source, out);
        for (int j = 0; j < c.to; ++j)
            ASSERT_TRUE (std::isfinite (out.getSample (0, j)));
    }
}

TEST (LiveResampler, WildSpeedsAndPositionsStayInsideTheSourceAndFinite)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case
    {
        float speed, start;
    };
    const Case cases[] = { { 100.0f, 0.0f },  { -100.0f, 999.0f }, { 1.0e6f, 10.0f }, { -1.0e9f, 10.0f }, { nan, 10.0f },
                           { inf, 10.0f },    { 1.0f, nan },       { 1.0f, -500.0f }, { -1.0f, 5000.0f }, { 0.0f, 1.0e7f } };

    for (const auto& c : cases)
    {
        auto source = sine (1000, 440.0);
        LiveResampler r;
        r.prepareToPlay (rate);
        juce::AudioBuffer<float> out (2, 512);
        out.clear();
        auto speeds = constantSpeeds (512, c.speed);
        r.resample_Using_Freq_Array (&source, out, speeds, c.start, 0.0f);
        // A second block on the same stream must not inherit a broken filter.
        auto normal = constantSpeeds (512, 1.0f);
        r.resample_Using_Freq_Array (&source, out, normal, 100.0f, 0.0f);
        for (int k = 0; k < 512; ++k)
            ASSERT_TRUE (std::isfinite (out.getSample (0, k)) && std::abs (out.getSample (0, k)) <= 4.0f)
                << "speed " << c.speed << " start " << c.start << " k " << k;
    }
}

TEST (LiveResampler, SpeedReadingAllocatesNothingOnceRunning)
{
    auto source = sine (48000, 440.0);
    LiveResampler r;
    r.prepareToPlay (rate);
    juce::AudioBuffer<float> out (2, 512);
    juce::Array<float> speeds;
    for (int k = 0; k < 512; ++k)
        speeds.add (1.0f + 2.0f * std::sin (k * 0.02f));
    r.resample_Using_Freq_Array (&source, out, speeds, 20000.0f, 0.0f);

    rondivo::test::ScopedAllocationCounter counter;
    for (int block = 0; block < 8; ++block)
        r.resample_Using_Freq_Array (&source, out, speeds, 20000.0f + block * 300.0f, 0.0f);
    EXPECT_EQ (counter.count(), 0u);
}

TEST (LiveResampler, RingReadWrapsAndInterpolatesBetweenTheSameNeighboursBothWays)
{
    struct Case
    {
        float start, increment;
        std::vector<float> expected;
    };
    // Ring holds 0..7; position 7.5 lies between 7 and 0.
    const Case cases[] = {
        { 6.5f, 1.0f, { 6.5f, 3.5f, 0.5f, 1.5f } },
        { 2.5f, -1.0f, { 2.5f, 1.5f, 0.5f, 3.5f, 6.5f } },
        { 7.0f, 0.5f, { 7.0f, 3.5f, 0.0f, 0.5f } },
        { 9.0f, 1.0f, { 1.0f, 2.0f } },
        { -1.0f, -1.0f, { 7.0f, 6.0f } },
    };

    for (const auto& c : cases)
    {
        juce::AudioBuffer<float> ring (2, 8);
        for (int i = 0; i < 8; ++i)
            for (int ch = 0; ch < 2; ++ch)
                ring.setSample (ch, i, (float) i);

        const int n = (int) c.expected.size();
        juce::AudioBuffer<float> out (2, n);
        std::vector<float> inc (n, c.increment);
        float* increments[2] = { inc.data(), inc.data() };
        float starts[2] = { c.start, c.start };
        LiveResampler r;
        r.resampleFromCircularBuffer (ring, out, increments, starts, n);

        for (int i = 0; i < n; ++i)
            for (int ch = 0; ch < 2; ++ch)
                EXPECT_FLOAT_EQ (out.getSample (ch, i), c.expected[(size_t) i]) << "start " << c.start << " i " << i;
    }
}

TEST (LiveResampler, RingReadEndsAtPositionsThatCannotBeWrapped)
{
    juce::AudioBuffer<float> ring (2, 8);
    ring.clear();
    juce::AudioBuffer<float> out (2, 4);
    for (int ch = 0; ch < 2; ++ch)
        juce::FloatVectorOperations::fill (out.getWritePointer (ch), 5.0f, 4);

    std::vector<float> inc { 20.0f, 1.0f, 1.0f, 1.0f };
    float* increments[2] = { inc.data(), inc.data() };
    float starts[2] = { 1.0f, std::numeric_limits<float>::quiet_NaN() };
    LiveResampler r;
    r.resampleFromCircularBuffer (ring, out, increments, starts, 4);

    EXPECT_EQ (out.getSample (0, 0), 0.0f);
    EXPECT_EQ (out.getSample (0, 1), 5.0f); // 21 cannot be wrapped once into 8
    EXPECT_EQ (out.getSample (1, 0), 5.0f);
}

// A stereo read takes a leaner loop than a mono one through the common fast forward stretches;
// both channels must still give, sample for sample, what the same channel read alone gives:
// across retunes, a reversal, a slow stretch, a non-finite source sample and the source's end.
namespace
{
struct SpeedCase
{
    const char* name;
    float start;
    std::function<float (int)> speed;
};

/** A sine and a second channel made from it, with a NaN and an infinity in them. */
juce::AudioBuffer<float> stereoWithBrokenSamples()
{
    auto source = sine (3000, 7000.0);
    for (int i = 0; i < 3000; ++i)
        source.setSample (1, i, 0.5f * source.getSample (0, i) + 0.001f * (float) (i % 17));
    source.setSample (0, 1200, std::numeric_limits<float>::quiet_NaN());
    source.setSample (1, 1300, std::numeric_limits<float>::infinity());
    return source;
}

/** The stereo reading (which takes the common stretches on their own paths) gives, channel by
    channel and bit for bit, what the general per-sample reading of that channel alone gives. */
void expectStereoMatchesEachChannelAlone (juce::AudioBuffer<float>& source, const std::vector<SpeedCase>& cases)
{
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        constexpr int n = 512;
        std::vector<float> speeds;
        for (int k = 0; k < n; ++k)
            speeds.push_back (c.speed (k));

        // A fresh resampler reads the source into out (cleared) in blocks of 128.
        auto readInBlocks = [&] (juce::AudioBuffer<float>& from, juce::AudioBuffer<float>& out)
        {
            LiveResampler resampler;
            resampler.prepareToPlay (rate);
            out.clear();
            double pos = c.start;
            for (int first = 0; first < n; first += 128)
            {
                juce::AudioBuffer<float> part (out.getArrayOfWritePointers(), out.getNumChannels(), first, 128);
                resampler.resample_Using_Freq_Array (&from, part, speeds.data() + first, 128, (float) pos);
                for (int k = first; k < first + 128; ++k)
                    pos += speeds[(size_t) k];
            }
        };

        juce::AudioBuffer<float> both (2, n);
        readInBlocks (source, both);

        for (int channel = 0; channel < 2; ++channel)
        {
            juce::AudioBuffer<float> alone (source.getArrayOfWritePointers() + channel, 1, source.getNumSamples());
            juce::AudioBuffer<float> one (1, n);
            readInBlocks (alone, one);
            float loudest = 0.0f;
            for (int k = 0; k < n; ++k)
            {
                ASSERT_EQ (both.getSample (channel, k), one.getSample (0, k)) << "channel " << channel << " k " << k;
                loudest = std::max (loudest, std::abs (one.getSample (0, k)));
            }
            EXPECT_GT (loudest, 0.1f);
        }
    }
}
} // namespace

TEST (LiveResampler, StereoReadsMatchTheSameChannelReadAloneBitForBit)
{
    auto source = stereoWithBrokenSamples();
    expectStereoMatchesEachChannelAlone (source, {
        { "octave up", 10.0f, [] (int) { return 2.0f; } },
        { "ramp with retunes", 0.25f, [] (int k) { return 1.2f + (float) k / 256.0f; } },
        { "reversal and slow", 900.0f, [] (int k) { return k < 150 ? 2.5f : (k < 250 ? -1.75f : (k < 350 ? 0.5f : 3.0f)); } },
        { "runs off the end", 2400.0f, [] (int) { return 3.5f; } },
        { "own speed between samples", 20.25f, [] (int) { return 1.0f; } },
        { "slow with retunes", 40.5f, [] (int k) { return 0.3f + (float) k / 1000.0f; } },
        { "slow backwards past the start", 60.75f, [] (int) { return -0.15f; } },
        { "slow past the end", 2950.5f, [] (int) { return 0.2f; } },
        { "slow stops and turns", 700.0f, [] (int k) { return k < 200 ? 0.8f : (k < 260 ? 0.0f : -0.9f); } },
    });
}

// A player at its own speed reads whole runs of speed 1: with the filter tuned to 1 (a pass-through),
// with a tuning left just below 1 by earlier speeds (a real low-pass, not retuned for so small a
// change), across broken samples, at whole and odd positions, into the end of the source and
// interrupted by other speeds.
TEST (LiveResampler, RunsAtOwnSpeedMatchTheGeneralReadingBitForBit)
{
    auto source = stereoWithBrokenSamples();
    auto settlingAt = [] (float last) { return [last] (int k) { return k < 40 ? 0.99f : (k < 80 ? 0.996f : last); }; };
    expectStereoMatchesEachChannelAlone (source, {
        { "whole position", 30.0f, [] (int) { return 1.0f; } },
        { "finely placed", 30.0f + 1.0f / 4096.0f, [] (int) { return 1.0f; } },
        { "tuning left below 1", 30.5f, settlingAt (1.0f) },
        { "tuning left below 1, whole position", 30.0f, [] (int k) { return k < 40 ? 0.99f : (k < 80 ? 0.996f : (k < 81 ? 0.5f : 1.0f)); } },
        { "across broken samples", 1150.25f, [] (int) { return 1.0f; } },
        { "across broken samples, tuning left below 1", 1100.75f, settlingAt (1.0f) },
        { "into the end", 2600.125f, [] (int) { return 1.0f; } },
        { "interrupted", 300.5f, [] (int k) { return k % 97 == 5 ? 1.5f : (k % 61 == 7 ? 0.7f : 1.0f); } },
        { "backwards at own speed", 2000.25f, [] (int) { return -1.0f; } },
    });
}
