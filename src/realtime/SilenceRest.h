#pragma once

#include <cmath>
#include <cstdint>

/** Decides when a unit whose sound depends only on its input may stop working on silence.

    The unit rests once its input has been silent for longer than its tail and its own output
    has been silent for settleBlocks processed blocks in a row (meters and pictures that fall a
    share per block have come down by then, and a tail that was reckoned too short shows in the
    output and holds the rest off). A block with sound in it ends the rest at once: that block is
    processed, from the state the unit had settled in.

    Plain counters, no allocation and no locks: audio thread only. */
class SilenceRest
{
public:
    /** Samples at or below this magnitude count as silence (about -180 dB, far below any
        converter; the denormal range and exact zeros are well inside it). */
    static constexpr float threshold = 1.0e-9f;
    /** Silent processed blocks the output needs before a rest. */
    static constexpr int settleBlocks = 200;

    /** True when every sample of every channel is finite and within the threshold. */
    static bool isSilent (const float* const* channels, int numChannels, int numSamples) noexcept
    {
        for (int c = 0; c < numChannels; ++c)
        {
            const float* x = channels[c];
            for (int i = 0; i < numSamples; ++i)
                if (! (std::abs (x[i]) <= threshold)) // a NaN is not silence
                    return false;
        }
        return true;
    }

    /** Before a block: whether the unit may skip it (its output then is silence). A negative
        tail means the unit may sound from silence and never rests. `mayRest` false (the block
        carries MIDI, say) has the block processed without forgetting the silence so far. */
    bool beforeBlock (bool inputSilent, int numSamples, std::int64_t tailSamples, bool mayRest = true) noexcept
    {
        if (! inputSilent || tailSamples < 0)
        {
            quietInput = 0;
            quietOutputBlocks = 0;
            resting = false;
            return false;
        }
        quietInput += numSamples;
        resting = mayRest && quietInput > tailSamples && quietOutputBlocks >= settleBlocks;
        return resting;
    }

    /** After a block the unit processed: whether its output was silent. */
    void afterBlock (bool outputSilent) noexcept
    {
        if (! outputSilent)
            quietOutputBlocks = 0;
        else if (quietOutputBlocks < settleBlocks)
            ++quietOutputBlocks;
    }

    /** Forgets the silence so far (a new preparation, a state the unit was just given). */
    void reset() noexcept
    {
        quietInput = 0;
        quietOutputBlocks = 0;
        resting = false;
    }

    bool isResting() const noexcept { return resting; }

private:
    std::int64_t quietInput = 0;
    int quietOutputBlocks = 0;
    bool resting = false;
};
