#include "realtime/LatencyDelay.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <atomic>
#include <limits>
#include <thread>
#include <vector>

namespace
{
/** The ring worked sample by sample every block, as a plain model to hold the delay against. */
struct ModelDelay
{
    std::vector<std::vector<float>> ring;
    int write = 0;

    ModelDelay (int channels, int maxDelay) : ring ((size_t) channels, std::vector<float> ((size_t) maxDelay + 1, 0.0f)) {}

    void run (juce::AudioBuffer<float>& block, int channels, int delay, bool passOnly)
    {
        const int length = (int) ring[0].size(), n = block.getNumSamples();
        delay = juce::jlimit (0, length - 1, delay);
        channels = std::min ({ channels, block.getNumChannels(), (int) ring.size() });
        for (int c = 0; c < channels; ++c)
        {
            auto& r = ring[(size_t) c];
            float* x = block.getWritePointer (c);
            for (int i = 0; i < n; ++i)
            {
                const int w = (write + i) % length;
                r[(size_t) w] = x[i];
                if (! passOnly)
                    x[i] = r[(size_t) ((w - delay + length) % length)];
            }
        }
        write = (write + n) % length;
    }
};

bool sameBits (float a, float b)
{
    std::uint32_t x, y;
    std::memcpy (&x, &a, sizeof (x));
    std::memcpy (&y, &b, sizeof (y));
    return x == y;
}

/** What a block holds: zeros, a tone, or one odd sample in zeros. */
enum class Fill { zeros, tone, negativeZero, denormal, nan };

void fill (juce::AudioBuffer<float>& b, Fill what, int blockIndex)
{
    b.clear();
    for (int c = 0; c < b.getNumChannels(); ++c)
        for (int i = 0; i < b.getNumSamples(); ++i)
            if (what == Fill::tone)
                b.setSample (c, i, 0.25f * (float) ((blockIndex * 7 + i * (c + 3)) % 17 - 8));
    const int at = b.getNumSamples() / 2;
    const int c = 0; // a channel every call works on
    if (what == Fill::negativeZero)
        b.setSample (c, at, -0.0f);
    if (what == Fill::denormal)
        b.setSample (c, at, std::numeric_limits<float>::denorm_min());
    if (what == Fill::nan)
        b.setSample (c, at, std::numeric_limits<float>::quiet_NaN());
}
} // namespace

// A long run of silence, sound, odd near-silent samples, channel counts that change and delays
// that change: each output sample is bit for bit the model's, and silence after the ring has
// filled with zeros is passed without working the ring.
TEST (LatencyDelay, SilenceSoundSilenceComesOutBitForBitAsTheRingWorkedEveryBlock)
{
    struct Case { int maxDelay, blockSize; bool passOnly; };
    for (const auto& k : { Case { 300, 64, false }, Case { 300, 64, true }, Case { 40, 128, false }, Case { 1000, 37, false } })
    {
        SCOPED_TRACE (testing::Message() << "maxDelay " << k.maxDelay << " block " << k.blockSize << " pass " << k.passOnly);
        LatencyDelay delay;
        delay.reserve (3, k.maxDelay);
        ModelDelay model (3, k.maxDelay);

        // Sound twice, odd samples in between, each followed by long silence; some blocks on
        // fewer channels so the ring's channels fill unevenly.
        std::vector<Fill> script;
        auto add = [&] (Fill f, int count) { script.insert (script.end(), (size_t) count, f); };
        add (Fill::zeros, 40);
        add (Fill::tone, 5);
        add (Fill::zeros, 60);
        add (Fill::negativeZero, 1);
        add (Fill::zeros, 60);
        add (Fill::denormal, 1);
        add (Fill::zeros, 60);
        add (Fill::nan, 1);
        add (Fill::zeros, 60);
        add (Fill::tone, 3);
        add (Fill::zeros, 60);

        std::int64_t idleBefore = 0;
        for (size_t b = 0; b < script.size(); ++b)
        {
            const int channels = (b / 50) % 3 == 1 ? 1 : (b / 50) % 3 == 2 ? 3 : 2;
            const int latency = (int) ((b / 23) % 4) * k.maxDelay / 3;
            juce::AudioBuffer<float> ours (3, k.blockSize), theirs (3, k.blockSize);
            fill (ours, script[b], (int) b);
            fill (theirs, script[b], (int) b);

            if (k.passOnly)
                delay.push (ours, channels);
            else
                delay.process (ours, channels, latency);
            model.run (theirs, channels, latency, k.passOnly);

            for (int c = 0; c < 3; ++c)
                for (int i = 0; i < k.blockSize; ++i)
                    ASSERT_TRUE (sameBits (ours.getSample (c, i), theirs.getSample (c, i)))
                        << "block " << b << " channel " << c << " sample " << i;

            // Sound, or any sample that is not a true zero, is always worked through the ring.
            if (script[b] != Fill::zeros)
            {
                EXPECT_EQ (delay.getIdleBlocks(), idleBefore) << "block " << b;
            }
            idleBefore = delay.getIdleBlocks();
        }
        // The silences are long enough to fill the ring with zeros: most of them went idle.
        EXPECT_GT (delay.getIdleBlocks(), 100);
    }
}

