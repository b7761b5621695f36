/*
 * Interpolates, ramps, limits and tests whole runs of floats in arrays the caller owns. The two
 * interpolators replace NaN or oversized results with zero, while the four tests fold one flag
 * over the full run instead of leaving early. Nothing is kept between calls, and a count of zero
 * writes nothing.
 */
#include "realtime/SampleRunKernels.h"

#include <cmath>

// Flags accumulate with & rather than && and selects stand where branches would: GCC
// vectorises a loop only when every lane may be evaluated unconditionally.

namespace SampleRunKernels
{
void addBetween (const float* previous, const float* current, float frac, float* out, int count) noexcept
{
    // Using current alone keeps a NaN in previous from muting a good sample, and avoids rounding
    // in the subtraction.
    if (frac >= 1.0f)
    {
        for (int j = 0; j < count; ++j)
        {
            const float v = current[j];
            out[j] += (v <= maxSampleMagnitude && v >= -maxSampleMagnitude) ? v : 0.0f;
        }
        return;
    }

    for (int j = 0; j < count; ++j)
    {
        const float v = previous[j] + (current[j] - previous[j]) * frac;
        // NaN fails both comparisons, so a muted sample leaves out[j] as it was.
        out[j] += (v <= maxSampleMagnitude && v >= -maxSampleMagnitude) ? v : 0.0f;
    }
}

void storeBetween (const float* previous, const float* current, float frac, float* out, int count) noexcept
{
    if (frac >= 1.0f)
    {
        for (int j = 0; j < count; ++j)
        {
            const float v = current[j];
            out[j] = (v <= maxSampleMagnitude && v >= -maxSampleMagnitude) ? v : 0.0f;
        }
        return;
    }

    for (int j = 0; j < count; ++j)
    {
        const float v = previous[j] + (current[j] - previous[j]) * frac;
        out[j] = (v <= maxSampleMagnitude && v >= -maxSampleMagnitude) ? v : 0.0f;
    }
}

void fillRamp (float* out, float from, float to, int count) noexcept
{
    const float span = to - from;
    const float length = (float) count;
    // Counting from i + 1 skips from itself: 0 to 1 over 4 samples gives 0.25, 0.5, 0.75, 1.
    for (int i = 0; i < count; ++i)
        out[i] = from + span * (float) (i + 1) / length;
}

void finiteWithin (float* x, float limit, int count) noexcept
{
    for (int i = 0; i < count; ++i)
    {
        const float v = x[i];
        const float held = v < -limit ? -limit : (limit < v ? limit : v);
        // Tests v, not held, because an infinity would already have been held to a finite limit.
        x[i] = std::isfinite (v) ? held : 0.0f;
    }
}

bool allWithin (const float* x, float limit, int count) noexcept
{
    // An empty run counts as inside.
    int inside = 1;
    for (int i = 0; i < count; ++i)
        inside &= (int) (std::abs (x[i]) <= limit);
    return inside != 0;
}

bool allBetween (const float* x, float low, float high, int count) noexcept
{
    int inside = 1;
    for (int i = 0; i < count; ++i)
        inside &= (int) (x[i] >= low) & (int) (x[i] <= high);
    return inside != 0;
}

bool allEqual (const float* x, float value, int count) noexcept
{
    int same = 1;
    for (int i = 0; i < count; ++i)
        same &= (int) (x[i] == value);
    return same != 0;
}

bool anyBelow (const float* x, float limit, int count) noexcept
{
    // An empty run gives false, and a NaN never counts as below.
    int below = 0;
    for (int i = 0; i < count; ++i)
        below |= (int) (std::abs (x[i]) < limit);
    return below != 0;
}
} // namespace SampleRunKernels
