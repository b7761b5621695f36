/*
 * Checks a waveshaper that turns a full-scale cosine into chosen harmonics, running oversampled
 * with a low-pass against aliasing. One test reads the filter coefficients directly; the others
 * push signals through and look at harmonics, silence, unsupported orders and the effect of block
 * length. The order is set before the shaper is prepared, and blocks then go through in stream
 * order, because the shaper keeps state between them.
 */
#include "effects/distortion/ChebychevShaper.h"

#include "DistortionRig.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using rondivo::test::amplitudeAt;

namespace
{
/** Runs a full-scale 441 Hz cosine at 44.1 kHz through a shaper in blocks of `blockSize`,
    and returns one second after half a second of warm-up. */
std::vector<float> shapedCosine (int order, int blockSize = 512, float amplitude = 1.0f)
{
    constexpr double rate = 44100.0, hz = 441.0;
    ChebyshevWaveShaper shaper;
    shaper.setOrder (order);
    shaper.prepare (blockSize);

    std::vector<float> out;
    const juce::int64 warmUp = 22050, total = warmUp + 44100;
    juce::AudioBuffer<float> block (2, blockSize);
    for (juce::int64 start = 0; start < total; start += blockSize)
    {
        // The phase comes from the position in the whole stream, so the cosine has no jump where
        // blocks meet.
        for (int i = 0; i < blockSize; ++i)
            for (int c = 0; c < 2; ++c)
                block.setSample (c, i, amplitude * (float) std::cos (juce::MathConstants<double>::twoPi * hz * (double) (start + i) / rate));
        shaper.processBlock (block);
        // The last block can run past the end, as 66150 is not a multiple of 512. Cutting at the
        // total gives 44100 samples for each block size, which is 441 whole periods of 100
        // samples.
        for (int i = 0; i < blockSize; ++i)
            if (start + i >= warmUp && start + i < total)
                out.push_back (block.getSample (0, i));
    }
    return out;
}
} // namespace

TEST (ChebyshevWaveShaper, DesignsTheAntiAliasLowPassAtTheHostNyquistForEachOrder)
{
    struct Case { int order; double b0, a1, a2; };
    // Each row has gain 1 at DC: for order 2, 4 x 0.0976311 / (1 - 0.9428090 + 0.3333333) = 1. The
    // cutoff implies a rate of 2 x order times the host's, so order 3 runs at 6 times and cuts at
    // 1/12 of that.
    const Case cases[] {
        { 2, 0.0976311, -0.9428090, 0.3333333 },
        { 3, 0.0494900, -1.2796324, 0.4775922 },
        { 4, 0.0299546, -1.4542436, 0.5740619 },
        { 5, 0.0200834, -1.5610181, 0.6413515 },
    };
    for (const auto& c : cases)
    {
        ChebyshevWaveShaper shaper;
        shaper.setOrder (c.order);
        const auto& lp = shaper.getLowPass();
        EXPECT_NEAR (lp.b0, c.b0, 1.0e-6) << c.order;
        EXPECT_NEAR (lp.b1, 2.0 * c.b0, 2.0e-6) << c.order;
        EXPECT_NEAR (lp.b2, c.b0, 1.0e-6) << c.order;
        EXPECT_NEAR (lp.a1, c.a1, 1.0e-6) << c.order;
        EXPECT_NEAR (lp.a2, c.a2, 1.0e-6) << c.order;
        // -3 dB at 1 / (4 x order) of the oversampled rate, the host's Nyquist frequency.
        EXPECT_NEAR (std::abs (lp.response (1.0 / (4.0 * c.order))), std::sqrt (0.5), 1.0e-4) << c.order;
    }
}

