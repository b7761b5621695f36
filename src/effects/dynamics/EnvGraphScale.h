#pragma once

#include <juce_graphics/juce_graphics.h>

class MidiParam;

/** Where the envelope graph draws what the follower queues, kept apart from painting so the
    rules can be checked without a screen.

    The graph's lower two thirds show the level band, 0 dB at y = h / 3 down to the floor at
    y = h - 8; its upper third shows the envelope, 0 at y = 8 and 1 at y = 8 + h / 3. */
namespace EnvGraphScale
{
/** Number of points the graph keeps and draws. */
constexpr int historyLength = 300;
/** The level trace shows this many dB below an attached threshold. */
constexpr float floorBelowThresholdDb = 15.0f;
/** The deepest floor, and the floor without an attached parameter. */
constexpr float lowestFloorDb = -100.0f;
/** Margin in pixels kept free at the band edges. */
constexpr float edgeMargin = 8.0f;

/** The floor of the level trace for an attached threshold in dB: 15 dB below it, within
    -100..0; non-numbers give -100. */
float floorFor (float thresholdDb) noexcept;
/** The same for an attached parameter, or -100 without one. */
float floorFor (const MidiParam* threshold) noexcept;

/** y of a level (dB) in a graph of height h: the level is held at or above the floor. */
float levelY (float levelDb, float floorDb, float height) noexcept;
/** y of an envelope value (0..1) in a graph of height h. */
float envelopeY (float envelope, float height) noexcept;
/** y of the 1-pixel threshold line: the threshold's place in the level band. */
float thresholdY (float thresholdDb, float floorDb, float height) noexcept;
} // namespace EnvGraphScale
