#pragma once

#include "realtime/RealtimeHandover.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

/** Delays the channels of a block by a number of samples that may change from block to block,
    so a dry signal meets the output of a unit with latency in time. process() never allocates.

    The ring is sized off the audio thread by its owner, for the longest delay the owner's units
    may ask for at once: reserve() while the audio thread keeps away (prepare, or under its
    owner's lock), grow() while it runs (the bigger ring is handed over whole through a
    RealtimeHandover and taken up at the audio thread's next block, with the past the old ring
    held). A ring sized ahead meets any delay within it in the very block that asks for it, with
    the input that delay reaches back to.

    Should a block ask for more than the ring holds after all, the delay stays where it last was
    (one consistent delay rather than the longest the ring holds and then the new one), and the
    ring asks for room through a worker thread of its own, never the message thread: a busy or
    held message thread does not keep the dry path apart from its unit.

    A change of delay either jumps (the dry path keeps in step with a unit whose own sound jumps
    by as much) or glides: it crossfades, over the glide length, between the input as late as the
    old delay and as late as the new one. A glide is for a dry path heard without its unit (the
    unit switched off, or a chain fading between being on and off), where a jump would be a
    step in the sound that nothing else matches. */
class LatencyDelay
{
public:
    /** Longest delay a ring is grown to: some ten seconds at 384 kHz. A unit reporting more (a
        corrupt report could ask for gigabytes) is met that far and no further. */
    static constexpr int longestDelay = 1 << 22;

    /** Room for a delay with as much to spare, as the owners size their rings: a latency that
        keeps creeping up does not ask for a new ring every time. */
    static int roomFor (juce::int64 delay) noexcept
    {
        return (int) std::clamp<juce::int64> (2 * delay, 0, longestDelay);
    }

    /** How a change of the delay asked for is made. */
    enum class Change
    {
        jump,
        glide
    };

    LatencyDelay();
    ~LatencyDelay();

    /** Makes room for delays up to maxDelay samples on `channels` channels (never less than
        there is already); clears the ring when it grows. Not while process() or push() may run. */
    void reserve (int channels, int maxDelay)
    {
        const std::lock_guard<std::mutex> gl (growLock);
        channels = std::max (1, channels);
        const int length = std::clamp (maxDelay, 1, longestDelay) + 1;
        if (channels <= ring.channels && length <= ring.length)
            return;
        ring.allocate (std::max (channels, ring.channels), std::max (length, ring.length));
        offeredLength = std::max (offeredLength, ring.length);
        published (ring);
        clear();
    }

    /** Off the audio thread while process() may run: hands the audio thread a ring for delays up
        to maxDelay (never less than there is or is on its way), which it takes up at its next
        block with what the old one held. */
    void grow (int channels, int maxDelay)
    {
        const std::lock_guard<std::mutex> gl (growLock);
        const int length = std::clamp (maxDelay, 1, longestDelay) + 1;
        if (length <= std::max (capacity.load() + 1, offeredLength))
            return;
        auto next = std::make_unique<Ring>();
        next->allocate (std::max ({ 1, channels, ringChannels.load() }), length);
        offeredLength = length;
        grown.publish (std::move (next));
    }

    /** The longest delay the ring in use holds (0 before reserve). Any thread. */
    int getMaxDelay() const noexcept { return capacity.load(); }

    /** Samples a glided change takes (0, the default, makes every change a jump). Not while
        process() may run. */
    void setGlideLength (int samples) noexcept { glideLength = std::max (0, samples); }

    void clear() noexcept
    {
        std::fill (ring.samples.begin(), ring.samples.end(), 0.0f);
        write = 0;
        zeroRun = ring.length;
        zeroChannels = ring.channels;
        metDelay = 0;
        gliding = false;
    }

    /** Blocks that only moved the ring on, its contents and the block being zeros. */
    std::int64_t getIdleBlocks() const noexcept { return idleBlocks; }

    /** Audio thread: the delay the output stands at when no glide runs; during a glide, the one
        it glides to. */
    int getDelay() const noexcept { return metDelay; }
    /** Audio thread: whether the last block ended part of the way from one delay to another. */
    bool isGliding() const noexcept { return gliding; }

    /** Delays the first `channels` channels of the block in place by `delay` samples, reached
        as `change` says. The ring moves on by the block whatever the delay, so a later change of
        the delay finds the past it reaches back to. */
    void process (juce::AudioBuffer<float>& block, int channels, int delay, Change change = Change::jump) noexcept
    {
        takeUpGrownRing();
        const int length = ring.length;
        const int n = block.getNumSamples();
        if (length < 2 || n <= 0)
            return;
        follow (reachable (delay), change);
        channels = std::min ({ channels, block.getNumChannels(), ring.channels });
        const bool zeroIn = allZero (block, channels, n);
        if (idleFor (zeroIn, channels, length))
        {
            // Zeros in, zeros in the ring: every write and read would give back what is there.
            moveOn (n, length);
            advanceGlide (n);
            return;
        }
        const int glided = gliding ? std::min (n, glideLength - glideDone) : 0;
        for (int c = 0; c < channels; ++c)
        {
            float* r = ring.channel (c);
            float* x = block.getWritePointer (c);
            int w = write, from = wrapped (write - metDelay, length), old = wrapped (write - glideFrom, length);
            for (int i = 0; i < n; ++i)
            {
                r[w] = x[i];
                if (i < glided)
                {
                    const float g = (float) (glideDone + i + 1) / (float) glideLength;
                    x[i] = r[from] * g + r[old] * (1.0f - g);
                }
                else
                {
                    x[i] = r[from];
                }
                if (++w == length)
                    w = 0;
                if (++from == length)
                    from = 0;
                if (++old == length)
                    old = 0;
            }
        }
        write = (int) ((write + (juce::int64) n) % length);
        advanceGlide (n);
        countWritten (zeroIn, n, length);
    }

