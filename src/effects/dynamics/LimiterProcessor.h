#pragma once

#include "effects/dynamics/CompressorProcessor.h"
#include "effects/dynamics/PeakCeiling.h"

/** A three-stage dynamics chain built from whole compressors: a compressor stage, then a gate
    stage (downward expansion below its threshold), then an expander stage (raising quiet
    passages toward its threshold). Its fourteen parameters are linked views of the stages'
    own; the stage settings not exposed are fixed at construction.

    A final ceiling stage after them keeps every output sample within full scale; its lookahead
    is the unit's latency. */
class LimiterProcessor : public InternalPlugin
{
public:
    static constexpr INTERNAL_PLUGIN_TYPE typeCode = 16;

    LimiterProcessor();
    ~LimiterProcessor() override;

    const juce::String getName() const override { return "Limiter"; }
    void releaseResources() override {}
    bool hasEditor() const override { return true; }
    void* getPlatformSpecificData() override { return nullptr; }
    /** Hands the play head to each stage (and through it to the stage's detector filter). */
    void setPlayHead (juce::AudioPlayHead* playHead) override;
    void prepareToPlay_internal (double sampleRate, int blockSize) override;
    void processBlock_internal (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    /** The longest of its stages' tails and the ceiling's release. */
    double getSilentTailSeconds() const override;
    juce::Component* createNativeUI() override;
    void loadScene (juce::ValueTree) override {}
    void saveScene (juce::ValueTree) override {}

    CompressorProcessor compressorStage, expanderStage, gateStage;
    PeakCeiling ceilingStage;

private:
    void setStageValue (CompressorProcessor& stage, int index, float plainValue);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LimiterProcessor)
};
