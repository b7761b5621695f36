/*
 * Computes a real transform of N samples as a complex one of N / 2 points, in both directions.
 * prepare builds the tables that the rest reads, so it has to run before either direction. forward
 * packs the samples into re and im, runs complexTransform and separates the result into bins;
 * inverse merges the bins first and then runs the same butterflies with the sines negated.
 */
#include "effects/modulation/RealTransform.h"

#include <cmath>

void RealTransform::prepare (int newSize)
{
    size = newSize;
    half = size / 2;

    int bits = 0;
    while ((1 << bits) < half)
        ++bits;
    reversed.assign ((size_t) half, 0);
    for (int i = 0; i < half; ++i)
    {
        // Mirrors the low bits of i: with half = 8, bits is 3 and i = 3 (011) goes to 6 (110).
        int r = 0;
        for (int b = 0; b < bits; ++b)
            if ((i >> b) & 1)
                r |= 1 << (bits - 1 - b);
        reversed[(size_t) i] = r;
    }

    stageCos.clear();
    stageSin.clear();
    // The stages lie end to end with 1, 2, 4 ... entries, half - 1 in all; complexTransform steps
    // through them in this same order.
    for (int span = 1; span < half; span *= 2)
        for (int j = 0; j < span; ++j)
        {
            const double a = -M_PI * j / span;
            stageCos.push_back ((float) std::cos (a));
            stageSin.push_back ((float) std::sin (a));
        }

    splitCos.assign ((size_t) half, 0.0f);
    splitSin.assign ((size_t) half, 0.0f);
    for (int k = 0; k < half; ++k)
    {
        const double a = -2.0 * M_PI * k / size;
        splitCos[(size_t) k] = (float) std::cos (a);
        splitSin[(size_t) k] = (float) std::sin (a);
    }

    re.assign ((size_t) half, 0.0f);
    im.assign ((size_t) half, 0.0f);
}

// Radix-2 butterflies that expect bit-reversed input and leave natural order. Nothing is scaled
// here, so inverse applies its factor beforehand.
void RealTransform::complexTransform (bool inverse) noexcept
{
    float* __restrict r = re.data();
    float* __restrict m = im.data();
    const float sign = inverse ? -1.0f : 1.0f;
    const float* tc = stageCos.data();
    const float* ts = stageSin.data();

    for (int span = 1; span < half; span *= 2)
    {
        for (int base = 0; base < half; base += 2 * span)
        {
            float* __restrict r0 = r + base;
            float* __restrict m0 = m + base;
            float* __restrict r1 = r0 + span;
            float* __restrict m1 = m0 + span;
            for (int j = 0; j < span; ++j)
            {
                const float c = tc[j], s = sign * ts[j];
                const float xr = r1[j] * c - m1[j] * s;
                const float xi = r1[j] * s + m1[j] * c;
                // The differences go first, because they still need the old r0 and m0.
                r1[j] = r0[j] - xr;
                m1[j] = m0[j] - xi;
                r0[j] += xr;
                m0[j] += xi;
            }
        }
        tc += span;
        ts += span;
    }
}

void RealTransform::forward (float* data) noexcept
{
    // Even samples as the real, odd ones as the imaginary parts, in bit-reversed order.
    for (int i = 0; i < half; ++i)
    {
        const int k = reversed[(size_t) i];
        re[(size_t) k] = data[2 * i];
        im[(size_t) k] = data[2 * i + 1];
    }
    complexTransform (false);

    // X[k] = E[k] + w^k O[k], with E and O taken apart from Z[k] and conj Z[M - k].
    data[0] = re[0] + im[0];
    data[1] = 0.0f;
    // Z[0] holds two plain sums, the even samples in re and the odd ones in im: 1, 2, 3, 4 give 4
    // and 6, so DC is 10 and Nyquist 4 - 6 = -2. This pair lies past the N samples.
    data[size] = re[0] - im[0];
    data[size + 1] = 0.0f;
    for (int k = 1; k < half; ++k)
    {
        const int j = half - k;
        const float er = 0.5f * (re[(size_t) k] + re[(size_t) j]);
        const float ei = 0.5f * (im[(size_t) k] - im[(size_t) j]);
        const float or_ = 0.5f * (im[(size_t) k] + im[(size_t) j]);
        const float oi = -0.5f * (re[(size_t) k] - re[(size_t) j]);
        const float c = splitCos[(size_t) k], s = splitSin[(size_t) k];
        data[2 * k] = er + c * or_ - s * oi;
        data[2 * k + 1] = ei + c * oi + s * or_;
    }
}

void RealTransform::inverse (float* data) noexcept
{
    // E[k] = (X[k] + conj X[M - k]) / 2, O[k] = (X[k] - conj X[M - k]) conj(w^k) / 2, Z = E + i O,
    // written straight into bit-reversed order.
    const float scale = 2.0f / (float) size; // the half-size transform of E and O, over N
    for (int k = 0; k < half; ++k)
    {
        // For k = 0 the partner is bin N / 2 at data[size], so DC and Nyquist are merged in the
        // same pass.
        const int j = half - k;
        const float xr = data[2 * k], xi = k == 0 ? 0.0f : data[2 * k + 1];
        const float yr = data[2 * j], yi = j == half ? 0.0f : -data[2 * j + 1];
        const float er = 0.5f * (xr + yr), ei = 0.5f * (xi + yi);
        const float dr = 0.5f * (xr - yr), di = 0.5f * (xi - yi);
        const float c = splitCos[(size_t) k], s = -splitSin[(size_t) k];
        const float or_ = dr * c - di * s, oi = dr * s + di * c;
        const int to = reversed[(size_t) k];
        re[(size_t) to] = (er - oi) * scale;
        im[(size_t) to] = (ei + or_) * scale;
    }
    complexTransform (true);
    // The bins have all been read by now, so data can be overwritten; data[size] and data[size +
    // 1] keep their old values.
    for (int i = 0; i < half; ++i)
    {
        data[2 * i] = re[(size_t) i];
        data[2 * i + 1] = im[(size_t) i];
    }
}
