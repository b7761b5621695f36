// The compressor and the limiter per 128-sample stereo block at 48 kHz, through the unit frame,
// as a share of the block's real-time budget (2667 µs), against juce::dsp::Compressor at the
// same settings; and the limiter's overshoot when a loud sine starts after silence.
#include "../sampler/BlockTimer.h"
#include "UnitBench.h"

#include "effects/dynamics/CompressorProcessor.h"
#include "effects/dynamics/LimiterProcessor.h"

#include <juce_dsp/juce_dsp.h>

#include <benchmark/benchmark.h>

#include <cmath>

namespace
{
constexpr double benchRate = 48000.0;
constexpr int benchBlock = 128;
/** The test tone swells between these levels every quarter second, so the detector works. */
constexpr float loudLevel = 0.9f, quietLevel = 0.05f;
constexpr int blocksPerSwell = 94;

/** The next block of a 1 kHz tone (right channel at 0.7 of the left) that swells and fades. */
void fillBlock (juce::AudioBuffer<float>& buffer, long block)
{
    const float level = (block / blocksPerSwell) % 2 == 0 ? loudLevel : quietLevel;
    for (int i = 0; i < benchBlock; ++i)
    {
        const double t = (double) (block * benchBlock + i) / benchRate;
        const float v = level * (float) std::sin (juce::MathConstants<double>::twoPi * 1000.0 * t);
        buffer.setSample (0, i, v);
        buffer.setSample (1, i, 0.7f * v);
    }
}

void runUnit (benchmark::State& state, InternalPlugin& unit)
{
    UnitBench::PlayHead playHead;
    UnitBench::start (unit, playHead, benchRate, benchBlock);

    juce::AudioBuffer<float> buffer (2, benchBlock);
    juce::MidiBuffer midi;
    long block = 0;
    BlockTimer timer (state, benchBlock, benchRate);
    for (auto _ : state)
    {
        fillBlock (buffer, block++);
        timer.time ([&] { unit.processBlock (buffer, midi); });
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }
}

void BM_CompressorBlock (benchmark::State& state)
{
    CompressorProcessor compressor;  // defaults: detector equaliser on
    runUnit (state, compressor);
}
BENCHMARK (BM_CompressorBlock);

/** JUCE's compressor at the defaults above: -15 dB, ratio 2 (slope 0.5), 1 ms attack, 10 ms release. */
void BM_JuceCompressorBlock (benchmark::State& state)
{
    juce::dsp::Compressor<float> compressor;
    compressor.setThreshold (-15.0f);
    compressor.setRatio (2.0f);
    compressor.setAttack (1.0f);
    compressor.setRelease (10.0f);
    compressor.prepare ({ benchRate, (juce::uint32) benchBlock, 2 });

    juce::AudioBuffer<float> buffer (2, benchBlock);
    long block = 0;
    BlockTimer timer (state, benchBlock, benchRate);
    for (auto _ : state)
    {
        fillBlock (buffer, block++);
        timer.time ([&] {
            juce::dsp::AudioBlock<float> audio (buffer);
            compressor.process (juce::dsp::ProcessContextReplacing<float> (audio));
        });
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }
}
BENCHMARK (BM_JuceCompressorBlock);

void BM_LimiterBlock (benchmark::State& state)
{
    LimiterProcessor limiter;
    runUnit (state, limiter);
}
BENCHMARK (BM_LimiterBlock);

/** A second of silence, then a -1 dBFS 1 kHz sine: how far (dB) the first 50 ms peak above the
    peak the limiter settles to over the last quarter of the following second. */
void BM_LimiterOnsetOvershoot (benchmark::State& state)
{
    double overshootDb = 0.0;
    for (auto _ : state)
    {
        LimiterProcessor limiter;
        UnitBench::PlayHead playHead;
        UnitBench::start (limiter, playHead, benchRate, benchBlock);

        juce::AudioBuffer<float> buffer (2, benchBlock);
        juce::MidiBuffer midi;
        const float amplitude = std::pow (10.0f, -1.0f / 20.0f);
        const int second = (int) benchRate;
        float onsetPeak = 0.0f, settledPeak = 0.0f;

        for (int start = 0; start < 2 * second; start += benchBlock)
        {
            for (int i = 0; i < benchBlock; ++i)
            {
                const int n = start + i - second;
                const float v = n < 0 ? 0.0f : amplitude * (float) std::sin (juce::MathConstants<double>::twoPi * 1000.0 * n / benchRate);
                buffer.setSample (0, i, v);
                buffer.setSample (1, i, v);
            }
            limiter.processBlock (buffer, midi);

            const float peak = buffer.getMagnitude (0, benchBlock);
            const int sinceOnset = start - second;
            if (sinceOnset >= 0 && sinceOnset < second / 20)
                onsetPeak = std::max (onsetPeak, peak);
            if (sinceOnset >= 3 * second / 4)
                settledPeak = std::max (settledPeak, peak);
        }
        overshootDb = 20.0 * std::log10 (onsetPeak / settledPeak);
    }
    state.counters["overshoot_dB"] = overshootDb;
}
BENCHMARK (BM_LimiterOnsetOvershoot)->Iterations (1);
} // namespace
