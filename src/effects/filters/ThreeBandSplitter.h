#pragma once

#include "realtime/Biquad.h"

#include <array>

/** Splits a signal into low, mid and high bands at two crossover frequencies so that the three
    bands add back to the input's magnitude at every frequency (fourth-order Linkwitz-Riley:
    each edge is the layer's Butterworth section twice in cascade).

    The low band also runs through the all-pass that the upper crossover's pair sums to, so all
    three bands share one phase response and their sum is a pure all-pass of the input. Runs in
    double precision; up to two channels, each with its own state. Never allocates. */
class ThreeBandSplitter
{
public:
    static constexpr int maxChannels = 2;

    /** Designs the sections for a rate and the two edges (Hz, low edge first). An unusable rate
        leaves every section passing its input, so the low band carries everything. */
    void prepare (double sampleRate, double lowEdge, double highEdge) noexcept;
    /** Clears every section's state. */
    void reset() noexcept;

    /** Splits one channel (0 or 1). `high` may be the input itself: each sample is read before
        it is written. A stretch whose state stops being finite comes out silent and clears the
        channel, so the next block starts clean. */
    void process (int channel, const float* input, float* low, float* mid, float* high, int numSamples) noexcept;

private:
    struct ChannelState
    {
        std::array<TransposedBiquad, 2> lowPassLow, highPassLow, lowPassHigh, highPassHigh;
        TransposedBiquad lowAllPass;

        void clear() noexcept;
        void flushTiny() noexcept;
        bool isFinite() const noexcept;
    };

    std::array<ChannelState, maxChannels> channels;
    bool designed = false;
};
