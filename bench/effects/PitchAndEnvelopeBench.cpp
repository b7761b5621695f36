// MadMod and the vocoder per 128-sample stereo block at 48 kHz through the unit frame, as a
// share of the block's real-time budget. Anchors in the same run: the auto filter block
// (FilterBench, and here through the same block rig; same LFO settings by arg) for MadMod,
// and SoundTouch shifting the same noise up 12 semitones for the vocoder at transform sizes
// 256 .. 2048.
#include "UnitBlockBench.h"

#include "effects/filters/AutoFilter.h"
#include "effects/modulation/MadMod.h"
#include "effects/modulation/Vocoder.h"

#include <benchmark/benchmark.h>
#include <soundtouch/SoundTouch.h>

#include <vector>

namespace
{
using unitbench::blockSize;
using unitbench::rate;

/** Arg: 0 the filter's LFO still, 1 moving (as BM_AutoFilterBlock). Envelope depths as built. */
void BM_MadModBlock (benchmark::State& state)
{
    MadModProcessor mad;
    mad.enabledParam.setParamValue (1.0f);
    mad.getControlParameter (MadModProcessor::lfoAmpIndex)->setParamValue (state.range (0) != 0 ? 100.0f : 0.0f);
    mad.getControlParameter (MadModProcessor::lfoFreqIndex)->setParamValue (5.0f);
    mad.getControlParameter (MadModProcessor::thresholdIndex)->setParamValue (-60.0f);
    unitbench::runAtTempo (state, mad);
}
BENCHMARK (BM_MadModBlock)->Arg (0)->Arg (1);

/** The standalone auto filter with BM_MadModBlock's filter settings, timed by the same block rig
    (BM_AutoFilterBlock times its whole loop instead, without the per-block clock reads). */
void BM_MadModAnchorAutoFilter (benchmark::State& state)
{
    AutoFilterProcessor filter;
    filter.getControlParameter (AutoFilterProcessor::lfoAmpIndex)->setParamValue (state.range (0) != 0 ? 100.0f : 0.0f);
    filter.getControlParameter (AutoFilterProcessor::lfoFreqIndex)->setParamValue (5.0f);
    unitbench::runAtTempo (state, filter);
}
BENCHMARK (BM_MadModAnchorAutoFilter)->Arg (0)->Arg (1);

/** Arg: the transform size N (the size the unit is prepared for); blocks stay 128 samples. */
void BM_VocoderBlock (benchmark::State& state)
{
    Vocoder vocoder;
    vocoder.getControlParameter (Vocoder::pitchIndex)->setParamValue (12.0f);
    unitbench::PlayHead playHead;
    vocoder.sharedData->setSampleRateAndBlockSize (rate, blockSize);
    vocoder.prepareToPlay (rate, (int) state.range (0));
    vocoder.setPlayHead (&playHead);
    unitbench::runPreparedBlocks (state, vocoder, [] (long) {}, false);
}
BENCHMARK (BM_VocoderBlock)->Arg (128)->Arg (256)->Arg (512)->Arg (1024)->Arg (2048)->ArgName ("N");

/** SoundTouch raising the same stereo noise by 12 semitones, 128 samples in and out. */
void BM_SoundTouchOctaveUpBlock (benchmark::State& state)
{
    soundtouch::SoundTouch st;
    st.setChannels (2);
    st.setSampleRate ((unsigned) rate);
    st.setPitchSemiTones (12.0);
    std::vector<float> interleaved (2 * blockSize), out (2 * blockSize);
    unitbench::runPlainBlocks (state, [&] (juce::AudioBuffer<float>& buffer)
    {
        for (int i = 0; i < blockSize; ++i)
            for (int c = 0; c < 2; ++c)
                interleaved[(size_t) (2 * i + c)] = buffer.getSample (c, i);
        st.putSamples (interleaved.data(), blockSize);
        benchmark::DoNotOptimize (st.receiveSamples (out.data(), blockSize));
    });
}
BENCHMARK (BM_SoundTouchOctaveUpBlock);
} // namespace
