/*
 * Feeds generated stereo pilots through TimecodeReader and checks the speed it reports: accuracy,
 * settling, decay without a signal, spoilt input, settings and allocations. Most tests render a
 * signal, set a reader up with prepare and run it through decode, which returns the output for
 * each sample and the measured speed after each block. Rendering appends to the vectors, so a
 * signal that changes midway is made by rendering into the same pair again. The reader keeps its
 * state between blocks, so each case makes a new one.
 */
#include "processor/TimecodeReader.h"

#include "support/PilotSignal.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

using rondivo::test::PilotSignal;

namespace
{
// Tests that turn a signal length into an index of lastMeasured divide by this, so they must
// decode with the default block.
constexpr int blockSize = 512;
constexpr float cutoffDb = -50.0f; // the level gate's usual setting

// The two vectors run on different clocks: sample i of speeds belongs to entry i / block of
// lastMeasured. The first is the output, the second the measurement behind it.
struct Decoded
{
    std::vector<float> speeds;      // one per sample
    std::vector<float> lastMeasured; // the reader's measured speed after each block
};

/** Feeds a rendered signal block by block and collects what the reader puts out. */
Decoded decode (TimecodeReader& reader, const std::vector<float>& left, const std::vector<float>& right,
                int block = blockSize)
{
    Decoded d;
    // A sample the reader leaves unwritten stays NaN instead of looking like a standing record.
    d.speeds.assign (left.size(), std::numeric_limits<float>::quiet_NaN());
    for (size_t pos = 0; pos < left.size(); pos += (size_t) block)
    {
        const int n = (int) std::min<size_t> ((size_t) block, left.size() - pos);
        reader.process (left.data() + pos, right.data() + pos, d.speeds.data() + pos, n);
        d.lastMeasured.push_back (reader.getSpeed());
    }
    return d;
}

// The control filter is off unless asked for, so most tests see the speed without its smoothing.
// Sharpness, window sizes and threshold are not touched here, which lets a test set them
// beforehand.
void prepare (TimecodeReader& reader, double rate, int type, bool controlFilter = false)
{
    reader.prepare (rate, blockSize);
    reader.setTimecodeType (type);
    reader.setGateLevelDb (cutoffDb);
    reader.setUseControlFilter (controlFilter);
}

/** Largest relative deviation from the expected speed over [from, to) seconds. */
double worstDeviation (const std::vector<float>& speeds, double rate, double from, double to, double expected)
{
    // Relative to the expected speed, which must not be 0: reading 1.99 for 2.0 gives 0.005. The
    // range is cut at the end of the signal.
    double worst = 0.0;
    for (auto i = (size_t) (from * rate); i < (size_t) (to * rate) && i < speeds.size(); ++i)
        worst = std::max (worst, std::abs (speeds[i] - expected) / std::abs (expected));
    return worst;
}

// The pilot's sign is the direction the type counts as forwards. The generator gets the same sign,
// so a positive speed has to read positive for each type.
struct TypeCase
{
    int type;
    float pilot;
};

// One type per pilot frequency and sign.
const TypeCase typeCases[] = { { 5, -1000.0f }, { 1, 1200.0f }, { 2, -2000.0f }, { 3, -3000.0f }, { 7, 3000.0f } };
} // namespace

// Numbers outside 1 to 7, negative ones included, have to give "none" and a pilot of 0 rather than
// read past the table. Types 1, 4 and 6 share one pilot, so the decoding tests need only one of
// them.
TEST (TimecodeReaderTest, TypeTableHasTheSevenSystemsAndNone)
{
    struct Case
    {
        int type;
        const char* name;
        float pilot;
    };
    const Case cases[] = { { 0, "none", 0.0f },        { 1, "ms pinky", 1200.0f }, { 2, "traktor", -2000.0f },
                           { 3, "traktor MKII", -3000.0f }, { 4, "torq", 1200.0f }, { 5, "serato", -1000.0f },
                           { 6, "mixvibes", 1200.0f },  { 7, "mixvibes CDJ", 3000.0f }, { 8, "none", 0.0f },
                           { -1, "none", 0.0f } };
    for (const auto& c : cases)
    {
        EXPECT_STREQ (TimecodeReader::nameForType (c.type), c.name) << c.type;
        EXPECT_EQ (TimecodeReader::pilotForType (c.type), c.pilot) << c.type;
    }
}

