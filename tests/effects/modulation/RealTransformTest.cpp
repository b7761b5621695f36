/*
 * Checks RealTransform against JUCE's real-only FFT, value by value in both directions for sizes 4
 * to 4096, and then against itself with a round trip at 1024. Both directions work in place, and
 * prepare fixes the size before either is called.
 */
#include "effects/modulation/RealTransform.h"

#include <gtest/gtest.h>
#include <juce_dsp/juce_dsp.h>

#include <vector>

namespace
{
float largest (const std::vector<float>& v, int n)
{
    float m = 0.0f;
    for (int i = 0; i < n; ++i)
        m = std::max (m, std::abs (v[(size_t) i]));
    return m;
}
} // namespace

// The vocoder's transform must give what JUCE's real-only transforms give, both ways, at every
// size the vocoder prepares.
TEST (RealTransformTest, MatchesJuceRealOnlyTransformsBothWays)
{
    juce::Random random (11);
    for (int order = 2; order <= 12; ++order)
    {
        const int n = 1 << order;
        juce::dsp::FFT reference (order);
        RealTransform transform;
        transform.prepare (n);
        ASSERT_EQ (transform.getSize(), n);

        // The real-only calls work in place and need room for 2n floats, although the signal fills
        // only the first n.
        std::vector<float> ours ((size_t) (2 * n), 0.0f), theirs ((size_t) (2 * n), 0.0f);
        for (int i = 0; i < n; ++i)
            ours[(size_t) i] = theirs[(size_t) i] = random.nextFloat() * 2.0f - 1.0f;
        reference.performRealOnlyForwardTransform (theirs.data(), true);
        transform.forward (ours.data());
        // The forward sums are not divided by n, so rounding error grows with the size: 0.041 is
        // allowed at n = 4096.
        const float tolerance = 1.0e-5f * (float) n;
        for (int i = 0; i < n + 2; ++i)
            ASSERT_NEAR (ours[(size_t) i], theirs[(size_t) i], tolerance) << n << " forward " << i;

        // Any spectrum, with non-zero imaginary parts at DC and Nyquist (both ignored).
        for (int i = 0; i < n + 2; ++i)
            ours[(size_t) i] = theirs[(size_t) i] = random.nextFloat() * 2.0f - 1.0f;
        reference.performRealOnlyInverseTransform (theirs.data());
        transform.inverse (ours.data());
        // Guards the comparison below, which two silent results would also pass.
        ASSERT_GT (largest (theirs, n), 0.01f);
        for (int i = 0; i < n; ++i)
            ASSERT_NEAR (ours[(size_t) i], theirs[(size_t) i], 1.0e-6f * (float) n) << n << " inverse " << i;
    }
}

TEST (RealTransformTest, ForwardThenInverseGivesTheSignalBack)
{
    constexpr int n = 1024;
    RealTransform transform;
    transform.prepare (n);
    std::vector<float> data ((size_t) (2 * n), 0.0f), original ((size_t) n);
    // The second term repeats every 13 samples in jumps, so the signal has content well above the
    // slow sine.
    for (int i = 0; i < n; ++i)
        original[(size_t) i] = data[(size_t) i] = (float) std::sin (0.05 * i) + 0.25f * (float) ((i * 7919) % 13) / 13.0f;
    transform.forward (data.data());
    transform.inverse (data.data());
    for (int i = 0; i < n; ++i)
        ASSERT_NEAR (data[(size_t) i], original[(size_t) i], 1.0e-5f) << i;
}
