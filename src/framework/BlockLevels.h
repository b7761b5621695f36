#pragma once

#include <algorithm>
#include <cmath>

/** Levels of one channel of a block, summed in double precision. Several partial sums run side
    by side: a single running sum would make every sample wait for the previous addition. */
namespace BlockLevels
{
/** Partial sums kept apart (also what the compiler can pair into vector registers). */
constexpr int lanes = 8;

/** The sum of the squares of n samples (products in double). Not finite when a sample is not. */
inline double sumOfSquares (const float* x, int n) noexcept
{
    double partial[lanes] {};
    int i = 0;
    for (; i + lanes <= n; i += lanes)
        for (int k = 0; k < lanes; ++k)
            partial[k] += (double) x[i + k] * (double) x[i + k];
    for (; i < n; ++i)
        partial[0] += (double) x[i] * (double) x[i];
    double sum = 0.0;
    for (double p : partial)
        sum += p;
    return sum;
}

/** The largest magnitude of n samples; not a number when a sample is not finite. */
struct Levels
{
    double rms = 0.0;
    float peak = 0.0f;
};

/** The RMS level and the peak magnitude of n samples in one pass; both not finite when a
    sample is not (the peak search alone would step over a NaN). */
inline Levels rmsAndPeak (const float* x, int n) noexcept
{
    if (n < 1)
        return {};

    double partial[lanes] {};
    float largest[lanes] {};
    int i = 0;
    for (; i + lanes <= n; i += lanes)
        for (int k = 0; k < lanes; ++k)
        {
            partial[k] += (double) x[i + k] * (double) x[i + k];
            largest[k] = std::max (largest[k], std::abs (x[i + k]));
        }
    for (; i < n; ++i)
    {
        partial[0] += (double) x[i] * (double) x[i];
        largest[0] = std::max (largest[0], std::abs (x[i]));
    }

    double sum = 0.0;
    float peak = 0.0f;
    for (int k = 0; k < lanes; ++k)
    {
        sum += partial[k];
        peak = std::max (peak, largest[k]);
    }
    if (! std::isfinite (sum))
        return { sum, (float) sum };
    return { std::sqrt (sum / (double) n), peak };
}

/** The root of the mean square of n samples; 0 for n < 1. */
inline double rms (const float* x, int n) noexcept
{
    return n > 0 ? std::sqrt (sumOfSquares (x, n) / (double) n) : 0.0;
}
} // namespace BlockLevels
