#pragma once

#include <juce_core/juce_core.h>

/** Snap function of buttonRange: a switch is on from half way up. */
float buttonSnap (float start, float end, float value);

/** Frequency (Hz) to 0..1 over three decades ending at 20 kHz; start and end are ignored. */
float convertSpectrumNormalized (float start, float end, float frequency);
/** 0..1 to frequency (Hz), the inverse of convertSpectrumNormalized. */
float convertSpectrumFullRange (float start, float end, float proportion);

/** Frequency (Hz) to 0..1 evenly spaced in mel between 20 Hz and 20 kHz. */
float convertSpectrumNormalized_Mel (float start, float end, float frequency);
/** 0..1 to frequency (Hz), the inverse of convertSpectrumNormalized_Mel. */
float convertSpectrumFullRange_Mel (float start, float end, float proportion);

/** 0..1 range whose values snap to 0 or 1. */
extern const juce::NormalisableRange<float> buttonRange;
/** 20 Hz..20 kHz on a logarithmic scale. */
extern const juce::NormalisableRange<float> AudioSpectrumRange;
/** 20 Hz..20 kHz on the mel scale. */
extern const juce::NormalisableRange<float> AudioSpectrumMel;
