#pragma once

#include "effects/dynamics/DecibelMath.h"
#include "effects/dynamics/DynamicsGainComputer.h"

#include <algorithm>
#include <cmath>
#include <limits>

/** The gain computer and the dB-to-gain step of one block, reduced to a few multiplies and
    selects per sample (no library logarithm or power) and run over a whole block of envelopes
    in one pass. It agrees with
    DynamicsGainComputer (the reference the curve view and getGainTargetFor use) and adds what
    the audio path applies on top: raises capped, and in the raising mode never past the
    threshold. */
struct DetectorGainKernel
{
    /** Raises are never larger than this (dB): a silent detector would ask for +185 dB. */
    static constexpr float maxRaiseDb = 24.0f;
    /** Gain changes from here on silence the channel. */
    static constexpr float silencingDb = 100.0f;
    /** A block is known to be left alone only this far (relative level, about 0.001 dB) past
        the edge, far beyond the error of the logarithm above. */
    static constexpr float untouchedMargin = 1.0e-4f;

    DetectorGainKernel() = default;

    explicit DetectorGainKernel (const DynamicsGainComputer& c) noexcept
        : threshold (c.thresholdDb), thresholdLinear (std::pow (10.0f, c.thresholdDb / 20.0f))
    {
        // Each mode is the slope, signed, times the excess on its own side of the threshold.
        switch (c.mode)
        {
            case DynamicsGainComputer::compressDown: direction = 1.0f;  signedSlope = c.slope;  break;
            case DynamicsGainComputer::raiseUp:      direction = -1.0f; signedSlope = -c.slope; break;
            case DynamicsGainComputer::expandDown:   direction = -1.0f; signedSlope = c.slope;  break;
            case DynamicsGainComputer::expandUp:     direction = 1.0f;  signedSlope = -c.slope; break;
            default:                                 direction = 1.0f;  signedSlope = 0.0f;     break;
        }

        capsAtThreshold = c.mode == DynamicsGainComputer::raiseUp;

        const float width = DynamicsGainComputer::kneeSpanDb * c.knee;
        kneeReach = c.knee != 0.0f ? width - DynamicsGainComputer::kneeMarginDb : -1.0f;
        if (width > 0.0f)
        {
            down = threshold - width;
            downTerm = down + hard (down);
            upTerm = threshold + width + hard (threshold + width);
            perWidth = 1.0f / (2.0f * width);
        }

        // Past the knee on the side the mode leaves alone the gain is exactly 1.
        const float untouchedFromDb = threshold - direction * std::max (0.0f, kneeReach);
        untouchedFrom = (float) std::pow (10.0, (double) untouchedFromDb / 20.0) * (1.0f - direction * untouchedMargin);
    }

    forcedinline float hard (float levelDb) const noexcept
    {
        return signedSlope * std::max (0.0f, direction * (levelDb - threshold));
    }

    /** The gain change in dB for a linear envelope level. */
    forcedinline float gainChangeFor (float envelope) const noexcept
    {
        constexpr float dbPerOctave = 6.0205999f;
        constexpr float smallest = std::numeric_limits<float>::min();
        constexpr float floorDb = DynamicsGainComputer::floorDb;
        const float e = envelope >= smallest ? std::min (envelope, std::numeric_limits<float>::max()) : smallest;
        const float l = std::min (-floorDb, std::max (floorDb, dbPerOctave * DecibelMath::log2 (e)));

        const float c = std::min (1.0f, std::max (0.0f, (l - down) * perWidth));
        const float bent = (1.0f - c) * (1.0f - c) * downTerm + 2.0f * c * (1.0f - c) * threshold + c * c * upTerm - l;
        return kneeReach > std::abs (l - threshold) ? bent : hard (l);
    }

    /** The linear gain for a linear envelope level, before any cap at the threshold. */
    forcedinline float uncappedGainFor (float envelope) const noexcept
    {
        constexpr float octavesPerDb = 0.16609640f;
        constexpr float lowestOctaves = -silencingDb * octavesPerDb;
        const float gr = gainChangeFor (envelope);
        const float octaves = std::min (maxRaiseDb * octavesPerDb, std::max (lowestOctaves, -gr * octavesPerDb));
        const float raw = DecibelMath::exp2 (octaves);
        return gr >= silencingDb ? 0.0f : raw;
    }

    /** A raise no larger than what lifts `peak` (the detector's peak follower) to the threshold. */
    forcedinline float capAtThreshold (float gain, float peak) const noexcept
    {
        const float room = std::max (1.0f, thresholdLinear / std::max (peak, std::numeric_limits<float>::min()));
        return std::min (gain, peak > 0.0f ? room : gain);
    }

    /** The linear gain for a linear envelope level; `peak` is the detector's peak follower. */
    forcedinline float gainFor (float envelope, float peak) const noexcept
    {
        const float gain = uncappedGainFor (envelope);
        return capsAtThreshold ? capAtThreshold (gain, peak) : gain;
    }

    /** Turns a block of envelope levels into gains in place, as gainFor does sample by sample.
        Its loops carry no branch, so they run vectorised; a block that stays wholly on the
        side the mode leaves alone is filled with 1 at once. */
    void gainsFor (float* envelopesToGains, const float* peaks, int n) const noexcept;

    float threshold = 0.0f, thresholdLinear = 1.0f;
    float direction = 1.0f, signedSlope = 0.0f;
    bool capsAtThreshold = false;
    float kneeReach = -1.0f;  ///< |L - T| below this is inside the knee
    float down = 0.0f, downTerm = 0.0f, upTerm = 0.0f, perWidth = 0.0f;
    /** Envelopes beyond this linear level (below it when direction is 1, above when -1) get
        the gain 1. */
    float untouchedFrom = 0.0f;
};
