#pragma once

#include "framework/BlockLevels.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <cmath>

/** Checks the effects make on their blocks before audio reaches a ring or leaves the unit. */
namespace BlockGuards
{
/** True when any sample of the buffer is not a finite number. */
inline bool hasNonFinite (const juce::AudioBuffer<float>& buffer) noexcept
{
    for (int c = 0; c < buffer.getNumChannels(); ++c)
        if (! BlockLevels::allFinite (buffer.getReadPointer (c), buffer.getNumSamples()))
            return true;
    return false;
}

/** Output RMS above this, on any channel, counts as blown up. */
constexpr float blowUpRms = 50.0f;

/** True when a channel's RMS is not a number or above blowUpRms. */
inline bool isBlownUp (const juce::AudioBuffer<float>& buffer) noexcept
{
    for (int c = 0; c < buffer.getNumChannels(); ++c)
    {
        // Partial sums: one running sum would make every sample wait for the one before.
        const double rms = BlockLevels::rms (buffer.getReadPointer (c), buffer.getNumSamples());
        if (! std::isfinite (rms) || rms > blowUpRms)
            return true;
    }
    return false;
}
} // namespace BlockGuards
