#pragma once

#include "effects/modulation/MeasuredDelay.h"
#include "effects/modulation/WaveGenProcessor.h"
#include "framework/InternalPlugin.h"

/** The "Flanger" effect (type 8): the input, with the wet signal of a sixteenth of a measure
    earlier fed back into it, goes into a delay ring and comes back through a delay that the
    embedded LFO sweeps around the depth, left and right in opposite directions. The wet signal
    is widened in mid/side, fed to a stereo scope and added to the dry signal at 0.7 each.

    It is also the flanger section the ring modulator owns by value: prepare it with
    prepareToPlay, hand its play head to it, run it with processBlock then mixToBuffer.

    Threads: every control is read at the start of each block, so a move on any thread counts
    from the next block. The rings follow tempo changes through MeasureRing; blocks longer than
    prepared run in pieces. The scope queues have this unit as their only writer. */
class FlangerProcessor : public InternalPlugin
{
public:
    static constexpr INTERNAL_PLUGIN_TYPE typeCode = 8;

    enum ParamIndex
    {
        mixIndex = 0,
        depthIndex,
        feedbackIndex,
        freqIndex,
        warpIndex,
        spreadIndex
    };

    static constexpr float dryGain = 0.7f, wetGain = 0.7f;
    /** Values each scope queue holds. */
    static constexpr int scopeQueueSize = 1000;

    FlangerProcessor();
    ~FlangerProcessor() override;

    const juce::String getName() const override { return "Flanger"; }
    void releaseResources() override {}
    bool hasEditor() const override { return true; }
    void* getPlatformSpecificData() override { return nullptr; }
    /** A null head is ignored; another one is kept here and in the LFO. */
    void setPlayHead (juce::AudioPlayHead* head) override;
    void prepareToPlay_internal (double sampleRate, int blockSize) override;
    void processBlock_internal (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    void parameterValueChanged (int, float) override {}
    juce::Component* createNativeUI() override;
    void saveScene (juce::ValueTree tree) override;
    void loadScene (juce::ValueTree tree) override;
    void forEachMember (const std::function<void (InternalPlugin&)>& visit) override { visit (lfo); }

    WaveGenProcessor lfo;
    MeasuredDelay delay { MeasuredDelay::Sizing::growOnly };
    ScopeFeed scope;

private:
    void processPiece (juce::AudioBuffer<float>& buffer, int start, int n, int measure) noexcept;

    WetStepBandLimiter bandLimiter;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FlangerProcessor)
};
