#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

/** A two-channel delay ring: each block is written in, then read back a fixed number of
    samples later, so the audio lags the detector by the lookahead. Sized off the audio thread;
    `delayBlock` never allocates. */
class LookaheadRing
{
public:
    static constexpr int numChannels = 2;

    /** Gives the ring `length` samples per channel and clears it (only when the length changes). */
    void setLength (int length);
    int getLength() const noexcept { return ring.getNumSamples(); }

    /** Clears the ring's contents, keeping its size. */
    void clear() noexcept;

    /** Writes the first two channels of `block` into the ring and replaces them by the audio
        `delay` samples older. `delay` must leave room for the block: delay + block length
        never exceeds the ring length (the caller splits longer blocks). */
    void delayBlock (juce::AudioBuffer<float>& block, int numSamples, int delay) noexcept;

    int writePos = 0;

private:
    void copyIn (const float* source, int channel, int start, int numSamples) noexcept;
    void copyOut (float* dest, int channel, int start, int numSamples) const noexcept;

    juce::AudioBuffer<float> ring;
};