// The first block of silence after sound is worked: the ring still holds the sound, and a delay
// reaches back into it for as long as the ring is long.
TEST (LatencyDelay, SoundStillInTheRingComesOutAfterTheInputFallsSilent)
{
    LatencyDelay delay;
    delay.reserve (2, 256);
    juce::AudioBuffer<float> block (2, 64);
    block.clear();
    for (int b = 0; b < 10; ++b)
        delay.process (block, 2, 200);
    const auto idleAtRest = delay.getIdleBlocks();
    EXPECT_EQ (idleAtRest, 10) << "a cleared ring counts as zeros";

    block.setSample (0, 10, 1.0f);
    delay.process (block, 2, 200);
    int heardAt = -1, idleWhileHeld = 0;
    for (int b = 0; b < 8; ++b)
    {
        block.clear();
        const auto before = delay.getIdleBlocks();
        delay.process (block, 2, 200);
        if (delay.getIdleBlocks() != before)
            ++idleWhileHeld;
        for (int i = 0; i < 64; ++i)
            if (block.getSample (0, i) == 1.0f)
                heardAt = (b + 1) * 64 + i;
    }
    EXPECT_EQ (heardAt, 10 + 200);
    // 257 samples of zeros must pass through after the sound before the ring is idle again.
    EXPECT_EQ (idleWhileHeld, 8 - 5);
}

namespace
{
/** Feeds a delay a ramp (input sample t is t + 1, counted round at `wrap` so a float holds it
    exactly), so every output sample names the input it came from: an output v is input v - 1,
    a zero is the silence a ring starts with. */
struct RampFeed
{
    static constexpr int block = 32;
    static constexpr juce::int64 wrap = 1 << 22;
    juce::int64 t = 0;
    std::size_t allocations = 0;

    /** One block through the delay; returns the output of channel 0 (channel 1 must match). */
    std::vector<float> run (LatencyDelay& delay, int asked, LatencyDelay::Change change = LatencyDelay::Change::jump)
    {
        juce::AudioBuffer<float> b (2, block);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < block; ++i)
                b.setSample (ch, i, (float) ((t + i) % wrap + 1));
        {
            rondivo::test::ScopedAllocationCounter counter;
            delay.process (b, 2, asked, change);
            allocations += counter.count();
        }
        std::vector<float> out ((size_t) block);
        for (int i = 0; i < block; ++i)
        {
            out[(size_t) i] = b.getSample (0, i);
            EXPECT_EQ (b.getSample (1, i), out[(size_t) i]) << "sample " << t + i;
        }
        t += block;
        return out;
    }
};

