// Decoder cost and measuring quality of the timecode reader on generated pilots.
//
// Figures are reported as counters: per_frame (seconds per stereo frame),
// pitch_sd_pct (standard deviation of the decoded speed relative to the true speed),
// settle_ms (time after a speed step until the decoded speed stays within 2 % of the
// step height), cold_lock_ms (time from the first sample of a pilot until the decoded speed
// stays within 1 % of the truth). Speeds are kept away from 1.0, where the reader snaps to
// exactly 1, except for the cold lock, where 1 is the common case.
#include "processor/TimecodeReader.h"

#include "../tests/support/PilotSignal.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace
{
constexpr double rate = 44100.0;
constexpr int blockSize = 512;
constexpr int thousandHertzType = 5; // pilot -1000 Hz
constexpr double amplitude = 0.5;

struct Run
{
    std::vector<float> left, right, speeds;
};

// Control filter settings: 0 off, 1 its initial 10 Hz, 2 "Freq" at 40 Hz (the top of its range).
void configure (TimecodeReader& reader, int controlFilter)
{
    reader.prepare (rate, blockSize);
    reader.setTimecodeType (thousandHertzType);
    reader.setGateLevelDb (-50.0f);
    reader.setUseControlFilter (controlFilter != 0);
    if (controlFilter == 2)
        reader.setSmoothing (40.0f, 50.0f);
}

std::vector<float> decode (TimecodeReader& reader, const std::vector<float>& left, const std::vector<float>& right)
{
    std::vector<float> out (left.size());
    for (size_t pos = 0; pos < left.size(); pos += blockSize)
    {
        const int n = (int) std::min<size_t> (blockSize, left.size() - pos);
        reader.process (left.data() + pos, right.data() + pos, out.data() + pos, n);
    }
    return out;
}

double relativeSdPercent (const std::vector<float>& speeds, size_t from, double truth)
{
    double sum = 0.0, sumSq = 0.0;
    const auto count = (double) (speeds.size() - from);
    for (size_t i = from; i < speeds.size(); ++i)
    {
        const double e = speeds[i] / truth - 1.0;
        sum += e;
        sumSq += e * e;
    }
    const double m = sum / count;
    return 100.0 * std::sqrt (std::max (0.0, sumSq / count - m * m));
}

double pitchSd (double snrDb, int controlFilter)
{
    constexpr double speed = 1.05;
    rondivo::test::PilotSignal pilot (rate, -1000.0, amplitude);
    if (snrDb < 200.0)
        pilot.setNoise (snrDb, 7);
    std::vector<float> l, r;
    pilot.render (l, r, (int) (3.0 * rate), speed);
    TimecodeReader reader;
    configure (reader, controlFilter);
    return relativeSdPercent (decode (reader, l, r), (size_t) rate, speed);
}

double settlingMs (int controlFilter)
{
    constexpr double before = 1.05, after = 1.25;
    rondivo::test::PilotSignal pilot (rate, -1000.0, amplitude);
    std::vector<float> l, r;
    const int stepAt = (int) (0.5 * rate) + 100;
    pilot.render (l, r, stepAt, before);
    pilot.render (l, r, (int) (0.5 * rate), after);
    TimecodeReader reader;
    configure (reader, controlFilter);
    const auto speeds = decode (reader, l, r);
    size_t lastOutside = (size_t) stepAt;
    for (size_t i = (size_t) stepAt; i < speeds.size(); ++i)
        if (std::abs (speeds[i] - after) > 0.02 * (after - before))
            lastOutside = i;
    return 1000.0 * (double) (lastOutside + 1 - (size_t) stepAt) / rate;
}

/** Milliseconds from the first sample until the output stays within 1 % of the speed, with the
    reader set up as the deck's vinyl adaptor leaves it (48 kHz, gate -50 dB, control filter
    50 Hz / 50 %, the pilot lifted by the adaptor's 6 dB input gain). */
double coldLockMs (double speed, double pilotAmplitude)
{
    constexpr double deckRate = 48000.0;
    rondivo::test::PilotSignal pilot (deckRate, -1000.0, pilotAmplitude * 2.0);
    std::vector<float> l, r;
    pilot.render (l, r, (int) (0.3 * deckRate), speed);
    TimecodeReader reader;
    reader.prepare (deckRate, blockSize);
    reader.setTimecodeType (thousandHertzType);
    reader.setGateLevelDb (-50.0f);
    reader.setSmoothing (50.0f, 50.0f);
    const auto speeds = decode (reader, l, r);
    size_t settled = speeds.size();
    while (settled > 0 && std::abs (speeds[settled - 1] / speed - 1.0) < 0.01)
        --settled;
    return 1000.0 * (double) settled / deckRate;
}

// Args: control filter (0 off, 1 on), input (0 a pilot at 1.05, 1 silence).
void BM_TimecodeDecodeCost (benchmark::State& state)
{
    std::vector<float> l, r, out ((size_t) blockSize);
    if (state.range (1) == 0)
    {
        rondivo::test::PilotSignal pilot (rate, -1000.0, amplitude);
        pilot.render (l, r, (int) rate, 1.05);
    }
    else
    {
        l.assign ((size_t) rate, 0.0f);
        r.assign ((size_t) rate, 0.0f);
    }
    TimecodeReader reader;
    configure (reader, (int) state.range (0));
    size_t pos = 0;
    for (auto _ : state)
    {
        if (pos + blockSize > l.size())
            pos = 0;
        reader.process (l.data() + pos, r.data() + pos, out.data(), blockSize);
        benchmark::DoNotOptimize (out.data());
        pos += blockSize;
    }
    // Seconds per stereo frame, printed with an SI prefix ("11n" = 11 ns).
    state.counters["per_frame"] = benchmark::Counter (blockSize, benchmark::Counter::kIsIterationInvariantRate
                                                                     | benchmark::Counter::kInvert);
}
BENCHMARK (BM_TimecodeDecodeCost)->Args ({ 0, 0 })->Args ({ 1, 0 })->Args ({ 0, 1 })->ArgNames ({ "controlFilter", "silence" });

void BM_TimecodeMeasuring (benchmark::State& state)
{
    const auto controlFilter = (int) state.range (0);
    double clean = 0, snr20 = 0, snr10 = 0, settle = 0;
    for (auto _ : state)
    {
        clean = pitchSd (1000.0, controlFilter);
        snr20 = pitchSd (20.0, controlFilter);
        snr10 = pitchSd (10.0, controlFilter);
        settle = settlingMs (controlFilter);
    }
    state.counters["pitch_sd_clean_pct"] = clean;
    state.counters["pitch_sd_20dB_pct"] = snr20;
    state.counters["pitch_sd_10dB_pct"] = snr10;
    state.counters["settle_ms"] = settle;
}
BENCHMARK (BM_TimecodeMeasuring)->Arg (0)->Arg (1)->Arg (2)->ArgName ("controlFilter")->Iterations (1)->Unit (benchmark::kMillisecond);

void BM_TimecodeColdLock (benchmark::State& state)
{
    double speed1 = 0, speedHalf = 0, backwards = 0, quiet = 0;
    for (auto _ : state)
    {
        speed1 = coldLockMs (1.0, 0.25);
        speedHalf = coldLockMs (0.5, 0.25);
        backwards = coldLockMs (-1.0, 0.25);
        quiet = coldLockMs (1.05, 0.003);
    }
    state.counters["cold_lock_1_ms"] = speed1;
    state.counters["cold_lock_0.5_ms"] = speedHalf;
    state.counters["cold_lock_-1_ms"] = backwards;
    state.counters["cold_lock_quiet_1.05_ms"] = quiet;
}
BENCHMARK (BM_TimecodeColdLock)->Iterations (1)->Unit (benchmark::kMillisecond);
} // namespace