TEST (TimecodeReaderTest, DecodesSpeedAndDirectionForEveryTypeRateAndLevel)
{
    const double rates[] = { 44100.0, 48000.0, 96000.0 };
    const double amplitudes[] = { 0.05, 0.3, 0.9 };
    // 1.01 lies close to nominal but must not be pulled to 1.0: that would be an error of about 1
    // %, ten times what is allowed below.
    const double speeds[] = { 0.5, 1.0, 1.01, 2.0 };

    for (const auto& t : typeCases)
        for (const double rate : rates)
            for (const double amplitude : amplitudes)
                for (const double speed : speeds)
                    for (const double direction : { 1.0, -1.0 })
                    {
                        PilotSignal pilot (rate, t.pilot, amplitude);
                        std::vector<float> l, r;
                        pilot.render (l, r, (int) (0.4 * rate), speed * direction);

                        TimecodeReader reader;
                        prepare (reader, rate, t.type);
                        const auto d = decode (reader, l, r);

                        // The first 0.2 s are left for the reader to settle; after that a single
                        // sample off by more than 0.1 % fails.
                        EXPECT_LE (worstDeviation (d.speeds, rate, 0.2, 0.4, speed * direction), 0.001)
                            << "pilot " << t.pilot << " Hz, " << rate << " Hz, amplitude " << amplitude << ", speed "
                            << speed * direction;
                    }
}

TEST (TimecodeReaderTest, SwappingTheChannelsFlipsTheDirection)
{
    PilotSignal pilot (44100.0, -1000.0, 0.5);
    std::vector<float> l, r;
    pilot.render (l, r, 20000, 1.0);

    TimecodeReader straight, swapped;
    prepare (straight, 44100.0, 5);
    prepare (swapped, 44100.0, 5);
    // Exact equality can be asked for because the reader puts out exactly 1 near the nominal
    // speed.
    EXPECT_EQ (decode (straight, l, r).speeds.back(), 1.0f);
    EXPECT_EQ (decode (swapped, r, l).speeds.back(), -1.0f);
}

TEST (TimecodeReaderTest, NearNominalSpeedIsExactlyOne)
{
    struct Case
    {
        double speed;
        float expected;
    };
    // A deviation of 0.0005 must vanish: passed on as it is, it would miss the tolerance of 0.0001
    // five times over. A deviation of 0.01 must survive.
    const Case cases[] = { { 1.0005, 1.0f }, { 0.9995, 1.0f }, { 1.01, 1.01f } };
    for (const auto& c : cases)
    {
        PilotSignal pilot (44100.0, -1000.0, 0.5);
        std::vector<float> l, r;
        pilot.render (l, r, 20000, c.speed);
        TimecodeReader reader;
        prepare (reader, 44100.0, 5);
        EXPECT_NEAR (decode (reader, l, r).speeds.back(), c.expected, 1.0e-4) << c.speed;
    }
}

TEST (TimecodeReaderTest, SpeedStepSettlesWithin20Milliseconds)
{
    struct Case
    {
        double rate;
        int type;
        float pilot;
        double from, to;
    };
    const Case cases[] = {
        { 44100.0, 5, -1000.0f, 1.0, 1.5 }, { 48000.0, 1, 1200.0f, 1.5, 0.7 }, { 96000.0, 3, -3000.0f, 0.5, 2.0 },
        { 44100.0, 5, -1000.0f, 1.0, -1.0 }, // a reversal
    };
    for (const auto& c : cases)
    {
        PilotSignal pilot (c.rate, c.pilot, 0.5);
        std::vector<float> l, r;
        // About 13267 samples at 44.1 kHz, which is 467 samples into block 25, so the reader meets
        // the step in the middle of a call.
        const int stepAt = (int) (0.3 * c.rate) + 37; // not on a block boundary
        pilot.render (l, r, stepAt, c.from);
        pilot.render (l, r, (int) (0.2 * c.rate), c.to);

        TimecodeReader reader;
        prepare (reader, c.rate, c.type);
        const auto d = decode (reader, l, r);

        // Settled: within 2 % of the step height from 20 ms after the step on.
        const double band = 0.02 * std::abs (c.to - c.from);
        // The band scales with the step: 0.01 for 1.0 to 1.5, but 0.04 for the reversal from 1.0
        // to -1.0. Each sample from the limit on is checked, so an overshoot after a first touch
        // of the band also fails.
        for (auto i = (size_t) stepAt + (size_t) (0.020 * c.rate); i < d.speeds.size(); ++i)
            ASSERT_NEAR (d.speeds[i], c.to, band) << c.rate << " Hz, " << c.from << " -> " << c.to << " at sample " << i;
    }
}

