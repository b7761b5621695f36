#include "effects/filters/CrossoverBank.h"

#include "realtime/Biquad.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
constexpr double rate = 48000.0;
constexpr int piece = 64;

/** The sections are the layer's own, in double precision. */
BiquadCoefficients toBiquad (const CrossoverSections::Section& s)
{
    return s;
}

juce::AudioBuffer<float> block (float first)
{
    juce::AudioBuffer<float> b (2, piece);
    b.clear();
    b.setSample (0, 0, first);
    b.setSample (1, 0, first);
    return b;
}
} // namespace

TEST (CrossoverBankTest, SectionsAreTheLayersAndStayStableUpToTheHeldCrossover)
{
    const auto lp = toBiquad (CrossoverSections::lowPass (rate, 1000.0f, CrossoverSections::butterworthDamping));
    const auto reference = BiquadCoefficients::lowPass (rate, 1000.0, 1.0 / std::sqrt (2.0));
    EXPECT_NEAR (lp.b0, reference.b0, 1.0e-7);
    EXPECT_NEAR (lp.a1, reference.a1, 1.0e-6);
    EXPECT_NEAR (std::abs (lp.response (1000.0 / rate)), std::sqrt (0.5), 1.0e-5);

    // Above 0.45 of the rate the crossover is held there: the same section as at 0.45 fs.
    const auto held = toBiquad (CrossoverSections::highPass (22050.0, 15967.0f, 10.0f));
    const auto atLimit = toBiquad (CrossoverSections::highPass (22050.0, 0.45f * 22050.0f, 10.0f));
    EXPECT_NEAR (held.a1, atLimit.a1, 1.0e-6);

    for (double fs : { 22050.0, 32000.0, 44100.0, 192000.0 })
        for (float d : { 0.05f, 1.0f, 10.0f, 100.0f })
            for (float fc : { 20.0f, 5000.0f, 15967.0f, 17874.0f })
            {
                EXPECT_TRUE (toBiquad (CrossoverSections::lowPass (fs, fc, d)).isStable()) << fs << " " << fc << " " << d;
                EXPECT_TRUE (toBiquad (CrossoverSections::highPass (fs, fc, d)).isStable()) << fs << " " << fc << " " << d;
            }

    // No rate: the section passes its input.
    const auto none = CrossoverSections::lowPass (0.0, 1000.0f, 1.0f);
    EXPECT_EQ (none.b0, 1.0);
    EXPECT_EQ (none.b1, 0.0);
    EXPECT_EQ (none.a1, 0.0);
}

TEST (CrossoverBankTest, SilentBandIsSkippedAndResumesFromItsKeptState)
{
    CrossoverBank bank (2);
    const auto lp = CrossoverSections::lowPass (rate, 1000.0f, CrossoverSections::butterworthDamping);
    const auto hp = CrossoverSections::highPass (rate, 1000.0f, CrossoverSections::butterworthDamping);
    bank.replaceCrossover (0, lp, hp);
    bank.prepare (piece, 0); // gains jump

    // What band 0 alone gives for an impulse, without any pause.
    TransposedBiquad reference;
    reference.setCoefficients (lp);
    std::vector<float> expected (2 * piece, 0.0f);
    expected[0] = 1.0f;
    for (auto& v : expected)
        v = (float) reference.process (v);

    const float lowOnly[] { 1.0f, 0.0f }, none[] { 0.0f, 0.0f };
    auto first = block (1.0f);
    bank.process (first, lowOnly, true);
    for (int i = 0; i < piece; ++i)
        ASSERT_NEAR (first.getSample (0, i), expected[(size_t) i], 1.0e-7f);

    // Silent blocks leave the filters where they were, whatever comes in meanwhile.
    for (int b = 0; b < 3; ++b)
    {
        auto silent = block (0.8f);
        bank.process (silent, none, true);
        EXPECT_EQ (silent.getMagnitude (0, piece), 0.0f);
    }

    auto resumed = block (0.0f);
    bank.process (resumed, lowOnly, true);
    for (int i = 0; i < piece; ++i)
        ASSERT_NEAR (resumed.getSample (0, i), expected[(size_t) (piece + i)], 1.0e-7f) << i;
}

TEST (CrossoverBankTest, GainRampsLinearlyAcrossPiecesOfALongBlock)
{
    CrossoverBank bank (1);
    bank.prepare (piece, 200);
    const float one[] { 1.0f };

    // DC through a band without filters: the output is the gain itself.
    juce::AudioBuffer<float> dc (1, 300);
    for (int i = 0; i < 300; ++i)
        dc.setSample (0, i, 1.0f);
    bank.process (dc, one, true);

    // Each piece ramps linearly from where the last ended: the ramp climbs 1/200 per sample
    // and holds at 1 from sample 200 (pieces of 64 end at 64, 128, 192, 256).
    EXPECT_NEAR (dc.getSample (0, 0), 0.0f, 1.0e-6f);
    EXPECT_NEAR (dc.getSample (0, 64), 64.0f / 200.0f, 1.0e-5f);
    EXPECT_NEAR (dc.getSample (0, 128), 128.0f / 200.0f, 1.0e-5f);
    EXPECT_NEAR (dc.getSample (0, 299), 1.0f, 1.0e-6f);
    EXPECT_FALSE (bank.getBand (0).gain.isRamping());
}
