#pragma once

#include "realtime/Biquad.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>

/** One harmonic voice of the overdrive: the block is oversampled by 2 x order with 5-point
    Lagrange interpolation, band-limited to the host's Nyquist frequency, bent by the Chebyshev
    polynomial of degree `order` without its lowest term, and brought back to the host rate.

    Without the lowest term, order 3 keeps 3x of the fundamental beside the third harmonic and
    order 5 takes 5x of it away; orders 2 and 4 leave a steady offset (+1 and -1 at full
    scale) that the owner removes after mixing.

    The order is set once, while the owner is built; `prepare` sizes everything for the longest
    block, so the audio thread neither allocates nor takes a lock. Longer blocks run in pieces,
    and the interpolators run on from block to block whatever the block length. */
class ChebyshevWaveShaper
{
public:
    static constexpr int minOrder = 2, maxOrder = 5;
    static constexpr int numChannels = 2;

    /** Owner's construction only: stores the order and designs the anti-alias low-pass for it
        (a Butterworth at the host's Nyquist frequency, that is 1 / (4 x order) of the
        oversampled rate). Orders outside 2..5 make `processBlock` leave blocks untouched. */
    void setOrder (int newOrder) noexcept;
    int getOrder() const noexcept { return order; }

    /** Sizes the oversampled buffer for blocks of up to maxBlockSize samples and clears every state. */
    void prepare (int maxBlockSize);
    /** Clears interpolators and filter state (after a break in the signal). */
    void reset() noexcept;

    /** Replaces the first two channels of `block` with the shaped signal, in place. */
    void processBlock (juce::AudioBuffer<float>& block) noexcept;

    const BiquadCoefficients& getLowPass() const noexcept { return lowPass; }

    /** The polynomial as applied: T_order without its term of lowest degree. */
    static float shape (int order, float x) noexcept;
    /** The polynomial over a whole array. */
    static void shapeBlock (int order, float* x, int n) noexcept;

private:
    void processPiece (float* const* channels, int n) noexcept;

    juce::AudioBuffer<float> oversampled;
    /** [0], [1] upsample channel 0 and 1; [2], [3] downsample them. */
    std::array<juce::LagrangeInterpolator, 4> interpolators;
    BiquadCoefficients lowPass;
    std::array<BiquadStateDF1, numChannels> lowPassState;
    int order = 0;
    int maxPiece = 0;
};