    /** Moves the ring on by a block without delaying it: the block passes untouched, and a
        delay taken up later reaches back into it. A glide under way ends where it was going:
        nothing of it is heard. */
    void push (const juce::AudioBuffer<float>& block, int channels) noexcept
    {
        takeUpGrownRing();
        gliding = false;
        const int length = ring.length;
        const int n = block.getNumSamples();
        if (length < 2 || n <= 0)
            return;
        channels = std::min ({ channels, block.getNumChannels(), ring.channels });
        const bool zeroIn = allZero (block, channels, n);
        if (idleFor (zeroIn, channels, length))
        {
            moveOn (n, length);
            return;
        }
        for (int c = 0; c < channels; ++c)
        {
            float* r = ring.channel (c);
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

    /** The worker that builds rings a block asked for; public for the ring grower only. */
    void growAsAsked();

private:
    /** Channels one after another in one block of memory, so a ring changes hands by a swap. */
    struct Ring
    {
        std::vector<float> samples;
        int channels = 0, length = 0;

        void allocate (int numChannels, int numSamples)
        {
            samples.assign ((size_t) numChannels * (size_t) numSamples, 0.0f);
            channels = numChannels;
            length = numSamples;
        }

        float* channel (int c) noexcept { return samples.data() + (size_t) c * (size_t) length; }

        void swap (Ring& other) noexcept
        {
            samples.swap (other.samples);
            std::swap (channels, other.channels);
            std::swap (length, other.length);
        }
    };

    static int wrapped (int index, int length) noexcept { return index < 0 ? index + length : index; }

    /** The delay this block can give: the one asked for when the ring holds it, else the one it
        stands at, while the ring grower is asked for room. */
    int reachable (int delay) noexcept
    {
        delay = std::clamp (delay, 0, longestDelay);
        if (delay < ring.length)
            return delay;
        if (delay > askedDelay)
        {
            askedDelay = delay;
            wanted.store (delay);
            askForRoom();
        }
        return std::min (metDelay, ring.length - 1);
    }

    /** Moves towards `delay`: at once, or by a glide; a glide under way runs to its end before
        the next begins, so the output never reads from more than two places. */
    void follow (int delay, Change change) noexcept
    {
        if (change == Change::jump || glideLength <= 0)
        {
            gliding = false;
            metDelay = delay;
            return;
        }
        if (gliding || delay == metDelay)
            return;
        glideFrom = metDelay;
        metDelay = delay;
        glideDone = 0;
        gliding = true;
    }

    void advanceGlide (int n) noexcept
    {
        if (! gliding)
            return;
        glideDone += n;
        if (glideDone >= glideLength)
            gliding = false;
    }

    /** Audio thread: tells the ring grower this delay wants a bigger ring (lock-free). */
    void askForRoom() noexcept;

    /** Audio thread: swaps in a bigger ring handed over since the last block, the old ring's past
        laid into it oldest first; what the handover keeps afterwards is the old storage, which
        goes off the audio thread with the next ring or the delay itself. */
    void takeUpGrownRing() noexcept
    {
        auto* next = grown.acquire();
        if (next == nullptr || next->length <= ring.length)
            return;
        const int oldLength = ring.length;
        for (int c = 0; c < std::min (ring.channels, next->channels); ++c)
        {
            const float* from = ring.channel (c);
            float* to = next->channel (c);
            std::copy (from + write, from + oldLength, to);
            std::copy (from, from + write, to + (oldLength - write));
        }
        write = oldLength;
        // The new ring beyond the old past is zeros: a ring of zeros stays one.
        if (zeroRun >= oldLength)
            zeroRun = next->length;
        ring.swap (*next);
        published (ring);
    }

    void published (const Ring& r) noexcept
    {
        capacity.store (std::max (0, r.length - 1));
        ringChannels.store (r.channels);
    }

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

    Ring ring;
    int write = 0;
    int zeroRun = 0, zeroChannels = 0;
    std::int64_t idleBlocks = 0;
    /** Audio thread: the delay the output stands at (or glides to), and the longest it has asked
        room for. */
    int metDelay = 0, askedDelay = 0;
    /** Audio thread: a glide from glideFrom to metDelay, glideDone of glideLength samples in. */
    int glideFrom = 0, glideDone = 0, glideLength = 0;
    bool gliding = false;

    RealtimeHandover<Ring> grown;
    std::mutex growLock;  ///< serialises reserve() and grow(); never taken by the audio thread
    int offeredLength = 0;        ///< the longest ring handed over so far (under growLock)
    std::atomic<int> capacity { 0 }, ringChannels { 0 }, wanted { 0 };
    /** Set by the audio thread when it asked for room, cleared by the ring grower. */
    std::atomic<bool> roomAsked { false };

    LatencyDelay (const LatencyDelay&) = delete;
    LatencyDelay& operator= (const LatencyDelay&) = delete;
};
