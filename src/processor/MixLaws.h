#pragma once

#include <cmath>

/** The mix's sample laws: the crossfader's gain, and the soft clip and saturation curves that the
    master output and the compressor, overdrive and saturation effects share. */
namespace MixLaws
{
/** Below this the crossfader position counts as 0 (keeps a hair of travel from attenuating). */
constexpr float crossfadeFloor = 0.001f;
/** Attenuation at the far end of the crossfader's travel; at or below it the deck is silent. */
constexpr float silenceDb = -100.0f;
/** The clipper's knee and divisor: one constant, so the curve steps up to full scale at the knee. */
constexpr float clipKnee = 0.666f;
/** Scales tanh so that full scale stays full scale (1 / tanh 1). */
constexpr float saturationScale = 1.31303525f;

/** Gain 0..1 of deck `deckIndex` at crossfader position x with dead zone `offset` and curve
    exponent `curve`. Deck 0 fades out towards 1, deck 1 towards 0; other decks are not attenuated. */
inline float crossfadeGain (float x, float offset, float curve, int deckIndex) noexcept
{
    if (x < crossfadeFloor)
        x = 0.0f;

    float base = 0.0f;
    if (deckIndex == 0 || deckIndex == 1)
    {
        const float travel = deckIndex == 0 ? x : 1.0f - x;
        const float end = deckIndex == 0 ? 1.0f : 0.0f;
        if (x == end && offset == 1.0f)
            base = 1.0f;
        else if (travel > offset)
            base = (travel - offset) / (1.0f - offset);
    }

    const float db = silenceDb * std::pow (base, curve);
    const float g = db > silenceDb ? std::pow (10.0f, db / 20.0f) : 0.0f;
    return g < 0.0f ? 0.0f : (g > 1.0f ? 1.0f : g);
}

/** Cubic soft clip with a hard ceiling at ±1. */
inline float softClip (float x) noexcept
{
    if (x > clipKnee)
        return 1.0f;
    if (x < -clipKnee)
        return -1.0f;
    return (x - x * x * x / 3.0f) / clipKnee;
}

/** Hyperbolic tangent saturation that keeps 1 at 1. */
inline float saturate (float x) noexcept
{
    return std::tanh (x) * saturationScale;
}
} // namespace MixLaws
