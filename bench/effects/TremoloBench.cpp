// The tremolo per 128-sample stereo block at 48 kHz through the unit frame, as a share of the
// block's real-time budget, beside a plain loop in the same run: a juce::dsp::Oscillator sine
// times the tremolo's gain law.
#include "UnitBlockBench.h"

#include "effects/modulation/Tremolo.h"

#include <benchmark/benchmark.h>
#include <juce_dsp/juce_dsp.h>

namespace
{
using unitbench::blockSize;
using unitbench::rate;

void BM_TremoloBlock (benchmark::State& state)
{
    TremoloProcessor tremolo;
    unitbench::runAtTempo (state, tremolo);
}
BENCHMARK (BM_TremoloBlock);

/** The plain loop: a sine oscillator's sample times the signal through the tremolo's gain law. */
void BM_PlainSineGainBlock (benchmark::State& state)
{
    juce::dsp::Oscillator<float> sine ([] (float x) { return std::sin (x); });
    sine.prepare ({ rate, (juce::uint32) blockSize, 1 });
    sine.setFrequency (4.0f);
    constexpr float depth = 0.08f;
    unitbench::runPlainBlocks (state, [&] (juce::AudioBuffer<float>& buffer)
    {
        for (int i = 0; i < blockSize; ++i)
        {
            const float g = 0.5f * (0.708f * depth * sine.processSample (0.0f) + 1.0f - depth);
            for (int c = 0; c < 2; ++c)
                buffer.setSample (c, i, buffer.getSample (c, i) * g);
        }
    });
}
BENCHMARK (BM_PlainSineGainBlock);
} // namespace
