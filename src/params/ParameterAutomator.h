#pragma once

#include "params/ParameterValueObject.h"

#include <atomic>

class MidiParam;

/** A parameter's own LFO: swings the parameter around a base value with a depth, a rate in
    measures, a skew and a phase. */
class ParameterAutomator : public ParameterValueObject::Listener,
                           public juce::ChangeBroadcaster
{
public:
    explicit ParameterAutomator (MidiParam* owner);
    ~ParameterAutomator() override;

    /** Switches the automator on or off; tells listeners (the automation panel). */
    void setAutomating (bool shouldAutomate);
    bool isAutomating() const noexcept { return automating.load(); }

    void PVO_Changed (ParameterValueObject& changed) override;

    /** Block pass (audio thread): advances the wave by numSamples and moves the owner's shared
        value. bpm is the unit's play-head tempo; 0 or less counts as 120. */
    void processBlock (int numSamples, double bpm);

    /** Writes the record child "Automator" (base value, enabled, phase, skew). */
    void saveTo (juce::ValueTree record) const;
    /** Reads the record child "Automator" and switches on or off by its "enabled". */
    void loadFrom (const juce::ValueTree& record);

    MidiParam* owner = nullptr;
    std::atomic<float> baseValue { 0.0f };
    std::atomic<bool> automating { false };
    double lastBpm = 120.0;
    ParameterValueObject::Ptr depthValue, rateValue, skewValue, phaseValue;

private:
    JUCE_DECLARE_WEAK_REFERENCEABLE (ParameterAutomator)
    JUCE_DECLARE_NON_COPYABLE (ParameterAutomator)
};
