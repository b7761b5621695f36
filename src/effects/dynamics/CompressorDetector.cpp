#include "effects/dynamics/CompressorDetector.h"

#include <algorithm>
#include <cmath>

namespace
{
/** The automatic release is 20 ms per unit of crest factor ... */
constexpr float autoReleaseMsPerCrest = 20.0f;
/** ... at most this long ... */
constexpr float autoReleaseLongestMs = 5000.0f;
/** ... and below this it snaps to the fastest release. */
constexpr float autoReleaseShortestMs = 0.005f;
} // namespace

void CompressorDetector::setWindowLength (int length) noexcept
{
    length = std::clamp (length, 1, maxWindow);
    if (length == windowLength)
        return;

    windowLength = length;
    std::fill (window.begin(), window.begin() + length, 0.0f);
    windowPos = 0;
    rmsSum = 0.0f;
}

void CompressorDetector::reset() noexcept
{
    std::fill (window.begin(), window.end(), 0.0f);
    windowPos = 0;
    rmsSum = 0.0f;
    peakLevel = 0.0f;
    envelope = 0.0f;
    lastGain = 1.0f;
}

bool CompressorDetector::isFinite() const noexcept
{
    return std::isfinite (rmsSum) && std::isfinite (peakLevel) && std::isfinite (envelope) && std::isfinite (lastGain);
}

float CompressorDetector::follow (float x, const Settings& s, double& releaseCoefficient, float& rms) noexcept
{
    const float magnitude = std::abs (x);
    peakLevel = magnitude > peakLevel ? magnitude : peakLevel * s.peakDecay;

    // Feedback detection listens to the signal as the previous gain left it.
    const float in = s.feedback ? magnitude * lastGain : magnitude;
    const float squared = in * in;
    rmsSum += squared - window[(size_t) windowPos];
    window[(size_t) windowPos] = squared;
    if (++windowPos >= windowLength)
        windowPos = 0;
    if (rmsSum < 0.0f)
        rmsSum = 0.0f;
    rms = std::sqrt (rmsSum / (float) windowLength);

    if (s.autoRelease && rms > 0.0f)
    {
        const float ms = autoReleaseMsPerCrest * peakLevel / rms;
        releaseCoefficient = ms < autoReleaseShortestMs
                               ? std::exp (-1000.0 / autoReleaseShortestMs / s.sampleRate)
                               : std::exp (-(1000.0 / std::min (ms, autoReleaseLongestMs)) / s.sampleRate);
    }

    const float level = s.usePeak ? peakLevel : rms;
    const float e = envelope;
    double q = 0.0;
    switch (s.mode)
    {
        case DynamicsGainComputer::compressDown:
        case DynamicsGainComputer::expandUp:   q = level > e ? s.attack : releaseCoefficient; break;
        case DynamicsGainComputer::raiseUp:
        case DynamicsGainComputer::expandDown: q = level < e ? s.attack : releaseCoefficient; break;
        default: break;
    }
    envelope = (float) ((double) (e - level) * q + (double) level);
    return envelope;
}
