#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>

/** Delays the channels of a block by a number of samples that may change from block to block,
    so a dry signal meets the output of a unit with latency in time. The ring is sized off the
    audio thread; a delay longer than it holds is cut to the longest it holds. process() never
    allocates. */
class LatencyDelay
{
public:
    /** Makes room for delays up to maxDelay samples on `channels` channels (never less than
        there is already); clears the ring when it grows. Not on the audio thread. */
    void reserve (int channels, int maxDelay)
    {
        channels = std::max (1, channels);
        const int length = std::max (1, maxDelay) + 1;
        if (channels <= ring.getNumChannels() && length <= ring.getNumSamples())
            return;
        ring.setSize (std::max (channels, ring.getNumChannels()), std::max (length, ring.getNumSamples()));
        ring.clear();
        write = 0;
    }

    /** The longest delay the ring holds (0 before reserve). */
    int getMaxDelay() const noexcept { return std::max (0, ring.getNumSamples() - 1); }

    void clear() noexcept
    {
        ring.clear();
        write = 0;
    }

    /** Delays the first `channels` channels of the block in place by `delay` samples. The ring
        moves on by the block whatever the delay, so a later change of the delay finds the past
        it reaches back to. */
    void process (juce::AudioBuffer<float>& block, int channels, int delay) noexcept
    {
        const int length = ring.getNumSamples();
        const int n = block.getNumSamples();
        if (length < 2 || n <= 0)
            return;
        delay = juce::jlimit (0, length - 1, delay);
        channels = std::min ({ channels, block.getNumChannels(), ring.getNumChannels() });
        for (int c = 0; c < channels; ++c)
        {
            float* r = ring.getWritePointer (c);
            float* x = block.getWritePointer (c);
            int w = write, from = write - delay;
            if (from < 0)
                from += length;
            for (int i = 0; i < n; ++i)
            {
                r[w] = x[i];
                x[i] = r[from];
                if (++w == length)
                    w = 0;
                if (++from == length)
                    from = 0;
            }
        }
        write = (int) ((write + (juce::int64) n) % length);
    }

    /** Moves the ring on by a block without delaying it: the block passes untouched, and a
        delay taken up later reaches back into it. */
    void push (const juce::AudioBuffer<float>& block, int channels) noexcept
    {
        const int length = ring.getNumSamples();
        const int n = block.getNumSamples();
        if (length < 2 || n <= 0)
            return;
        channels = std::min ({ channels, block.getNumChannels(), ring.getNumChannels() });
        for (int c = 0; c < channels; ++c)
        {
            float* r = ring.getWritePointer (c);
            const float* x = block.getReadPointer (c);
            for (int i = 0, w = write; i < n; ++i)
            {
                r[w] = x[i];
                if (++w == length)
                    w = 0;
            }
        }
        write = (int) ((write + (juce::int64) n) % length);
    }

private:
    juce::AudioBuffer<float> ring;
    int write = 0;
};
