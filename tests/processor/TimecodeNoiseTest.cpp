// The deck's timecode input on worn and quiet records: the vinyl adaptor as the deck builds
// it, fed generated pilots with white noise on both channels, measured against the true speed.
#include "processor/VinylAdaptor.h"

#include "support/PilotSignal.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <vector>

using rondivo::test::PilotSignal;

namespace
{
constexpr int block = 512;

// Both channels must have the same length: decodeThroughAdaptor steps by the left one's size and
// reads the right one at the same positions.
struct Signal
{
    std::vector<float> left, right;
};

/** Runs the pair through a freshly prepared adaptor at its own settings; one speed per sample
    (NaN where a block handed nothing on). */
std::vector<float> decodeThroughAdaptor (const Signal& s, double rate, int type)
{
    // A new adaptor for each call, so no lock, gain or filter state carries over from one case to
    // the next.
    VinylAdaptor adaptor;
    adaptor.prepare (rate, block);
    adaptor.setTimecodeType (type);
    // NaN marks what the adaptor never wrote. It cannot pass for a reading of 0: it fails the
    // exact and the finite checks, and measure counts it as not locked.
    std::vector<float> speeds (s.left.size(), std::nanf (""));
    juce::AudioBuffer<float> input (2, block);
    juce::MidiBuffer midi;
    for (size_t pos = 0; pos < s.left.size(); pos += block)
    {
        // The last block may be short: 3 s at 48 kHz are 281 full blocks and one of 128 samples.
        const int n = (int) std::min<size_t> (block, s.left.size() - pos);
        // The last argument lets the buffer shrink for a short block while keeping its memory; the
        // old content is not kept, since both channels are overwritten next.
        input.setSize (2, n, false, false, true);
        input.copyFrom (0, 0, s.left.data() + pos, n);
        input.copyFrom (1, 0, s.right.data() + pos, n);
        adaptor.processBlock (input, midi);
        // readerSpeeds is copied whole, so it must hold no more entries than this block has
        // samples.
        if (adaptor.hasSpeeds())
            std::copy (adaptor.readerSpeeds.begin(), adaptor.readerSpeeds.end(), speeds.begin() + (long) pos);
    }
    return speeds;
}

struct ErrorFigures
{
    // The mean is the lasting bias; the deviation is taken around that mean, so a steady error
    // does not count as shaking.
    double meanPercent = 0.0, sdPercent = 0.0;
    double lockedAtSeconds = -1.0; // from here on the output stays within 1 % of the truth; -1: never
};

/** Relative error of the decoded speed over [from, to) seconds; with lockedOnly, over the part
    after the reader has locked. */
ErrorFigures measure (const std::vector<float>& speeds, double rate, double truth, double from, double to,
                      bool lockedOnly = false)
{
    ErrorFigures f;
    const auto end = std::min (speeds.size(), (size_t) (to * rate));
    size_t lockedAt = end;
    // Walks back from the end to the last sample that is off, so one late outlier moves the lock
    // behind it, however good the earlier part was. Testing before decrementing lets the unsigned
    // index reach 0 without wrapping.
    for (size_t i = end; i-- > 0;)
    {
        // Written as a negated "less than" so that NaN, for which the comparison is false, also
        // ends the locked stretch.
        if (! (std::abs (speeds[i] / truth - 1.0) < 0.01))
            break;
        lockedAt = i;
    }
    // If the very last sample is already off, lockedAt never moved from the end, which gives -1.
    f.lockedAtSeconds = lockedAt < end ? (double) lockedAt / rate : -1.0;
    auto begin = (size_t) (from * rate);
    // Without a lock this makes the range empty and both figures 0, so a caller using lockedOnly
    // has to check lockedAtSeconds first.
    if (lockedOnly)
        begin = std::max (begin, lockedAt);
    double sum = 0.0, sumSq = 0.0;
    for (size_t i = begin; i < end; ++i)
    {
        const double e = speeds[i] / truth - 1.0;
        sum += e;
        sumSq += e * e;
    }
    // At least 1, so that an empty range does not divide by zero.
    const double n = (double) std::max<size_t> (1, end - begin), m = sum / n;
    f.meanPercent = 100.0 * m;
    // Mean of the squares less the square of the mean: errors of 0.01 and 0.03 give 0.0005 -
    // 0.0004, a deviation of 1 % around a mean of 2 %. Rounding can push a tiny variance below
    // zero, hence the floor before the root.
    f.sdPercent = 100.0 * std::sqrt (std::max (0.0, sumSq / n - m * m));
    return f;
}
} // namespace

