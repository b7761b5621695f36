// Cost of the player's tempo stretcher per 128-sample block at 48 kHz, looping a stereo clip, next to
// SoundTouch's own pipeline (SoundTouchBench.cpp) as the yardstick.
#include "BlockTimer.h"

#include "sampler/BPMShifter.h"

#include <cmath>

namespace
{
constexpr int blockSize = 128;
constexpr double sampleRate = 48000.0;

juce::AudioBuffer<float> makeLoop (int length)
{
    juce::AudioBuffer<float> clip (2, length);
    for (int i = 0; i < length; ++i)
    {
        const float v = 0.5f * std::sin (2.0f * juce::MathConstants<float>::pi * 440.0f * (float) i / (float) sampleRate);
        clip.setSample (0, i, v);
        clip.setSample (1, i, -v);
    }
    return clip;
}

/** range(0): "Tempo" x 100; range(1): the deck's speed x 100. */
void BM_BPMShifter_Loop48k128 (benchmark::State& state)
{
    auto clip = makeLoop ((int) (2.0 * sampleRate));
    BPMShifter shifter;
    shifter.prepare (sampleRate, blockSize);
    shifter.setInputBuffer (&clip);
    shifter.looping->setParamValue (1.0f);
    shifter.tempoParam->setParamValue ((float) state.range (0) / 100.0f);
    shifter.resetToPosition (0.0, 0.0, 1.0f);

    juce::Array<float> rates;
    rates.resize (blockSize);
    for (auto& r : rates)
        r = (float) state.range (1) / 100.0f;

    juce::AudioBuffer<float> out (2, blockSize);
    BlockTimer timer (state, blockSize, sampleRate);
    for (auto _ : state)
    {
        out.clear();
        timer.time ([&] {
            const juce::ScopedLock sl (shifter.renderLock);
            shifter.renderBlock (rates, out, 1.0f);
        });
        benchmark::DoNotOptimize (out.getReadPointer (0));
    }
}
} // namespace

BENCHMARK (BM_BPMShifter_Loop48k128)->Args ({ 100, 100 })->Args ({ 105, 100 })->Args ({ 100, 200 })->Args ({ 100, -100 });
