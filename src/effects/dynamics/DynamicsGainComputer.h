#pragma once

#include <juce_graphics/juce_graphics.h>

/** The static curve of the compressor: turns a detector level into a gain change in dB.

    A positive result lowers the level, a negative one raises it. The four modes act on one
    side of the threshold each; a soft knee blends the two sides with a quadratic Bezier whose
    ends meet the hard curve. Plain values only, so the audio thread and the curve view each
    evaluate their own copy without sharing state. */
struct DynamicsGainComputer
{
    enum Mode
    {
        compressDown = 0,  ///< above the threshold, toward it
        raiseUp = 1,       ///< below the threshold, toward it
        expandDown = 2,    ///< below the threshold, away from it (gate-like)
        expandUp = 3       ///< above the threshold, away from it
    };

    /** Levels at or below this (and silence) count as this many dB. */
    static constexpr float floorDb = -200.0f;
    /** A knee of 1 spans this many dB on either side of the threshold. */
    static constexpr float kneeSpanDb = 24.0f;
    /** Knees narrower than this margin (in dB) never bend the curve. */
    static constexpr float kneeMarginDb = 0.1f;

    float thresholdDb = -15.0f;
    float slope = 0.5f;
    int mode = compressDown;
    float knee = 0.0f;

    /** The gain change for a linear level (not a number and non-positive levels read as floorDb). */
    float gainChangeFor (float level) const noexcept;

    /** The gain change for a level already in dB. */
    float gainChangeForDb (float levelDb) const noexcept;

    /** The hard (knee-less) gain change for a level in dB. */
    float hardGainChangeForDb (float levelDb) const noexcept;

    /** A level in dB (floorDb for silence, negatives and NaN). */
    static float toDb (float level) noexcept;


    /** The transfer curve in a 100 x 60 box: x = input step (-60 + x * 0.606 dB), y = minus
        the output level in dB. Empty sub-paths at the corners fix its bounds. */
    juce::Path buildTransferCurve() const;
};
