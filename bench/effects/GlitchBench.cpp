// The stutter (grain at +12 semitones) and a playing glitch machine per 128-sample stereo block at
// 48 kHz, through the unit frame, as a share of the block's real-time budget (2667 µs). The
// anchor in the same run is a plain measure ring: the block written in, and read back with linear
// interpolation at a varying rate. A last pair times the worst block across tempo changes
// (120 <-> 60 bpm every half second, the measure rings re-sized through their hand-over), with
// the worst block's own CPU time beside its wall time and, for the 16 blocks from each change on,
// their worst and the median over the run's changes of each block's time (see BlockTimer); the
// ring anchor with argument 1 reports the same for changes it does not have: what the machine
// adds to blocks at those distances.
#include "UnitBlockBench.h"

#include "effects/distortion/GlitchMachine.h"
#include "effects/distortion/Stutter.h"

#include <optional>
#include <vector>

namespace
{
using unitbench::blockSize;
using unitbench::rate;

/** Moves the shared transport on by one block at a tempo, in 4/4. */
struct Transport
{
    explicit Transport (InternalPlugin& u) : unit (u), saved (u.sharedData->playHead.getStoredPosition())
    {
        unit.sharedData->setSampleRateAndBlockSize (rate, blockSize);
        step (120.0);
    }
    ~Transport() { unit.sharedData->playHead.setPosition (saved); }

    void step (double bpm)
    {
        juce::AudioPlayHead::PositionInfo p;
        p.setBpm (bpm);
        p.setTimeSignature (juce::AudioPlayHead::TimeSignature { 4, 4 });
        p.setPpqPosition (ppq);
        p.setIsPlaying (true);
        unit.sharedData->playHead.trySetPosition (p);
        ppq += blockSize / rate * bpm / 60.0;
    }

    InternalPlugin& unit;
    juce::AudioPlayHead::PositionInfo saved;
    double ppq = 0.0;
};

/** Tempo of block k: steady, or switching between 120 and 60 bpm every half second. */
double tempoOf (long block, bool changing)
{
    return changing && (block * blockSize / (long) (rate / 2)) % 2 == 1 ? 60.0 : 120.0;
}

/** Whether block k is the first at a new tempo. */
bool tempoChangesAt (long block, bool changing)
{
    return changing && block > 0 && tempoOf (block, true) != tempoOf (block - 1, true);
}

void BM_StutterBlock (benchmark::State& state)
{
    const bool changing = state.range (0) != 0;
    StutterProcessor stutter;
    Transport transport (stutter);
    stutter.getControlParameter (StutterProcessor::freqIndex)->setParamValue (12.0f);
    stutter.getControlParameter (StutterProcessor::positionIndex)->setParamValue (40.0f);
    stutter.getControlParameter (StutterProcessor::moveIndex)->setParamValue (1.0f);
    unitbench::runNoiseBlocks (state, stutter, [&] (long block) {
        transport.step (tempoOf (block, changing));
        return tempoChangesAt (block, changing);
    }, changing);
}
BENCHMARK (BM_StutterBlock)->Arg (0)->Arg (1);

void BM_GlitchBlock (benchmark::State& state)
{
    const bool changing = state.range (0) != 0;
    GlitchProcessor glitch;
    Transport transport (glitch);
    for (auto& chance : glitch.sequencer.probabilities)
        chance = 1.0f;
    glitch.getControlParameter (GlitchProcessor::lengthIndex)->setParamValue (0.125f);
    glitch.getControlParameter (GlitchProcessor::pitchChanceIndex)->setParamValue (50.0f);
    glitch.getControlParameter (GlitchProcessor::pitchShiftIndex)->setParamValue (7.0f);
    glitch.getControlParameter (GlitchProcessor::reverseIndex)->setParamValue (30.0f);
    unitbench::runNoiseBlocks (state, glitch, [&] (long block) {
        transport.step (tempoOf (block, changing));
        return tempoChangesAt (block, changing);
    }, changing);
}
BENCHMARK (BM_GlitchBlock)->Arg (0)->Arg (1);

/** The anchor: a two-second stereo ring written a block at a time and read back with linear
    interpolation at a rate that varies around 2. Argument 1: timed as the tempo-change pair is,
    on a core of its own, its blocks watched at the pair's changes. */
void BM_RingAnchorBlock (benchmark::State& state)
{
    const bool watched = state.range (0) != 0;
    std::optional<CoreToItself> core;
    if (watched)
        core.emplace().report (state);
    const int ringLength = (int) (2 * rate);
    juce::AudioBuffer<float> ring (2, ringLength), buffer (2, blockSize);
    ring.clear();
    juce::Random random (7);
    int write = 0;
    double read = 0.0;
    BlockTimer timer (state, blockSize, rate, watched);
    long block = 0;
    for (auto _ : state)
    {
        if (tempoChangesAt (block++, watched))
            timer.markChange();
        unitbench::fillNoise (buffer, random);
        timer.time ([&] {
            for (int c = 0; c < 2; ++c)
            {
                const int first = juce::jmin (blockSize, ringLength - write);
                ring.copyFrom (c, write, buffer, c, 0, first);
                ring.copyFrom (c, 0, buffer, c, first, blockSize - first);
            }
            write = (write + blockSize) % ringLength;
            for (int i = 0; i < blockSize; ++i)
            {
                const double speed = 2.0 + 0.01 * std::sin (i * 0.1);
                const int k = (int) read;
                const float f = (float) (read - k);
                const int k1 = k + 1 < ringLength ? k + 1 : 0;
                for (int c = 0; c < 2; ++c)
                {
                    const float* r = ring.getReadPointer (c);
                    buffer.addSample (c, i, r[k] + f * (r[k1] - r[k]));
                }
                read += speed;
                if (read >= ringLength)
                    read -= ringLength;
            }
        });
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }
}
BENCHMARK (BM_RingAnchorBlock)->Arg (0)->Arg (1);
} // namespace
