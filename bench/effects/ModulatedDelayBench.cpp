// The chorus, the flanger and the vibrato per 128-sample stereo block at 48 kHz through the unit
// frame, each beside a JUCE module doing the same kind of work in the same run, as a share of the
// block's real-time budget (2667 µs): juce::dsp::Chorus as a chorus (centre 25 ms, depth 0.5,
// 2 Hz) and as a flanger (centre 8 ms, depth 0.8, feedback 0.05), and a linear-interpolating
// juce::dsp::DelayLine whose delay an LFO moves per sample. Then the goniometer's tick and paint
// at 400 x 400 with 500 queued samples.
#include "../sampler/BlockTimer.h"
#include "PaintBench.h"
#include "UnitBlockBench.h"

#include "effects/distortion/Goniometer.h"
#include "effects/modulation/Chorus.h"
#include "effects/modulation/Flanger.h"
#include "effects/modulation/Vibrato.h"

#include <benchmark/benchmark.h>
#include <juce_dsp/juce_dsp.h>


namespace
{
using unitbench::blockSize;
using unitbench::rate;

void BM_ChorusBlock (benchmark::State& state)
{
    ChorusProcessor chorus;
    unitbench::runAtTempo (state, chorus);
}
BENCHMARK (BM_ChorusBlock);

void BM_FlangerBlock (benchmark::State& state)
{
    FlangerProcessor flanger;
    flanger.getControlParameter (FlangerProcessor::feedbackIndex)->setParamValue (50.0f);
    unitbench::runAtTempo (state, flanger);
}
BENCHMARK (BM_FlangerBlock);

void BM_VibratoBlock (benchmark::State& state)
{
    VibratoProcessor vibrato;
    unitbench::runAtTempo (state, vibrato);
}
BENCHMARK (BM_VibratoBlock);

/** Args: 0 the chorus setting, 1 the flanger setting. */
void BM_JuceChorusBlock (benchmark::State& state)
{
    juce::dsp::Chorus<float> chorus;
    chorus.prepare ({ rate, (juce::uint32) blockSize, 2 });
    const bool flanger = state.range (0) == 1;
    chorus.setCentreDelay (flanger ? 8.0f : 25.0f);
    chorus.setDepth (flanger ? 0.8f : 0.5f);
    chorus.setRate (flanger ? 0.5f : 2.0f);
    chorus.setFeedback (flanger ? 0.05f : 0.0f);
    chorus.setMix (0.5f);
    unitbench::runPlainBlocks (state, [&] (juce::AudioBuffer<float>& buffer)
    {
        juce::dsp::AudioBlock<float> block (buffer);
        chorus.process (juce::dsp::ProcessContextReplacing<float> (block));
    });
}
BENCHMARK (BM_JuceChorusBlock)->Arg (0)->Arg (1)->ArgName ("flanger");

void BM_JuceLfoDelayLineBlock (benchmark::State& state)
{
    juce::dsp::DelayLine<float, juce::dsp::DelayLineInterpolationTypes::Linear> line (2 * (int) rate);
    line.prepare ({ rate, (juce::uint32) blockSize, 2 });
    juce::dsp::Oscillator<float> lfo ([] (float x) { return std::sin (x); });
    lfo.prepare ({ rate, (juce::uint32) blockSize, 1 });
    lfo.setFrequency (2.0f);
    const float centre = 0.005f * (float) rate;

    unitbench::runPlainBlocks (state, [&] (juce::AudioBuffer<float>& buffer)
    {
        for (int i = 0; i < blockSize; ++i)
        {
            line.setDelay (centre * (1.0f + 0.7f * lfo.processSample (0.0f)));
            for (int c = 0; c < 2; ++c)
            {
                line.pushSample (c, buffer.getSample (c, i));
                buffer.setSample (c, i, line.popSample (c));
            }
        }
    });
}
BENCHMARK (BM_JuceLfoDelayLineBlock);

/** One goniometer tick over 500 queued sample pairs, then a paint of the whole 400 x 400 scope. */
void BM_GoniometerTickAndPaint (benchmark::State& state)
{
    LockFreeQueue left, right;
    left.setTotalSize (1000);
    right.setTotalSize (1000);
    Goniometer scope (&left, &right);
    scope.stopTimer();
    scope.setSize (400, 400);
    juce::Random random (3);
    paintbench::timeFrames (state, scope, [&]
    {
        for (int i = 0; i < 500; ++i)
        {
            left.push (random.nextFloat() - 0.5f);
            right.push (random.nextFloat() - 0.5f);
        }
    }, [&] { scope.timerCallback(); });
}
BENCHMARK (BM_GoniometerTickAndPaint)->Unit (benchmark::kMillisecond);
} // namespace
