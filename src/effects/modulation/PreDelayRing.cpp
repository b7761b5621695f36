/*
 * Delays audio in place by writing each block into a circular buffer before reading from an
 * earlier position; until prepare has sized the ring, process leaves the block as it is.
 */
#include "effects/modulation/PreDelayRing.h"

#include <cmath>

void PreDelayRing::prepare (double sampleRate, int maxBlock, double seconds, float maxDelayMs)
{
    const int longest = (int) std::ceil ((double) maxDelayMs * sampleRate / 1000.0);
    const int length = juce::jmax ((int) (seconds * sampleRate), longest + juce::jmax (1, maxBlock));
    if (ring.getNumSamples() != length || ring.getNumChannels() != 2)
        ring.setSize (2, length);
    ring.clear();
    writePos %= length;
}

void PreDelayRing::process (juce::AudioBuffer<float>& block, float delaySamples) noexcept
{
    const int length = ring.getNumSamples();
    const int n = juce::jmin (block.getNumSamples(), length);
    const int channels = juce::jmin (2, block.getNumChannels());
    if (length == 0 || n == 0 || channels == 0)
        return;

    // Past length - n the read would run into samples just written and return them as old ones; a
    // non-finite delay counts as 0.
    const float delay = std::isfinite (delaySamples) ? juce::jlimit (0.0f, (float) (length - n), delaySamples) : 0.0f;
    // Read position computed in single precision and truncated, as the delay is given.
    const int readPos = ((int) ((float) length + ((float) writePos - delay))) % length;
    // Both spans may wrap: with length 10, writePos 2, delay 5 and n 4, reading starts at 7 and
    // takes 3 samples, then 1 from index 0.
    const int first = juce::jmin (n, length - writePos), firstRead = juce::jmin (n, length - readPos);
    for (int c = 0; c < channels; ++c)
    {
        float* x = block.getWritePointer (c);
        ring.copyFrom (c, writePos, x, first);
        if (n > first)
            ring.copyFrom (c, 0, x + first, n - first);
        juce::FloatVectorOperations::copy (x, ring.getReadPointer (c, readPos), firstRead);
        if (n > firstRead)
            juce::FloatVectorOperations::copy (x + firstRead, ring.getReadPointer (c), n - firstRead);
    }
    writePos = (writePos + n) % length;
}
