#pragma once

#include "realtime/LockFreeQueue.h"
#include "realtime/MinBlepGenerator.h"
#include "params/WaveGenerator.h"
#include "realtime/Resampler.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>

/*  The pieces the chorus, the flanger and the vibrato share: the modulated delay read, the
    band-limiting of LFO steps in the wet signal, the mid/side spread and the decimated scope
    feed. All of them run on the audio thread and allocate nothing. */

/** Reads one block of a delay ring through a delay that an LFO swings around a centre.

    The LFO block (offsets in samples, a positive offset shortening the delay) is turned in place
    into per-sample read speeds; a change of the centre delay is spread evenly over the block, so
    wet sample i is the input delayed by Cprev + (C - Cprev) i / n - L[i - 1]. */
class ModulatedDelayRead
{
public:
    /** Fills the first n samples of the wet buffer's two channels from the ring (written from
        writePosition on with this block's input). offsets[ch] holds the block's LFO offsets and
        comes back holding the read speeds. */
    void read (LiveResampler& resampler, juce::AudioBuffer<float>& ring, double writePosition, double centreDelay,
               float* const* offsets, juce::AudioBuffer<float>& wet, int n) noexcept;

    /** Forgets the previous centre and offsets: the next block ramps the centre up from 0. */
    void reset() noexcept;

    /** The centre delay of the previous block (samples). */
    double previousCentre = 0.0;
    /** The last LFO offset of the previous block per channel (samples). */
    std::array<double, 2> previousOffset {};
};

/** Replaces the jumps that an LFO's steps cause in a two-channel wet signal by band-limited
    steps: the LFO (in step mode 1) queues its edges, and each block they are re-measured against
    each wet channel and their residuals added. */
class WetStepBandLimiter
{
public:
    /** The time scale of the steps for an LFO rate: the residual lengthens as the rate falls. */
    static float timeScaleFor (double lfoHz, double sampleRate) noexcept;

    /** Takes the LFO's pending steps and band-limits both wet channels' first n samples. */
    void process (WaveGenerator& lfo, float timeScale, juce::AudioBuffer<float>& wet, int n) noexcept;

    void clear();

    /** Jumps smaller than this are left as they are. */
    static constexpr float smallestJump = 1.0e-4f;
    /** Scale of the time scale: steps stretch over about 8192 / (2 x LFO period in samples). */
    static constexpr double timeScaleFactor = 8.0 * 1024.0 * 2.0;
    static constexpr float smallestTimeScale = 0.001f, largestTimeScale = 1.0f;

    std::array<MinBlepGenerator, 2> channels;
};

/** Mid/side width of a two-channel block: side x width (1 unchanged, 0 mono, 2 doubled). */
void spreadStereo (juce::AudioBuffer<float>& wet, int n, float width) noexcept;

/** Feeds two scope queues one sample in ten of a stereo signal. */
class ScopeFeed
{
public:
    /** Pushes samples c, c + 10, ... of both channels (c the phase left by earlier blocks); a
        value that finds its queue full is dropped. */
    void push (const float* left, const float* right, int n) noexcept;

    static constexpr int interval = 10;

    LockFreeQueue left, right;
    int phase = 0;
};

/** True when every sample of the first n of every channel is finite. */
bool isBlockFinite (const juce::AudioBuffer<float>& buffer, int start, int n) noexcept;

/** Runs a block in pieces of at most pieceLength samples (piece (start, length)). A block holding
    non-finite samples is run as silence and comes out silent, so nothing non-finite reaches the
    rings and the next block is clean. */
template <typename Piece>
void runFinitePieces (juce::AudioBuffer<float>& buffer, int pieceLength, Piece&& piece)
{
    const int n = buffer.getNumSamples();
    const bool finite = isBlockFinite (buffer, 0, n);
    if (! finite)
        buffer.clear();

    const int step = juce::jmax (1, pieceLength);
    for (int start = 0; start < n; start += step)
        piece (start, juce::jmin (step, n - start));

    if (! finite)
        buffer.clear();
}
