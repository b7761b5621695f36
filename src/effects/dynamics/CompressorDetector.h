#pragma once

#include "effects/dynamics/DetectorGainKernel.h"
#include "effects/dynamics/DynamicsGainComputer.h"

#include <array>

/** The level detector of one compressor channel: a running RMS window, a peak follower and
    the attack/release envelope that feeds the gain computer. The window's store is part of the
    object, so changing the window length never allocates. */
struct CompressorDetector
{
    /** Longest RMS window ("Window" tops out here). */
    static constexpr int maxWindow = 1000;
    /** What stays constant over one block. */
    struct Settings
    {
        double attack = 0.0, release = 0.0;  ///< smoothing coefficients per sample
        double sampleRate = 44100.0;
        float peakDecay = 0.0f;              ///< peak follower factor per sample
        bool usePeak = false, feedback = false, autoRelease = false;
        int mode = DynamicsGainComputer::compressDown;
        DetectorGainKernel gains;
    };

    /** Gives the RMS window a new length (1 .. maxWindow); a changed length empties it. */
    void setWindowLength (int length) noexcept;
    /** Forgets all level history: window, sums, peak, envelope and feedback gain. */
    void reset() noexcept;
    /** False once a non-finite value has got into the running state. */
    bool isFinite() const noexcept;

    /** One detector sample without its gain: peak, RMS window and envelope. Returns the new
        envelope. `releaseCoefficient` carries the automatic release from sample to sample;
        `rms` receives the window's RMS level. */
    float follow (float x, const Settings& s, double& releaseCoefficient, float& rms) noexcept;

    /** Where a block's per-sample results go: the envelope, the peak follower and the RMS level. */
    struct Tracks
    {
        float* envelope = nullptr;
        float* peak = nullptr;
        float* rms = nullptr;
    };

    /** Runs both detectors of a pair over a block, sample by sample as `follow` does and with
        the same results, but side by side, so that the two envelope recursions overlap in the
        processor. Only for settings without feedback or automatic release (those chain each
        sample's work to the previous gain, or one channel's release to the other's). */
    static void followPair (std::array<CompressorDetector, 2>& pair, const float* const* x, int n,
                            const Settings& s, const std::array<Tracks, 2>& out) noexcept;

    /** One detector sample with its gain, which it also keeps for feedback detection. */
    float step (float x, const Settings& s, double& releaseCoefficient, float& rms) noexcept
    {
        follow (x, s, releaseCoefficient, rms);
        lastGain = s.gains.gainFor (envelope, peakLevel);
        return lastGain;
    }

    std::array<float, maxWindow> window {};
    int windowLength = 0;
    int windowPos = 0;
    float rmsSum = 0.0f;
    float peakLevel = 0.0f;
    float envelope = 0.0f;
    float lastGain = 1.0f;
};
