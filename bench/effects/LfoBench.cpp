// The LFO unit per 128-sample block at 48 kHz through the unit frame, for each shape with hard
// sync off and on, as a share of the block's real-time budget (2667 µs).
#include "../sampler/BlockTimer.h"
#include "UnitBench.h"

#include "effects/modulation/WaveGenProcessor.h"

#include <benchmark/benchmark.h>

namespace
{
constexpr double benchRate = 48000.0;
constexpr int benchBlock = 128;

/** Args: shape (0 sine .. 5 random walk), hard sync (0 off, 1 on: Tone 7 above the master). */
void BM_LfoUnitBlock (benchmark::State& state)
{
    WaveGenProcessor lfo;
    lfo.sharedData->setSampleRateAndBlockSize (benchRate, benchBlock);

    UnitBench::PlayHead playHead;
    UnitBench::start (lfo, playHead, benchRate, benchBlock);
    lfo.generator.setWaveType ((int) state.range (0));

    auto set = [&lfo] (int index, float plain)
    {
        auto* p = lfo.getControlParameter (index);
        p->setParamValue (plain);
        lfo.parameterValueChanged (index, p->getValue());
    };
    set (WaveGenProcessor::freqIndex, 8.0f);
    if (state.range (1) != 0)
        set (WaveGenProcessor::toneIndex, 7.0f);

    juce::AudioBuffer<float> buffer (2, benchBlock);
    juce::MidiBuffer midi;
    {
        BlockTimer timer (state, benchBlock, benchRate);
        for (auto _ : state)
        {
            timer.time ([&] { lfo.processBlock (buffer, midi); });
            benchmark::DoNotOptimize (buffer.getReadPointer (0));
        }
    }
}
BENCHMARK (BM_LfoUnitBlock)->ArgsProduct ({ { 0, 1, 2, 3, 4, 5 }, { 0, 1 } })->ArgNames ({ "shape", "sync" });
} // namespace
