#pragma once

#include "effects/modulation/MeasuredDelay.h"
#include "effects/modulation/WaveGenProcessor.h"
#include "framework/InternalPlugin.h"

/** The "Vibrato" effect (type 35): a pitch vibrato from a fully wet modulated delay, built like
    the flanger (delay ring of one measure, feedback of a sixteenth of a measure, mid/side spread,
    stereo scope) with both channels sweeping together and the LFO band-limiting its own steps.
    Its output is the wet signal alone; the dry/wet balance is the unit's "Mix".

    Threads: as the flanger's. */
class VibratoProcessor : public InternalPlugin
{
public:
    static constexpr INTERNAL_PLUGIN_TYPE typeCode = 35;

    enum ParamIndex
    {
        mixIndex = 0,
        depthIndex,
        feedbackIndex,
        freqIndex,
        warpIndex,
        spreadIndex
    };

    VibratoProcessor();
    ~VibratoProcessor() override;

    const juce::String getName() const override { return "Vibrato"; }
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
    MeasuredDelay delay { MeasuredDelay::Sizing::exact };
    ScopeFeed scope;

private:
    void processPiece (juce::AudioBuffer<float>& buffer, int start, int n, int measure) noexcept;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VibratoProcessor)
};
