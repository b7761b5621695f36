#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

/** The pre-delay the reverbs put on their wet path: a two-channel ring that takes each block and
    hands back the block written `delay` samples earlier. With a delay of 0 the block comes back
    as it went in. Sized off the audio thread; process allocates nothing. */
class PreDelayRing
{
public:
    /** Sizes the ring to hold `seconds` at the rate, and never less than the longest delay plus
        one block; clears it and brings the write position into it. */
    void prepare (double sampleRate, int maxBlock, double seconds, float maxDelayMs);
    /** Writes the first two channels of the block (n <= the prepared block) into the ring and
        replaces them by what was written `delaySamples` earlier. */
    void process (juce::AudioBuffer<float>& block, float delaySamples) noexcept;
    void clear() noexcept { ring.clear(); }

    int length() const noexcept { return ring.getNumSamples(); }
    int writePosition() const noexcept { return writePos; }

private:
    juce::AudioBuffer<float> ring;
    int writePos = 0;
};