Signal render (PilotSignal& pilot, double seconds, double speed, double rate)
{
    Signal s;
    pilot.render (s.left, s.right, (int) (seconds * rate), speed);
    return s;
}

TEST (TimecodeNoiseTest, NoiseNeitherBiasesNorShakesTheSpeed)
{
    const double rates[] = { 48000.0, 96000.0 };
    const double speeds[] = { 0.5, 1.0, 1.05, -1.0 };
    for (const int type : { 5, 7 })
        for (const double rate : rates)
            for (const double snr : { 20.0, 10.0 })
                for (const double speed : speeds)
                {
                    auto pilot = PilotSignal::forType (rate, type, 0.25);
                    pilot.setNoise (snr, 11, 23);
                    // The lock is searched over the whole signal, but the mean and deviation leave
                    // out the first second, so settling does not count as bias.
                    const auto f = measure (decodeThroughAdaptor (render (pilot, 4.0, speed, rate), rate, type), rate,
                                            speed, 1.0, 4.0);
                    const auto what = ::testing::Message() << "type " << type << ", " << rate << " Hz, SNR " << snr
                                                           << " dB, speed " << speed;
                    EXPECT_LE (std::abs (f.meanPercent), 0.005) << what;
                    EXPECT_LE (f.sdPercent, 0.05) << what;
                    // Needed beside the upper limit: a reader that never locks reports -1, which
                    // would pass as "below 0.1".
                    EXPECT_GE (f.lockedAtSeconds, 0.0) << what;
                    EXPECT_LT (f.lockedAtSeconds, 0.1) << what;
                }
}

TEST (TimecodeNoiseTest, AtSixDecibelsTheLockedSpeedHasNoBias)
{
    for (const double rate : { 48000.0, 96000.0 })
        for (const double speed : { 0.5, 1.05, -1.0 })
        {
            auto pilot = PilotSignal::forType (rate, 5, 0.25);
            pilot.setNoise (6.0, 5, 6);
            // Only the stretch after the lock counts, and at the earliest from 1 s on. The bias
            // may be 20 times that of the test above, and the deviation is not judged at all.
            const auto f = measure (decodeThroughAdaptor (render (pilot, 4.0, speed, rate), rate, 5), rate, speed, 1.0,
                                    4.0, true);
            // Must stop the test here: with no lock the range is empty and its mean of 0 would
            // pass the bias check.
            ASSERT_GE (f.lockedAtSeconds, 0.0) << rate << " Hz, speed " << speed << ": never locked";
            EXPECT_LT (f.lockedAtSeconds, 1.0) << rate << " Hz, speed " << speed;
            EXPECT_LE (std::abs (f.meanPercent), 0.1) << rate << " Hz, speed " << speed;
        }
}

TEST (TimecodeNoiseTest, AQuietPilotLocksAndReadsExactly)
{
    // About -50 dBFS at the peak: below the level gate of the reader on its own, but the input
    // gain the adaptor starts with lifts it over it.
    for (const double rate : { 48000.0, 96000.0 })
        for (const double speed : { 1.05, -1.0, 0.7 })
        {
            auto pilot = PilotSignal::forType (rate, 5, 0.003);
            const auto speeds = decodeThroughAdaptor (render (pilot, 1.0, speed, rate), rate, 5);
            // The tolerance is relative: at speed 0.7 the reading may be off by 0.00007. NaN fails
            // too, so each block from 0.1 s on must hand on speeds.
            for (auto i = (size_t) (0.1 * rate); i < speeds.size(); ++i)
                ASSERT_NEAR (speeds[i], speed, 1.0e-4 * std::abs (speed)) << rate << " Hz, speed " << speed << ", sample " << i;
        }
}

