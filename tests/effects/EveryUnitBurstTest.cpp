// Every unit the registry makes, fed blocks of changing sizes with bursts of non-numbers: no
// block that leaves a unit holds a sample that is not a finite number, the burst's own included.

#include "effects/TimedEffectRig.h"
#include "framework/InternalEffectRegistry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace
{
// Probes each code from 0 to 255 and keeps those the factory makes, in ascending order, so a newly
// registered unit in that range is tested without a list to update.
std::vector<int> registeredCodes()
{
    std::vector<int> codes;
    for (int code = 0; code < 256; ++code)
        if (isMadeByFactory (code))
            codes.push_back (code);
    return codes;
}

// Stops at the first NaN or infinity in any channel; a buffer without samples passes.
bool allFinite (const juce::AudioBuffer<float>& b)
{
    for (int c = 0; c < b.getNumChannels(); ++c)
        for (int i = 0; i < b.getNumSamples(); ++i)
            if (! std::isfinite (b.getSample (c, i)))
                return false;
    return true;
}
} // namespace

TEST (EveryUnitBurstTest, NoBlockLeavesAUnitWithANonNumberNotEvenTheBurstBlock)
{
    const auto codes = registeredCodes();
    // The units that pass their input through are among them.
    for (int passThrough : { 1, 12, 29, 40 })
        ASSERT_NE (std::find (codes.begin(), codes.end(), passThrough), codes.end()) << passThrough;

    constexpr float nan = std::numeric_limits<float>::quiet_NaN();
    constexpr float inf = std::numeric_limits<float>::infinity();
    struct Burst { int block; float value; bool wholeBlock; };
    // `block` is an index into `sizes`, so the bursts land in blocks of 4096, 100, 513 and 7
    // samples, each with finite blocks after it that show whether the unit recovered.
    const Burst bursts[] { { 3, nan, false }, { 6, inf, false }, { 9, -inf, true }, { 12, nan, true } };
    const int sizes[] { 512, 1, 37, 4096, 2, 441, 100, 1000, 3, 513, 64, 2048, 7, 256, 4096, 511 };

    for (int code : codes)
    {
        // One rig lives through all the sizes, so bad state left by a burst carries into later
        // blocks.
        rondivo::test::TimedEffectRig rig (code, 44100.0, 512);
        // Seeding with the code gives each unit the same noise on every run.
        juce::Random random (code);
        for (int k = 0; k < (int) std::size (sizes); ++k)
        {
            const int n = sizes[k];
            juce::AudioBuffer<float> block (2, n);
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < n; ++i)
                    block.setSample (c, i, 0.5f * (random.nextFloat() * 2.0f - 1.0f));
            // A partial burst is one sample per channel at n / 2: sample 2048 of block 3.
            for (const auto& b : bursts)
                if (b.block == k)
                    for (int c = 0; c < 2; ++c)
                        for (int i = b.wholeBlock ? 0 : n / 2; i < (b.wholeBlock ? n : n / 2 + 1); ++i)
                            block.setSample (c, i, b.value);

            rig.process (block);
            ASSERT_TRUE (allFinite (block)) << rig.unit->getName() << " (type " << code << "), block " << k << " of " << n;
        }
    }
}
