/*
 * Keeps the range, default and spread of each parameter kind and converts between native values
 * and control positions from 0 to 1. The spread decides the curve: geometric kinds move by equal
 * ratios, the others by equal steps, with whole kinds rounded. Input is bounded before it is used,
 * and a non-finite number is replaced, by the default for native values and rates and by position
 * 0 for controls.
 */
#include "effects/filters/FilterParams.h"

#include <algorithm>
#include <cmath>

namespace
{
using Spread = FilterParamInfo::Spread;
// The angle kinds run from 0 to twice this, half a turn, and start in the middle.
constexpr double halfPi = 1.57079632679489661923;

// Index = kind number.
const FilterParamInfo infos[] {
    { FilterParamKind::sampleRate, "Fs", "Sample Rate", 11025.0, 192000.0, 44100.0, Spread::linear },
    { FilterParamKind::frequency, "Fc", "Frequency", 10.0, 22040.0, 2000.0, Spread::geometric },
    { FilterParamKind::q, "Q", "Resonance", 1.0 / 16.0, 16.0, 1.0, Spread::geometric },
    { FilterParamKind::bandwidthOctaves, "BW", "Bandwidth (octaves)", 1.0 / 16.0, 16.0, 1.0, Spread::geometric },
    { FilterParamKind::bandwidthHz, "BW", "Bandwidth (Hz)", 10.0, 22040.0, 1720.0, Spread::geometric },
    { FilterParamKind::gain, "Gain", "Gain", -24.0, 24.0, -6.0, Spread::linear },
    { FilterParamKind::slope, "Slope", "Slope", 0.25, 4.0, 1.0, Spread::geometric },
    { FilterParamKind::order, "Order", "Order", 1.0, 50.0, 2.0, Spread::whole },
    { FilterParamKind::ripple, "Ripple", "Pass-band Ripple", 0.001, 12.0, 0.01, Spread::linear },
    { FilterParamKind::stopBand, "Stop", "Stop-band Attenuation", 3.0, 60.0, 48.0, Spread::linear },
    { FilterParamKind::transitionWidth, "Width", "Transition Width", -8.0, 2.0, 0.0, Spread::linear },
    { FilterParamKind::poleRadius, "Pole", "Pole Distance", 0.0, 1.0, 0.5, Spread::linear },
    { FilterParamKind::poleAngle, "Angle", "Pole Angle", 0.0, 2.0 * halfPi, halfPi, Spread::linear },
    { FilterParamKind::zeroRadius, "Zero", "Zero Distance", 0.0, 1.0, 0.5, Spread::linear },
    { FilterParamKind::zeroAngle, "Angle", "Zero Angle", 0.0, 2.0 * halfPi, halfPi, Spread::linear },
    { FilterParamKind::onePole, "Pole", "Pole", -1.0, 1.0, 0.25, Spread::linear },
    { FilterParamKind::oneZero, "Zero", "Zero", -1.0, 1.0, -0.25, Spread::linear },
};
} // namespace

const FilterParamInfo& filterParamInfo (FilterParamKind kind) noexcept
{
    // The unsigned cast turns a negative number into a huge one, so one comparison rejects both
    // ends; such kinds get the sample rate's row.
    const auto index = (size_t) kind;
    return index < std::size (infos) ? infos[index] : infos[0];
}

double designRate (double rate) noexcept
{
    // Needed before the clamp, because std::clamp passes NaN through; an infinite rate also
    // becomes the default rather than a limit.
    if (! std::isfinite (rate))
        return filterParamInfo (FilterParamKind::sampleRate).defaultValue;
    return std::clamp (rate, minDesignRate, maxDesignRate);
}

double FilterParamInfo::toNativeValue (double control) const noexcept
{
    const double x = std::isfinite (control) ? std::clamp (control, 0.0, 1.0) : 0.0;
    switch (spread)
    {
        // Needs a minimum above zero. For Q, position 0.5 gives 1/16 * 256^0.5 = 1, the middle by
        // ratio.
        case Spread::geometric: return minimum * std::pow (maximum / minimum, x);
        // For the order, position 0.5 gives 1 + 24.5 = 25.5, rounded to 26.
        case Spread::whole: return std::round (minimum + x * (maximum - minimum));
        case Spread::linear: break;
    }
    return minimum + x * (maximum - minimum);
}

double FilterParamInfo::toControlValue (double native) const noexcept
{
    // Clamping first keeps the logarithm's argument at 1 or more and the result within 0 to 1.
    const double v = clamp (native);
    if (spread == Spread::geometric)
        return std::log (v / minimum) / std::log (maximum / minimum);
    // Whole kinds share this line: order 26 gives 25/49, which toNativeValue turns back into 26.
    return (v - minimum) / (maximum - minimum);
}

double FilterParamInfo::clamp (double native) const noexcept
{
    if (! std::isfinite (native))
        return defaultValue;
    // Rounding after the clamp cannot leave the range, since the order's limits, 1 and 50, are
    // whole themselves.
    const double v = std::clamp (native, minimum, maximum);
    return spread == Spread::whole ? std::round (v) : v;
}
