/*
 * Supplies the conversions that three shared JUCE ranges call to map values to 0..1 and back. Each
 * range takes its from-0..1 function first and the opposite one second, so a pair must change
 * together. The spectrum functions work from the fixed frequency constants, not from the limits
 * passed in.
 */
#include "params/ParameterRanges.h"

#include <cmath>

namespace
{
constexpr float lowestFrequency = 20.0f;
constexpr float highestFrequency = 20000.0f;
constexpr float frequencySpan = highestFrequency - lowestFrequency;

// Mel value of 20 Hz and the mel span from 20 Hz to 20 kHz (mel = 2595 * log10 (1 + f / 700)).
constexpr float melOfLowest = 31.748415f;
constexpr float melSpan = 3785.165f;

float clamp01 (float v) { return juce::jlimit (0.0f, 1.0f, v); }
} // namespace

float buttonSnap (float, float, float value)
{
    return value >= 0.5f ? 1.0f : 0.0f;
}

float convertSpectrumNormalized (float, float, float frequency)
{
    const auto linear = clamp01 ((frequency - lowestFrequency) / frequencySpan);
    // At 20 Hz the logarithm of 0 is minus infinity, which the clamp turns into 0; 20 kHz gives (4
    // - 1) / 3 = 1.
    return clamp01 ((std::log10 (linear * highestFrequency * 0.5f) - 1.0f) / 3.0f);
}

float convertSpectrumFullRange (float, float, float proportion)
{
    // For 0.5 this is 2 * 10^2.5 / 20000, about 0.0316, or roughly 652 Hz.
    const auto linear = clamp01 (2.0f * std::pow (10.0f, 3.0f * clamp01 (proportion) + 1.0f) / highestFrequency);
    return linear * frequencySpan + lowestFrequency;
}

float convertSpectrumNormalized_Mel (float, float, float frequency)
{
    // Not clamped: 1000 Hz gives about 0.256, below 20 Hz goes negative.
    return (2595.0f * std::log10 (1.0f + frequency / 700.0f) - melOfLowest) / melSpan;
}

float convertSpectrumFullRange_Mel (float, float, float proportion)
{
    return 700.0f * (std::pow (10.0f, (proportion * melSpan + melOfLowest) / 2595.0f) - 1.0f);
}

const juce::NormalisableRange<float> buttonRange { 0.0f, 1.0f,
                                                   [] (float s, float e, float p) { return s + (e - s) * p; },
                                                   [] (float s, float e, float v) { return (v - s) / (e - s); },
                                                   buttonSnap };

const juce::NormalisableRange<float> AudioSpectrumRange { lowestFrequency, highestFrequency,
                                                          convertSpectrumFullRange, convertSpectrumNormalized };

const juce::NormalisableRange<float> AudioSpectrumMel { lowestFrequency, highestFrequency,
                                                        convertSpectrumFullRange_Mel, convertSpectrumNormalized_Mel };
