#pragma once

#include "framework/InternalPlugin.h"

/** The smallest internal effect: one "Gain" parameter (-100..+24 dB, 0 dB at mid travel).
    A change reaches the audio as a straight ramp over one block; a new unit fades in from
    silence over its first block. */
class GainProcessor : public InternalPlugin
{
public:
    /** Type code of the effect in the registry. */
    static constexpr INTERNAL_PLUGIN_TYPE typeCode = 40;

    GainProcessor();
    ~GainProcessor() override;

    const juce::String getName() const override { return "Gain"; }
    void releaseResources() override {}
    bool hasEditor() const override { return true; }
    void* getPlatformSpecificData() override { return nullptr; }
    void prepareToPlay_internal (double, int) override {}
    void processBlock_internal (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    void valueChanged (juce::Value&) override {}
    juce::Component* createNativeUI() override;
    void loadScene (juce::ValueTree) override {}
    void saveScene (juce::ValueTree) override {}

    /** The gain applied at the end of the previous block. */
    double lastGain = 0.0;
};
