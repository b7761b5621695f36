#pragma once

#include "framework/TestUnit.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <cmath>
#include <complex>
#include <memory>

namespace rondivo::test
{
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
