#pragma once

#include "effects/modulation/ImpulseFiles.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <utility>

namespace rondivo::test
{
/** Writes a response of `seconds` at `rate` holding the given taps (seconds, gain) on every
    channel. */
inline juce::File writeTaps (const juce::File& file, double rate, double seconds,
                             std::initializer_list<std::pair<double, float>> taps, int channels = 2)
{
    juce::AudioBuffer<float> response (channels, juce::jmax (0, (int) (rate * seconds)));
    response.clear();
    for (auto [at, gain] : taps)
        for (int c = 0; c < channels; ++c)
            response.setSample (c, (int) std::lround (at * rate), gain);
    EXPECT_TRUE (ImpulseFiles::writeWav (file, response, rate)) << file.getFullPathName();
    return file;
}

/** The same with taps given in samples. */
inline juce::File writeSampleTaps (const juce::File& file, double rate, int length,
                                   std::initializer_list<std::pair<int, float>> taps)
{
    juce::AudioBuffer<float> response (2, length);
    response.clear();
    for (auto [at, gain] : taps)
        for (int c = 0; c < 2; ++c)
            response.setSample (c, at, gain);
    EXPECT_TRUE (ImpulseFiles::writeWav (file, response, rate)) << file.getFullPathName();
    return file;
}
} // namespace rondivo::test
