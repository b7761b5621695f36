#pragma once

#include <cmath>

/** Whole-block loops of the players' read path, kept apart so that they are compiled for
    vectorising (see cmake/RondivoCore.cmake): each one is written without state carried from
    one sample to the next, and computes per sample exactly what the scalar code it replaces did. */
namespace SampleRunKernels
{
/** Interpolated values beyond this only come from corrupt input; they are muted rather than clipped. */
constexpr float maxSampleMagnitude = 100.0f;

/** The value a fraction of the way from one neighbour to the next (the next itself at a whole
    position), muted when only corrupt input could have made it. */
inline float between (float previous, float current, float frac) noexcept
{
    const float v = frac >= 1.0f ? current : previous + (current - previous) * frac;
    return (v <= maxSampleMagnitude && v >= -maxSampleMagnitude) ? v : 0.0f;
}

/** out[j] += between (previous[j], current[j], frac) for j < count. */
void addBetween (const float* previous, const float* current, float frac, float* out, int count) noexcept;

/** out[j] = between (previous[j], current[j], frac) for j < count. */
void storeBetween (const float* previous, const float* current, float frac, float* out, int count) noexcept;

/** out[i] = from + (to - from) * (i + 1) / count: a block's linear ramp ending on `to`. */
void fillRamp (float* out, float from, float to, int count) noexcept;

/** Non-finite values become 0, the others are held within +-limit. */
void finiteWithin (float* x, float limit, int count) noexcept;

/** True when every value lies within +-limit (false for NaN). */
bool allWithin (const float* x, float limit, int count) noexcept;

/** True when every value lies within low..high (false for NaN). */
bool allBetween (const float* x, float low, float high, int count) noexcept;

/** True when every value equals value (false for NaN). */
bool allEqual (const float* x, float value, int count) noexcept;

/** True when adding step to start count times, one addition after another in double, gives
    exactly start + count * step at every step: both have at most 29 fraction bits and every
    partial sum stays below 2^23 in magnitude, so each sum fits a double's 53 bits. */
inline bool stepsSumExactly (double start, double step, int count) noexcept
{
    constexpr double fractionScale = 536870912.0; // 2^29
    constexpr double sumLimit = 8388608.0;        // 2^23
    const double a = start * fractionScale, b = step * fractionScale;
    return a == std::floor (a) && b == std::floor (b)
        && std::abs (start) + (double) count * std::abs (step) < sumLimit;
}

/** True when some value's magnitude is below limit. */
bool anyBelow (const float* x, float limit, int count) noexcept;
} // namespace SampleRunKernels
