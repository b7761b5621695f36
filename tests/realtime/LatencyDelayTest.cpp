#include "realtime/LatencyDelay.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <limits>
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
