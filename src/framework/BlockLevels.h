#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__) || defined(_M_X64) || (defined(_M_IX86_FP) && _M_IX86_FP >= 2)
 #include <emmintrin.h>
 #define ROND_BLOCK_LEVELS_SSE2 1
#else
 #define ROND_BLOCK_LEVELS_SSE2 0
#endif

/** Levels of one channel of a block. Several partial sums run side by side: a single running sum
    would make every sample wait for the previous addition. */
namespace BlockLevels
{
/** Partial sums kept apart (also what the compiler can pair into vector registers). */
constexpr int lanes = 8;

/** The sum of the squares of n samples (products in double). Not finite when a sample is not. */
inline double sumOfSquares (const float* x, int n) noexcept
{
    double partial[lanes] {};
    int i = 0;
#if ROND_BLOCK_LEVELS_SSE2
    // The same lanes in registers: left to itself the compiler keeps them in memory, and every
    // addition then waits on a store of the one before.
    const auto squares = [x] (int at)
    {
        const __m128d v = _mm_cvtps_pd (_mm_castsi128_ps (_mm_loadl_epi64 (reinterpret_cast<const __m128i*> (x + at))));
        return _mm_mul_pd (v, v);
    };
    __m128d s0 = _mm_setzero_pd(), s1 = _mm_setzero_pd(), s2 = _mm_setzero_pd(), s3 = _mm_setzero_pd();
    for (; i + lanes <= n; i += lanes)
    {
        s0 = _mm_add_pd (s0, squares (i));
        s1 = _mm_add_pd (s1, squares (i + 2));
        s2 = _mm_add_pd (s2, squares (i + 4));
        s3 = _mm_add_pd (s3, squares (i + 6));
    }
    _mm_storeu_pd (partial, s0);
    _mm_storeu_pd (partial + 2, s1);
    _mm_storeu_pd (partial + 4, s2);
    _mm_storeu_pd (partial + 6, s3);
#else
    for (; i + lanes <= n; i += lanes)
        for (int k = 0; k < lanes; ++k)
            partial[k] += (double) x[i + k] * (double) x[i + k];
#endif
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
    sample is not (the peak search alone would step over a NaN).

    Meters run this over every channel of every unit twice a block, so it keeps its sums in
    single precision in vector registers: eight partial sums of a block's squares stay within a
    few parts in a million of the double-precision figure, far below what a meter shows. */
inline Levels rmsAndPeak (const float* x, int n) noexcept
{
    if (n < 1)
        return {};

    float sum = 0.0f, peak = 0.0f;
    int i = 0;

#if ROND_BLOCK_LEVELS_SSE2
    const __m128 magnitudeMask = _mm_castsi128_ps (_mm_set1_epi32 (0x7fffffff));
    __m128 sumA = _mm_setzero_ps(), sumB = _mm_setzero_ps();
    __m128 maxA = _mm_setzero_ps(), maxB = _mm_setzero_ps();
    for (; i + lanes <= n; i += lanes)
    {
        const __m128 a = _mm_loadu_ps (x + i), b = _mm_loadu_ps (x + i + 4);
        sumA = _mm_add_ps (sumA, _mm_mul_ps (a, a));
        sumB = _mm_add_ps (sumB, _mm_mul_ps (b, b));
        maxA = _mm_max_ps (maxA, _mm_and_ps (a, magnitudeMask));
        maxB = _mm_max_ps (maxB, _mm_and_ps (b, magnitudeMask));
    }
    alignas (16) float sums[4], maxima[4];
    _mm_store_ps (sums, _mm_add_ps (sumA, sumB));
    _mm_store_ps (maxima, _mm_max_ps (maxA, maxB));
    sum = (sums[0] + sums[1]) + (sums[2] + sums[3]);
    peak = std::max (std::max (maxima[0], maxima[1]), std::max (maxima[2], maxima[3]));
#else
    float partial[lanes] {}, largest[lanes] {};
    for (; i + lanes <= n; i += lanes)
        for (int k = 0; k < lanes; ++k)
        {
            partial[k] += x[i + k] * x[i + k];
            largest[k] = std::max (largest[k], std::abs (x[i + k]));
        }
    for (int k = 0; k < lanes; ++k)
    {
        sum += partial[k];
        peak = std::max (peak, largest[k]);
    }
#endif

    for (; i < n; ++i)
    {
        sum += x[i] * x[i];
        peak = std::max (peak, std::abs (x[i]));
    }

    if (! std::isfinite (sum))
        return { (double) sum, sum };
    return { std::sqrt ((double) sum / (double) n), peak };
}

/** True when all n samples are finite numbers (no NaN, no infinity). */
inline bool allFinite (const float* x, int n) noexcept
{
    // A float is not finite exactly when its exponent bits are all set.
    constexpr std::uint32_t exponentBits = 0x7f800000u;
    int i = 0;

#if ROND_BLOCK_LEVELS_SSE2
    const __m128i exponent = _mm_set1_epi32 ((int) exponentBits);
    __m128i bad = _mm_setzero_si128();
    for (; i + lanes <= n; i += lanes)
    {
        const __m128i a = _mm_and_si128 (_mm_castps_si128 (_mm_loadu_ps (x + i)), exponent);
        const __m128i b = _mm_and_si128 (_mm_castps_si128 (_mm_loadu_ps (x + i + 4)), exponent);
        bad = _mm_or_si128 (bad, _mm_or_si128 (_mm_cmpeq_epi32 (a, exponent), _mm_cmpeq_epi32 (b, exponent)));
    }
    if (_mm_movemask_epi8 (bad) != 0)
        return false;
#endif

    std::uint32_t seen = 0;
    for (; i < n; ++i)
    {
        std::uint32_t bits;
        std::memcpy (&bits, x + i, sizeof bits);
        seen |= (bits & exponentBits) == exponentBits ? 1u : 0u;
    }
    return seen == 0;
}

/** The root of the mean square of n samples; 0 for n < 1. */
inline double rms (const float* x, int n) noexcept
{
    return n > 0 ? std::sqrt (sumOfSquares (x, n) / (double) n) : 0.0;
}
} // namespace BlockLevels
