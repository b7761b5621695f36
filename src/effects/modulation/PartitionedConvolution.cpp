#include "effects/modulation/PartitionedConvolution.h"

#include <juce_core/juce_core.h>

#include <algorithm>

namespace
{
/** s += x * h over n bins held as split real and imaginary arrays: one pass the compiler runs
    four or eight bins at a time, with none of std::complex's checks for infinite parts (the
    operands are finite: the unit clears non-finite input before it gets here). */
void multiplyAdd (float* __restrict sr, float* __restrict si,
                  const float* __restrict xr, const float* __restrict xi,
                  const float* __restrict hr, const float* __restrict hi, int n) noexcept
{
    for (int i = 0; i < n; ++i)
    {
        const float a = xr[i], b = xi[i], c = hr[i], d = hi[i];
        sr[i] += a * c - b * d;
        si[i] += a * d + b * c;
    }
}
} // namespace

PartitionedConvolution::Stage::Stage (const float* response, int length, int partitionSize, bool isDelayed, int phaseIn)
    : partition (juce::nextPowerOfTwo (juce::jmax (2, partitionSize))),
      phase (juce::jmax (0, phaseIn) % partition),
      size (2 * partition),
      binCount (partition + 1),
      parts (juce::jmax (1, (juce::jmax (0, length) + partition - 1) / partition)),
      delayed (isDelayed),
      responseParts ((size_t) (parts * 2 * binCount), 0.0f),
      inputParts ((size_t) (parts * 2 * binCount), 0.0f),
      window ((size_t) size, 0.0f),
      work ((size_t) (size + 2), 0.0f),
      older ((size_t) (2 * binCount), 0.0f),
      spectrum ((size_t) (2 * binCount), 0.0f),
      product ((size_t) (2 * binCount), 0.0f),
      answer ((size_t) partition, 0.0f)
{
    transform.prepare (size);
    for (int j = 0; j < parts; ++j)
    {
        std::fill (window.begin(), window.end(), 0.0f);
        const int from = j * partition;
        const int count = juce::jlimit (0, partition, length - from);
        if (count > 0)
            std::copy_n (response + from, count, window.begin());
        transformWindow (bins (responseParts, j));
    }
    reset();
}

void PartitionedConvolution::Stage::reset() noexcept
{
    for (auto* v : { &window, &answer, &inputParts, &older })
        std::fill (v->begin(), v->end(), 0.0f);
    // Silence heard before the start fills the partition up to the phase; its share of the
    // older products is all zeros and counts as summed, or the first block would do it.
    fill = phase;
    newest = 0;
    olderSummed = (int) ((juce::int64) (parts - 1) * phase / partition);
}

void PartitionedConvolution::Stage::transformWindow (float* into) noexcept
{
    std::copy (window.begin(), window.end(), work.begin());
    transform.forward (work.data());
    float* re = into;
    float* im = into + binCount;
    for (int k = 0; k < binCount; ++k)
    {
        re[k] = work[(size_t) (2 * k)];
        im[k] = work[(size_t) (2 * k + 1)];
    }
}

void PartitionedConvolution::Stage::sumOlderUpTo (int last) noexcept
{
    // Term j of the coming partition's sum is the input j partitions before it against the
    // response's j-th partition; the coming one will be stored after `newest`.
    for (int j = olderSummed + 1; j <= last; ++j)
    {
        const float* x = bins (inputParts, (newest + 1 - j + parts) % parts);
        const float* h = bins (responseParts, j);
        multiplyAdd (older.data(), older.data() + binCount, x, x + binCount, h, h + binCount, binCount);
    }
    olderSummed = juce::jmax (olderSummed, last);
}

void PartitionedConvolution::Stage::inverse (const float* split) noexcept
{
    for (int k = 0; k < binCount; ++k)
    {
        work[(size_t) (2 * k)] = split[k];
        work[(size_t) (2 * k + 1)] = split[binCount + k];
    }
    transform.inverse (work.data());
}

