/*
 * Condenses a ring of samples into mean squares per bin and reads them back as RMS values.
 * update() recomputes each touched bin whole from the ring instead of accumulating, so overwritten
 * samples drop out. The atomics are relaxed and independent, so a reader may see new bins beside
 * old ones.
 */
#include "framework/MeasureEnvelope.h"

#include "framework/BlockLevels.h"

#include <cmath>

void MeasureEnvelope::update (const juce::AudioBuffer<float>& ring, int length, int start, int count) noexcept
{
    if (length <= 0 || count <= 0 || ring.getNumChannels() == 0 || ring.getNumSamples() < length)
        return;
    // A new length moves the bin edges, so the old values no longer fit.
    if (ringLength.load (std::memory_order_relaxed) != length)
        reset (length);

    count = juce::jmin (count, length);
    // The second modulo handles a negative start: -10 in a ring of 100 becomes 90.
    start = ((start % length) + length) % length;
    const double binLength = (double) length / numBins;
    const int firstBin = (int) (start / binLength);
    const int lastBin = (int) ((start + count - 1) / binLength);

    for (int k = firstBin; k <= lastBin; ++k)
    {
        // With length 4096, start 4094 and count 4, k runs 2047, 2048, and the latter wraps to bin
        // 0.
        const int bin = k % numBins;
        // Rounding both edges up puts each sample in exactly one bin; rings shorter than numBins
        // leave some bins empty, stored as 0.
        const int from = (int) std::ceil (bin * binLength);
        const int to = juce::jmin (length, (int) std::ceil ((bin + 1) * binLength));
        for (int c = 0; c < numChannels; ++c)
        {
            const float* data = ring.getReadPointer (juce::jmin (c, ring.getNumChannels() - 1));
            const double sum = to > from ? BlockLevels::sumOfSquares (data + from, to - from) : 0.0;
            const float ms = to > from ? (float) (sum / (to - from)) : 0.0f;
            meanSquares[(size_t) c][(size_t) bin].store (std::isfinite (ms) ? ms : 0.0f, std::memory_order_relaxed);
        }
    }
    clear.store (false, std::memory_order_relaxed);
}

void MeasureEnvelope::reset (int length) noexcept
{
    for (auto& channel : meanSquares)
        for (auto& bin : channel)
            bin.store (0.0f, std::memory_order_relaxed);
    ringLength.store (juce::jmax (0, length), std::memory_order_relaxed);
    clear.store (true, std::memory_order_relaxed);
}

float MeasureEnvelope::rms (int channel, double from, double to) const noexcept
{
    if (channel < 0 || channel >= numChannels || ! (to > from) || isClear())
        return 0.0f;

    // From 0.25 to 0.5 covers bins 512 to 1023.
    const int first = juce::jlimit (0, numBins - 1, (int) std::floor (from * numBins));
    const int last = juce::jlimit (first, numBins - 1, (int) std::ceil (to * numBins) - 1);
    double sum = 0.0;
    for (int k = first; k <= last; ++k)
        sum += meanSquares[(size_t) channel][(size_t) k].load (std::memory_order_relaxed);
    return (float) std::sqrt (sum / (last - first + 1));
}
