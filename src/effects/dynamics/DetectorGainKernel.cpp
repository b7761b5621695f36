// Built with vectorising options of its own (cmake/RondivoCore.cmake): the loops below are
// where the compressor spends most of its block.
#include "effects/dynamics/DetectorGainKernel.h"

namespace
{
/** The kernel is copied in, so that no store to the gains can alias its constants. */
template <bool capsAtThreshold>
void gainsOver (const DetectorGainKernel kernel, float* __restrict gains, const float* __restrict peaks, int n) noexcept
{
    for (int i = 0; i < n; ++i)
    {
        const float gain = kernel.uncappedGainFor (gains[i]);
        gains[i] = capsAtThreshold ? kernel.capAtThreshold (gain, peaks[i]) : gain;
    }
}
} // namespace

void DetectorGainKernel::gainsFor (float* envelopesToGains, const float* peaks, int n) const noexcept
{
    if (capsAtThreshold)
        gainsOver<true> (*this, envelopesToGains, peaks, n);
    else
        gainsOver<false> (*this, envelopesToGains, peaks, n);
}
