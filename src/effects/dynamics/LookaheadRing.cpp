/*
 * Delays a block in place by writing it into a circular buffer and then reading the same number of
 * samples from further back, with both copies split in two where they cross the buffer's end.
 */
#include "effects/dynamics/LookaheadRing.h"

void LookaheadRing::setLength (int length)
{
    length = juce::jmax (1, length);
    // An unchanged length keeps the stored audio and the write position, so a repeated call does
    // not cut the delayed sound.
    if (ring.getNumSamples() == length && ring.getNumChannels() == numChannels)
        return;

    ring.setSize (numChannels, length);
    ring.clear();
    writePos = 0;
}

void LookaheadRing::clear() noexcept
{
    ring.clear();
}

void LookaheadRing::copyIn (const float* source, int channel, int start, int numSamples) noexcept
{
    const int length = ring.getNumSamples();
    // With length 8, start 6 and 4 samples, 2 go to places 6 and 7 and the other 2 wrap to 0 and
    // 1.
    const int first = juce::jmin (numSamples, length - start);
    ring.copyFrom (channel, start, source, first);
    if (numSamples > first)
        ring.copyFrom (channel, 0, source + first, numSamples - first);
}

void LookaheadRing::copyOut (float* dest, int channel, int start, int numSamples) const noexcept
{
    const int length = ring.getNumSamples();
    const float* data = ring.getReadPointer (channel);
    const int first = juce::jmin (numSamples, length - start);
    juce::FloatVectorOperations::copy (dest, data + start, first);
    if (numSamples > first)
        juce::FloatVectorOperations::copy (dest + first, data, numSamples - first);
}

void LookaheadRing::delayBlock (juce::AudioBuffer<float>& block, int numSamples, int delay) noexcept
{
    const int length = ring.getNumSamples();
    if (length == 0 || numSamples <= 0)
        return;

    numSamples = juce::jmin (numSamples, length);
    // The block is written before it is read, so a longer delay would reach samples just
    // overwritten: with length 10 and 4 samples, 6 is the limit.
    delay = juce::jlimit (0, length - numSamples, delay);
    writePos %= length;

    const int channels = juce::jmin (numChannels, block.getNumChannels());
    const int readPos = (writePos - delay + length) % length;

    for (int c = 0; c < channels; ++c)
    {
        copyIn (block.getReadPointer (c), c, writePos, numSamples);
        // Without a delay the block would read back exactly what it has just written.
        if (delay > 0)
            copyOut (block.getWritePointer (c), c, readPos, numSamples);
    }

    writePos = (writePos + numSamples) % length;
}
