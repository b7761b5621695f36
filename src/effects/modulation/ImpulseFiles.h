#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

/** Impulse-response files the convolution units write for themselves. */
namespace ImpulseFiles
{
/** Writes the buffer as a 32-bit float WAV file (creating its folder); false when it cannot. */
bool writeWav (const juce::File& file, const juce::AudioBuffer<float>& response, double rate);

/** A stereo room of `seconds`: a few early reflections, then decorrelated noise falling by
    60 dB over the length. The same every time (fixed seeds). */
juce::AudioBuffer<float> synthesiseHall (double rate, double seconds);
} // namespace ImpulseFiles
