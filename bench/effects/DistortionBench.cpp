// The distortion units per 128-sample stereo block, through the unit frame, as a share of the
// block's real-time budget, each beside a same-run anchor:
//   - each harmonic voice (Lagrange oversampling by 2 x order) against juce::dsp::Oversampling
//     (polyphase IIR) at the next power-of-two factor with the same polynomial;
//   - the overdrive with every voice at 100 % against all voices at 0, at 48 and 96 kHz;
//   - the saturation unit against the graphic equaliser unit alone;
//   - the bit crusher against a plain loop of the same steps (quantise, hold, Box-Muller noise,
//     a juce::dsp::IIR band-pass, mid/side).
#include "UnitBlockBench.h"

#include "effects/distortion/BitCrusher.h"
#include "effects/distortion/ChebychevShaper.h"
#include "effects/distortion/Overdrive.h"
#include "effects/distortion/Vovozad.h"
#include "effects/filters/GraphicEQProcessor.h"

#include <juce_dsp/juce_dsp.h>

#include <cmath>

namespace
{
void fillNoise (juce::AudioBuffer<float>& buffer, juce::Random& random)
{
    unitbench::fillNoise (buffer, random);
}

/** One voice of order state.range (0). */
void BM_ShaperVoice (benchmark::State& state)
{
    ChebyshevWaveShaper shaper;
    shaper.setOrder ((int) state.range (0));
    shaper.prepare (unitbench::blockSize);
    juce::AudioBuffer<float> buffer (2, unitbench::blockSize);
    juce::Random random (7);
    BlockTimer timer (state, unitbench::blockSize, unitbench::rate);
    for (auto _ : state)
    {
        fillNoise (buffer, random);
        timer.time ([&] { shaper.processBlock (buffer); });
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }
}
BENCHMARK (BM_ShaperVoice)->DenseRange (2, 5);

/** Anchor: JUCE's polyphase IIR oversampling at the next power of two above 2 x order, with the
    voice's polynomial on the oversampled block. */
void BM_JuceOversampledVoice (benchmark::State& state)
{
    const int order = (int) state.range (0);
    const int stages = (int) std::ceil (std::log2 (2.0 * order));
    juce::dsp::Oversampling<float> oversampling (2, (size_t) stages, juce::dsp::Oversampling<float>::filterHalfBandPolyphaseIIR);
    oversampling.initProcessing ((size_t) unitbench::blockSize);
    juce::AudioBuffer<float> buffer (2, unitbench::blockSize);
    juce::Random random (7);
    BlockTimer timer (state, unitbench::blockSize, unitbench::rate);
    for (auto _ : state)
    {
        fillNoise (buffer, random);
        timer.time ([&] {
            juce::dsp::AudioBlock<float> block (buffer);
            auto up = oversampling.processSamplesUp (block);
            for (size_t c = 0; c < up.getNumChannels(); ++c)
            {
                float* x = up.getChannelPointer (c);
                for (size_t i = 0; i < up.getNumSamples(); ++i)
                    x[i] = ChebyshevWaveShaper::shape (order, x[i]);
            }
            oversampling.processSamplesDown (block);
        });
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }
}
BENCHMARK (BM_JuceOversampledVoice)->DenseRange (2, 5);

/** Runs noise blocks through a unit at a rate of its own. */
void runAtRate (benchmark::State& state, InternalPlugin& unit, double rate)
{
    unitbench::PlayHead playHead;
    unit.prepareToPlay (rate, unitbench::blockSize);
    unit.setPlayHead (&playHead);
    juce::AudioBuffer<float> buffer (2, unitbench::blockSize);
    juce::MidiBuffer midi;
    juce::Random random (7);
    BlockTimer timer (state, unitbench::blockSize, rate);
    for (auto _ : state)
    {
        fillNoise (buffer, random);
        timer.time ([&] { unit.processBlock (buffer, midi); });
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }
}

/** Overdrive at state.range (0) Hz; arg 2 is 1 with "Dist B".."Dist E" at 100 %, 0 with all at 0. */
void BM_OverdriveBlock (benchmark::State& state)
{
    OverdriveProcessor overdrive;
    overdrive.getControlParameter (OverdriveProcessor::enabledIndex)->setParamValue (1.0f);
    if (state.range (1) != 0)
        for (int i = OverdriveProcessor::distBIndex; i <= OverdriveProcessor::distEIndex; ++i)
            overdrive.getControlParameter (i)->setParamValue (100.0f);
    runAtRate (state, overdrive, (double) state.range (0));
}
BENCHMARK (BM_OverdriveBlock)->Args ({ 48000, 0 })->Args ({ 48000, 1 })->Args ({ 96000, 0 })->Args ({ 96000, 1 });

/** The saturation unit with both stages on; its anchor is BM_GraphicEQAlone. */
void BM_VovozadBlock (benchmark::State& state)
{
    VovozadProcessor vovozad;
    vovozad.getControlParameter (VovozadProcessor::useLimiterIndex)->setParamValue (1.0f);
    unitbench::runNoiseBlocks (state, vovozad, [] (long) {});
}
BENCHMARK (BM_VovozadBlock);

void BM_GraphicEQAlone (benchmark::State& state)
{
    GraphicEQProcessor eq;
    unitbench::runNoiseBlocks (state, eq, [] (long) {});
}
BENCHMARK (BM_GraphicEQAlone);

/** The bit crusher with noise at -20 dB following the signal, a hold of 4 and 150 % spread. */
void BM_BitCrusherBlock (benchmark::State& state)
{
    BitCrusherProcessor crusher;
    crusher.getControlParameter (BitCrusherProcessor::noiseIndex)->setParamValue (-20.0f);
    crusher.getControlParameter (BitCrusherProcessor::bitsIndex)->setParamValue (8.0f);
    crusher.getControlParameter (BitCrusherProcessor::rateReductionIndex)->setParamValue (4.0f);
    unitbench::runNoiseBlocks (state, crusher, [] (long) {});
}
BENCHMARK (BM_BitCrusherBlock);

/** Anchor: the same steps as a plain loop with a JUCE band-pass on the noise. */
void BM_PlainCrusherLoop (benchmark::State& state)
{
    constexpr int n = unitbench::blockSize;
    const float step = 1.0f / 256.0f, gain = 0.1f, width = 1.5f;
    constexpr int hold = 4;
    juce::dsp::IIR::Filter<float> bandPass[2];
    for (auto& f : bandPass)
        f.coefficients = juce::dsp::IIR::Coefficients<float>::makeBandPass (unitbench::rate, 8000.0, 0.7);
    juce::AudioBuffer<float> buffer (2, n), noise (2, n);
    juce::Random random (7), generator (11);
    float held[2] {};
    int position = 0;
    BlockTimer timer (state, n, unitbench::rate);
    for (auto _ : state)
    {
        fillNoise (buffer, random);
        timer.time ([&] {
            for (int c = 0; c < 2; ++c)
            {
                float* x = buffer.getWritePointer (c);
                int p = position;
                for (int i = 0; i < n; ++i)
                {
                    if (p == 0)
                        held[c] = x[i] - std::fmod (x[i], step);
                    x[i] = held[c];
                    p = (p + 1) % hold;
                }
            }
            position = (position + n) % hold;
            float* z = noise.getWritePointer (0);
            for (int i = 0; i < n; i += 2)
            {
                float u1;
                do u1 = generator.nextFloat();
                while (u1 <= 1.17549435e-38f);
                const float u2 = generator.nextFloat();
                const float r = std::sqrt (-2.0f * std::log (u1));
                z[i] = gain * r * std::cos (juce::MathConstants<float>::twoPi * u2);
                z[i + 1] = gain * r * std::sin (juce::MathConstants<float>::twoPi * u2);
            }
            noise.copyFrom (1, 0, noise, 0, 0, n);
            for (int c = 0; c < 2; ++c)
            {
                float* y = noise.getWritePointer (c);
                juce::FloatVectorOperations::multiply (y, buffer.getReadPointer (c), n);
                for (int i = 0; i < n; ++i)
                    y[i] = bandPass[c].processSample (y[i]);
                buffer.addFrom (c, 0, noise, c, 0, n);
            }
            float* l = buffer.getWritePointer (0);
            float* r = buffer.getWritePointer (1);
            for (int i = 0; i < n; ++i)
            {
                const float mid = 0.5f * (l[i] + r[i]), side = 0.5f * (r[i] - l[i]);
                l[i] = mid - width * side;
                r[i] = mid + width * side;
            }
        });
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }
}
BENCHMARK (BM_PlainCrusherLoop);
} // namespace
