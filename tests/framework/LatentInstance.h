#pragma once

// A plug-in instance standing in for a hosted plug-in with latency: it gives its input back as
// many samples late as the latency it reports, and its latency can change while it plays, as a
// hosted plug-in tells its host (on the message thread, as a VST3 plug-in's restart does).

#include "framework/StubInstance.h"
#include "support/BareProcessor.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <vector>

namespace rondivo::test
{
class LatentInstance final : public BareProcessor<juce::AudioPluginInstance>
{
public:
    /** Longest latency the stand-in plays (its own line is made once, here). */
    static constexpr int longestLatency = 1 << 17;

    explicit LatentInstance (int initialLatency)
        : BareProcessor (BusesProperties()
                             .withInput ("In", juce::AudioChannelSet::stereo(), true)
                             .withOutput ("Out", juce::AudioChannelSet::stereo(), true)),
          line (2, std::vector<float> ((size_t) longestLatency + 1, 0.0f))
    {
        setLatency (initialLatency);
    }

    /** Reports a new latency; from the next block on its sound comes that late. */
    void setLatency (int samples) { setLatencySamples (juce::jlimit (0, longestLatency, samples)); }
    /** Reports a latency as a faulty plug-in might (negative, or more than it plays); it plays
        the nearest it can, 0 to longestLatency. */
    void reportLatency (int samples) { setLatencySamples (samples); }

    void fillInPluginDescription (juce::PluginDescription& d) const override { describeStandIn (d, "Latent", 0x4c41); }

    const juce::String getName() const override { return "Latent"; }
    bool producesMidi() const override { return false; }

    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override
    {
        const int length = (int) line[0].size();
        const int delay = juce::jlimit (0, longestLatency, getLatencySamples());
        for (int ch = 0; ch < juce::jmin (2, buffer.getNumChannels()); ++ch)
        {
            auto& r = line[(size_t) ch];
            float* x = buffer.getWritePointer (ch);
            for (int i = 0, w = write; i < buffer.getNumSamples(); ++i, w = (w + 1) % length)
            {
                r[(size_t) w] = x[i];
                x[i] = r[(size_t) ((w - delay + length) % length)];
            }
        }
        write = (write + buffer.getNumSamples()) % length;
        midi.clear();
    }

    void getStateInformation (juce::MemoryBlock&) override {}
    void setStateInformation (const void*, int) override {}

private:
    std::vector<std::vector<float>> line;
    int write = 0;
};
} // namespace rondivo::test
