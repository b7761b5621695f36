#pragma once

#include "framework/InternalPlugin.h"
#include "realtime/LockFreeQueue.h"
#include "params/ADSR_Generator.h"

/** Measures its input once per block and drives a gated envelope from it: a level above
    "Threshold" attacks, a level below releases, a rise during the release attacks again from the
    level reached. The audio passes untouched; owners read `envelopeValue` after each block and
    use it as a modulation source.

    Each block also queues its combined input level (dB) and the envelope for the graph, one value
    each per block. "Mode" is stored and shown but not read: the gated behaviour always applies. */
class EnvFollowerProcessor : public InternalPlugin
{
public:
    /** Type code of the follower in the registry (made by code only, not offered in the menu). */
    static constexpr INTERNAL_PLUGIN_TYPE typeCode = 1;
    /** The quietest level the follower reports, and what silence reads as. */
    static constexpr float floorDb = -100.0f;

    /** Parameter indexes, in creation order. */
    enum ParamIndex
    {
        modeIndex = 0,
        thresholdIndex,
        attackIndex,
        decayIndex,
        sustainIndex,
        releaseIndex,
        attackSlopeIndex,
        releaseSlopeIndex
    };

    EnvFollowerProcessor();
    ~EnvFollowerProcessor() override;

    const juce::String getName() const override { return "Envelope Follower"; }
    void releaseResources() override {}
    bool hasEditor() const override { return true; }
    void* getPlatformSpecificData() override { return nullptr; }
    void prepareToPlay_internal (double sampleRate, int blockSize) override;
    void processBlock_internal (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    void parameterValueChanged (int index, float value) override;
    /** The graph over one knob per parameter. */
    juce::Component* createNativeUI() override;
    void loadScene (juce::ValueTree) override {}
    void saveScene (juce::ValueTree) override {}

    /** Units "dB", range -100 .. -6 and a skew that puts -40 dB at mid travel; the value is
        left where the range puts it. */
    static void shapeThreshold (MidiParam& threshold);

    /** Combined level of a left and right RMS pair in dB: 20 log10 of their mean, never below
        floorDb (which is also what silence and non-numbers give). */
    static float combinedLevelDb (float left, float right) noexcept;

    /** The envelope after the last block (both entries equal); what owners read. */
    float envelopeValue[2] {};
    /** `envelopeValue` as it was before the last block. */
    float previousEnvelopeValue[2] {};
    /** Display queues drained by the graph: combined levels in dB, and envelope values 0..1. */
    LockFreeQueue levelQueue, envelopeQueue;
    ADSR_Generator envelope;
    /** RMS of the left and right input over the last block (linear). */
    float inputLevel[2] {};
    /** Combined level (dB) of the last block, as it was compared with the threshold. */
    float lastLevelDb = floorDb;

private:
    void measure (const juce::AudioBuffer<float>& buffer);
    void gate (float levelDb, float thresholdDb);
    void switchSustainToPercent();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (EnvFollowerProcessor)
};
