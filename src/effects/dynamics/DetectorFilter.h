#pragma once

#include "framework/InternalPlugin.h"

/** The equaliser in the compressor's detector path. Until the auto filter joins the build it
    is a pass-through unit with the auto filter's parameter layout (0 "Enabled", 1 "Mix",
    2 "Freq", 3 "Res", 4 "LFO Freq", 5 "LFO Amp"), so owners link and address the same
    parameters they will find on the real filter. */
class DetectorFilter : public InternalPlugin
{
public:
    enum ParamIndex { enabledIndex = 0, mixIndex = 1, freqIndex = 2, resIndex = 3, lfoFreqIndex = 4, lfoAmpIndex = 5 };

    DetectorFilter();
    ~DetectorFilter() override;

    const juce::String getName() const override { return "AutoFilter"; }
    void* getPlatformSpecificData() override { return nullptr; }
    void prepareToPlay_internal (double, int) override {}
    void processBlock_internal (juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
    juce::Component* createNativeUI() override { return nullptr; }

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DetectorFilter)
};
