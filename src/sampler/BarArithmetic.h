#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

/**
    Measure arithmetic on the host position, shared by the players and the deck.

    Beats per bar: the time-signature numerator limited to 20 and raised to 2 below 3. Seconds per beat:
    60 / tempo, or 0.5 without a usable tempo. A host tempo of 0 (or below) counts as no tempo, so no
    length is ever unbounded.
*/
namespace BarArithmetic
{
/** Numerators above this are treated as this many beats. */
constexpr int maxBeatsPerBar = 20;
/** Numerators below 3 (2/4, 1/4) count as two beats. */
constexpr int minBeatsPerBar = 2;
/** Measure length when the host gives no sample rate or no time signature. */
constexpr double fallbackMeasureLength = 44100.0;
/** Seconds per beat without a usable tempo (120 bpm). */
constexpr double fallbackSecondsPerBeat = 0.5;

inline int beatsPerBar (int numerator) noexcept
{
    const int beats = juce::jmin (numerator, maxBeatsPerBar);
    return beats < 3 ? minBeatsPerBar : beats;
}

inline double secondsPerBeat (const juce::AudioPlayHead::PositionInfo& position) noexcept
{
    if (auto bpm = position.getBpm(); bpm.hasValue() && *bpm > 0.0 && std::isfinite (*bpm))
        return 60.0 / *bpm;
    return fallbackSecondsPerBeat;
}

/** Samples per measure. */
inline double measureLength (double sampleRate, const juce::AudioPlayHead::PositionInfo& position) noexcept
{
    const auto signature = position.getTimeSignature();
    if (sampleRate <= 0.0 || ! signature.hasValue())
        return fallbackMeasureLength;
    return sampleRate * beatsPerBar (signature->numerator) * secondsPerBeat (position);
}

/** Where the host stands in its measure, 0..1 (0 when it reports a tempo of exactly 0). */
inline double measurePhase (const juce::AudioPlayHead::PositionInfo& position) noexcept
{
    if (auto bpm = position.getBpm(); bpm.hasValue() && *bpm == 0.0)
        return 0.0;

    const auto signature = position.getTimeSignature();
    const double beats = signature.hasValue() ? (double) beatsPerBar (signature->numerator) : (double) minBeatsPerBar;
    const double ppq = position.getPpqPosition().orFallback (0.0);
    const double p = std::fmod (ppq, beats) / beats;

    if (! (p >= 0.0) || juce::jmin (p, 1.0) == 1.0)
        return 0.0;
    return juce::jmin (p, 1.0);
}
} // namespace BarArithmetic
