#include "effects/modulation/PartitionedConvolution.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

#include <cmath>
#include <limits>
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

/** Runs x through the convolution in calls of the sizes given, in turn. */
std::vector<float> runInCalls (PartitionedConvolution& conv, const std::vector<float>& x, const std::vector<int>& calls, bool inPlace)
{
    std::vector<float> y (x.size(), 0.0f);
    size_t at = 0;
    for (size_t call = 0; at < x.size(); ++call)
    {
        const int n = (int) std::min<size_t> ((size_t) calls[call % calls.size()], x.size() - at);
        if (inPlace)
        {
            std::copy_n (x.begin() + (long) at, n, y.begin() + (long) at);
            conv.process (y.data() + at, y.data() + at, n);
        }
        else
        {
            conv.process (x.data() + at, y.data() + at, n);
        }
        at += (size_t) n;
    }
    return y;
}
} // namespace

TEST (PartitionedConvolution, MatchesADirectConvolutionForEveryResponseLengthAndBlockPattern)
{
    struct Case { int responseLength, maximumBlock; std::vector<int> calls; bool inPlace; int lane = 0; };
    // Lengths inside the head, at its end and past it into one or many tail partitions (whose
    // older products are summed a share per call); calls of the full block, of odd sizes, of
    // single samples, of none and of more than the block; in place, as the unit runs it, and apart;
    // in each lane (whose later partitions end elsewhere).
    const Case cases[] { { 1, 64, { 64 }, true },
                         { 100, 128, { 128, 37, 1, 90 }, true },
                         { 1024, 512, { 512, 300, 212 }, true },
                         { 1025, 64, { 64, 1, 63, 17 }, true },
                         { 3000, 256, { 256, 255, 1, 100 }, true },
                         { 5000, 1, { 1 }, true },
                         { 2500, 2048, { 2048, 1000, 48 }, true },
                         { 9000, 64, { 64, 0, 17, 200, 1, 1023, 64 }, true },
                         { 9000, 64, { 64, 0, 17, 200, 1, 1023, 64 }, true, 1 },
                         { 9000, 128, { 128, 128, 0, 5, 123 }, false, 1 },
                         { 7169, 3, { 3, 1, 2 }, false, 1 },
                         { 1500, 256, { 256, 100 }, true, 1 } };
    const auto x = noise (12000, 7);
    for (const auto& c : cases)
    {
        const auto h = noise (c.responseLength, c.responseLength);
        const auto expected = direct (h, x);

        PartitionedConvolution conv (h.data(), (int) h.size(), c.maximumBlock, c.lane);
        const auto y = runInCalls (conv, x, c.calls, c.inPlace);

        double worst = 0.0;
        size_t worstAt = 0;
        for (size_t i = 0; i < x.size(); ++i)
            if (std::abs (y[i] - expected[i]) > worst)
            {
                worst = std::abs (y[i] - expected[i]);
                worstAt = i;
            }
        EXPECT_LT (worst, 1.0e-3) << "length " << c.responseLength << ", block " << c.maximumBlock << ", lane " << c.lane
                                  << ": worst at " << worstAt << " (" << y[worstAt] << " against " << expected[worstAt] << ")";
    }
}

TEST (PartitionedConvolution, ResetForgetsTheInputHeardEvenNonFinite)
{
    // A response with tail partitions, reset in the middle of a partition while its older
    // products are half summed; the input before it noise, NaN or infinity.
    const auto h = noise (6000, 3);
    const float bad[] { 0.5f, std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity() };
    for (float value : bad)
    {
        PartitionedConvolution conv (h.data(), (int) h.size(), 128, 1);
        auto x = noise (2000, 4);
        x[1500] = value;
        conv.process (x.data(), x.data(), 1600);
        conv.process (x.data(), x.data(), 100);
        conv.reset();

        std::vector<float> impulse (8192, 0.0f);
        impulse[0] = 1.0f;
        for (int at = 0; at < 8192; at += 128)
            conv.process (impulse.data() + at, impulse.data() + at, 128);
        for (int i = 0; i < 6000; ++i)
            ASSERT_NEAR (impulse[(size_t) i], h[(size_t) i], 1.0e-5f) << "after " << value << ", at " << i;
        for (int i = 6000; i < 8192; ++i)
            ASSERT_NEAR (impulse[(size_t) i], 0.0f, 1.0e-5f) << "after " << value << ", at " << i;
    }
}

TEST (PartitionedConvolution, ProcessAndResetNeverAllocate)
{
    const auto h = noise (20000, 5);
    PartitionedConvolution conv (h.data(), (int) h.size(), 256);
    auto x = noise (6000, 6);
    std::size_t allocations = 0;
    {
        rondivo::test::ScopedAllocationCounter counter;
        // Across many tail partitions, with calls of every kind.
        for (int round = 0; round < 4; ++round)
            for (int n : { 256, 0, 1, 255, 1000, 17, 256 })
                conv.process (x.data(), x.data(), n);
        conv.reset();
        conv.process (x.data(), x.data(), 256);
        allocations = counter.count();
    }
    EXPECT_EQ (allocations, 0u);
}
