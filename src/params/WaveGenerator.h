#pragma once

#include "realtime/LockFreeQueue.h"
#include "realtime/LinearRamp.h"
#include "realtime/MinBlepGenerator.h"
#include "params/RelaxedAtomic.h"

#include <juce_data_structures/juce_data_structures.h>

#include <cmath>

/** Oscillator core of every low-frequency modulation: the LFO unit, each parameter automator and
    the wave graph. Holds a phase in radians, per-sample increments for the wave and a master
    oscillator, one of six shapes, a skew (phase warp), a smoothed phase offset, its own
    band-limited steps and a queue of decimated values for display.

    Threads: the audio thread steps the generator; settings come from the message thread or a
    loading worker. Every setting both sides touch is a relaxed atomic, and the phase offset is
    asked for with setPhaseOffset() and taken into the ramp by the audio thread, so no field is
    raced for. The phase, the ramp and the block state belong to the audio thread. The display
    queue has one writer (audio) and one reader (the graph).
*/
class WaveGenerator
{
public:
    enum WaveType
    {
        sine = 0,
        fallingSaw = 1,
        risingSaw = 2,
        triangle = 3,
        square = 4,
        randomWalk = 5
    };

    /** A biquad (direct form I coefficients) the LFO unit runs over audio-rate output. */
    struct DcFilter
    {
        juce::SpinLock lock;
        float b0 = 0.0f, b1 = 0.0f, b2 = 0.0f, a1 = 0.0f, a2 = 0.0f;
        float z1 = 0.0f, z2 = 0.0f;
        bool active = false;

        /** High-pass in bilinear form at a cutoff (Hz) with a quality factor. Takes the lock. */
        void setHighPass (double sampleRate, double cutoff, double q);
        /** Transposed direct form II; the caller holds the lock. */
        float processSample (float x) noexcept;
    };

    WaveGenerator();

    /** Value of the current shape at a phase in [0, 2pi); 0 for an unknown shape. */
    float getValueAt (float phase);
    /** Advances the phase by numSamples, feeding the display queue; returns the new angle. */
    float moveAngleForward (int numSamples);
    /** Phase after skew shaping, wrapped into [0, 2pi). */
    float shapeAngle (float phase) const noexcept;
    /** fmod (a, 2pi), skipping the division when a already lies in [0, 2pi), as a phase moved
        by one sample nearly always does; the result is the same to the bit. */
    static float wrapTurn (float a) noexcept
    {
        constexpr float turn = juce::MathConstants<float>::twoPi;
        return a >= 0.0f && a < turn ? a : std::fmod (a, turn);
    }

    /** Runs at a new sample rate: display room, phase-offset ramp length and the DC filter. */
    void prepare (double newSampleRate, bool resizeDisplay = true);
    /** Selects a shape and drops steps queued for the previous one. */
    void setWaveType (int newType);

    void saveScene (juce::ValueTree tree) const;
    void loadScene (juce::ValueTree tree);

    /** The shared sine table: 100 entries over one cycle. */
    static const float* getSineTable() noexcept;
    static constexpr int sineTableSize = 100;
    /** Samples per display value. */
    static constexpr int displayInterval = 20;

    /** Control side: asks for a new phase offset (radians), which the audio side ramps to. */
    void setPhaseOffset (float radians) noexcept;
    /** The phase offset last asked for. */
    float getPhaseOffsetTarget() const noexcept { return requestedPhaseOffset.load(); }
    /** Audio side: starts the ramp to a phase offset asked for since the last call. */
    void takePhaseOffset() noexcept;

    MinBlepGenerator blepGenerator;
    RelaxedAtomic<float> blepOvertoneDepth { 128.0f };
    RelaxedAtomic<float> masterAngleDelta { 0.0f };
    RelaxedAtomic<float> masterPitchOffset { 1.0f };
    float masterAngle = 0.0f;
    RelaxedAtomic<float> angleDelta { 0.0f };
    RelaxedAtomic<float> toneRatio { 1.0f };
    float angle = 0.01f;
    float shapedAngle = 0.0f;
    float previousShapedAngle = 0.0f;
    float lastValue = 0.0f;
    float lastDelta = 0.0f;
    RelaxedAtomic<float> currentAngleDelta { 0.1f };
    RelaxedAtomic<float> volume { 1.0f };
    RelaxedAtomic<float> pan { 0.5f };
    float leftGain = 0.0f, rightGain = 0.0f;
    RelaxedAtomic<float> skew { 0.0f };
    float sampleRate = 44100.0f;
    juce::Array<float> blockValues;
    LockFreeQueue displayQueue;
    int displayCounter = 0;
    RelaxedAtomic<bool> stereo { false };
    /** The smoothed phase offset (audio side); setPhaseOffset() asks it for a new target. */
    LinearRamp phaseOffset;
    RelaxedAtomic<bool> hardSync { true };
    DcFilter dcFilter;
    RelaxedAtomic<int> waveType { square };
    RelaxedAtomic<int> blepMode { 2 };

private:
    juce::Random random;
    RelaxedAtomic<float> requestedPhaseOffset { 0.0f };
    std::atomic<bool> phaseOffsetRequested { false };

    JUCE_DECLARE_NON_COPYABLE (WaveGenerator)
};
