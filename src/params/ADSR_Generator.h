#pragma once

#include "framework/MySharedData.h"
#include "params/MidiParam.h"
#include "realtime/ADSR_Core.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>

/** The attack-decay-sustain-release envelope as a set of controls: seven parameters (three
    phase times, a sustain level and three slopes that bend each moving phase) driving the
    envelope's core.

    A parameter unit may be "ms" or "meas" (measures at the host's tempo and metre) for times,
    "dB" or "%" for the sustain level. The message thread reacts to parameter changes; the audio
    thread takes the latest values before it advances the envelope (refreshFromParameters()),
    so automation that sends no change message still reaches the sound. */
class ADSR_Generator : public ADSR_Core,
                       public juce::ChangeListener,
                       public juce::ChangeBroadcaster
{
public:
    ADSR_Generator();
    ~ADSR_Generator() override;

    /** Stores the rate and takes the times (as milliseconds, whatever their units) and the
        sustain level from the parameters. Rates <= 0 are ignored. */
    void setSampleRate (int rate);

    /** Per-sample stepping for the sample player: refreshes the times from the parameters, then
        steps the envelope over the range (see stepBuffer()). Allocates nothing and never waits. */
    void applyToBuffer (juce::AudioBuffer<float>& buffer, int startSample, int numSamples);

    /** Takes times and sustain level from the parameters ("ms" or "meas"; "dB" or "%"), as the
        change reaction does. Fit for the audio thread. */
    void refreshFromParameters();

    void changeListenerCallback (juce::ChangeBroadcaster* source) override;

    MidiParam attackParam { "Attack", { 0.0f, 1.0f } };
    MidiParam decayParam { "Decay", { 0.0f, 1.0f } };
    MidiParam sustainParam { "Sustain", { 0.0f, 1.0f } };
    MidiParam releaseParam { "Release", { 0.0f, 1.0f } };
    MidiParam attackSlope { "Attack Slope", { 0.0f, 1.0f } };
    MidiParam decaySlope { "Decay Slope", { 0.0f, 1.0f } };
    MidiParam releaseSlope { "Release Slope", { 0.0f, 1.0f } };

    juce::SharedResourcePointer<MySharedData> sharedData;

private:
    /** How a parameter's unit text is read; cached on the message thread for the audio thread. */
    enum UnitKind
    {
        milliseconds,
        measures,
        decibels,
        percent,
        other
    };

    void cacheUnitKinds();
    static UnitKind kindOf (const MidiParam& p);
    double timeFromParameter (const MidiParam& p, UnitKind kind, double current) const;
    double sustainFromParameter() const;
    void refreshStaleSlopes();

    std::atomic<int> attackUnits { milliseconds }, decayUnits { milliseconds }, sustainUnits { decibels }, releaseUnits { milliseconds };
    // Control values each table was last built for: a slope moved by automation (which sends no
    // change message) is noticed at the next block.
    std::atomic<float> attackBuiltFor { -1.0f }, decayBuiltFor { -1.0f }, releaseBuiltFor { -1.0f };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ADSR_Generator)
};
