#pragma once

#include "params/MidiParam.h"

#include <cmath>
#include <limits>

/** The skew of a control's travel over lo..hi that puts `middle` half way along it. */
inline float skewForMiddle (float lo, float hi, float middle) noexcept
{
    return (float) (std::log (0.5) / std::log ((double) (middle - lo) / (double) (hi - lo)));
}

/** Writes a property set's default as a plain value of its full range: the stored default is the
    position on the travel (the skew applied), so write it once the range and skew are in place. */
inline void setDefaultPlain (QuantizeProperties& props, float plain) noexcept
{
    const auto& range = props.fullRange;
    const float n = range.start < range.end ? range.convertTo0to1 (juce::jlimit (range.start, range.end, plain)) : 0.0f;
    props.defaultValue = std::isfinite (n) ? juce::jlimit (0.0f, 1.0f, n) : 0.0f;
}

/** Gives a parameter its range and units and starts it, and its default, at `initial`; when
    `middle` is a number the travel is skewed so that `middle` sits half way along it. */
inline void shapeParam (MidiParam& p, float lo, float hi, float initial, const juce::String& units,
                        float middle = std::numeric_limits<float>::quiet_NaN())
{
    p.setRange (lo, hi);
    p.setUnits (units);
    auto& props = p.getSharedValue()->getActiveProps();
    if (std::isfinite (middle))
    {
        props.fullRange.symmetricSkew = false;
        props.fullRange.skew = skewForMiddle (lo, hi, middle);
    }
    setDefaultPlain (props, initial);
    p.setParamValue (initial);
}

/** Sets a plain value unless the parameter already holds it (no notification for nothing). */
inline void setPlainIfDifferent (MidiParam& p, float plainValue)
{
    if (p.getPlainValue() != plainValue)
        p.setParamValue (plainValue);
}
