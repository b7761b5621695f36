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

/** One detector's running values, held in locals for a block so that the stores of the
    results cannot force them back to memory on every sample. */
struct RunningLevels
{
    explicit RunningLevels (CompressorDetector& d) noexcept
        : window (d.window.data()), length (d.windowLength), lengthAsFloat ((float) d.windowLength),
          pos (d.windowPos), sum (d.rmsSum), peak (d.peakLevel), envelope (d.envelope) {}

    void storeTo (CompressorDetector& d) const noexcept
    {
        d.windowPos = pos;
        d.rmsSum = sum;
        d.peakLevel = peak;
        d.envelope = envelope;
    }

    /** follow() without feedback and automatic release; `risingAttacks` says which way the
        attack coefficient applies (the mode's direction). */
    forcedinline void step (float x, float peakDecay, bool usePeak, bool risingAttacks, double attack, double release,
                            float& envelopeOut, float& peakOut, float& rmsOut) noexcept
    {
        const float magnitude = std::abs (x);
        peak = magnitude > peak ? magnitude : peak * peakDecay;

        const float squared = magnitude * magnitude;
        sum += squared - window[pos];
        window[pos] = squared;
        if (++pos >= length)
            pos = 0;
        if (sum < 0.0f)
            sum = 0.0f;
        const float rms = std::sqrt (sum / lengthAsFloat);

        const float level = usePeak ? peak : rms;
        const float e = envelope;
        const bool attacking = risingAttacks ? level > e : level < e;
        const double q = attacking ? attack : release;
        envelope = (float) ((double) (e - level) * q + (double) level);

        envelopeOut = envelope;
        peakOut = peak;
        rmsOut = rms;
    }

    float* window;
    int length;
    float lengthAsFloat;
    int pos;
    float sum, peak, envelope;
};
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

void CompressorDetector::followPair (std::array<CompressorDetector, 2>& pair, const float* const* x, int n,
                                     const Settings& s, const std::array<Tracks, 2>& out) noexcept
{
    // Modes 0 and 3 attack on a rising level, 1 and 2 on a falling one; others hold no envelope.
    const bool known = s.mode >= DynamicsGainComputer::compressDown && s.mode <= DynamicsGainComputer::expandUp;
    const bool risingAttacks = s.mode == DynamicsGainComputer::compressDown || s.mode == DynamicsGainComputer::expandUp;
    const double attack = known ? s.attack : 0.0, release = known ? s.release : 0.0;

    // Locals: the window stores could otherwise alias the settings and force a reload per sample.
    const float peakDecay = s.peakDecay;
    const bool usePeak = s.usePeak;
    RunningLevels a (pair[0]), b (pair[1]);
    const float* __restrict xa = x[0];
    const float* __restrict xb = x[1];
    float* __restrict envA = out[0].envelope;
    float* __restrict peakA = out[0].peak;
    float* __restrict rmsA = out[0].rms;
    float* __restrict envB = out[1].envelope;
    float* __restrict peakB = out[1].peak;
    float* __restrict rmsB = out[1].rms;

    for (int i = 0; i < n; ++i)
    {
        a.step (xa[i], peakDecay, usePeak, risingAttacks, attack, release, envA[i], peakA[i], rmsA[i]);
        b.step (xb[i], peakDecay, usePeak, risingAttacks, attack, release, envB[i], peakB[i], rmsB[i]);
    }

    a.storeTo (pair[0]);
    b.storeTo (pair[1]);
}
