#include "effects/modulation/PartitionedConvolution.h"

#include <algorithm>
#include <cmath>

namespace
{
int orderOf (int size) { return (int) std::lround (std::log2 ((double) size)); }

/** sum += a * b over n bins, without the library's checks for infinite parts (the operands are
    finite: the unit clears non-finite input before it gets here). */
void multiplyAdd (std::complex<float>* sum, const std::complex<float>* a, const std::complex<float>* b, int n) noexcept
{
    auto* s = reinterpret_cast<float*> (sum);
    const auto* x = reinterpret_cast<const float*> (a);
    const auto* y = reinterpret_cast<const float*> (b);
    for (int i = 0; i < 2 * n; i += 2)
    {
        s[i] += x[i] * y[i] - x[i + 1] * y[i + 1];
        s[i + 1] += x[i] * y[i + 1] + x[i + 1] * y[i];
    }
}
} // namespace

PartitionedConvolution::Stage::Stage (const float* response, int length, int partitionSize, bool isDelayed)
    : partition (juce::nextPowerOfTwo (juce::jmax (1, partitionSize))),
      size (2 * partition),
      delayed (isDelayed),
      fft (orderOf (2 * partition)),
      window ((size_t) size, 0.0f),
      work ((size_t) (2 * size), 0.0f),
      older ((size_t) (partition + 1)),
      spectrum ((size_t) (partition + 1)),
      answer ((size_t) partition, 0.0f)
{
    const int parts = juce::jmax (1, (juce::jmax (0, length) + partition - 1) / partition);
    responseParts.resize ((size_t) parts);
    inputParts.assign ((size_t) parts, Bins ((size_t) (partition + 1)));
    for (int j = 0; j < parts; ++j)
    {
        std::fill (work.begin(), work.end(), 0.0f);
        const int from = j * partition;
        const int count = juce::jlimit (0, partition, length - from);
        if (count > 0)
            std::copy_n (response + from, count, work.begin());
        fft.performRealOnlyForwardTransform (work.data(), true);
        auto& bins = responseParts[(size_t) j];
        bins.resize ((size_t) (partition + 1));
        const auto* complexWork = reinterpret_cast<const std::complex<float>*> (work.data());
        std::copy_n (complexWork, partition + 1, bins.begin());
    }
}

void PartitionedConvolution::Stage::reset() noexcept
{
    std::fill (window.begin(), window.end(), 0.0f);
    std::fill (answer.begin(), answer.end(), 0.0f);
    for (auto& part : inputParts)
        std::fill (part.begin(), part.end(), std::complex<float>());
    std::fill (older.begin(), older.end(), std::complex<float>());
    fill = 0;
    newest = 0;
}

void PartitionedConvolution::Stage::transformWindow (Bins& into) noexcept
{
    std::copy (window.begin(), window.end(), work.begin());
    std::fill (work.begin() + size, work.end(), 0.0f);
    fft.performRealOnlyForwardTransform (work.data(), true);
    const auto* complexWork = reinterpret_cast<const std::complex<float>*> (work.data());
    std::copy_n (complexWork, partition + 1, into.begin());
}

void PartitionedConvolution::Stage::sumOlderPartitions() noexcept
{
    std::fill (older.begin(), older.end(), std::complex<float>());
    const int parts = (int) responseParts.size();
    for (int j = 1; j < parts; ++j)
    {
        const auto& x = inputParts[(size_t) ((newest - j + 1 + parts) % parts)];
        const auto& h = responseParts[(size_t) j];
        multiplyAdd (older.data(), x.data(), h.data(), partition + 1);
    }
}

void PartitionedConvolution::Stage::inverse (const Bins& bins) noexcept
{
    auto* complexWork = reinterpret_cast<std::complex<float>*> (work.data());
    std::copy_n (bins.begin(), partition + 1, complexWork);
    std::fill (complexWork + partition + 1, complexWork + size, std::complex<float>());
    fft.performRealOnlyInverseTransform (work.data());
}

void PartitionedConvolution::Stage::addTo (const float* in, float* out, int n) noexcept
{
    const int parts = (int) responseParts.size();
    while (n > 0)
    {
        const int k = juce::jmin (n, partition - fill);
        std::copy_n (in, k, window.begin() + partition + fill);

        if (delayed)
        {
            // The answer for this partition was ready when the previous one's input was in.
            for (int i = 0; i < k; ++i)
                out[i] += answer[(size_t) (fill + i)];
            fill += k;
            if (fill == partition)
            {
                newest = (newest + 1) % parts;
                transformWindow (inputParts[(size_t) newest]);
                std::fill (spectrum.begin(), spectrum.end(), std::complex<float>());
                for (int j = 0; j < parts; ++j)
                {
                    const auto& x = inputParts[(size_t) ((newest - j + parts) % parts)];
                    const auto& h = responseParts[(size_t) j];
                    multiplyAdd (spectrum.data(), x.data(), h.data(), partition + 1);
                }
                inverse (spectrum);
                std::copy_n (work.begin() + partition, partition, answer.begin());
            }
        }
        else
        {
            // The partial partition runs against the response's first part every call; the
            // older partitions' sum is made once per partition.
            transformWindow (spectrum);
            const int first = fill;
            fill += k;
            if (fill == partition)
            {
                newest = (newest + 1) % parts;
                std::copy (spectrum.begin(), spectrum.end(), inputParts[(size_t) newest].begin());
            }
            // spectrum = spectrum * h0 + older, through the work area's bins.
            auto* product = reinterpret_cast<std::complex<float>*> (work.data());
            std::copy (older.begin(), older.end(), product);
            multiplyAdd (product, spectrum.data(), responseParts[0].data(), partition + 1);
            std::copy_n (product, partition + 1, spectrum.begin());
            inverse (spectrum);
            for (int i = 0; i < k; ++i)
                out[i] += work[(size_t) (partition + first + i)];
        }

        if (fill == partition)
        {
            std::copy (window.begin() + partition, window.end(), window.begin());
            std::fill (window.begin() + partition, window.end(), 0.0f);
            fill = 0;
            if (! delayed)
                sumOlderPartitions();
        }
        in += k;
        out += k;
        n -= k;
    }
}

//==============================================================================
PartitionedConvolution::PartitionedConvolution (const float* response, int length, int maximumBlockSize)
{
    const int headLength = juce::jmin (juce::jmax (1, length), headSamples);
    stages.emplace_back (response, juce::jmin (length, headLength), juce::jmax (1, maximumBlockSize), false);
    if (length > headSamples)
        stages.emplace_back (response + headSamples, length - headSamples, headSamples, true);
}

void PartitionedConvolution::process (const float* in, float* out, int n) noexcept
{
    // Stages add to the output: an input that is also the output is read piece by piece first.
    float piece[256];
    while (n > 0)
    {
        const int k = juce::jmin (n, (int) std::size (piece));
        std::copy_n (in, k, piece);
        std::fill_n (out, k, 0.0f);
        for (auto& stage : stages)
            stage.addTo (piece, out, k);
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
