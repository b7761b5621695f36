#include "effects/distortion/ChebychevShaper.h"

#include <cmath>

namespace
{
/** Filter outputs this small are taken as silence, so decaying tails never turn denormal. */
constexpr double flushLevel = 1.0e-8;
/** The low-pass design never goes below this share of the oversampled rate. */
constexpr double lowestCutoffShare = 0.001;
} // namespace

void ChebyshevWaveShaper::setOrder (int newOrder) noexcept
{
    order = newOrder;

    // Half of 1 / (2 x order), the latter in single precision: the cutoff lands on the host's
    // Nyquist frequency for every order.
    const float perHostNyquist = 1.0f / (2.0f * (float) newOrder);
    const double d = 0.5 * (double) perHostNyquist;
    const double k = std::tan (juce::MathConstants<double>::pi * std::max (d, lowestCutoffShare));
    const double c = 1.0 / k;
    const double root2 = std::sqrt (2.0);
    const double norm = 1.0 / (1.0 + root2 * c + c * c);
    lowPass.b0 = norm;
    lowPass.b1 = 2.0 * norm;
    lowPass.b2 = norm;
    lowPass.a1 = 2.0 * (1.0 - c * c) * norm;
    lowPass.a2 = (1.0 - root2 * c + c * c) * norm;

    for (auto& s : lowPassState)
        s.clear();
}

void ChebyshevWaveShaper::prepare (int maxBlockSize)
{
    maxPiece = juce::jmax (1, maxBlockSize);
    const int factor = 2 * juce::jlimit (minOrder, maxOrder, order);
    oversampled.setSize (numChannels, factor * maxPiece, false, true, true);
    reset();
}

void ChebyshevWaveShaper::reset() noexcept
{
    for (auto& i : interpolators)
        i.reset();
    for (auto& s : lowPassState)
        s.clear();
    oversampled.clear();

    // A reset downsampler takes one sample for its first output and 2 x order for every later
    // one, so its first block would sit 2 x order - 1 samples off the later ones. One silent
    // output now puts every block, the first included, on the same footing.
    if (order >= minOrder && order <= maxOrder)
        for (size_t ch = 0; ch < numChannels; ++ch)
        {
            const float silence = 0.0f;
            float discarded = 0.0f;
            interpolators[2 + ch].process ((double) (2 * order), &silence, &discarded, 1, 1, 0);
        }
}

namespace
{
template <int order>
inline float shapeOf (float x) noexcept
{
    const float x2 = x * x;
    if constexpr (order == 2)
        return 2.0f * x2;
    else if constexpr (order == 3)
        return 4.0f * x2 * x;
    else if constexpr (order == 4)
        return 8.0f * x2 * x2 - 8.0f * x2;
    else
        return 16.0f * x2 * x2 * x - 20.0f * x2 * x;
}

template <int order>
void shapeAll (float* x, int n) noexcept
{
    for (int i = 0; i < n; ++i)
        x[i] = shapeOf<order> (x[i]);
}
} // namespace

float ChebyshevWaveShaper::shape (int order, float x) noexcept
{
    switch (order)
    {
        case 2: return shapeOf<2> (x);
        case 3: return shapeOf<3> (x);
        case 4: return shapeOf<4> (x);
        case 5: return shapeOf<5> (x);
        default: return x;
    }
}

void ChebyshevWaveShaper::shapeBlock (int order, float* x, int n) noexcept
{
    switch (order)
    {
        case 2: shapeAll<2> (x, n); break;
        case 3: shapeAll<3> (x, n); break;
        case 4: shapeAll<4> (x, n); break;
        case 5: shapeAll<5> (x, n); break;
        default: break;
    }
}

void ChebyshevWaveShaper::processBlock (juce::AudioBuffer<float>& block) noexcept
{
    if (order < minOrder || order > maxOrder || maxPiece == 0 || block.getNumChannels() < numChannels)
        return;

    const int n = block.getNumSamples();
    for (int start = 0; start < n; start += maxPiece)
    {
        float* channels[numChannels] { block.getWritePointer (0, start), block.getWritePointer (1, start) };
        processPiece (channels, juce::jmin (maxPiece, n - start));
    }
}

void ChebyshevWaveShaper::processPiece (float* const* channels, int n) noexcept
{
    const int factor = 2 * order;
    const int length = factor * n;
    const double up = 1.0 / (double) factor;

    for (int ch = 0; ch < numChannels; ++ch)
    {
        float* os = oversampled.getWritePointer (ch);
        // The counted form never reads past the block, whatever the rounding of the ratio.
        interpolators[(size_t) ch].process (up, channels[ch], os, length, n, 0);

        // The low-pass runs on locals: the compiler keeps them in registers across the loop.
        auto state = lowPassState[(size_t) ch];
        const auto c = lowPass;
        for (int i = 0; i < length; ++i)
        {
            const double x = (double) os[i];
            double y = c.b0 * x + c.b1 * state.x1 + c.b2 * state.x2 - c.a1 * state.y1 - c.a2 * state.y2;
            if (std::abs (y) <= flushLevel)
                y = 0.0;
            state.x2 = state.x1;
            state.x1 = x;
            state.y2 = state.y1;
            state.y1 = y;
            os[i] = (float) y;
        }
        lowPassState[(size_t) ch] = state;
        shapeBlock (order, os, length);

        interpolators[(size_t) (2 + ch)].process ((double) factor, os, channels[ch], n, length, 0);
    }
}
