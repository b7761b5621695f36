#include "framework/SkipFader.h"

#include <cmath>

void SkipFader::prepare (double sampleRate)
{
    fadeLength = juce::jmax (1, (int) (sampleRate / 20.0));
    const int ringLength = ringLengthInTails * fadeLength;

    if (ring.getNumChannels() != 2 || ring.getNumSamples() != ringLength)
    {
        ring.setSize (2, ringLength);
        ringPosition = 0;
    }

    ring.clear();
    pendingSamples = 0;
}

void SkipFader::addFade (double readPosition, const juce::AudioBuffer<float>& source, float gain, float speed, int offset)
{
    const int ringLength = ring.getNumSamples();
    const int sourceLength = source.getNumSamples();

    // A mono source cannot feed both ring channels; the owners always pass stereo.
    if (ringLength == 0 || source.getNumChannels() < 2)
        return;

    if (readPosition <= 0.0 || readPosition >= (double) sourceLength)
        return;

    float length = (float) fadeLength;
    if (readPosition + length >= (double) sourceLength)
        length = (float) ((double) sourceLength - readPosition);

    const float startDb = gain > 0.0f ? juce::jmax (floorDb, 20.0f * std::log10 (gain)) : floorDb;

    const float* in[2] = { source.getReadPointer (0), source.getReadPointer (1) };
    float* out[2] = { ring.getWritePointer (0), ring.getWritePointer (1) };

    // Keep the slot index non-negative even for offsets far before the ring position.
    const int base = ((ringPosition + offset) % ringLength + ringLength) % ringLength;

    double p = readPosition;
    bool wroteAny = false;

    // The level falls by the same number of decibels every sample, so the gain is a geometric
    // series: one multiplication a sample instead of a power (kept in double, so 2400 steps stay
    // within a few parts in a billion of the power).
    const double stepDb = (double) (floorDb - startDb) / (double) length;
    const double ratio = std::pow (10.0, stepDb / 20.0);
    double level = std::pow (10.0, (double) startDb / 20.0);

    for (int i = 0; (float) i < length; ++i, level *= ratio)
    {
        p += speed;

        if (p <= 1.0 || p + 1.0 >= (double) (sourceLength - 1))
            continue;

        // A slot before the next block has been consumed already; written there it would
        // sound a whole ring later as a stray sample.
        if (offset + i < 0)
            continue;

        const float db = startDb + ((float) i / length) * (floorDb - startDb);
        const float g = db > floorDb ? (float) level : 0.0f;

        // p > 1 here, so truncation is the floor, and the ceiling is the next index unless p is whole.
        const int i0 = (int) p;
        const int i1 = p > (double) i0 ? i0 + 1 : i0;
        const float frac = (float) (p - (double) i0);
        int slot = base + i;
        if (slot >= ringLength)
            slot -= ringLength;

        for (int c = 0; c < 2; ++c)
        {
            const float a = in[c][i0];
            const float b = in[c][i1];
            out[c][slot] = (a + (b - a) * frac) * g;
        }

        wroteAny = true;
    }

    if (wroteAny)
    {
        const int reach = offset + (int) std::ceil (length);
        pendingSamples = juce::jmin (ringLength, juce::jmax (pendingSamples, reach));
    }
}

void SkipFader::processFades (juce::AudioBuffer<float>& block)
{
    const int ringLength = ring.getNumSamples();
    const int n = block.getNumSamples();

    if (ringLength == 0 || n <= 0)
        return;

    const int first = juce::jmin (n, ringLength - ringPosition);
    // A block longer than the ring takes one ring's worth: tails are never longer than the ring.
    const int second = juce::jmin (n - first, ringPosition);

    if (pendingSamples > 0)
    {
        const int channels = juce::jmin (ring.getNumChannels(), block.getNumChannels());
        const bool copyInstead = block.hasBeenCleared();

        for (int c = 0; c < channels; ++c)
        {
            auto* dst = block.getWritePointer (c);
            const auto* src = ring.getReadPointer (c);

            if (copyInstead)
            {
                juce::FloatVectorOperations::copy (dst, src + ringPosition, first);
                juce::FloatVectorOperations::copy (dst + first, src, second);
                juce::FloatVectorOperations::clear (dst + first + second, n - first - second);
            }
            else
            {
                juce::FloatVectorOperations::add (dst, src + ringPosition, first);
                juce::FloatVectorOperations::add (dst + first, src, second);
            }
        }

        for (int c = 0; c < ring.getNumChannels(); ++c)
        {
            auto* r = ring.getWritePointer (c);
            juce::FloatVectorOperations::clear (r + ringPosition, first);
            juce::FloatVectorOperations::clear (r, second);
        }
    }

    pendingSamples = juce::jmax (0, pendingSamples - n);
    ringPosition = (ringPosition + n) % ringLength;
}

void SkipFader::dropTails() noexcept
{
    const int ringLength = ring.getNumSamples();
    // Tails lie only in the pendingSamples after the ring position: processFades() clears all
    // it passes.
    const int first = juce::jmin (pendingSamples, ringLength - ringPosition);
    const int second = juce::jmin (pendingSamples - first, ringPosition);
    for (int c = 0; c < ring.getNumChannels() && pendingSamples > 0; ++c)
    {
        auto* r = ring.getWritePointer (c);
        juce::FloatVectorOperations::clear (r + ringPosition, first);
        juce::FloatVectorOperations::clear (r, second);
    }
    pendingSamples = 0;
}

void CopyFromCircularBuffer (juce::AudioBuffer<float>* destination, juce::AudioBuffer<float>* source,
                             int startPosition, float startGain, float endGain)
{
    if (destination == nullptr || source == nullptr)
        return;

    const int n = destination->getNumSamples();
    const int sourceLength = source->getNumSamples();

    if (startPosition < 0 || startPosition >= sourceLength || n <= 0)
        return;

    const int channels = juce::jmin (destination->getNumChannels(), source->getNumChannels());

    for (int c = 0; c < channels; ++c)
    {
        if (startPosition + n > sourceLength)
        {
            const int k = sourceLength - startPosition;
            const float midGain = startGain + (endGain - startGain) * (float) k / (float) n;
            destination->copyFromWithRamp (c, 0, source->getReadPointer (c, startPosition), k, startGain, midGain);

            // A destination longer than the source wraps once; the rest stays as it was.
            const int rest = juce::jmin (n - k, sourceLength);
            destination->copyFromWithRamp (c, k, source->getReadPointer (c), rest, midGain, endGain);
        }
        else
        {
            destination->copyFromWithRamp (c, 0, source->getReadPointer (c, startPosition), n, startGain, endGain);
        }
    }
}
