#pragma once

#include <vector>

/** A power-of-two real transform laid out as JUCE's real-only transforms are, built for the
    vocoder's many small transforms a block: the N real samples go through one complex transform
    of N / 2 points on split real and imaginary arrays with every twiddle tabled in preparation.

    `forward` turns N samples into the bins 0 .. N / 2 as interleaved (re, im) pairs, unscaled.
    `inverse` takes bins 0 .. N / 2 the same way (the imaginary parts of the DC and Nyquist bins
    count as 0) and writes N samples scaled by 1 / N.

    Not shared between threads; nothing allocates after `prepare`. */
class RealTransform
{
public:
    /** Sizes the tables for N (a power of two, at least 4). Allocates. */
    void prepare (int size);
    int getSize() const noexcept { return size; }

    /** data: N samples in, N + 2 floats out (bins 0 .. N / 2). */
    void forward (float* data) noexcept;
    /** data: N + 2 floats (bins 0 .. N / 2) in, N samples out. */
    void inverse (float* data) noexcept;

private:
    /** The complex transform of half the size on re/im, in place; sign -1 forward, +1 inverse. */
    void complexTransform (bool inverse) noexcept;

    int size = 0, half = 0;
    std::vector<int> reversed;
    /** Per stage of the complex transform, its twiddles one after another. */
    std::vector<float> stageCos, stageSin;
    /** The split step's twiddles exp(-2 pi i k / N), k < N / 2. */
    std::vector<float> splitCos, splitSin;
    std::vector<float> re, im;
};
