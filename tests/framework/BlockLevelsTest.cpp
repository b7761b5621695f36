/*
 * Holds the block level readings to a plain scalar loop over a fixed signal, at lengths that leave
 * different remainders after whole vectors. Further tests move one loud or non-finite sample
 * through a block, so that a skipped position shows. Empty blocks come with a null pointer and
 * must read as zero and as finite.
 */
#include "framework/BlockLevels.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace
{
/** A deterministic signal with a sign change every few samples and no two magnitudes alike. */
std::vector<float> wobble (int n)
{
    std::vector<float> x ((size_t) n);
    // The last factor reaches zero at sample 1000, then turns negative and grows, so the 4096
    // block has its largest magnitudes, above 2, near its end.
    for (int i = 0; i < n; ++i)
        x[(size_t) i] = 0.9f * std::sin (0.37f * (float) i + 0.2f) * (1.0f - 0.001f * (float) i);
    return x;
}

TEST (BlockLevelsTest, LevelsMatchADoublePrecisionReadingAtEveryLength)
{
    // Lengths around the vector width and its multiples, where the tail handling lives.
    for (int n : { 1, 3, 7, 8, 9, 15, 16, 17, 31, 128, 129, 441, 4096 })
    {
        const auto x = wobble (n);
        double sum = 0.0;
        float peak = 0.0f;
        for (float v : x)
        {
            sum += (double) v * v;
            peak = std::max (peak, std::abs (v));
        }

        const auto levels = BlockLevels::rmsAndPeak (x.data(), n);
        EXPECT_NEAR (levels.rms, std::sqrt (sum / n), 2.0e-6 * std::sqrt (sum / n) + 1.0e-9) << "n " << n;
        EXPECT_EQ (levels.peak, peak) << "n " << n;
        // The double-precision reading differs from a running sum only by its order of additions.
        EXPECT_NEAR (BlockLevels::rms (x.data(), n), std::sqrt (sum / n), 1.0e-12) << "n " << n;
    }
    EXPECT_EQ (BlockLevels::rms (nullptr, 0), 0.0);

    const auto none = BlockLevels::rmsAndPeak (nullptr, 0);
    EXPECT_EQ (none.rms, 0.0);
    EXPECT_EQ (none.peak, 0.0f);
}

TEST (BlockLevelsTest, PeakIsFoundInTheVectorPartAndInTheTail)
{
    // In groups of eight, 67 samples make eight whole groups, 0 to 63, and a tail of 64 to 66.
    for (int at : { 0, 5, 8, 63, 64, 66 })
    {
        std::vector<float> x (67, 0.1f);
        x[(size_t) at] = -0.75f;
        EXPECT_EQ (BlockLevels::rmsAndPeak (x.data(), 67).peak, 0.75f) << "at " << at;
    }
}

TEST (BlockLevelsTest, NonFiniteSamplesAreSeenWherever)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();

    for (float bad : { nan, inf, -inf })
        for (int at : { 0, 3, 7, 8, 12, 31, 32, 36 })
        {
            auto x = wobble (37);
            x[(size_t) at] = bad;
            EXPECT_FALSE (BlockLevels::allFinite (x.data(), 37)) << bad << " at " << at;
            const auto levels = BlockLevels::rmsAndPeak (x.data(), 37);
            EXPECT_FALSE (std::isfinite (levels.rms)) << bad << " at " << at;
            // A maximum built on comparisons can drop NaN, since ordering comparisons with it are
            // false; the peak has to carry it through.
            EXPECT_FALSE (std::isfinite (levels.peak)) << bad << " at " << at;
            EXPECT_FALSE (std::isfinite (BlockLevels::rms (x.data(), 37))) << bad << " at " << at;
            // The count ends just before the bad sample, so taking in one sample too many fails
            // here.
            EXPECT_TRUE (BlockLevels::allFinite (x.data(), at)) << "samples before " << at;
        }

    // Extremes that are still numbers.
    std::vector<float> edge { std::numeric_limits<float>::max(), -std::numeric_limits<float>::max(),
                              std::numeric_limits<float>::denorm_min(), -0.0f, 0.0f,
                              std::numeric_limits<float>::min(), 1.0f, -1.0f, 3.0e38f };
    // Squaring the largest of these in float would give infinity, so finiteness can't be judged
    // from float squares.
    EXPECT_TRUE (BlockLevels::allFinite (edge.data(), (int) edge.size()));
    EXPECT_TRUE (BlockLevels::allFinite (nullptr, 0));
}
} // namespace
