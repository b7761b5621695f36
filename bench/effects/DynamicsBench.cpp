// The envelope follower, the chance gate and the multiband compressor per 128-sample stereo block at 48 kHz, through the
// unit frame, as a share of the block's real-time budget (2667 µs).
#include "../sampler/BlockTimer.h"
#include "UnitBench.h"

#include "effects/dynamics/EnvFollowerProcessor.h"
#include "effects/dynamics/GaterProcessor.h"
#include "effects/dynamics/MBandCompressorProcessor.h"

#include <benchmark/benchmark.h>

namespace
{
constexpr double benchRate = 48000.0;
constexpr int benchBlock = 128;
/** Quarter notes per block at the shared play head's 120 bpm. */
constexpr double blockBeats = benchBlock / benchRate * 2.0;

/** Runs blocks of noise that swell and fade every quarter second, so the envelope attacks and
    releases, while the shared transport moves on as a playing host's would. */
void runBlocks (benchmark::State& state, InternalPlugin& unit)
{
    UnitBench::PlayHead playHead;
    UnitBench::start (unit, playHead, benchRate, benchBlock);

    juce::AudioBuffer<float> buffer (2, benchBlock);
    juce::MidiBuffer midi;
    juce::Random random (7);
    auto& transport = unit.sharedData->playHead;
    const auto saved = transport.getStoredPosition();
    auto position = saved;
    double q = 0.0;
    long block = 0;

    {
        BlockTimer timer (state, benchBlock, benchRate);
        for (auto _ : state)
        {
            const float level = (block++ / 94) % 2 == 0 ? 0.5f : 0.001f;
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < benchBlock; ++i)
                    buffer.setSample (c, i, level * (random.nextFloat() * 2.0f - 1.0f));

            position.setPpqPosition (q);
            transport.trySetPosition (position);
            q += blockBeats;

            timer.time ([&] { unit.processBlock (buffer, midi); });
            benchmark::DoNotOptimize (buffer.getReadPointer (0));
        }
    }

    transport.setPosition (saved);
}

void BM_EnvelopeFollowerBlock (benchmark::State& state)
{
    EnvFollowerProcessor follower;
    follower.enabledParam.setParamValue (1.0f);
    runBlocks (state, follower);
}
BENCHMARK (BM_EnvelopeFollowerBlock);

void BM_ChanceGateBlock (benchmark::State& state)
{
    GaterProcessor gate;
    for (auto& chance : gate.sequencer.probabilities)
        chance = 0.5f;
    runBlocks (state, gate);
}
BENCHMARK (BM_ChanceGateBlock);

/** Every band compresses: the swells cross all three thresholds. */
void BM_MultibandCompressorBlock (benchmark::State& state)
{
    MBandCompressorProcessor compressor;
    for (int band = 0; band < 3; ++band)
        compressor.getControlParameter (MBandCompressorProcessor::loThresholdIndex + band * MBandCompressorProcessor::bandGroupSize)
            ->setParamValue (-30.0f);
    runBlocks (state, compressor);
}
BENCHMARK (BM_MultibandCompressorBlock);
} // namespace