/** The one delay a block came out with (-1 when it mixes delays; 0 for an all-silent block). */
juce::int64 delayOf (const std::vector<float>& out, juce::int64 start)
{
    juce::int64 found = 0;
    for (size_t i = 0; i < out.size(); ++i)
    {
        if (out[i] == 0.0f)
            continue;
        const juce::int64 d = ((start + (juce::int64) i - ((juce::int64) out[i] - 1)) % RampFeed::wrap + RampFeed::wrap) % RampFeed::wrap;
        if (found != 0 && d != found)
            return -1;
        found = d;
    }
    return found;
}
} // namespace

// A delay longer than the ring holds: the ring asks its grower (a worker thread, not the message
// thread) for room and, until the bigger ring is in place, keeps the delay it had (one delay, not the longest the old ring holds
// on top of it); the block that takes the new ring up meets the new delay with the past the old
// ring held, and the audio side never allocates.
TEST (LatencyDelay, GrowsOffTheAudioThreadAndKeepsItsDelayUntilTheBiggerRingIsInPlace)
{
    LatencyDelay delay;
    delay.reserve (2, 100);
    ASSERT_EQ (delay.getMaxDelay(), 100);
    RampFeed feed;

    for (int b = 0; b < 10; ++b)
    {
        const auto start = feed.t;
        const auto out = feed.run (delay, 50);
        if (start >= 50)
        {
            EXPECT_EQ (delayOf (out, start), 50) << "block " << b;
        }
    }

    // Asked for 300: held at 50 until the grower has grown the ring. From the block
    // that takes the ring up, input from 101 samples before that block on (what the old ring
    // held) comes 300 late; older input was not kept and reads as silence.
    int heldBlocks = 0;
    juce::int64 takenUpAt = -1;
    auto expectGrown = [&] (const std::vector<float>& out, juce::int64 start)
    {
        for (int i = 0; i < RampFeed::block; ++i)
        {
            const juce::int64 source = start + i - 300;
            const float expected = source >= takenUpAt - 101 ? (float) (source + 1) : 0.0f;
            ASSERT_EQ (out[(size_t) i], expected) << "sample " << start + i;
        }
    };
    ASSERT_TRUE (rondivo::test::pumpUntil ([&] {
        const auto start = feed.t;
        const auto out = feed.run (delay, 300);
        if (delay.getMaxDelay() < 300)
        {
            ++heldBlocks;
            EXPECT_EQ (delayOf (out, start), 50) << "held block at " << start;
            return false;
        }
        takenUpAt = start;
        expectGrown (out, start);
        return true;
    }));
    EXPECT_GE (heldBlocks, 1) << "the block that asked has only the old ring";
    EXPECT_EQ (delay.getMaxDelay(), LatencyDelay::roomFor (300)) << "grown with room to spare";
    for (int b = 0; b < 20; ++b)
    {
        const auto start = feed.t;
        expectGrown (feed.run (delay, 300), start);
    }

    // Shorter delays are met at once; a negative one is none.
    for (int asked : { 0, 599, -5 })
    {
        const auto start = feed.t;
        const auto out = feed.run (delay, asked);
        EXPECT_EQ (delayOf (out, start), juce::jmax (0, asked)) << asked;
    }
    EXPECT_EQ (feed.allocations, 0u);
}

