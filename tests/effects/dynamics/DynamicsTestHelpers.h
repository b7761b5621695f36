#pragma once

#include "framework/TestUnit.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <cmath>
#include <functional>

namespace rondivo::test
{
/** A unit prepared at a rate and block size, with a playing host play head, as a host runs it. */
template <typename Unit>
struct StartedUnit
{
    explicit StartedUnit (double rate = 48000.0, int blockSize = 128) : rate (rate), blockSize (blockSize)
    {
        playHead.position.setIsPlaying (true);
        playHead.position.setBpm (120.0);
        unit.prepareToPlay (rate, blockSize);
        unit.setPlayHead (&playHead);
    }

    void run (juce::AudioBuffer<float>& buffer)
    {
        juce::MidiBuffer midi;
        unit.processBlock (buffer, midi);
    }

    /** Runs `seconds` of a signal through the unit in blocks; `fill` writes each block's input
        starting at a running sample index, `onBlock` sees each processed block. */
    void stream (double seconds, int channels,
                 const std::function<void (juce::AudioBuffer<float>&, juce::int64)>& fill,
                 const std::function<void (const juce::AudioBuffer<float>&, juce::int64)>& onBlock = {})
    {
        juce::AudioBuffer<float> block (channels, blockSize);
        const auto total = (juce::int64) (seconds * rate);
        for (juce::int64 start = 0; start < total; start += blockSize)
        {
            fill (block, sampleIndex);
            run (block);
            if (onBlock)
                onBlock (block, sampleIndex);
            sampleIndex += blockSize;
        }
    }

    Unit unit;
    FixedPlayHead playHead;
    double rate;
    int blockSize;
    juce::int64 sampleIndex = 0;
};

/** A sine of `amplitude` at `hz` on every channel, continuing from sample index `first`. */
inline void fillSine (juce::AudioBuffer<float>& block, juce::int64 first, double hz, float amplitude, double rate)
{
    for (int i = 0; i < block.getNumSamples(); ++i)
    {
        const float v = amplitude * (float) std::sin (juce::MathConstants<double>::twoPi * hz * (double) (first + i) / rate);
        for (int c = 0; c < block.getNumChannels(); ++c)
            block.setSample (c, i, v);
    }
}

inline float toDb (double v) { return v > 0.0 ? (float) (20.0 * std::log10 (v)) : -200.0f; }

/** Running RMS and peak over several blocks of one channel. */
struct LevelMeter
{
    void add (const juce::AudioBuffer<float>& block, int channel)
    {
        for (int i = 0; i < block.getNumSamples(); ++i)
        {
            const double v = block.getSample (channel, i);
            sum += v * v;
            peak = std::max (peak, std::abs (v));
            ++count;
        }
    }

    double rms() const { return count > 0 ? std::sqrt (sum / (double) count) : 0.0; }

    double sum = 0.0, peak = 0.0;
    juce::int64 count = 0;
};
} // namespace rondivo::test