TEST (TimecodeReaderTest, AStandingRecordThatStartsIsFollowedFromItsFirstEdges)
{
    // As the deck's vinyl adaptor sets the reader up: 48 kHz, control filter 50 Hz / 50 %. The
    // check that tells a pilot from noise takes a few periods; the speed must still rise as if
    // it had been known from the first edges, and without a jump in the output.
    constexpr double rate = 48000.0;
    for (const double speed : { 1.0, 0.5, -1.0 })
    {
        PilotSignal pilot (rate, -1000.0, 0.5);
        std::vector<float> l, r;
        pilot.render (l, r, (int) (0.1 * rate), speed);
        TimecodeReader reader;
        prepare (reader, rate, 5, true);
        // Comes after prepare, which only switches the control filter on; this sets its cutoff and
        // its second value.
        reader.setSmoothing (50.0f, 50.0f);
        const auto d = decode (reader, l, r);

        // 29 ms are 1392 samples, or 29 pilot periods at nominal speed and about 14 at half speed.
        // Everything the reader needs to accept the pilot and catch up has to fit into that.
        EXPECT_LT (worstDeviation (d.speeds, rate, 0.029, 0.1, speed), 0.01) << "speed " << speed;
        float largestStep = 0.0f;
        // Compares neighbours across block borders too, so a catch-up made in one jump shows,
        // wherever it falls.
        for (size_t i = 1; i < d.speeds.size(); ++i)
            largestStep = std::max (largestStep, std::abs (d.speeds[i] - d.speeds[i - 1]));
        EXPECT_LT (largestStep, 0.1f * std::abs (speed)) << "speed " << speed;
    }
}

TEST (TimecodeReaderTest, WithoutSignalTheMeasuredSpeedDecaysAtEachTimeout)
{
    struct Case
    {
        double speed;
        const char* what;
    };
    const Case cases[] = { { 1.2, "forwards" }, { -1.2, "backwards" } };
    for (const auto& c : cases)
    {
        constexpr double rate = 44100.0;
        PilotSignal pilot (rate, -1000.0, 0.5);
        std::vector<float> l, r;
        pilot.render (l, r, (int) (0.3 * rate), c.speed);
        // Index of the first block that is all silence: 13230 samples fill 25 blocks and part of
        // block 25 counted from 0, so this is 26. Two less, 24, is the last block holding nothing
        // but pilot.
        const auto signalBlocks = l.size() / blockSize + 1;
        l.resize (l.size() + (size_t) (5.0 * rate), 0.0f);
        // Uses the left size after it has grown, so this has to follow the line above.
        r.resize (l.size(), 0.0f);

        TimecodeReader reader;
        prepare (reader, rate, 5);
        const auto d = decode (reader, l, r);
        ASSERT_NEAR (d.lastMeasured[signalBlocks - 2], c.speed, 0.001) << c.what;

        // After the signal is gone the measured speed only ever shrinks by the decay factor
        // (a record running backwards stops at once) and finally reaches 0.
        for (size_t b = signalBlocks; b < d.lastMeasured.size(); ++b)
        {
            // From one block to the next the speed may stay, drop to 0 or be multiplied once by
            // the decay factor; anything else means that something was measured in silence.
            const float before = d.lastMeasured[b - 1], now = d.lastMeasured[b];
            if (now == before || now == 0.0f)
                continue;
            // Reached only by a change to a value other than 0, which a record running backwards
            // must never show.
            EXPECT_GT (c.speed, 0.0) << "a reverse speed must stop at the first timeout";
            ASSERT_NEAR (now, before * TimecodeReader::decayFactor, 1.0e-6) << c.what << ", block " << b;
        }
        EXPECT_EQ (d.lastMeasured.back(), 0.0f) << c.what;

        // The output follows the record: with no edges it cannot keep turning.
        const auto removedAt = (size_t) (0.3 * rate);
        // Measured speed and output are checked apart: the output has to be near 0 after 50 ms,
        // although the measured speed may take the whole 5 s to decay.
        EXPECT_LT (std::abs (d.speeds[removedAt + (size_t) (0.05 * rate)]), 0.05) << c.what;
        EXPECT_EQ (d.speeds.back(), 0.0f) << c.what;
    }
}

