#pragma once

#include "effects/modulation/ModulatedDelay.h"
#include "effects/modulation/WaveGenProcessor.h"
#include "framework/InternalPlugin.h"

#include <atomic>

/** The "Chorus" effect (type 15): the input goes into a one-second ring and comes back through a
    delay that the embedded LFO swings around a centre delay; the wet read-out is added to the dry
    signal, both at 0.7. The LFO's steps (square and saw shapes) are band-limited in the wet signal.

    It is also the chorus section the ring modulator owns by value: prepare it with prepareToPlay,
    run it with processBlock then mixToBuffer, store it with saveToTree / loadFromTree.

    Threads: the audio thread reads every control at the start of each block, so a move on any
    thread counts from the next block; parameterValueChanged only stores the stereo flag. Blocks
    longer than prepared run in pieces of the prepared length. The values the editor draws are
    atomics. */
class ChorusProcessor : public InternalPlugin
{
public:
    static constexpr INTERNAL_PLUGIN_TYPE typeCode = 15;

    enum ParamIndex
    {
        mixIndex = 0,
        freqIndex,
        delayIndex,
        depthIndex,
        stereoIndex
    };

    /** Dry and wet both enter the output at this gain. */
    static constexpr float dryGain = 0.7f, wetGain = 0.7f;
    /** Sizes before the first prepare. */
    static constexpr int initialWetLength = 512, initialRingLength = 2048;

    ChorusProcessor();
    ~ChorusProcessor() override;

    const juce::String getName() const override { return "Chorus"; }
    void releaseResources() override {}
    bool hasEditor() const override { return true; }
    void* getPlatformSpecificData() override { return nullptr; }
    /** A new head is kept; the call always reaches the LFO (which ignores null). */
    void setPlayHead (juce::AudioPlayHead* head) override;
    void prepareToPlay_internal (double sampleRate, int blockSize) override;
    void processBlock_internal (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    void parameterValueChanged (int index, float value) override;
    juce::Component* createNativeUI() override;
    /** The LFO's unit tree is the scene's child "LFO". */
    void saveScene (juce::ValueTree tree) override;
    void loadScene (juce::ValueTree tree) override;
    void forEachMember (const std::function<void (InternalPlugin&)>& visit) override { visit (lfo); }

    /** Display values: write position, previous centre delay and left LFO offset (samples), ring
        length. */
    std::atomic<int> shownWritePosition { 0 };
    std::atomic<float> shownCentreDelay { 0.0f };
    std::atomic<float> shownLeftOffset { 0.0f };
    std::atomic<int> shownRingLength { initialRingLength };

    WaveGenProcessor lfo;

private:
    void processPiece (juce::AudioBuffer<float>& buffer, int start, int n) noexcept;
    double masterRate() const noexcept;

    LiveResampler resampler;
    ModulatedDelayRead delayRead;
    WetStepBandLimiter bandLimiter;
    juce::AudioBuffer<float> ring, wet;
    int writePosition = 0;
    int preparedLength = initialWetLength;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ChorusProcessor)
};
