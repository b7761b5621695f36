// Cost of the modulation sources: the wave generator per sample for each shape, and the
// per-block automator pass of a unit with 64 automated parameters, reported as a share of the
// real-time budget of a 128-sample block at 48 kHz.

#include "params/MidiParam.h"
#include "params/ObjectWithParamArray.h"
#include "params/ParameterAutomator.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <vector>

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 128;
constexpr double blockBudgetSeconds = blockSize / sampleRate; // 2667 us
constexpr int automatedParams = 64;

void waveGeneratorPerSample (benchmark::State& state)
{
    WaveGenerator g;
    g.prepare (sampleRate);
    g.setWaveType ((int) state.range (0));
    g.angleDelta = (float) (juce::MathConstants<double>::twoPi * 2.0 / sampleRate);
    g.skew = 0.3f;

    float sum = 0.0f;
    for (auto _ : state)
    {
        for (int i = 0; i < blockSize; ++i)
        {
            g.moveAngleForward (1);
            sum += g.getValueAt (g.shapeAngle (g.angle));
        }
        benchmark::DoNotOptimize (sum);
        float drain[512];
        g.displayQueue.readFrom (drain, 512); // keep the display queue from filling up
    }

    state.SetItemsProcessed (state.iterations() * blockSize);
    state.SetLabel ("items = samples");
}
BENCHMARK (waveGeneratorPerSample)->DenseRange (WaveGenerator::sine, WaveGenerator::randomWalk)->ArgName ("shape");

/** A unit's worth of automated parameters, as the unit's block pass runs them. */
struct AutomatedUnit : ObjectWithParamArray
{
    AutomatedUnit()
    {
        shared->setSampleRateAndBlockSize (sampleRate, blockSize);
        for (int i = 0; i < automatedParams; ++i)
        {
            auto* p = addParam (new MidiParam ("Param" + juce::String (i), { 20.0f, 20000.0f }));
            auto& a = p->getOrCreateAutomator();
            a.waveGenerator.setWaveType (i % 6);
            a.depthValue->value = 80.0f;
            a.rateValue->storeAndNotify (0.25f * (float) (1 + i % 8));
            a.setAutomating (true);
        }
    }

    void processBlock()
    {
        for (int i = 0; i < getNumParams(); ++i)
        {
            auto* p = getControlParameter (i);
            p->advanceModulation (blockSize);
            p->advanceAutomation (blockSize, 120.0);
        }
    }

    juce::SharedResourcePointer<MySharedData> shared;
};

void automatedParametersPerBlock (benchmark::State& state)
{
    AutomatedUnit unit;
    unit.processBlock(); // first block: ramps settle, nothing is timed
    double worstSeconds = 0.0, totalSeconds = 0.0;

    for (auto _ : state)
    {
        const auto start = std::chrono::steady_clock::now();
        unit.processBlock();
        const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
        worstSeconds = std::max (worstSeconds, elapsed.count());
        totalSeconds += elapsed.count();
    }

    const double meanSeconds = totalSeconds / (double) std::max<benchmark::IterationCount> (1, state.iterations());
    state.counters["budget_mean_%"] = 100.0 * meanSeconds / blockBudgetSeconds;
    state.counters["budget_worst_%"] = 100.0 * worstSeconds / blockBudgetSeconds;
    state.SetItemsProcessed (state.iterations() * automatedParams);
    state.SetLabel ("64 params, 128 samples at 48 kHz; items = parameters");
}
BENCHMARK (automatedParametersPerBlock);
} // namespace
