// The graphic equaliser and the crossover band equaliser per 128-sample stereo block at 48 kHz,
// through the unit frame, as a share of the block's real-time budget (2667 µs). The yardstick for
// the graphic equaliser's 120 sections is the layer's section, BM_LayerBiquad in FilterBench.cpp.
#include "../sampler/BlockTimer.h"

#include "effects/filters/GraphicEQProcessor.h"
#include "effects/filters/MultiBandEQProcessor.h"

#include <benchmark/benchmark.h>

namespace
{
constexpr double benchRate = 48000.0;
constexpr int benchBlock = 128;

struct BenchPlayHead : juce::AudioPlayHead
{
    juce::Optional<PositionInfo> getPosition() const override { return PositionInfo {}; }
};

void ensureJuce()
{
    static juce::ScopedJuceInitialiser_GUI juce;
}

void fillNoise (juce::AudioBuffer<float>& buffer, juce::Random& random)
{
    for (int c = 0; c < buffer.getNumChannels(); ++c)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            buffer.setSample (c, i, 0.25f * (random.nextFloat() * 2.0f - 1.0f));
}

/** Runs noise blocks through a prepared unit; `beforeBlock` may move parameters (untimed). */
template <typename BeforeBlock>
void runBlocks (benchmark::State& state, InternalPlugin& unit, BeforeBlock&& beforeBlock)
{
    BenchPlayHead playHead;
    unit.prepareToPlay (benchRate, benchBlock);
    unit.setPlayHead (&playHead);

    juce::AudioBuffer<float> buffer (2, benchBlock);
    juce::MidiBuffer midi;
    juce::Random random (7);
    long block = 0;

    BlockTimer timer (state, benchBlock, benchRate);
    for (auto _ : state)
    {
        beforeBlock (block++);
        fillNoise (buffer, random);
        timer.time ([&] { unit.processBlock (buffer, midi); });
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }
}

/** Graphic equaliser; arg 1 puts every other band at -100 dB (skipped). */
void BM_GraphicEQBlock (benchmark::State& state)
{
    ensureJuce();
    GraphicEQProcessor eq;
    if (state.range (0) != 0)
        for (int k = 0; k < GraphicEQProcessor::numBands; k += 2)
            eq.getControlParameter (GraphicEQProcessor::firstBandIndex + k)->setParamValue (GraphicEQProcessor::minGainDb);
    runBlocks (state, eq, [] (long) {});
}
BENCHMARK (BM_GraphicEQBlock)->Arg (0)->Arg (1);

/** Crossover band equaliser with one band gain moving every block (the curve is redrawn). */
void BM_MultiBandEQBlockGainMoving (benchmark::State& state)
{
    ensureJuce();
    MultiBandEQProcessor eq;
    auto* mid = eq.getControlParameter (MultiBandEQProcessor::midIndex);
    runBlocks (state, eq, [mid] (long block) { mid->setParamValue (block % 2 == 0 ? -12.0f : 3.0f); });
}
BENCHMARK (BM_MultiBandEQBlockGainMoving);
} // namespace
