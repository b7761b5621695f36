/*
 * Turns dB levels and envelope values into y positions for a given graph height, replacing
 * non-finite inputs and holding the results inside their band.
 */
#include "effects/dynamics/EnvGraphScale.h"

#include "params/MidiParam.h"

#include <cmath>

namespace EnvGraphScale
{
float floorFor (float thresholdDb) noexcept
{
    if (! std::isfinite (thresholdDb))
        return lowestFloorDb;
    return juce::jlimit (lowestFloorDb, 0.0f, thresholdDb - floorBelowThresholdDb);
}

float floorFor (const MidiParam* threshold) noexcept
{
    return threshold != nullptr ? floorFor (threshold->getPlainValue()) : lowestFloorDb;
}

float levelY (float levelDb, float floorDb, float height) noexcept
{
    const float top = height / 3.0f, bottom = height - edgeMargin;
    if (! std::isfinite (levelDb))
        levelDb = floorDb;
    // Written as a negation so that a non-number floor is caught along with 0, which would divide
    // by zero.
    if (! (floorDb < 0.0f))
        return top;

    // A level of -40 over a floor of -100 gives 0.4; one above 0 dB gives a negative ratio, held
    // at the top.
    const float depth = juce::jlimit (0.0f, 1.0f, juce::jmax (levelDb, floorDb) / floorDb);
    return top + depth * (bottom - top);
}

float envelopeY (float envelope, float height) noexcept
{
    const float v = std::isfinite (envelope) ? juce::jlimit (0.0f, 1.0f, envelope) : 0.0f;
    return edgeMargin + v * height / 3.0f;
}

float thresholdY (float thresholdDb, float floorDb, float height) noexcept
{
    return levelY (thresholdDb, floorDb, height);
}
} // namespace EnvGraphScale