TEST (TimecodeReaderTest, SignalBelowTheGateDecaysInsteadOfMeasuring)
{
    struct Case
    {
        // Peak values: 0.0014 is about -60 dB RMS and 0.02 about -37 dB, each under the gate of
        // its own case.
        double quietAmplitude;
        float gateDb;
        const char* what;
    };
    const Case cases[] = {
        { 0.0014, -50.0f, "-60 dBFS RMS under a -50 dB gate" },
        { 0.02, -30.0f, "edges still fire, but the level is under the gate" },
    };
    for (const auto& c : cases)
    {
        constexpr double rate = 44100.0;
        PilotSignal loud (rate, -1000.0, 0.5);
        std::vector<float> l, r;
        loud.render (l, r, (int) (0.3 * rate), 1.2);
        const auto loudBlocks = l.size() / blockSize;
        PilotSignal quiet (rate, -1000.0, c.quietAmplitude);
        // The quiet part runs faster than the loud one, so if it were measured the speed would
        // rise from 1.2 towards 1.6 instead of falling.
        quiet.render (l, r, (int) (1.0 * rate), 1.6);

        TimecodeReader reader;
        prepare (reader, rate, 5);
        // Has to come after prepare, which sets the usual gate level.
        reader.setGateLevelDb (c.gateDb);
        const auto d = decode (reader, l, r);

        ASSERT_NEAR (d.lastMeasured[loudBlocks - 1], 1.2, 0.001) << c.what;
        // Once the level window (1024 samples) has forgotten the loud part, nothing is measured.
        for (size_t b = loudBlocks + 3; b < d.lastMeasured.size(); ++b)
            ASSERT_LE (d.lastMeasured[b], d.lastMeasured[b - 1]) << c.what << ": measured the quiet pilot";
        // Not rising is not enough, as a speed held at 1.2 would pass; it has to end below 1.08.
        EXPECT_LT (d.lastMeasured.back(), 1.2f * 0.9f) << c.what;
        EXPECT_LT (d.speeds.back(), 1.2f) << c.what;
    }
}

TEST (TimecodeReaderTest, ImperfectSignalsStillDecode)
{
    struct Case
    {
        const char* what;
        // The clip level is linear like the amplitude, so 0.2 on a peak of 0.5 is the 40 % named
        // below; 0 leaves the signal unclipped.
        double dcOffset, clipLevel;
        bool noiseFilter;
        // Defaults for a matched pair in exact quadrature, so the rows about offset and clipping
        // can leave them out. A gain of 0.5 is the 6 dB.
        double rightGain = 1.0, phaseError = 0.0;
    };
    const Case cases[] = {
        { "DC offset, noise band on", 0.3, 0.0, true },
        { "DC offset, noise band off", 0.3, 0.0, false },
        { "clipped at 40 % of the peak", 0.0, 0.2, true },
        { "clipped, noise band off", 0.0, 0.2, false },
        { "right channel 6 dB down", 0.0, 0.0, true, 0.5, 0.0 },
        { "channels 25 degrees off quadrature", 0.0, 0.0, true, 1.0, 25.0 },
        { "both, the other way", 0.0, 0.0, true, 0.6, -25.0 },
    };
    for (const auto& c : cases)
    {
        constexpr double rate = 48000.0;
        PilotSignal pilot (rate, -1000.0, 0.5);
        pilot.setDcOffset (c.dcOffset);
        pilot.setClipLevel (c.clipLevel);
        pilot.setRightChannel (c.rightGain, c.phaseError);
        std::vector<float> l, r;
        pilot.render (l, r, (int) (0.6 * rate), 1.3);

        TimecodeReader reader;
        prepare (reader, rate, 5);
        reader.setUseNoiseFilter (c.noiseFilter);
        const auto d = decode (reader, l, r);
        EXPECT_LE (worstDeviation (d.speeds, rate, 0.4, 0.6, 1.3), 0.001) << c.what;
    }
}

