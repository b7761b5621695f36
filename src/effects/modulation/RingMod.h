#pragma once

#include "effects/filters/AutoFilter.h"
#include "effects/modulation/Chorus.h"
#include "effects/modulation/Flanger.h"
#include "effects/modulation/WaveGenProcessor.h"
#include "framework/InternalPlugin.h"
#include "realtime/LockFreeQueue.h"

/** The "RingMod" effect (type 32): the stereo signal times a carrier oscillator (the right
    carrier channel the left one negated), then through three optional sections it owns as whole
    units - a flanger, a chorus and an auto filter, each run with its own Mix and output stage.
    The carrier's rate is a frequency, a note or measures per cycle by the units of "Freq"; a
    fresh unit runs one cycle per bar. One value per 16 samples (carrier plus result, left)
    feeds the circle scope's queue.

    Threads: every control is read on the audio thread at the start of each block; the unit keeps
    nothing a parameter change would have to reach. The carrier and work buffers are sized in
    prepare and longer blocks run in pieces, so nothing grows on the audio thread. The scope
    queue has this unit as its only writer. */
class RingModProcessor : public InternalPlugin
{
public:
    static constexpr INTERNAL_PLUGIN_TYPE typeCode = 32;

    enum ParamIndex
    {
        enabledIndex = 0,
        mixIndex,
        freqIndex,
        warpIndex,
        phaseIndex,
        toneIndex,
        toneDepthIndex,
        flangerEnableIndex,
        flangerMixIndex,
        flangerFreqIndex,
        flangerFeedbackIndex,
        chorusEnableIndex,
        chorusMixIndex,
        chorusFreqIndex,
        chorusDepthIndex,
        filterEnableIndex,
        filterMixIndex,
        filterFreqIndex,
        filterResIndex
    };

    /** One scope value per this many samples. */
    static constexpr int scopeStep = 16;
    static constexpr int scopeQueueSize = 512;
    /** Buffer length before the first prepare. */
    static constexpr int initialBufferLength = 1000;

    RingModProcessor();
    ~RingModProcessor() override;

    const juce::String getName() const override { return "RingMod"; }
    void releaseResources() override {}
    bool hasEditor() const override { return true; }
    void* getPlatformSpecificData() override { return nullptr; }
    /** A null head is ignored; another one is kept here and handed to the carrier and sections. */
    void setPlayHead (juce::AudioPlayHead* head) override;
    void prepareToPlay_internal (double sampleRate, int blockSize) override;
    void processBlock_internal (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    juce::Component* createNativeUI() override;
    /** The members' unit trees are the scene's children "LFO", "Flanger", "Chorus", "AutoFilter". */
    void saveScene (juce::ValueTree tree) override;
    void loadScene (juce::ValueTree tree) override;
    void forEachMember (const std::function<void (InternalPlugin&)>& visit) override
    {
        visit (carrier);
        visit (flanger);
        visit (chorus);
        visit (filter);
    }

    WaveGenProcessor carrier;
    /** Where in the 16-sample decimation the next block starts (0..15). */
    int scopeCounter = 0;
    AutoFilterProcessor filter;
    FlangerProcessor flanger;
    ChorusProcessor chorus;
    LockFreeQueue scopeQueue;

private:
    void configureCarrier();
    void processPiece (juce::AudioBuffer<float>& buffer, int start, int n) noexcept;
    void feedScope (int n) noexcept;

    juce::AudioBuffer<float> carrierBuffer, work;
    juce::MidiBuffer noMidi;
    int preparedLength = initialBufferLength;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RingModProcessor)
};
