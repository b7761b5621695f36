#pragma once

#include "framework/TestUnit.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <memory>

namespace rondivo::test
{
/** Noise at `level` with one draw per sample whatever the channel count (so layouts can be
    compared); channel 1 carries it inverted at 0.7, so the channels differ. */
inline juce::AudioBuffer<float> noiseBlock (int channels, int n, juce::Random& random, float level = 0.5f)
{
    juce::AudioBuffer<float> b (channels, n);
    for (int i = 0; i < n; ++i)
    {
        const float v = level * (random.nextFloat() * 2.0f - 1.0f);
        for (int c = 0; c < channels; ++c)
            b.setSample (c, i, c == 1 ? -0.7f * v : v);
    }
    return b;
}

/** Largest magnitude over every channel of a block. */
inline float peakOf (const juce::AudioBuffer<float>& b)
{
    float peak = 0.0f;
    for (int c = 0; c < b.getNumChannels(); ++c)
        peak = std::max (peak, b.getMagnitude (c, 0, b.getNumSamples()));
    return peak;
}

/** An equaliser made by its type code, prepared and given a play head as a host does. */
struct EqRig
{
    EqRig (int typeCode, double sampleRate, int blockSize = 512)
        : unit (InternalPlugin::CreatePluginInstance (typeCode)), rate (sampleRate), blockSize (blockSize)
    {
        unit->prepareToPlay (rate, blockSize);
        unit->setPlayHead (&playHead);
    }

    void setDb (int index, float db) { unit->getControlParameter (index)->setParamValue (db); }

    void run (juce::AudioBuffer<float>& buffer)
    {
        juce::MidiBuffer midi;
        unit->processBlock (buffer, midi);
    }

    /** Runs a sine of `hz` (amplitude 0.5 on both channels) for `settle` seconds, then measures
        the output's complex amplitude over `measure` seconds; returns its level relative to the
        input in dB. */
    double gainDbAt (double hz, double settle = 0.5, double measure = 0.5, int channel = 0)
    {
        const double w = juce::MathConstants<double>::twoPi * hz / rate;
        const auto settleSamples = (juce::int64) (settle * rate);
        // Whole periods keep the demodulation free of leakage.
        const auto measureSamples = (juce::int64) (std::ceil (measure * hz) * rate / hz);
        std::complex<double> acc;
        juce::int64 measured = 0;

        juce::AudioBuffer<float> block (2, blockSize);
        for (juce::int64 start = 0; start < settleSamples + measureSamples; start += blockSize)
        {
            for (int i = 0; i < blockSize; ++i)
            {
                const float v = 0.5f * (float) std::sin (w * (double) (phase + i));
                block.setSample (0, i, v);
                block.setSample (1, i, v);
            }
            run (block);
            for (int i = 0; i < blockSize; ++i)
            {
                const auto n = start + i;
                if (n >= settleSamples && n < settleSamples + measureSamples)
                {
                    acc += (double) block.getSample (channel, i) * std::polar (1.0, -w * (double) (phase + i));
                    ++measured;
                }
            }
            phase += blockSize;
        }
        const double amplitude = 2.0 * std::abs (acc) / (double) measured;
        return 20.0 * std::log10 (amplitude / 0.5);
    }

    std::unique_ptr<InternalPlugin> unit;
    FixedPlayHead playHead;
    double rate;
    int blockSize;
    juce::int64 phase = 0;
};
} // namespace rondivo::test
