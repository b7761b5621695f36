#pragma once

#include "framework/TestUnit.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <cmath>
#include <complex>
#include <memory>
#include <vector>

namespace rondivo::test
{
/** The complex amplitude of frequency `hz` in x (a whole number of its periods long), phase
    measured against a cosine starting at sample `first`: a cosine of amplitude a gives a. */
inline std::complex<double> amplitudeAt (const std::vector<float>& x, double hz, double rate, juce::int64 first = 0)
{
    std::complex<double> acc;
    const double w = juce::MathConstants<double>::twoPi * hz / rate;
    for (size_t i = 0; i < x.size(); ++i)
        acc += (double) x[i] * std::polar (1.0, -w * (double) (first + (juce::int64) i));
    return (hz == 0.0 ? 1.0 : 2.0) * acc / (double) x.size();
}

/** A unit made by its type code, prepared, given a play head and switched on, as a chain runs it. */
template <typename Unit>
struct DistortionRig
{
    explicit DistortionRig (int typeCode, double rate = 44100.0, int blockSize = 512)
        : made (InternalPlugin::CreatePluginInstance (typeCode)), unit (dynamic_cast<Unit*> (made.get()))
    {
        unit->prepareToPlay (rate, blockSize);
        unit->setPlayHead (&playHead);
    }

    void set (int index, float plain) { unit->getControlParameter (index)->setParamValue (plain); }
    float get (int index) const { return unit->getControlParameter (index)->getPlainValue(); }

    void run (juce::AudioBuffer<float>& buffer)
    {
        juce::MidiBuffer midi;
        unit->processBlock (buffer, midi);
    }

    std::unique_ptr<InternalPlugin> made;
    Unit* unit;
    FixedPlayHead playHead;
};

/** A stereo block whose channels hold `left` and `right` of the sample index. */
template <typename Left, typename Right>
juce::AudioBuffer<float> stereoBlock (int n, Left&& left, Right&& right)
{
    juce::AudioBuffer<float> b (2, n);
    for (int i = 0; i < n; ++i)
    {
        b.setSample (0, i, left (i));
        b.setSample (1, i, right (i));
    }
    return b;
}
} // namespace rondivo::test
