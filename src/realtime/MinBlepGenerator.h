#pragma once

#include <juce_core/juce_core.h>

#include <atomic>

/** Band-limited steps for oscillator edges: the minimum-phase band-limited step (minBLEP)
    residual, and an integrated companion for slope changes, added at each queued discontinuity.

    The residual is read at `rate` table points per sample; slow oscillators use a small blep
    scale, which stretches a step into a long smooth transition instead of a click.

    Threads: the pending steps carry their own lock. processBlock() and addBlep() run on the audio
    thread and only try the lock (a busy block is left as it is and its steps wait for the next
    one; a step queued meanwhile is dropped, which costs one edge a little aliasing).
*/
class MinBlepGenerator
{
public:
    /** One pending step. offset: time of the first sample of the next processed block measured
        from the edge (negative while the edge lies ahead); rate: table points per sample;
        magnitude: value before the edge minus value after; slope: weight of the slope residual. */
    struct BlepOffset
    {
        float offset = 0.0f;
        float rate = 0.0f;
        float magnitude = 0.0f;
        float slope = 0.0f;
    };

    MinBlepGenerator();

    /** Builds the shared tables once per process. */
    void buildBlep();

    /** Drops every pending step and resets the measured value and slope. */
    void clear();
    /** Queues a step at the present blep scale. Called while rendering, so it never waits: while
        another thread holds the queue (a clear, a hand-over) or the queue is full, the step is
        dropped and false comes back. */
    bool addBlep (BlepOffset step);
    /** Queues steps as they are (for instance those fetched from another generator). */
    void addBlepArray (const juce::Array<BlepOffset>& steps);
    /** Hands the pending steps over and empties the queue. */
    juce::Array<BlepOffset> getNextBleps();
    int getNumPending() const;

    /** Copies the pending steps into both generators (as far as their reserved room goes) and
        empties the queue: one hand-over feeds two channels. `lateBy` moves the copies later by
        that many samples (for a signal that follows this one's edges with a lag). Never waits
        and never allocates: while another thread holds the queue the steps stay for the next call. */
    void handOverBleps (MinBlepGenerator& first, MinBlepGenerator& second, float lateBy = 0.0f) noexcept;

    /** Adds the residuals of the pending steps into a block and retires finished steps. */
    void processBlock (float* samples, int numSamples);

    /** Re-times the pending steps to a block of another signal and re-measures their jumps
        there (in whole units of that signal); steps with no whole jump are dropped. */
    void rescale_bleps_to_buffer (float* samples, int numSamples, float unused = 0.0f);

    /** The same re-measuring, taking each jump as it is (a step whose jump is smaller than
        `smallestJump` in magnitude is dropped) and leaving the step where it is, so its residual
        starts at the first sample after the edge. For signals whose jumps are fractions of a unit
        (audio read through a stepped delay). */
    void remeasureBleps (float* samples, int numSamples, float smallestJump);

    float overSampling = 8.0f;
    int zeroCrossings = 10;
    std::atomic<float> lastValue { 0.0f };
    std::atomic<float> lastDelta { 0.0f };
    float blepScale = 0.5f;
    /** Steps room is kept for: the queue never shrinks below it, so removing a finished step
        never reallocates on the audio thread. */
    static constexpr int reservedSteps = 256;
    juce::Array<BlepOffset, juce::CriticalSection, reservedSteps> pendingBleps;

    /** Number of points in each shared table: 2 * zeroCrossings * overSampling + 1. */
    static constexpr int tableSize = 161;
    /** Step residual: about 1 at the edge, falling to 0. */
    static const juce::Array<float>& minBlepArray();
    /** Integrated residual for slope changes: 0 at both ends. */
    static const juce::Array<float>& minBlepDerivArray();

private:
    static float readTable (const juce::Array<float>& table, float position) noexcept;
    void retime (float* samples, int numSamples, bool wholeUnits, float smallestJump);
    void appendUpToRoom (const BlepOffset* steps, int count, float lateBy) noexcept;
};
