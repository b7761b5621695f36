#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <cmath>

/** Small sample-block steps the distortion units share. */
namespace DistortionBlocks
{
/** True when every sample of every channel is finite. */
inline bool allFinite (const juce::AudioBuffer<float>& buffer) noexcept
{
    for (int c = 0; c < buffer.getNumChannels(); ++c)
    {
        const float* x = buffer.getReadPointer (c);
        float acc = 0.0f;
        // x * 0 is 0 for finite x and NaN otherwise, so one pass and one test per channel.
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            acc += x[i] * 0.0f;
        if (acc != 0.0f)
            return false;
    }
    return true;
}

/** Linear gain of a dB value; at or below `silenceDb` (and for a non-finite value) silence. */
inline float gainForDb (float db, float silenceDb = -100.0f) noexcept
{
    return std::isfinite (db) && db > silenceDb ? std::pow (10.0f, 0.05f * db) : 0.0f;
}

/** Calls `push (i)` for the sample indexes phase, phase + step, ... below n of a block of n
    samples and returns the phase of the next block, (phase + n) mod step: one sample in `step`
    of a running stream, whatever the block lengths. */
template <typename Push>
int feedDecimated (int phase, int n, int step, Push&& push) noexcept
{
    if (n - phase >= step)
        for (int k = 0; k < (n - phase) / step; ++k)
            push (phase + step * k);
    return (phase + n) % step;
}
} // namespace DistortionBlocks
