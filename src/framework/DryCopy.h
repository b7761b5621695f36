#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

/** Copies a block into a unit's dry buffer, which `mixToBuffer` reads. The dry buffer is prepared
    for twice the host's block on every bus channel, so a resize within that reuses its memory; a
    vector copy per channel, as a sample-by-sample copy costs more than most units' own work. */
inline void keepDryCopy (juce::AudioBuffer<float>& dry, const juce::AudioBuffer<float>& buffer) noexcept
{
    const int channels = buffer.getNumChannels();
    const int n = buffer.getNumSamples();
    dry.setSize (channels, n, false, false, true);
    for (int c = 0; c < channels; ++c)
        dry.copyFrom (c, 0, buffer, c, 0, n);
}