// The audio side runs on a thread of its own while the ring is grown again and again under it: every block comes out with one delay, the one it had or the one asked for,
// and the audio thread allocates nothing.
TEST (LatencyDelay, RingsGrownWhileAnotherThreadPlaysNeverTearItsBlocks)
{
    LatencyDelay delay;
    delay.reserve (2, 64);
    std::atomic<bool> stop { false }, done { false };
    std::atomic<int> tornBlocks { 0 }, wrongDelays { 0 }, grownSteps { 0 };
    std::size_t audioAllocations = 0;

    std::thread audio ([&] {
        RampFeed feed;
        juce::int64 previous = 0;
        for (int asked : { 10, 150, 400, 1000, 3000, 9000, 20 })
        {
            // Until the ring holds the delay, then some more blocks at it.
            int after = 0;
            while (! stop && after < 10)
            {
                const auto start = feed.t;
                const auto d = delayOf (feed.run (delay, asked), start);
                if (d < 0)
                    ++tornBlocks;
                else if (d != 0 && d != asked && d != previous)
                    ++wrongDelays;
                if (delay.getMaxDelay() >= asked)
                    ++after;
                else
                    std::this_thread::yield();
            }
            if (delay.getMaxDelay() >= asked)
                ++grownSteps;
            previous = asked;
        }
        audioAllocations = feed.allocations;
        done = true;
    });

    const bool finished = rondivo::test::pumpUntil ([&] { return done.load(); }, 20000);
    stop = true;
    audio.join();
    ASSERT_TRUE (finished);
    EXPECT_EQ (grownSteps.load(), 7);
    EXPECT_EQ (tornBlocks.load(), 0);
    EXPECT_EQ (wrongDelays.load(), 0);
    EXPECT_EQ (audioAllocations, 0u);
    EXPECT_EQ (delay.getMaxDelay(), LatencyDelay::roomFor (9000));
}

// A glided change crossfades, over the glide length, from the input as late as the old delay to the
// input as late as the new one; a change asked for during a glide waits for it to end; a jump
// moves at once, ending any glide; a push ends a glide where it was going.
TEST (LatencyDelay, AGlideCrossfadesBetweenTheTwoDelaysAndAJumpDoesNot)
{
    LatencyDelay delay;
    delay.reserve (2, 1000);
    constexpr int glide = 100;
    delay.setGlideLength (glide);
    RampFeed feed; // 32-sample blocks

    for (int b = 0; b < 40; ++b)
        feed.run (delay, 200);
    ASSERT_FALSE (delay.isGliding());

    // The source each output sample reads is named by its value: out = g x (t - 500 + 1) + (1 - g) x (t - 200 + 1).
    auto expectGlide = [] (const std::vector<float>& out, juce::int64 start, int from, int to, int done)
    {
        for (int i = 0; i < (int) out.size(); ++i)
        {
            const juce::int64 t = start + i;
            const float g = done + i < glide ? (float) (done + i + 1) / (float) glide : 1.0f;
            const float expected = g * (float) (t - to + 1) + (1.0f - g) * (float) (t - from + 1);
            EXPECT_NEAR (out[(size_t) i], expected, 1.0e-4f * (float) t) << "sample " << t;
        }
    };
    int done = 0;
    auto start = feed.t;
    auto out = feed.run (delay, 500, LatencyDelay::Change::glide);
    expectGlide (out, start, 200, 500, done);
    done += RampFeed::block;
    EXPECT_TRUE (delay.isGliding());

    // Asked for 50 meanwhile: the glide to 500 runs on to its end first.
    while (delay.isGliding())
    {
        start = feed.t;
        out = feed.run (delay, 50, LatencyDelay::Change::glide);
        expectGlide (out, start, 200, 500, done);
        done += RampFeed::block;
    }
    EXPECT_EQ (delay.getDelay(), 500);
    start = feed.t;
    out = feed.run (delay, 50, LatencyDelay::Change::glide);
    expectGlide (out, start, 500, 50, 0);
    EXPECT_TRUE (delay.isGliding());

    // A jump ends the glide: the next block reads one delay only.
    start = feed.t;
    EXPECT_EQ (delayOf (feed.run (delay, 300), start), 300);
    EXPECT_FALSE (delay.isGliding());

    // A push ends a glide where it was going.
    feed.run (delay, 700, LatencyDelay::Change::glide);
    ASSERT_TRUE (delay.isGliding());
    juce::AudioBuffer<float> pushed (2, RampFeed::block);
    pushed.clear();
    delay.push (pushed, 2);
    feed.t += RampFeed::block;
    EXPECT_FALSE (delay.isGliding());
    EXPECT_EQ (delay.getDelay(), 700);
    EXPECT_EQ (feed.allocations, 0u);
}
