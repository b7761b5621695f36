/*
 * Compares the fast log2 and exp2 with the standard library over wide ranges and keeps the worst
 * error of each.
 */
#include "effects/dynamics/DecibelMath.h"

#include <gtest/gtest.h>

#include <cmath>

TEST (DecibelMath, MatchesTheLibraryOverTheDetectorsRanges)
{
    double worstLog = 0.0, worstExp = 0.0;
    // Grows by a factor that is no power of two, so the samples fall at varying places within an
    // octave.
    for (float x = 1.0e-30f; x < 1.0e30f; x *= 1.0137f)
        worstLog = std::max (worstLog, std::abs ((double) DecibelMath::log2 (x) - std::log2 ((double) x)));
    for (float x = -30.0f; x <= 8.0f; x += 0.0137f)
        worstExp = std::max (worstExp, std::abs ((double) DecibelMath::exp2 (x) / std::exp2 ((double) x) - 1.0));

    EXPECT_LT (worstLog, 1.0e-5) << "log2 in octaves: under 6e-5 dB";
    EXPECT_LT (worstExp, 2.0e-6) << "relative error of 2^x";
    EXPECT_EQ (DecibelMath::exp2 (0.0f), 1.0f);
    EXPECT_EQ (DecibelMath::exp2 (-3.0f), 0.125f);
    EXPECT_EQ (DecibelMath::log2 (8.0f), 3.0f);
}
