/*
 * Turns levels and mouse positions into places on the transfer-curve view, and the curve into a
 * closed region to shade. The functions are stateless; levelDb feeds both the operating point and
 * the detector reach, so the two share one floor. Callers must pass a negative lowestDb, as it is
 * a divisor.
 */
#include "effects/dynamics/DynamicsCurveGeometry.h"

#include <cmath>

namespace DynamicsCurveGeometry
{
float levelDb (float v) noexcept
{
    return v > 0.0f ? juce::jmax (floorDb, 20.0f * std::log10 (v)) : floorDb;
}

bool isUpward (int mode) noexcept
{
    return mode == 1 || mode == 3;
}

juce::Point<float> operatingPoint (float inputLevel, float outputLevel, float lowestDb, float iw, float ih) noexcept
{
    // With lowestDb = -60, an input and output of 0.1 (-20 dB) lie 2/3 across and 1/3 down. Levels
    // under lowestDb fall outside the image.
    return { (levelDb (inputLevel) - lowestDb) / -lowestDb * iw, levelDb (outputLevel) / lowestDb * ih };
}

float detectorReach (float envelope, float lowestDb) noexcept
{
    return (levelDb (envelope) - lowestDb) / -lowestDb;
}

DragTarget dragTarget (float x, float y, float width, float height) noexcept
{
    DragTarget t;
    t.threshold = height > 0.0f ? juce::jlimit (0.0f, 1.0f, 1.0f - y / height) : 1.0f;
    t.ratio = width > 0.0f ? juce::jlimit (0.0f, 1.0f, x / width) : 0.0f;
    return t;
}

juce::Path shadedRegion (const juce::Path& curve, int mode, float width, float height)
{
    juce::Path region (curve);
    if (region.isEmpty())
        return region;

    // Stretched to the full view first, so the corners added below meet the curve's own box.
    region.applyTransform (region.getTransformToScaleToFit (0.0f, 0.0f, width, height, false));
    region.lineTo (width, 0.0f);
    if (isUpward (mode))
        region.lineTo (width, height);
    else
        region.lineTo (0.0f, 0.0f);
    region.lineTo (0.0f, height);
    region.closeSubPath();
    return region;
}
} // namespace DynamicsCurveGeometry
