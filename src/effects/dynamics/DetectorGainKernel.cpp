// Built with vectorising options of its own (cmake/RondivoCore.cmake): the loops below are
// where the compressor spends most of its block.
#include "effects/dynamics/DetectorGainKernel.h"

#include <algorithm>

namespace
{
/** Partial extremes kept apart, so the search is not one long chain of compares. */
constexpr int searchLanes = 8;

/** The kernel is copied in, so that no store to the gains can alias its constants. */
template <bool capsAtThreshold>
forcedinline void gainsOver (const DetectorGainKernel kernel, float* __restrict gains, const float* __restrict peaks, int n) noexcept
{
    for (int i = 0; i < n; ++i)
    {
        const float gain = kernel.uncappedGainFor (gains[i]);
        gains[i] = capsAtThreshold ? kernel.capAtThreshold (gain, peaks[i]) : gain;
    }
}

/** Whether every envelope lies beyond `edge`: below it for direction 1, above it for -1. The
    gain computer reads a level that is not a number as silence, and so does this. */
bool allBeyond (const float* envelopes, int n, float edge, bool below) noexcept
{
    constexpr float silence = std::numeric_limits<float>::min();
    float extreme[searchLanes];
    std::fill (extreme, extreme + searchLanes, below ? 0.0f : std::numeric_limits<float>::infinity());

    int i = 0;
    for (; i + searchLanes <= n; i += searchLanes)
        for (int k = 0; k < searchLanes; ++k)
        {
            const float e = envelopes[i + k] >= silence ? envelopes[i + k] : silence;
            extreme[k] = below ? std::max (extreme[k], e) : std::min (extreme[k], e);
        }
    for (; i < n; ++i)
    {
        const float e = envelopes[i] >= silence ? envelopes[i] : silence;
        extreme[0] = below ? std::max (extreme[0], e) : std::min (extreme[0], e);
    }

    bool beyond = true;
    for (float e : extreme)
        beyond = beyond && (below ? e < edge : e > edge);
    return beyond;
}

void cappedGains (const DetectorGainKernel& kernel, float* gains, const float* peaks, int n) noexcept
{
    gainsOver<true> (kernel, gains, peaks, n);
}

void plainGains (const DetectorGainKernel& kernel, float* gains, int n) noexcept
{
    gainsOver<false> (kernel, gains, nullptr, n);
}

#if defined(__GNUC__) && defined(__x86_64__)
// Twice the lanes where the processor has them; the same operations, so the same results.
// Chosen by a plain test rather than by the loader (ifunc), which sanitised builds cannot run.
#define RONDIVO_WIDE_VECTORS 1

__attribute__ ((target ("avx2"))) void cappedGainsWide (const DetectorGainKernel& kernel, float* gains, const float* peaks, int n) noexcept
{
    gainsOver<true> (kernel, gains, peaks, n);
}

__attribute__ ((target ("avx2"))) void plainGainsWide (const DetectorGainKernel& kernel, float* gains, int n) noexcept
{
    gainsOver<false> (kernel, gains, nullptr, n);
}

bool hasWideVectors() noexcept
{
    static const bool has = __builtin_cpu_supports ("avx2");
    return has;
}
#endif
} // namespace

void DetectorGainKernel::gainsFor (float* envelopesToGains, const float* peaks, int n) const noexcept
{
    if (allBeyond (envelopesToGains, n, untouchedFrom, direction > 0.0f))
        std::fill (envelopesToGains, envelopesToGains + n, 1.0f);
#if RONDIVO_WIDE_VECTORS
    else if (hasWideVectors())
        capsAtThreshold ? cappedGainsWide (*this, envelopesToGains, peaks, n) : plainGainsWide (*this, envelopesToGains, n);
#endif
    else if (capsAtThreshold)
        cappedGains (*this, envelopesToGains, peaks, n);
    else
        plainGains (*this, envelopesToGains, n);
}
