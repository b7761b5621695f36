#pragma once

#include "realtime/WaveformCacher.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>
#include <memory>

/** The moving part of the attack-decay-sustain-release envelope: three phase times, a sustain
    level and three phase curves whose slopes come from sources its owner gives it, read from
    per-millisecond tables.

    Owners trigger it by setting the state and asking for the matching phase time, so that a
    retrigger or a release continues from the current level without a jump (noteOn(), noteOff()
    and stopNow() do exactly that). Effects advance it per block (getValueAfter()); the sample
    player applies it per sample (stepBuffer()).

    Times, level and state are atomics shared by the thread that sets them and the audio thread;
    curve lookups never wait (see WaveformCacher). */
class ADSR_Core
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

    ADSR_Core (BezierCacher::SlopeSource attackSlope, BezierCacher::SlopeSource decaySlope,
               BezierCacher::SlopeSource releaseSlope);
    virtual ~ADSR_Core();

    /** Phase lengths in ms, held to minTimeMs..maxTimeMs (NaN gives the shortest); each resets
        its curve's table. They wait for the table: not for the audio thread. */
    void setAttack (float ms);
    void setDecay (float ms);
    void setRelease (float ms);

    /** Advances the envelope by numSamples and returns the new level. */
    float getValueAfter (int numSamples);
    /** The phase time (ms) at which the curve of the current state (attack or release) first
        passes the current level, in 1 % steps; 0 in other states. */
    float calculatePhaseTimeFromEnv();

    /** Steps the envelope sample by sample over a range, multiplying channels 0 and 1 by it, or
        silences the range while the envelope rests. Allocates nothing and never waits. */
    void stepBuffer (juce::AudioBuffer<float>& buffer, int startSample, int numSamples);

    /** Trigger conventions. A note-on from zero (the effects) restarts the attack at 0; the
        sample player keeps the current level so that a retrigger rises from where it is. */
    void noteOn (bool fromZero);
    void noteOff();
    void stopNow();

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

protected:
    static double clampTime (double ms);
    /** Stores a phase length and sizes its curve; from the audio thread the curve is left for
        the next block when another thread holds its table. */
    static void applyTime (std::atomic<double>& time, BezierCacher& curve, double ms, bool fromAudioThread);
    double levelFor (int s, double phase) const;

private:
    JUCE_DECLARE_NON_COPYABLE (ADSR_Core)
};
