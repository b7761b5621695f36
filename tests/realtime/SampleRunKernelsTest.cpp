/*
 * Checks sample-run helpers against hand-worked results. The first test places one odd value at
 * each index of runs of several lengths, then checks the yes/no tests and the in-place clamp on
 * them. The second compares a claim of exact summing with a real running sum in doubles. NaN fails
 * the range and equality checks, does not count as below a limit, and becomes zero in the clamp.
 */
#include "realtime/SampleRunKernels.h"

#include <gtest/gtest.h>

#include <juce_core/juce_core.h>

#include <cmath>
#include <limits>
#include <vector>

namespace
{
constexpr float notANumber = std::numeric_limits<float>::quiet_NaN();
constexpr float infinite = std::numeric_limits<float>::infinity();

// Broken values sit at every lane position of a vector loop and in its scalar tail.
std::vector<float> withAt (int length, int at, float value)
{
    // The filler 0.5 passes the range and equality checks below, so the value at the chosen index
    // alone decides each result.
    std::vector<float> x ((size_t) length, 0.5f);
    x[(size_t) at] = value;
    return x;
}
} // namespace

TEST (SampleRunKernels, BlockChecksSeeABrokenValueWhereverItSits)
{
    for (int length : { 1, 3, 4, 7, 8, 13, 128 })
        for (int at = 0; at < length; ++at)
        {
            SCOPED_TRACE (juce::String (length) + " values, odd one at " + juce::String (at));
            EXPECT_FALSE (SampleRunKernels::allWithin (withAt (length, at, notANumber).data(), 1.0f, length));
            EXPECT_FALSE (SampleRunKernels::allWithin (withAt (length, at, -1.5f).data(), 1.0f, length));
            // The limit is inclusive: -1.0 passes a bound of 1.0, while -1.5 above fails.
            EXPECT_TRUE (SampleRunKernels::allWithin (withAt (length, at, -1.0f).data(), 1.0f, length));
            EXPECT_FALSE (SampleRunKernels::allBetween (withAt (length, at, -0.25f).data(), 0.0f, 1.0f, length));
            EXPECT_FALSE (SampleRunKernels::allBetween (withAt (length, at, notANumber).data(), 0.0f, 1.0f, length));
            EXPECT_FALSE (SampleRunKernels::allEqual (withAt (length, at, notANumber).data(), 0.5f, length));
            EXPECT_FALSE (SampleRunKernels::allEqual (withAt (length, at, 0.50001f).data(), 0.5f, length));
            EXPECT_TRUE (SampleRunKernels::anyBelow (withAt (length, at, -0.05f).data(), 0.1f, length));
            EXPECT_FALSE (SampleRunKernels::anyBelow (withAt (length, at, notANumber).data(), 0.1f, length));

            auto x = withAt (length, at, notANumber);
            // Works in place: NaN turns to 0, and the 0.5 around it is cut to the limit 0.25.
            SampleRunKernels::finiteWithin (x.data(), 0.25f, length);
            for (int i = 0; i < length; ++i)
                ASSERT_EQ (x[(size_t) i], i == at ? 0.0f : 0.25f);
        }

    float held[] { infinite, -infinite, notANumber, 2000.0f, -2000.0f, 5.0f, -0.0f };
    SampleRunKernels::finiteWithin (held, 1024.0f, 7);
    // Infinities become 0 rather than the limit; finite values are held to it with their sign.
    const float expected[] { 0.0f, 0.0f, 0.0f, 1024.0f, -1024.0f, 5.0f, 0.0f };
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ (held[i], expected[i]) << i;
}

// The sums of a steady step are taken at once only where adding one step after another gives
// exactly the same numbers.
TEST (SampleRunKernels, StepsSumAtOnceOnlyWhereTheAdditionsAreExact)
{
    juce::Random random (46);
    int exactCases = 0;
    for (int round = 0; round < 2000; ++round)
    {
        const double start = (double) (float) (random.nextFloat() * 4096.0f) * (random.nextBool() ? 1.0 : 1.0e-9);
        const double step = (double) (float) (random.nextFloat() * 3.0f - 1.0f);
        const int count = 1 + random.nextInt (4096);
        // Only an accepted case makes a promise, so refused ones are skipped without checking
        // whether they would have summed exactly.
        if (! SampleRunKernels::stepsSumExactly (start, step, count))
            continue;
        ++exactCases;
        double sum = start;
        for (int i = 1; i <= count; ++i)
        {
            sum += step;
            ASSERT_EQ (sum, start + (double) i * step) << start << " + " << i << " x " << step;
        }
    }
    // Without this floor, a function refusing everything would pass the loop.
    EXPECT_GT (exactCases, 500);

    EXPECT_FALSE (SampleRunKernels::stepsSumExactly (0.0, 0.1, 10));        // not a short binary fraction
    EXPECT_FALSE (SampleRunKernels::stepsSumExactly (1.0e-12, 1.0, 10));    // a start too fine for the sums
    // 8388000 + 1000 is 8389000, past 2^23 = 8388608.
    EXPECT_FALSE (SampleRunKernels::stepsSumExactly (8388000.0, 1.0, 1000)); // sums beyond 2^23
    // 0.123046875 is 63/512, a short binary fraction, so its sums stay exact.
    EXPECT_TRUE (SampleRunKernels::stepsSumExactly (0.123046875, 1.0, 128));
}