TEST (ChebyshevWaveShaper, FullScaleCosineGivesTheHarmonicsOfTheTruncatedPolynomial)
{
    // Amplitudes at DC and the first five harmonics of 441 Hz; the fundamental's sign is its
    // phase against the input (the voice's delay is a few samples, far below a quarter period).
    struct Case { int order; double expected[6]; };
    // The rows are Chebyshev polynomials without their lowest-power term. Order 3 keeps 4x^3, and
    // 4cos^3 = 3cos + cos of the triple angle; order 5 loses 5x, which leaves -5 at the
    // fundamental.
    const Case cases[] {
        { 2, { 1.0, 0.0, 1.0, 0.0, 0.0, 0.0 } },
        { 3, { 0.0, 3.0, 0.0, 1.0, 0.0, 0.0 } },
        { 4, { -1.0, 0.0, 0.0, 0.0, 1.0, 0.0 } },
        { 5, { 0.0, -5.0, 0.0, 0.0, 0.0, 1.0 } },
    };
    for (const auto& c : cases)
    {
        const auto out = shapedCosine (c.order);
        for (int h = 0; h <= 5; ++h)
        {
            // 22050 is the warm-up that was cut off, or 220.5 periods. Counting the phase from the
            // first kept sample would turn the fundamental's sign round.
            const auto a = amplitudeAt (out, 441.0 * h, 44100.0, 22050);
            const double e = c.expected[h];
            if (e == 0.0)
                EXPECT_LT (std::abs (a), 0.03) << "order " << c.order << " harmonic " << h;
            else
            {
                EXPECT_NEAR (std::abs (a), std::abs (e), 0.03 * std::abs (e)) << "order " << c.order << " harmonic " << h;
                // Higher harmonics are left out because a quarter period shrinks from 25 samples
                // at the fundamental to 5 at the fifth, where a short delay can already change the
                // sign.
                if (h <= 1)
                    EXPECT_GT (a.real() * e, 0.0) << "sign of order " << c.order << " harmonic " << h;
            }
        }
    }
}

TEST (ChebyshevWaveShaper, SilenceStaysSilentAndOrdersOutsideTwoToFiveLeaveTheBlockAlone)
{
    for (int order = 2; order <= 5; ++order)
    {
        // Exact zero is possible for the even orders because their constant term is dropped; with
        // it, silence would come out as an offset.
        const auto out = shapedCosine (order, 512, 0.0f);
        for (float v : out)
            ASSERT_EQ (v, 0.0f) << order;
    }

    for (int order : { 1, 6, 0 })
    {
        ChebyshevWaveShaper shaper;
        shaper.setOrder (order);
        shaper.prepare (64);
        juce::AudioBuffer<float> block (2, 64);
        for (int i = 0; i < 64; ++i)
            block.setSample (0, i, 0.01f * (float) i), block.setSample (1, i, -0.02f * (float) i);
        juce::AudioBuffer<float> before (block);
        shaper.processBlock (block);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < 64; ++i)
                ASSERT_EQ (block.getSample (c, i), before.getSample (c, i)) << order;
    }
}

TEST (ChebyshevWaveShaper, OutputDoesNotDependOnTheBlockLengths)
{
    // Blocks of 7 and of 300 samples, and blocks longer than prepared (run in pieces), all
    // give what one stream gives: the interpolators and the filter run on across blocks.
    const auto reference = shapedCosine (3, 512);
    for (int blockSize : { 7, 300 })
    {
        const auto out = shapedCosine (3, blockSize);
        ASSERT_EQ (out.size(), reference.size());
        // 97 shares no factor with the 100-sample period or the block lengths, so the checks move
        // through different phases and places in a block.
        for (size_t i = 0; i < out.size(); i += 97)
            ASSERT_NEAR (out[i], reference[i], 1.0e-4f) << blockSize << " at " << i;
    }

    // The smaller one has to split the 1000 samples into pieces of at most 100, while the other
    // takes them at once.
    ChebyshevWaveShaper small;
    small.setOrder (3);
    small.prepare (100);
    ChebyshevWaveShaper whole;
    whole.setOrder (3);
    whole.prepare (1000);
    juce::AudioBuffer<float> a (2, 1000), b (2, 1000);
    for (int i = 0; i < 1000; ++i)
        for (auto* buf : { &a, &b })
            buf->setSample (0, i, 0.5f * std::sin (0.05f * (float) i)), buf->setSample (1, i, 0.3f * std::cos (0.02f * (float) i));
    small.processBlock (a);
    whole.processBlock (b);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 1000; ++i)
            ASSERT_NEAR (a.getSample (c, i), b.getSample (c, i), 1.0e-5f) << c << " " << i;
}