void PartitionedConvolution::Stage::answerWith (const float* x) noexcept
{
    std::copy (older.begin(), older.end(), product.begin());
    multiplyAdd (product.data(), product.data() + binCount, x, x + binCount,
                 responseParts.data(), responseParts.data() + binCount, binCount);
    inverse (product.data());
}

void PartitionedConvolution::Stage::addTo (const float* in, float* out, int n) noexcept
{
    while (n > 0)
    {
        const int k = juce::jmin (n, partition - fill);
        std::copy_n (in, k, window.begin() + partition + fill);
        const int first = fill;
        fill += k;

        if (delayed)
        {
            // The answer for this partition was ready when the previous one's input was in.
            for (int i = 0; i < k; ++i)
                out[i] += answer[(size_t) (first + i)];

            // The older partitions' products, a share for each share of the partition heard, so
            // that no block carries them all.
            sumOlderUpTo ((int) ((juce::int64) (parts - 1) * fill / partition));
            if (fill == partition)
            {
                newest = (newest + 1) % parts;
                float* x = bins (inputParts, newest);
                transformWindow (x);
                answerWith (x);
                std::copy_n (work.begin() + partition, partition, answer.begin());
            }
        }
        else
        {
            // The partial partition runs against the response's first part every call; the
            // older partitions' sum is made once per partition. A completed partition's bins
            // go straight to their place among the heard ones.
            float* x = fill == partition ? bins (inputParts, (newest + 1) % parts) : spectrum.data();
            transformWindow (x);
            if (fill == partition)
                newest = (newest + 1) % parts;
            answerWith (x);
            for (int i = 0; i < k; ++i)
                out[i] += work[(size_t) (partition + first + i)];
        }

        if (fill == partition)
        {
            std::copy (window.begin() + partition, window.end(), window.begin());
            std::fill (window.begin() + partition, window.end(), 0.0f);
            fill = 0;
            std::fill (older.begin(), older.end(), 0.0f);
            olderSummed = 0;
            if (! delayed)
                sumOlderUpTo (parts - 1);
        }
        in += k;
        out += k;
        n -= k;
    }
}

//==============================================================================
PartitionedConvolution::PartitionedConvolution (const float* response, int length, int maximumBlockSize, int lane)
{
    const int headLength = juce::jmin (juce::jmax (1, length), headSamples);
    stages.emplace_back (response, juce::jmin (length, headLength), juce::jmax (1, maximumBlockSize), false);
    // Each later stage starts as many samples in as its partitions are long, doubling up to the
    // largest: fewer, longer partitions make far fewer products per sample for a long response.
    // Their partitions end at different samples, and each lane's elsewhere again: the blocks
    // that complete one, with its two transforms, never meet.
    for (int offset = headSamples; offset < length; offset *= 2)
    {
        const bool last = offset >= largestPartition || 2 * offset >= length;
        const int end = last ? length : 2 * offset;
        const int phase = (offset == headSamples ? 0 : offset / 4) + (lane % 2) * (headSamples / 4);
        stages.emplace_back (response + offset, end - offset, offset, true, phase);
        if (last)
            break;
    }
    piece.assign ((size_t) juce::nextPowerOfTwo (juce::jmax (2, maximumBlockSize)), 0.0f);
}

void PartitionedConvolution::process (const float* in, float* out, int n) noexcept
{
    // Stages add to the output: an input that is also the output is read a piece ahead.
    const int most = (int) piece.size();
    while (n > 0)
    {
        const int k = juce::jmin (n, most);
        std::copy_n (in, k, piece.data());
        std::fill_n (out, k, 0.0f);
        for (auto& stage : stages)
            stage.addTo (piece.data(), out, k);
        in += k;
        out += k;
        n -= k;
    }
}

void PartitionedConvolution::reset() noexcept
{
    for (auto& stage : stages)
        stage.reset();
}
