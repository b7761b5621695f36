/*
 * Computes the dB change for a detector level from threshold, slope, mode and knee, and plots the
 * resulting transfer curve. A linear level passes through toDb to gainChangeForDb, which blends
 * inside the knee and otherwise defers to the hard curve. The plot goes through the same
 * functions, so it follows the knee and mode too.
 */
#include "effects/dynamics/DynamicsGainComputer.h"

#include <algorithm>
#include <cmath>

namespace
{
/** The transfer curve samples this many input levels ... */
constexpr int curvePoints = 100;
/** ... this many dB apart, starting this low, */
constexpr float curveStepDb = 0.6060606f;
constexpr float curveBottomDb = -60.0f;
/** ... and draws nothing quieter than this. */
constexpr float curveSilenceDb = -100.0f;
} // namespace

float DynamicsGainComputer::toDb (float level) noexcept
{
    if (! (level > 0.0f))
        return floorDb;
    return std::max (floorDb, 20.0f * std::log10 (level));
}

float DynamicsGainComputer::hardGainChangeForDb (float l) const noexcept
{
    const float t = thresholdDb;
    // The result is subtracted from the level. With t = -15 and slope 0.5, compressDown at -5
    // gives 5 (down to -10), and raiseUp at -25 gives -5 (up to -20).
    switch (mode)
    {
        case compressDown: return l > t ? slope * (l - t) : 0.0f;
        case raiseUp:      return l < t ? slope * (l - t) : 0.0f;
        case expandDown:   return l < t ? slope * (t - l) : 0.0f;
        case expandUp:     return l > t ? slope * (t - l) : 0.0f;
        default:           return 0.0f;
    }
}

float DynamicsGainComputer::gainChangeForDb (float l) const noexcept
{
    if (knee == 0.0f)
        return hardGainChangeForDb (l);

    const float width = kneeSpanDb * knee;
    const float t = thresholdDb;
    if (! (width - kneeMarginDb > std::abs (l - t)))
        return hardGainChangeForDb (l);

    // At the knee's ends the hard curve applies (the widest knee stays far above floorDb).
    const float down = t - width, up = t + width;
    const float below = hardGainChangeForDb (down);
    const float above = hardGainChangeForDb (up);
    // The ends and the threshold are evenly spaced, so c is linear in l and no quadratic has to be
    // solved.
    const float c = std::clamp ((l - down) / (2.0f * width), 0.0f, 1.0f);

    // Subtracting l leaves just the change. With t = -15, slope 0.5, knee 0.5 and compressDown,
    // the ends are -27 and -3; at l = -15 the result is 1.5, where the hard curve gives 0.
    return (1.0f - c) * (1.0f - c) * (down + below) + 2.0f * c * (1.0f - c) * t + c * c * (up + above) - l;
}

float DynamicsGainComputer::gainChangeFor (float level) const noexcept
{
    return gainChangeForDb (toDb (level));
}

juce::Path DynamicsGainComputer::buildTransferCurve() const
{
    juce::Path curve;
    curve.startNewSubPath (0.0f, 0.0f);
    curve.startNewSubPath (100.0f, -60.0f);

    for (int i = 0; i < curvePoints; ++i)
    {
        const float x = (float) i;
        const float in = (float) i * curveStepDb + curveBottomDb;
        const float level = in > curveSilenceDb ? std::pow (10.0f, in / 20.0f) : 0.0f;
        const float out = std::clamp (in - gainChangeFor (level), curveBottomDb, 0.0f);

        // The line ends before the first point that reaches 0 dB, rather than running along the
        // top: expandUp with t = -15 and slope 0.5 gets there at an input of -5 dB, so i = 90 is
        // its last point.
        if (i == 0)
            curve.startNewSubPath (x, out);
        else if (out >= 0.0f)
            break;
        else
            curve.lineTo (x, out);
    }

    curve.applyTransform (juce::AffineTransform::verticalFlip (0.0f));
    return curve;
}
