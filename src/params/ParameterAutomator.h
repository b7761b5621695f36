#pragma once

#include "framework/MySharedData.h"
#include "params/ParameterValueObject.h"
#include "params/WaveGenerator.h"

#include <atomic>

class MidiParam;

/** A parameter's own LFO: swings its owner around a base value with a depth (%), a rate given
    as a cycle length in measures of the current tempo, a skew (%) and a phase (degrees).

    Threads: processBlock() runs on the audio thread once per block; the four values and
    setAutomating() are changed from the message thread or a loading worker. baseValue and
    automating are atomics; the wave settings are single stores. A new sample rate is only
    requested from those threads: the audio thread prepares the generator for it.
*/
class ParameterAutomator : public ParameterValueObject::Listener,
                           public juce::ChangeBroadcaster
{
public:
    explicit ParameterAutomator (MidiParam* owner);
    ~ParameterAutomator() override;

    /** Switches the automator on or off; tells listeners (the automation panel). */
    void setAutomating (bool shouldAutomate);
    bool isAutomating() const noexcept { return automating.load(); }

    /** Reacts to the rate, skew and phase values. */
    void PVO_Changed (ParameterValueObject& changed) override;

    /** Block pass (audio thread): advances the wave by numSamples and moves the owner's shared
        value. bpm is the unit's play-head tempo; 0 or less (none reported) counts as 120. */
    void processBlock (int numSamples, double bpm);

    /** Writes the record child "Automator": the wave generator's keys, then base value,
        enabled, phase and skew. */
    void saveTo (juce::ValueTree record) const;
    /** Reads the record child "Automator" and switches on or off by its "enabled". */
    void loadFrom (const juce::ValueTree& record);

    /** Recomputes the wave's per-sample increment from the rate at a tempo (<= 0: 120 bpm). */
    void updateAngularSpeed (double bpm);

    /** Tempo used when none is reported. */
    static constexpr double defaultBpm = 120.0;

    juce::SharedResourcePointer<MySharedData> sharedData;
    WaveGenerator waveGenerator;
    MidiParam* owner = nullptr;
    std::atomic<float> baseValue { 0.0f };
    std::atomic<bool> automating { false };
    double lastBpm = defaultBpm;
    ParameterValueObject::Ptr depthValue, rateValue, skewValue, phaseValue;

private:
    double sharedBpm() const;
    void applySkew();
    void applyPhase();
    /** Audio thread: prepares the generator for a sample rate requested since the last block. */
    void takeRequestedRate() noexcept;

    std::atomic<double> requestedRate { 0.0 };

    JUCE_DECLARE_WEAK_REFERENCEABLE (ParameterAutomator)
    JUCE_DECLARE_NON_COPYABLE (ParameterAutomator)
};
