// The delay per 128-sample stereo block at 48 kHz, both lines running with their filters
// sweeping, as a share of the block's real-time budget (2667 µs); the anchor in the same run is two
// JUCE linear-interpolating delay lines feeding two JUCE band-pass biquads.
#include "UnitBlockBench.h"

#include "effects/modulation/Delay.h"

#include <juce_dsp/juce_dsp.h>

namespace
{
// Measures the delay unit and a hand-built JUCE equivalent on noise blocks of the same size and
// rate. The unit gets its rate and block size through sharedData, then its line parameters, and
// goes to the common noise runner with a callback that does nothing. The anchor runs its own loop,
// making the noise outside the timer and timing the retuning, delay, filtering and mixing
// together.
void BM_DelayBlock (benchmark::State& state)
{
    DelayProcessor delay;
    delay.sharedData->setSampleRateAndBlockSize (unitbench::rate, unitbench::blockSize);
    for (int n = 0; n < DelayProcessor::numLines; ++n)
    {
        delay.lineParam (n, DelayProcessor::gainParam)->setParamValue (-6.0f);
        delay.lineParam (n, DelayProcessor::feedbackParam)->setParamValue (40.0f);
        delay.lineParam (n, DelayProcessor::lfoAmtParam)->setParamValue (100.0f);
        delay.lineParam (n, DelayProcessor::lfoFreqParam)->setParamValue (1.0f / 16.0f);
    }
    unitbench::runNoiseBlocks (state, delay, [] (long) {});
}
BENCHMARK (BM_DelayBlock);

/** The anchor: per line one JUCE delay line (linear interpolation) and one JUCE band-pass. */
void BM_JuceDelayAnchorBlock (benchmark::State& state)
{
    const juce::dsp::ProcessSpec spec { unitbench::rate, (juce::uint32) unitbench::blockSize, 2 };
    std::array<juce::dsp::DelayLine<float, juce::dsp::DelayLineInterpolationTypes::Linear>, 2> lines;
    std::array<juce::dsp::ProcessorDuplicator<juce::dsp::IIR::Filter<float>, juce::dsp::IIR::Coefficients<float>>, 2> filters;
    for (int n = 0; n < 2; ++n)
    {
        lines[(size_t) n].setMaximumDelayInSamples ((int) (10.0 * unitbench::rate));
        lines[(size_t) n].prepare (spec);
        // Must follow the maximum set above, which bounds it; at 48 kHz the delays are 0.5 s and
        // 0.25 s.
        lines[(size_t) n].setDelay (n == 0 ? 24000.0f : 12000.0f);
        *filters[(size_t) n].state = *juce::dsp::IIR::Coefficients<float>::makeBandPass (unitbench::rate, 3000.0f);
        // The band-pass is already in place here, so the filters size their state for it now and
        // not in the first timed block.
        filters[(size_t) n].prepare (spec);
    }

    juce::AudioBuffer<float> line (2, unitbench::blockSize);
    juce::AudioBuffer<float> buffer (2, unitbench::blockSize);
    juce::Random random (7);
    float sweep = 500.0f;
    BlockTimer timer (state, unitbench::blockSize, unitbench::rate);
    for (auto _ : state)
    {
        unitbench::fillNoise (buffer, random);
        timer.time ([&] {
            // Rises 1 % per block: from 500 it takes 279 steps to pass 8000 (about 8028), then
            // restarts, a cycle of roughly 0.75 s of audio.
            sweep = sweep > 8000.0f ? 500.0f : sweep * 1.01f;
            for (int n = 0; n < 2; ++n)
            {
                *filters[(size_t) n].state = juce::dsp::IIR::ArrayCoefficients<float>::makeBandPass (unitbench::rate, sweep);
                for (int c = 0; c < 2; ++c)
                {
                    auto* out = line.getWritePointer (c);
                    const auto* in = buffer.getReadPointer (c);
                    for (int i = 0; i < unitbench::blockSize; ++i)
                    {
                        out[i] = lines[(size_t) n].popSample (c);
                        lines[(size_t) n].pushSample (c, in[i] + 0.4f * out[i]);
                    }
                }
                juce::dsp::AudioBlock<float> block (line);
                filters[(size_t) n].process (juce::dsp::ProcessContextReplacing<float> (block));
                for (int c = 0; c < 2; ++c)
                    buffer.addFrom (c, 0, line, c, 0, unitbench::blockSize, 0.5f);
            }
        });
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }
}
BENCHMARK (BM_JuceDelayAnchorBlock);
} // namespace
