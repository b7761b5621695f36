#pragma once

#include "framework/MySharedData.h"
#include "params/MidiParam.h"
#include "sampler/WaveformCacher.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>
#include <memory>

/** The attack-decay-sustain-release envelope: three phase times, a sustain level and three
    slopes that bend each moving phase along a quadratic curve, read from per-millisecond tables.

    Owners trigger it by setting the state and asking for the matching phase time, so that a
    retrigger or a release continues from the current level without a jump (noteOn(), noteOff()
    and stopNow() do exactly that). Effects advance it per block (getValueAfter()); the sample
    player applies it per sample (applyToBuffer()).

    The message thread reacts to parameter changes; the audio thread advances the envelope. Both
    only touch atomics and the curve tables, whose lookups never wait (see WaveformCacher). */
class ADSR_Generator : public juce::ChangeListener,
                       public juce::ChangeBroadcaster
{
public:
    enum State
    {
        idle = 0,
        attack = 1,
        decay = 2,
        sustain = 3,
        release = 4
    };

    ADSR_Generator();
    ~ADSR_Generator() override;

    /** Stores the rate and takes the times (as milliseconds, whatever their units) and the
        sustain level from the parameters. Rates <= 0 are ignored. */
    void setSampleRate (int rate);
    void setDecay (float ms);
    void setRelease (float ms);

    /** Advances the envelope by numSamples and returns the new level. */
    float getValueAfter (int numSamples);
    /** The phase time (ms) at which the curve of the current state (attack or release) first
        passes the current level, in 1 % steps; 0 in other states. */
    float calculatePhaseTimeFromEnv();

    /** Per-sample stepping for the sample player: refreshes the times from the parameters, then
        steps the envelope sample by sample multiplying channels 0 and 1 of the range by it, or
        silences the range while the envelope rests. Allocates nothing and never waits. */
    void applyToBuffer (juce::AudioBuffer<float>& buffer, int startSample, int numSamples);

    /** Takes times and sustain level from the parameters ("ms" or "meas"; "dB" or "%"), as the
        change reaction does. Fit for the audio thread. */
    void refreshFromParameters();

    /** Trigger conventions. A note-on from zero (the effects) restarts the attack at 0; the
        sample player keeps the current level so that a retrigger rises from where it is. */
    void noteOn (bool fromZero);
    void noteOff();
    void stopNow();

    void changeListenerCallback (juce::ChangeBroadcaster* source) override;

    // Parameters: declared first so that the curves, which read the slopes, never outlive them.
    MidiParam attackParam { "Attack", { 0.0f, 1.0f } };
    MidiParam decayParam { "Decay", { 0.0f, 1.0f } };
    MidiParam sustainParam { "Sustain", { 0.0f, 1.0f } };
    MidiParam releaseParam { "Release", { 0.0f, 1.0f } };
    MidiParam attackSlope { "Attack Slope", { 0.0f, 1.0f } };
    MidiParam decaySlope { "Decay Slope", { 0.0f, 1.0f } };
    MidiParam releaseSlope { "Release Slope", { 0.0f, 1.0f } };

    juce::SharedResourcePointer<MySharedData> sharedData;
    std::unique_ptr<BezierCacher> attackCurve, decayCurve, releaseCurve;

    std::atomic<double> attackTime { 0.1 }, decayTime { 0.2 }, releaseTime { 50.0 };
    std::atomic<int> state { idle };
    std::atomic<double> currentValue { 0.0 };
    std::atomic<double> sustainLevel { 1.0 };
    std::atomic<double> phaseTime { 0.0 };
    std::atomic<double> sampleRate { 44100.0 };
    std::atomic<bool> gate { false };
    std::atomic<bool> decayEnabled { true };

    static constexpr double minTimeMs = 0.1;
    static constexpr double maxTimeMs = 10000.0;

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
    void applyTime (std::atomic<double>& time, BezierCacher& curve, double ms, bool fromAudioThread);
    double levelFor (int s, double phase) const;
    void refreshStaleSlopes();

    std::atomic<int> attackUnits { milliseconds }, decayUnits { milliseconds }, sustainUnits { decibels }, releaseUnits { milliseconds };
    // Control values each table was last built for: a slope moved by automation (which sends no
    // change message) is noticed at the next block.
    std::atomic<float> attackBuiltFor { -1.0f }, decayBuiltFor { -1.0f }, releaseBuiltFor { -1.0f };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ADSR_Generator)
};
