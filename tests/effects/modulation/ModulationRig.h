#pragma once

#include "framework/InternalPlugin.h"
#include "framework/TestUnit.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace rondivo::test
{
/** A modulation unit prepared at a rate and block size on a host that plays at a tempo, with the
    host position moving block by block as the master processor would store it. The shared rate
    and position are restored afterwards. */
template <typename Unit>
struct ModulationRig
{
    explicit ModulationRig (int blockSize = 512, double rate = 44100.0, double bpm = 120.0, int numerator = 4)
        : rate (rate), bpm (bpm), numerator (numerator)
    {
        shared->setSampleRateAndBlockSize (rate, blockSize);
        publish();
        unit.prepareToPlay (rate, blockSize);
        unit.setPlayHead (&playHead);
    }

    ~ModulationRig()
    {
        shared->playHead.setPosition (savedPosition);
        shared->setSampleRateAndBlockSize (savedRate, savedBlock);
    }

    void setTempo (double newBpm, int newNumerator)
    {
        bpm = newBpm;
        numerator = newNumerator;
        publish();
    }

    /** Prepares the unit again at another rate and block size, as a host does. */
    void reprepare (double newRate, int blockSize)
    {
        rate = newRate;
        shared->setSampleRateAndBlockSize (rate, blockSize);
        unit.prepareToPlay (rate, blockSize);
    }

    MidiParam& param (int index) { return *unit.getControlParameter (index); }

    /** Sets a control as a host would; the unit hears of it at once. */
    void set (int index, float plain)
    {
        param (index).setParamValue (plain);
        unit.parameterValueChanged (index, param (index).getValue());
    }

    void process (juce::AudioBuffer<float>& block)
    {
        publish();
        juce::MidiBuffer midi;
        unit.processBlock (block, midi);
        if (bpm > 0.0)
            ppq += block.getNumSamples() / rate * bpm / 60.0;
    }

    /** Runs a whole signal through the unit in blocks and returns the output. */
    juce::AudioBuffer<float> run (const juce::AudioBuffer<float>& signal, int blockSize = 512)
    {
        juce::AudioBuffer<float> out (signal);
        for (int start = 0; start < out.getNumSamples(); start += blockSize)
        {
            const int n = juce::jmin (blockSize, out.getNumSamples() - start);
            juce::AudioBuffer<float> block (out.getArrayOfWritePointers(), out.getNumChannels(), start, n);
            process (block);
        }
        return out;
    }

    /** Runs `samples` of silence. */
    void runSilence (int samples, int blockSize = 512)
    {
        juce::AudioBuffer<float> silence (2, samples);
        silence.clear();
        run (silence, blockSize);
    }

    void publish()
    {
        juce::AudioPlayHead::PositionInfo p;
        p.setBpm (bpm);
        if (numerator >= 0)
            p.setTimeSignature (juce::AudioPlayHead::TimeSignature { numerator, 4 });
        p.setPpqPosition (ppq);
        p.setIsPlaying (true);
        shared->playHead.setPosition (p);
        playHead.position = p;
    }

    juce::SharedResourcePointer<MySharedData> shared;
    const juce::AudioPlayHead::PositionInfo savedPosition = shared->playHead.getStoredPosition();
    const double savedRate = shared->getSampleRate();
    const int savedBlock = shared->getBlockSize();
    double rate, bpm;
    int numerator;
    double ppq = 0.0;
    FixedPlayHead playHead;
    Unit unit;
};

/** One registered parameter as a unit's table gives it. */
struct ParamRow
{
    const char* id;
    const char* shown;
    const char* units;
    float start, end, initial;
};

/** The unit registers exactly these parameters, in this order. */
inline void expectParams (InternalPlugin& unit, const std::vector<ParamRow>& rows)
{
    ASSERT_EQ (unit.getNumRegisteredParams(), (int) rows.size());
    for (int i = 0; i < (int) rows.size(); ++i)
    {
        const auto& r = rows[(size_t) i];
        auto& p = *unit.getControlParameter (i);
        EXPECT_EQ (p.getParameterID(), r.id);
        EXPECT_EQ (p.getName (100), r.shown) << r.id;
        EXPECT_EQ (p.getLabel(), r.units) << r.id;
        EXPECT_FLOAT_EQ (p.getNormalisableRange().start, r.start) << r.id;
        EXPECT_FLOAT_EQ (p.getNormalisableRange().end, r.end) << r.id;
        EXPECT_FLOAT_EQ (p.getPlainValue(), r.initial) << r.id;
    }
}

/** `channels` x `length` samples, each channel given by f (channel, index). */
inline juce::AudioBuffer<float> signalOf (int channels, int length, const std::function<float (int, int)>& f)
{
    juce::AudioBuffer<float> b (channels, length);
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < length; ++i)
            b.setSample (c, i, f (c, i));
    return b;
}

/** A unit impulse at `at` on every channel. */
inline juce::AudioBuffer<float> impulseAt (int at, int length, int channels = 2)
{
    return signalOf (channels, length, [at] (int, int i) { return i == at ? 1.0f : 0.0f; });
}

/** The largest magnitude of a channel over a range, leaving out the given indices. */
inline float largestExcept (const juce::AudioBuffer<float>& b, int channel, int from, int to, std::initializer_list<int> skip)
{
    float m = 0.0f;
    for (int i = from; i < to; ++i)
        if (std::find (skip.begin(), skip.end(), i) == skip.end())
            m = juce::jmax (m, std::abs (b.getSample (channel, i)));
    return m;
}
} // namespace rondivo::test