TEST (TimecodeNoiseTest, WithoutAPilotTheSpeedStaysZero)
{
    struct Case
    {
        const char* what;
        // Noise as linear sigma per channel. A sine of peak 0.003 has an RMS of 0.003 / sqrt (2),
        // about 0.0021, which is why the first case divides by the root.
        double noiseLeft, noiseRight, dc;
    };
    // Noise at the level of the quiet pilot above and below it, on both channels or one;
    // silence; a DC offset alone.
    const Case cases[] = {
        { "noise at the quiet pilot's level", 0.003 / std::sqrt (2.0), 0.003 / std::sqrt (2.0), 0.0 },
        { "noise at the quiet pilot's peak", 0.003, 0.003, 0.0 },
        { "quieter noise", 0.001, 0.001, 0.0 },
        { "noise at -20 dBFS", 0.1, 0.1, 0.0 },
        { "noise on the left channel only", 0.003, 0.0, 0.0 },
        { "silence", 0.0, 0.0, 0.0 },
        { "DC alone", 0.0, 0.0, 0.3 },
    };
    for (const double rate : { 48000.0, 96000.0 })
        for (const auto& c : cases)
            for (const unsigned seed : { 1u, 2u, 3u })
            {
                // Amplitude 0 leaves only noise and offset. Two generators are needed because each
                // takes one sigma for both of its channels; the left channel is then taken from
                // one and the right from the other.
                auto left = PilotSignal::forType (rate, 5, 0.0), right = PilotSignal::forType (rate, 5, 0.0);
                left.setNoiseSigma (c.noiseLeft, seed, seed + 100);
                right.setNoiseSigma (c.noiseRight, seed + 200, seed + 300);
                left.setDcOffset (c.dc);
                right.setDcOffset (c.dc);
                Signal l = render (left, 3.0, 1.0, rate), r = render (right, 3.0, 1.0, rate);
                Signal s { l.left, r.right };
                const auto speeds = decodeThroughAdaptor (s, rate, 5);
                // Exactly 0 from the first sample on: even a brief false lock fails, and so does a
                // block for which the adaptor hands on nothing.
                for (size_t i = 0; i < speeds.size(); ++i)
                    ASSERT_EQ (speeds[i], 0.0f) << c.what << ", " << rate << " Hz, seed " << seed << ", sample " << i;
            }
}

TEST (TimecodeNoiseTest, OddSignalsGiveSafeReadings)
{
    constexpr double rate = 48000.0;
    struct Case
    {
        const char* what;
        // Picks the branches below: how the signal is spoilt and what the last speed has to be.
        int kind;
    };
    const Case cases[] = { { "one channel silent", 0 }, { "channels swapped mid-signal", 1 },
                           { "pilot at ten times its frequency", 2 }, { "NaN bursts in a noisy pilot", 3 } };
    for (const auto& c : cases)
    {
        auto pilot = PilotSignal::forType (rate, 5, c.kind == 2 ? 0.0 : 0.25);
        if (c.kind == 3)
            pilot.setNoise (10.0, 4, 9);
        Signal s = render (pilot, 2.0, 1.05, rate);
        if (c.kind == 0)
            std::fill (s.right.begin(), s.right.end(), 0.0f);
        // Swaps everything from 1 s on. Exchanged channels read as the opposite direction, so the
        // speed has to end at -1.05.
        if (c.kind == 1)
            std::swap_ranges (s.left.begin() + (long) rate, s.left.end(), s.right.begin() + (long) rate);
        if (c.kind == 2)
        {
            // The adaptor is still set to type 5, so a 10 kHz pilot looks like that record at ten
            // times its speed.
            PilotSignal fast (rate, 10.0 * TimecodeReader::pilotForType (5), 0.25);
            s = render (fast, 2.0, 1.0, rate);
        }
        // Bursts of 300 samples start at 20000, 44000, 68000 and 92000. The last ends 3700
        // samples, about 77 ms, before the signal does: the time left to recover before the final
        // reading.
        if (c.kind == 3)
            for (size_t i = 20000; i < s.left.size(); i += 24000)
                for (size_t j = i; j < i + 300; ++j)
                    s.left[j] = s.right[j] = std::nanf ("");

        const auto speeds = decodeThroughAdaptor (s, rate, 5);
        // Holds for every sample, also during a burst and right after the swap; only the final
        // value is judged by kind.
        for (const float v : speeds)
            ASSERT_TRUE (std::isfinite (v)) << c.what;
        const float last = speeds.back();
        if (c.kind == 0)
        {
            EXPECT_EQ (last, 0.0f) << c.what;
        }
        if (c.kind == 1)
        {
            EXPECT_NEAR (last, -1.05f, 1.0e-3) << c.what;
        }
        if (c.kind == 2)
        {
            // Either refusing the pilot or reading it correctly is fine; a wrong speed in between
            // is not.
            EXPECT_TRUE (last == 0.0f || std::abs (last - 10.0f) < 0.05f) << c.what << ": " << last;
        }
        if (c.kind == 3)
        {
            EXPECT_NEAR (last, 1.05f, 0.005) << c.what;
        }
    }
}
