#pragma once

#include "effects/dynamics/ProbabilitySequencer.h"
#include "framework/InternalPlugin.h"
#include "params/ADSR_Generator.h"

/** A tempo-locked chance gate: at every sixteenth note of the host position one draw decides,
    with the chance drawn for that step, whether the gate opens; an envelope with "Attack" and
    "Release" opens and closes it, and its level drives the volume of the gate's own stage.

    Decisions are made once per block at the block's start position: a step boundary inside a
    block is acted on at the next block, and a block spanning several steps draws once. */
class GaterProcessor : public InternalPlugin
{
public:
    /** Type code of the gate in the registry (made by code only, not offered in the menu). */
    static constexpr INTERNAL_PLUGIN_TYPE typeCode = 29;

    GaterProcessor();
    ~GaterProcessor() override;

    const juce::String getName() const override { return "Chance Gate"; }
    void releaseResources() override {}
    bool hasEditor() const override { return true; }
    void* getPlatformSpecificData() override { return nullptr; }
    void valueChanged (juce::Value&) override {}
    void prepareToPlay_internal (double sampleRate, int blockSize) override;
    void processBlock_internal (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    /** The "Gater Machine" panel: the chance editor over the two knobs. */
    juce::Component* createNativeUI() override;
    void loadScene (juce::ValueTree tree) override { sequencer.loadScene (tree); }
    void saveScene (juce::ValueTree tree) override { sequencer.saveScene (tree); }

    /** The normalised "Volume" of the gate's stage for an envelope level 0..1: closed is the
        bottom of the range, fully open is 0 dB (unity), not the stage's +6 dB top. */
    float volumePositionFor (float level) const noexcept;

    /** The gate's own output stage; its "Volume" carries the envelope level. It hides the base
        unit's stage on purpose: that one stays the user's, saved with the unit. */
    AudioNode outputNode;
    ProbabilitySequencer sequencer;
    ADSR_Generator envelope;
    /** The host position (quarter notes) the previous block started at; 0 without one. */
    float lastPosition = 0.0f;

private:
    /** The shared play head's position in quarter notes, or nothing when the host gives none. */
    std::optional<double> hostQuarterNotes() const;
    void decide (int step, int previousStep);
    void applyLevel (juce::AudioBuffer<float>& buffer, float level);

    float unityPosition = 1.0f;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (GaterProcessor)
};