TEST (TimecodeReaderTest, FollowsAScratchThroughItsReversals)
{
    // Back and forth at 3 Hz, up to twice the nominal speed.
    constexpr double rate = 48000.0, twoPi = 6.283185307179586;
    // One cycle takes 16000 samples, so the speed peaks at 2.0 at sample 4000 and passes through 0
    // at sample 8000.
    const auto speedAt = [&] (int i) { return 2.0 * std::sin (twoPi * 3.0 * i / rate); };
    PilotSignal pilot (rate, -1000.0, 0.5);
    std::vector<float> l, r;
    pilot.render (l, r, (int) rate, speedAt);

    TimecodeReader reader;
    prepare (reader, rate, 5);
    const auto d = decode (reader, l, r);

    // The decoded speed trails the record by a few milliseconds: compare with the record's
    // speed 4 ms earlier; only right at a reversal (the record too slow to measure) may it lag more.
    const int lag = (int) (0.004 * rate);
    // Starts at sample 4800, well past the lag of 192, so speedAt is never asked for a time before
    // the signal began.
    for (int i = (int) (0.1 * rate); i < (int) d.speeds.size(); ++i)
    {
        const double truth = speedAt (i - lag);
        // Leaves out about 8 ms on either side of each reversal. Elsewhere the speed changes by up
        // to 0.038 per millisecond, so the tolerance of 0.1 allows for not quite 3 ms of error in
        // the assumed lag.
        if (std::abs (truth) > 0.3)
        {
            ASSERT_NEAR (d.speeds[(size_t) i], truth, 0.1) << "sample " << i;
        }
    }
}

TEST (TimecodeReaderTest, NonFiniteSamplesCountAsSilence)
{
    constexpr double rate = 44100.0;
    PilotSignal pilot (rate, -1000.0, 0.5);
    std::vector<float> l, r;
    pilot.render (l, r, (int) (0.5 * rate), 1.3);
    // 100 samples, about three pilot periods at this speed. The infinities alternate in sign, so
    // adding neighbours would produce NaN as well.
    for (size_t i = 10000; i < 10100; ++i)
    {
        l[i] = std::numeric_limits<float>::quiet_NaN();
        r[i] = i % 2 ? std::numeric_limits<float>::infinity() : -std::numeric_limits<float>::infinity();
    }

    TimecodeReader reader;
    prepare (reader, rate, 5);
    const auto d = decode (reader, l, r);
    // Covers the whole output: a NaN that got into a running sum or a recursive filter would stay
    // there and show long after the burst.
    for (const float s : d.speeds)
        ASSERT_TRUE (std::isfinite (s));
    EXPECT_LE (worstDeviation (d.speeds, rate, 0.4, 0.5, 1.3), 0.001);
}

TEST (TimecodeReaderTest, SettingsApplyWhenTheyArriveAndBeforePreparing)
{
    struct Case
    {
        const char* what;
        float sharpness, rmsMs, averageMs, threshold;
        int block;
    };
    // No block is larger than the 512 samples the reader is prepared for; the odd size ends with a
    // short block of 162 samples.
    const Case cases[] = {
        { "narrowest band", 1.0f, 10.0f, 5.0f, 0.02f, 512 },
        { "widest band", 0.0f, 1.0f, 1.0f, 0.05f, 64 },
        { "shortest windows, one-sample blocks", 0.5f, 1.0f, 1.0f, 0.01f, 1 },
        { "longest windows, odd blocks", 0.7f, 30.0f, 20.0f, 0.01f, 333 },
    };
    for (const auto& c : cases)
    {
        constexpr double rate = 48000.0;
        PilotSignal pilot (rate, 1200.0, 0.5);
        std::vector<float> l, r;
        // 1.01 rather than 1.0, so that a poor measurement cannot be hidden by the reader rounding
        // to the nominal speed.
        pilot.render (l, r, (int) (0.6 * rate), 1.01);

        TimecodeReader reader;
        reader.setSharpness (c.sharpness); // before prepare: must hold afterwards
        reader.setRmsSizeMs (c.rmsMs);
        reader.setAverageSizeMs (c.averageMs);
        reader.setThreshold (c.threshold);
        prepare (reader, rate, 1);
        const auto d = decode (reader, l, r, c.block);
        EXPECT_LE (worstDeviation (d.speeds, rate, 0.4, 0.6, 1.01), 0.001) << c.what;
    }
}

TEST (TimecodeReaderTest, DegenerateWindowsDoNotBreakTheReader)
{
    PilotSignal pilot (44100.0, -1000.0, 0.5);
    std::vector<float> l, r;
    pilot.render (l, r, 4 * blockSize, 1.0);
    // The last value would be a window of 44.1 thousand million samples, more than a 32-bit
    // integer holds. Only finite results are asked for, not a correct speed.
    for (const float ms : { 0.0f, -5.0f, std::numeric_limits<float>::quiet_NaN(), 1.0e9f })
    {
        TimecodeReader reader;
        reader.setRmsSizeMs (ms);
        reader.setAverageSizeMs (ms);
        prepare (reader, 44100.0, 5);
        for (const float s : decode (reader, l, r).speeds)
            ASSERT_TRUE (std::isfinite (s)) << ms;
        EXPECT_TRUE (std::isfinite (reader.getRms())) << ms;
    }
}

