#pragma once

#include "effects/modulation/WaveGenProcessor.h"
#include "framework/InternalPlugin.h"

/** The "Tremolo" effect (type 34): the signal times a gain the embedded LFO swings,
    g = 0.5 x (lfo + 1 - depth), with the LFO locked to the host's bar while it plays and the
    rate in measures. Half level at depth 0; at full depth the gain crosses zero.

    Threads: every control is read at the start of each block on the audio thread; the unit keeps
    no state of its own that a parameter change would have to reach. Blocks longer than prepared
    run in pieces of the prepared length, so nothing grows on the audio thread. A buffer with one
    channel is worked on channel 0 only. */
class TremoloProcessor : public InternalPlugin
{
public:
    static constexpr INTERNAL_PLUGIN_TYPE typeCode = 34;

    enum ParamIndex
    {
        mixIndex = 0,
        depthIndex,
        freqIndex,
        skewIndex
    };

    TremoloProcessor();
    ~TremoloProcessor() override;

    const juce::String getName() const override { return "Tremolo"; }
    void releaseResources() override {}
    bool hasEditor() const override { return true; }
    void* getPlatformSpecificData() override { return nullptr; }
    /** A null head is ignored; another one is kept here and in the LFO. */
    void setPlayHead (juce::AudioPlayHead* head) override;
    void prepareToPlay_internal (double sampleRate, int blockSize) override;
    void processBlock_internal (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    juce::Component* createNativeUI() override;
    /** The LFO's unit tree is the scene's child "LFO". */
    void saveScene (juce::ValueTree tree) override;
    void loadScene (juce::ValueTree tree) override;
    void forEachMember (const std::function<void (InternalPlugin&)>& visit) override { visit (lfo); }

    WaveGenProcessor lfo;

private:
    void processPiece (juce::AudioBuffer<float>& buffer, int start, int n) noexcept;

    int preparedLength = WaveGenProcessor::initialBufferLength;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TremoloProcessor)
};
