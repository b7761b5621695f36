#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <vector>

/** The last stage of the limiter: a lookahead brick wall that keeps every output sample at or
    below the ceiling, whatever the stages before it let through.

    Each sample's needed gain (ceiling / peak of the channels, or 1) is held for the lookahead
    as the minimum over the samples still to come, eased back up by the release, and averaged
    over the lookahead; the audio is delayed by the lookahead. Every gain in that average
    already allows for the sample it is applied to, so the average does too: the gain never
    overshoots, and the reduction starts a lookahead before the peak instead of clicking in.

    prepare() sizes everything; process() never allocates. Up to two channels. */
class PeakCeiling
{
public:
    /** Highest output magnitude: a hair below full scale, so the rounding of the gain and of
        the conversion never crosses it. */
    static constexpr float ceiling = 0.9999f;
    /** Long enough to ease into a reduction without an audible click, short enough that the
        latency it adds goes unnoticed. */
    static constexpr double lookaheadMs = 1.0;
    /** How quickly the gain recovers after a peak. */
    static constexpr double releaseMs = 50.0;
    static constexpr int maxChannels = 2;

    /** Sizes the delay and the gain history for a rate (allocates). */
    void prepare (double sampleRate);
    /** Empties the delay and lets the gain rest at 1. */
    void reset() noexcept;
    /** Samples the audio is delayed by (the unit's added latency). */
    int getLatency() const noexcept { return lookahead; }

    /** Limits the first two channels of the buffer in place. With limit false the audio is only
        delayed, so the latency stays the same when the owner is switched off. */
    void process (juce::AudioBuffer<float>& buffer, bool limit) noexcept;

private:
    float nextGain (float needed) noexcept;

    int lookahead = 0;
    int window = 1; // lookahead + 1 samples
    double releaseCoefficient = 0.0;

    // Delay of the audio: one ring per channel of `lookahead` samples.
    std::vector<float> delay[maxChannels];
    int delayPos = 0;

    // Minimum of the needed gains over the last `window` samples: a monotonic queue of
    // (sample count, gain) pairs, rising from front to back.
    std::vector<float> queueGain;
    std::vector<juce::int64> queueIndex;
    int queueFront = 0, queueSize = 0;
    juce::int64 counter = 0;

    // Average of the released minima over the last `window` samples.
    std::vector<double> held;
    int heldPos = 0;
    double heldSum = 0.0;
    float released = 1.0f;
};