TEST (TimecodeReaderTest, NothingIsDecodedWithoutAPilot)
{
    struct Case
    {
        int type;
        bool prepared;
    };
    // No type, a type number without a pilot, and a valid type on a reader that was never
    // prepared: each has to refuse the block.
    const Case cases[] = { { 0, true }, { 8, true }, { 5, false } };
    for (const auto& c : cases)
    {
        TimecodeReader reader;
        if (c.prepared)
            reader.prepare (44100.0, blockSize);
        reader.setTimecodeType (c.type);
        // 42 is a value no decoding would give here, so it shows whether the output was touched.
        std::vector<float> in (64, 0.5f), out (64, 42.0f);
        EXPECT_FALSE (reader.process (in.data(), in.data(), out.data(), 64)) << c.type;
        EXPECT_EQ (out[0], 42.0f) << "output must be left alone";
        // Active depends on the type number alone: type 8 has no pilot and the last reader is
        // unprepared, yet both count as active.
        EXPECT_EQ (reader.isActive(), c.type != 0);
    }
}

TEST (TimecodeReaderTest, ControlFilterSmoothsWithoutBiasingTheSpeed)
{
    constexpr double rate = 44100.0;
    PilotSignal pilot (rate, -1000.0, 0.5);
    pilot.setNoise (10.0, 3);
    std::vector<float> l, r;
    pilot.render (l, r, (int) (1.5 * rate), 1.2);

    // Returns the standard deviation of the output from 0.5 s on and checks the mean on the way.
    // All runs decode the same noisy signal, so they differ only in the filter. A cutoff of 0
    // keeps the smoothing the reader starts with.
    auto spread = [&] (bool controlFilter, float cutoff) {
        TimecodeReader reader;
        prepare (reader, rate, 5, controlFilter);
        if (cutoff > 0.0f)
            reader.setSmoothing (cutoff, 50.0f);
        const auto d = decode (reader, l, r);
        double sum = 0, sumSq = 0;
        const auto from = (size_t) (0.5 * rate);
        for (size_t i = from; i < d.speeds.size(); ++i)
        {
            sum += d.speeds[i];
            sumSq += d.speeds[i] * (double) d.speeds[i];
        }
        const double n = (double) (d.speeds.size() - from), mean = sum / n;
        EXPECT_NEAR (mean, 1.2, 0.002) << controlFilter << " " << cutoff;
        return std::sqrt (sumSq / n - mean * mean);
    };
    const double raw = spread (false, 0.0f), initial = spread (true, 0.0f), wide = spread (true, 40.0f);
    EXPECT_LT (initial, raw);
    // The starting setting has to smooth more than a 40 Hz cutoff does, and that still more than
    // no filter.
    EXPECT_LT (initial, wide);
    EXPECT_LT (wide, raw);
}

TEST (TimecodeReaderTest, DecodingAllocatesNothing)
{
    constexpr double rate = 44100.0;
    PilotSignal pilot (rate, -1000.0, 0.5);
    std::vector<float> l, r, out (l.size());
    pilot.render (l, r, 8 * blockSize, 1.1);
    // The vector was made while the signal was still empty, so it gets its real size here, before
    // allocations are counted.
    out.resize (l.size());

    TimecodeReader reader;
    prepare (reader, rate, 5, true);
    reader.process (l.data(), r.data(), out.data(), blockSize); // the first block may set things up

    // Counts from here on, so the setters are covered too: changing a setting while audio runs
    // must not allocate any more than decoding does.
    rondivo::test::ScopedAllocationCounter allocations;
    reader.setSharpness (0.9f);
    reader.setRmsSizeMs (5.0f);
    reader.setSmoothing (30.0f, 20.0f);
    // Blocks 1 to 7; block 0 went through before the count began.
    for (int b = 1; b < 8; ++b)
        reader.process (l.data() + b * blockSize, r.data() + b * blockSize, out.data() + b * blockSize, blockSize);
    EXPECT_EQ (allocations.count(), 0u);
}
