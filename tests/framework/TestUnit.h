#pragma once

#include "framework/InternalPlugin.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace rondivo::test
{
/** A play head that reports a fixed host position. */
struct FixedPlayHead : juce::AudioPlayHead
{
    juce::Optional<PositionInfo> getPosition() const override
    {
        if (! reportsPosition)
            return {};
        return position;
    }

    PositionInfo position;
    bool reportsPosition = true;
};

/** A stereo unit with `numParams` plain parameters whose own processing scales the block. */
class TestUnit : public InternalPlugin
{
public:
    explicit TestUnit (int numParams = 0)
        : InternalPlugin (BusesProperties()
                              .withInput ("In", juce::AudioChannelSet::stereo(), true)
                              .withOutput ("Out", juce::AudioChannelSet::stereo(), true))
    {
        for (int i = 0; i < numParams; ++i)
            addParam (new MidiParam ("P" + juce::String (i), juce::NormalisableRange<float> (0.0f, 1.0f)));
        initParams();
    }

    void prepareToPlay_internal (double, int) override {}

    void processBlock_internal (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override
    {
        buffer.applyGain (processGain);
        ++blocksProcessed;
        midi.addEvents (midiToAdd, 0, -1, 0);
    }

    juce::Component* createNativeUI() override { return nullptr; }
    void loadPreset (juce::String name, bool) override { loadedPresets.add (name); }
    void nextPreset() override { ++nextPresetCalls; }
    void prevPreset() override { ++prevPresetCalls; }

    /** Prepares and gives the unit a play head, as a host does before the first block. */
    void start (double rate = 44100.0, int blockSize = 512)
    {
        prepareToPlay (rate, blockSize);
        setPlayHead (&playHead);
    }

    float processGain = 3.0f;
    int blocksProcessed = 0;
    juce::MidiBuffer midiToAdd;
    juce::StringArray loadedPresets;
    int nextPresetCalls = 0, prevPresetCalls = 0;
    FixedPlayHead playHead;
};

/** A buffer of `channels` x `samples` with every sample at `value`. */
inline juce::AudioBuffer<float> filledBuffer (int channels, int samples, float value)
{
    juce::AudioBuffer<float> buffer (channels, samples);
    for (int c = 0; c < channels; ++c)
        juce::FloatVectorOperations::fill (buffer.getWritePointer (c), value, samples);
    return buffer;
}
} // namespace rondivo::test
