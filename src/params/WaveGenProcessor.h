#pragma once

#include "framework/InternalPlugin.h"
#include "params/WaveGenerator.h"

/** The low-frequency oscillator as a unit ("LFO"): one `WaveGenerator` with a rate that follows
    the host tempo when it is given in measures, a depth, a phase warp and a phase offset.

    Effects embed it as their modulation source: they expose or drive its parameters (0 "Freq",
    1 "Amp", 2 "Warp", 3 "Phase") and step its generator themselves, calling
    `calculateAngleDelta` when the tempo changes. Opened alone it renders the wave as audio.

    Threads: parameter changes write the generator's settings as single stores from whichever
    thread moves the parameter; the audio thread steps the generator. */
class WaveGenProcessor : public InternalPlugin
{
public:
    /** Type code of the unit (the registry makes no effect for it). */
    static constexpr INTERNAL_PLUGIN_TYPE typeCode = 9;

    enum ParamIndex
    {
        freqIndex = 0,
        ampIndex = 1,
        warpIndex = 2,
        phaseIndex = 3,
        toneIndex = 4,
        toneDepthIndex = 5,
        pitchOffsetIndex = 6
    };

    WaveGenProcessor();
    ~WaveGenProcessor() override;

    const juce::String getName() const override { return "LFO"; }
    void releaseResources() override {}
    bool hasEditor() const override { return true; }
    void* getPlatformSpecificData() override { return nullptr; }
    /** Stores a play head that is not null and differs from the stored one. */
    void setPlayHead (juce::AudioPlayHead* newPlayHead) override;
    void prepareToPlay_internal (double sampleRate, int blockSize) override;
    /** Renders the wave over the block (every channel the rendered one of the same index). */
    void processBlock_internal (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    void parameterValueChanged (int index, float value) override;
    /** The wave editor comes with the LFO widgets. */
    juce::Component* createNativeUI() override { return nullptr; }
    void loadScene (juce::ValueTree scene) override;
    void saveScene (juce::ValueTree scene) override;

    /** Recomputes the phase increments from "Freq", its units and the host tempo. Nothing
        happens before a sample rate and a play head are known. */
    void calculateAngleDelta();
    /** Renders numSamples of the wave into `outputBuffer`. Audio thread. */
    void processInternal (int numSamples);
    /** Lines the phase up with the bar position when playback starts (rates in measures only). */
    void syncToPlayCurrentPosition (const juce::AudioPlayHead::PositionInfo& position);

    /** The rate in Hz that "Freq" and the tempo give now (before clamping). */
    double getRateHz() const;

    WaveGenerator generator;
    juce::AudioBuffer<float> outputBuffer;
    double lastTempo = 0.0;
    double lastAmp = 0.0;
    bool wasPlaying = false;

private:
    // The parameter list hands out its entries through a non-const accessor only.
    MidiParam* param (int index) const { return const_cast<WaveGenProcessor*> (this)->getControlParameter (index); }
    float plainValue (int index) const;
    juce::String unitsOf (int index) const;
    double currentSampleRate() const;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (WaveGenProcessor)
};
