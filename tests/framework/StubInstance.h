#pragma once

// A plug-in instance the tests make directly, standing in for a hosted plug-in where the test is
// about the chain rather than about loading: it scales its audio, emits one MIDI note per block
// and keeps a fixed state blob.

#include "support/BareProcessor.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>

namespace rondivo::test
{
/** The description of a stand-in for a stereo hosted VST3 effect named `name`. */
inline void describeStandIn (juce::PluginDescription& d, const juce::String& name, int uniqueId)
{
    d.name = d.descriptiveName = name;
    d.pluginFormatName = "VST3";
    d.fileOrIdentifier = "/nowhere/" + name + ".vst3";
    d.category = "Fx";
    d.uniqueId = uniqueId;
    d.numInputChannels = d.numOutputChannels = 2;
}

class StubInstance final : public BareProcessor<juce::AudioPluginInstance>
{
public:
    explicit StubInstance (float gainToApply = 2.0f, juce::MemoryBlock stateToReport = {}, int channels = 2)
        : BareProcessor (BusesProperties()
                             .withInput ("In", juce::AudioChannelSet::discreteChannels (channels), true)
                             .withOutput ("Out", juce::AudioChannelSet::discreteChannels (channels), true)),
          gain (gainToApply),
          state (std::move (stateToReport))
    {
    }

    void fillInPluginDescription (juce::PluginDescription& d) const override { describeStandIn (d, "Stub", 0x5157); }

    const juce::String getName() const override { return "Stub"; }
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override
    {
        buffer.applyGain (gain);
        midi.clear();
        midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 0);
        ++blocks;
    }
    bool producesMidi() const override { return true; }
    void getStateInformation (juce::MemoryBlock& dest) override { dest = state; }
    void setStateInformation (const void* data, int size) override { restored = juce::MemoryBlock (data, (size_t) size); }

    float gain;
    juce::MemoryBlock state, restored;
    std::atomic<int> blocks { 0 };
};
} // namespace rondivo::test
