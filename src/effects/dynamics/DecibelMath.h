#pragma once

#include <cstdint>
#include <cstring>

#include <juce_core/juce_core.h>

/** Base-2 logarithm and power for the detector's per-sample level conversions: a few
    multiplies instead of a library call, about 1e-6 relative error, which is far below what a
    gain change in dB can show. Both expect the ranges the detector feeds them. */
namespace DecibelMath
{
/** log2 of a positive, finite, normal x. */
forcedinline float log2 (float x) noexcept
{
    std::int32_t bits;
    std::memcpy (&bits, &x, sizeof bits);
    const float exponent = (float) (((bits >> 23) & 0xff) - 127);
    bits = (bits & 0x007fffff) | 0x3f800000;
    float m;
    std::memcpy (&m, &bits, sizeof m);

    // log2 (m) for m in [1, 2) from the series of 2 atanh ((m - 1) / (m + 1)).
    constexpr float twoOverLn2 = 2.8853901f;
    const float t = (m - 1.0f) / (m + 1.0f), t2 = t * t;
    const float series = t * (1.0f + t2 * (1.0f / 3.0f + t2 * (1.0f / 5.0f + t2 * (1.0f / 7.0f + t2 * (1.0f / 9.0f)))));
    return exponent + twoOverLn2 * series;
}

/** 2^x for x between -60 and 60 (the detector's gains stay within -17 and +4). */
forcedinline float exp2 (float x) noexcept
{
    // Shifted positive, truncation is the floor.
    constexpr float shift = 64.0f;
    const int whole = (int) (x + shift) - (int) shift;
    const float f = x - (float) whole;  // [0, 1)

    // 2^f = e^(f ln 2), Taylor to the seventh power.
    constexpr float ln2 = 0.69314718f;
    const float y = f * ln2;
    const float p = 1.0f + y * (1.0f + y * (0.5f + y * (1.0f / 6.0f + y * (1.0f / 24.0f + y * (1.0f / 120.0f + y * (1.0f / 720.0f + y * (1.0f / 5040.0f)))))));

    const std::int32_t bits = (std::int32_t) (whole + 127) << 23;
    float scale;
    std::memcpy (&scale, &bits, sizeof scale);
    return p * scale;
}
} // namespace DecibelMath
