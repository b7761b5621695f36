/*
 * Splits each channel sample by sample into three bands with a tree of biquad pairs. The input is
 * cut at the low edge first, and the part above it is cut again at the high edge into mid and
 * high. prepare() sets the coefficients and decides whether process() filters at all; the state
 * then carries over between calls, so consecutive stretches of a channel join up.
 */
#include "effects/filters/ThreeBandSplitter.h"

#include <cmath>

namespace
{
/** Pole quality of a Butterworth section; two in cascade make a Linkwitz-Riley edge, and the
    all-pass of that quality is what a low/high pair of it sums to. */
constexpr double butterworthQ = 0.70710678118654752;

template <typename Fn>
void forEachSection (std::array<TransposedBiquad, 2>& pair, Fn&& fn)
{
    for (auto& s : pair)
        fn (s);
}

// Advances the state of both sections, so it may run only once per pair and sample.
double cascade (std::array<TransposedBiquad, 2>& pair, double x) noexcept
{
    return pair[1].process (pair[0].process (x));
}
} // namespace

void ThreeBandSplitter::ChannelState::clear() noexcept
{
    for (auto* pair : { &lowPassLow, &highPassLow, &lowPassHigh, &highPassHigh })
        forEachSection (*pair, [] (TransposedBiquad& s) { s.clear(); });
    lowAllPass.clear();
}

void ThreeBandSplitter::ChannelState::flushTiny() noexcept
{
    for (auto* pair : { &lowPassLow, &highPassLow, &lowPassHigh, &highPassHigh })
        forEachSection (*pair, [] (TransposedBiquad& s) { s.flushTinyState(); });
    lowAllPass.flushTinyState();
}

bool ThreeBandSplitter::ChannelState::isFinite() const noexcept
{
    // A NaN or infinity in any term survives the additions, so one test at the end covers all the
    // states.
    double probe = lowAllPass.s1 + lowAllPass.s2;
    for (const auto* pair : { &lowPassLow, &highPassLow, &lowPassHigh, &highPassHigh })
        for (const auto& s : *pair)
            probe += s.s1 + s.s2;
    return std::isfinite (probe);
}

void ThreeBandSplitter::prepare (double sampleRate, double lowEdge, double highEdge) noexcept
{
    designed = sampleRate > 0.0 && std::isfinite (sampleRate);
    for (auto& ch : channels)
    {
        if (! designed)
        {
            for (auto* pair : { &ch.lowPassLow, &ch.highPassLow, &ch.lowPassHigh, &ch.highPassHigh })
                forEachSection (*pair, [] (TransposedBiquad& s) { s.setIdentity(); });
            ch.lowAllPass.setIdentity();
        }
        else
        {
            forEachSection (ch.lowPassLow, [&] (TransposedBiquad& s) { s.setLowPass (sampleRate, lowEdge, butterworthQ); });
            forEachSection (ch.highPassLow, [&] (TransposedBiquad& s) { s.setHighPass (sampleRate, lowEdge, butterworthQ); });
            forEachSection (ch.lowPassHigh, [&] (TransposedBiquad& s) { s.setLowPass (sampleRate, highEdge, butterworthQ); });
            forEachSection (ch.highPassHigh, [&] (TransposedBiquad& s) { s.setHighPass (sampleRate, highEdge, butterworthQ); });
            // Designed at the high edge, not the low one: mid and high together turn the phase by
            // 180 degrees there, and low must turn with them or the sum would dip where the bands
            // overlap.
            ch.lowAllPass.setCoefficients (BiquadCoefficients::allPass (sampleRate, highEdge, butterworthQ));
        }
        // State built up under the old coefficients does not fit the new ones, so a new design
        // starts from silence.
        ch.clear();
    }
}

void ThreeBandSplitter::reset() noexcept
{
    for (auto& ch : channels)
        ch.clear();
}

void ThreeBandSplitter::process (int channel, const float* input, float* low, float* mid, float* high, int numSamples) noexcept
{
    // Returns without touching the outputs, which keep whatever they held.
    if (channel < 0 || channel >= maxChannels || numSamples <= 0)
        return;

    auto& ch = channels[(size_t) channel];
    if (! designed)
    {
        // Nothing to split at: everything is "low", so the sum still is the input.
        for (int i = 0; i < numSamples; ++i)
        {
            const float x = input[i];
            low[i] = x;
            mid[i] = 0.0f;
            high[i] = 0.0f;
        }
        return;
    }

    for (int i = 0; i < numSamples; ++i)
    {
        const double x = (double) input[i];
        // Computed once and shared by mid and high; a second call would advance the high-pass
        // state twice for one sample.
        const double above = cascade (ch.highPassLow, x);
        low[i] = (float) ch.lowAllPass.process (cascade (ch.lowPassLow, x));
        mid[i] = (float) cascade (ch.lowPassHigh, above);
        high[i] = (float) cascade (ch.highPassHigh, above);
    }

    // Tested once per call, since a non-finite value stays in the recursion until the end. The
    // whole stretch is then silenced, including samples computed before the fault, and the input
    // too when high shares its buffer.
    if (! ch.isFinite())
    {
        ch.clear();
        for (float* band : { low, mid, high })
            for (int i = 0; i < numSamples; ++i)
                band[i] = 0.0f;
        return;
    }
    ch.flushTiny();
}
