#pragma once

#include "framework/LockFreeQueue.h"
#include "params/LinearRamp.h"
#include "params/MinBlepGenerator.h"

#include <juce_data_structures/juce_data_structures.h>

/** Oscillator core of every low-frequency modulation: the LFO unit, each parameter automator and
    the wave graph. Holds a phase in radians, per-sample increments for the wave and a master
    oscillator, one of six shapes, a skew (phase warp), a smoothed phase offset, its own
    band-limited steps and a queue of decimated values for display.

    Threads: the audio thread steps the generator; settings are single float or int stores from
    the message thread or a loading worker. The display queue has one writer (audio) and one
    reader (the graph).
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

    MinBlepGenerator blepGenerator;
    float blepOvertoneDepth = 128.0f;
    float masterAngleDelta = 0.0f;
    float masterPitchOffset = 1.0f;
    float masterAngle = 0.0f;
    float angleDelta = 0.0f;
    float toneRatio = 1.0f;
    float angle = 0.01f;
    float shapedAngle = 0.0f;
    float previousShapedAngle = 0.0f;
    float lastValue = 0.0f;
    float lastDelta = 0.0f;
    float currentAngleDelta = 0.1f;
    float volume = 1.0f;
    float pan = 0.5f;
    float leftGain = 0.0f, rightGain = 0.0f;
    float skew = 0.0f;
    float sampleRate = 44100.0f;
    juce::Array<float> blockValues;
    LockFreeQueue displayQueue;
    int displayCounter = 0;
    bool stereo = false;
    LinearRamp phaseOffset;
    bool hardSync = true;
    DcFilter dcFilter;
    int waveType = square;
    int blepMode = 2;

private:
    juce::Random random;

    JUCE_DECLARE_NON_COPYABLE (WaveGenerator)
};
