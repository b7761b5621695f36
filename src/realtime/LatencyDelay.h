#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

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
        clear();
    }

    /** The longest delay the ring holds (0 before reserve). */
    int getMaxDelay() const noexcept { return std::max (0, ring.getNumSamples() - 1); }

    void clear() noexcept
    {
        ring.clear();
        write = 0;
        zeroRun = ring.getNumSamples();
        zeroChannels = ring.getNumChannels();
    }

    /** Blocks that only moved the ring on, its contents and the block being zeros. */
    std::int64_t getIdleBlocks() const noexcept { return idleBlocks; }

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
        const bool zeroIn = allZero (block, channels, n);
        if (idleFor (zeroIn, channels, length))
        {
            // Zeros in, zeros in the ring: every write and read would give back what is there.
            moveOn (n, length);
            return;
        }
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
        countWritten (zeroIn, n, length);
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
        const bool zeroIn = allZero (block, channels, n);
        if (idleFor (zeroIn, channels, length))
        {
            moveOn (n, length);
            return;
        }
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
        countWritten (zeroIn, n, length);
    }

private:
    /** True when every sample is +0.0 bit for bit: a -0.0 or a denormal written into the ring
        would read back as itself, so only true zeros let a block pass without the ring. */
    static bool allZero (const juce::AudioBuffer<float>& block, int channels, int n) noexcept
    {
        std::uint32_t bits = 0;
        for (int c = 0; c < channels; ++c)
        {
            const float* x = block.getReadPointer (c);
            for (int i = 0; i < n; ++i)
            {
                std::uint32_t b;
                std::memcpy (&b, x + i, sizeof (b));
                bits |= b;
            }
        }
        return bits == 0;
    }

    /** Whether the first `channels` channels of the ring hold nothing but zeros and the block
        is zeros too. The run counts zeros written to the channels the last calls touched; a call
        on more channels than that cannot vouch for the others. */
    bool idleFor (bool zeroIn, int channels, int length) noexcept
    {
        if (channels > zeroChannels)
            zeroRun = 0;
        zeroChannels = channels;
        return zeroIn && zeroRun >= length;
    }

    void moveOn (int n, int length) noexcept
    {
        write = (int) ((write + (juce::int64) n) % length);
        ++idleBlocks;
    }

    void countWritten (bool zeroIn, int n, int length) noexcept
    {
        zeroRun = zeroIn ? (int) std::min<juce::int64> ((juce::int64) zeroRun + n, length) : 0;
    }

    juce::AudioBuffer<float> ring;
    int write = 0;
    int zeroRun = 0, zeroChannels = 0;
    std::int64_t idleBlocks = 0;
};
