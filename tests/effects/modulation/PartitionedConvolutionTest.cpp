#include "effects/modulation/PartitionedConvolution.h"

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

#include <cmath>
#include <vector>

namespace
{
std::vector<float> noise (int n, int seed)
{
    juce::Random random (seed);
    std::vector<float> v ((size_t) n);
    for (auto& s : v)
        s = random.nextFloat() * 2.0f - 1.0f;
    return v;
}

std::vector<double> direct (const std::vector<float>& h, const std::vector<float>& x)
{
    std::vector<double> y (x.size(), 0.0);
    for (size_t n = 0; n < x.size(); ++n)
        for (size_t k = 0; k < h.size() && k <= n; ++k)
            y[n] += (double) h[k] * (double) x[n - k];
    return y;
}
} // namespace

TEST (PartitionedConvolution, MatchesADirectConvolutionForEveryResponseLengthAndBlockPattern)
{
    struct Case { int responseLength, maximumBlock; std::vector<int> calls; };
    // Lengths inside the head, at its end and past it into one or several tail partitions;
    // calls of the full block, of odd sizes and of single samples.
    const Case cases[] { { 1, 64, { 64 } },
                         { 100, 128, { 128, 37, 1, 90 } },
                         { 1024, 512, { 512, 300, 212 } },
                         { 1025, 64, { 64, 1, 63, 17 } },
                         { 3000, 256, { 256, 255, 1, 100 } },
                         { 5000, 1, { 1 } },
                         { 2500, 2048, { 2048, 1000, 48 } } };
    const auto x = noise (9000, 7);
    for (const auto& c : cases)
    {
        const auto h = noise (c.responseLength, c.responseLength);
        const auto expected = direct (h, x);

        PartitionedConvolution conv (h.data(), (int) h.size(), c.maximumBlock);
        std::vector<float> y (x.size(), 0.0f);
        size_t at = 0;
        for (size_t call = 0; at < x.size(); ++call)
        {
            const int n = (int) std::min<size_t> ((size_t) c.calls[call % c.calls.size()], x.size() - at);
            // In place, as the unit runs it.
            std::copy_n (x.begin() + (long) at, n, y.begin() + (long) at);
            conv.process (y.data() + at, y.data() + at, n);
            at += (size_t) n;
        }

        double worst = 0.0;
        size_t worstAt = 0;
        for (size_t i = 0; i < x.size(); ++i)
            if (std::abs (y[i] - expected[i]) > worst)
            {
                worst = std::abs (y[i] - expected[i]);
                worstAt = i;
            }
        EXPECT_LT (worst, 1.0e-3) << "length " << c.responseLength << ", block " << c.maximumBlock
                                  << ": worst at " << worstAt << " (" << y[worstAt] << " against " << expected[worstAt] << ")";
    }
}

TEST (PartitionedConvolution, ResetForgetsTheInputHeard)
{
    const auto h = noise (3000, 3);
    PartitionedConvolution conv (h.data(), (int) h.size(), 128);
    auto x = noise (2000, 4);
    conv.process (x.data(), x.data(), 128);
    conv.reset();

    std::vector<float> impulse (4096, 0.0f);
    impulse[0] = 1.0f;
    for (int at = 0; at < 4096; at += 128)
        conv.process (impulse.data() + at, impulse.data() + at, 128);
    for (int i = 0; i < 3000; ++i)
        ASSERT_NEAR (impulse[(size_t) i], h[(size_t) i], 1.0e-5f) << i;
    for (int i = 3000; i < 4096; ++i)
        ASSERT_NEAR (impulse[(size_t) i], 0.0f, 1.0e-5f) << i;
}
