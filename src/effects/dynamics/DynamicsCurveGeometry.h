#pragma once

#include <juce_graphics/juce_graphics.h>

/** The arithmetic of the transfer-curve view, without any drawing: where the operating point
    and the detector bar go, which values a drag asks for, and the region the view shades
    beside the curve. */
namespace DynamicsCurveGeometry
{
/** Levels are shown no quieter than this (dB). */
constexpr float floorDb = -100.0f;

/** 20 log10 (v), floored; silence and negatives read as the floor. */
float levelDb (float v) noexcept;

/** True for the modes that raise (the region under the curve is shaded). */
bool isUpward (int mode) noexcept;

/** The operating point in an image of iw x ih: input level across from `lowestDb` (left) to
    0 dB (right), output level down from 0 dB (top) to `lowestDb` (bottom). */
juce::Point<float> operatingPoint (float inputLevel, float outputLevel, float lowestDb, float iw, float ih) noexcept;

/** The detector bar's reach: 0 at `lowestDb`, 1 at 0 dB, not clamped. */
float detectorReach (float envelope, float lowestDb) noexcept;

/** Normalised Threshold (top = 1) and Ratio (left = 0) for a drag position, clamped to 0..1. */
struct DragTarget
{
    float threshold = 0.0f, ratio = 0.0f;
};
DragTarget dragTarget (float x, float y, float width, float height) noexcept;

/** The curve scaled to fill the view and closed towards the corners of the side the mode shades. */
juce::Path shadedRegion (const juce::Path& curve, int mode, float width, float height);
} // namespace DynamicsCurveGeometry
