#pragma once

#include "effects/modulation/ModulatedDelay.h"
#include "framework/MeasureRing.h"

#include <atomic>

class WaveGenProcessor;

/** The delay core of the flanger and the vibrato: a delay ring of (at least) one host measure,
    read through the modulated delay read, and a feedback ring of a sixteenth of a measure (or the
    prepared block, if longer) that carries the wet signal back into the input.

    Both rings follow the measure through MeasureRing, so a tempo change never resizes them on the
    audio thread. Every block the owner calls followMeasure(), then returnFeedback(), writeInput(),
    read(), storeFeedback() and advance() on pieces no longer than the prepared block. */
class MeasuredDelay
{
public:
    /** growOnly: the rings only ever lengthen (flanger); exact: they take each measure's length
        (vibrato). */
    enum class Sizing
    {
        growOnly,
        exact
    };

    explicit MeasuredDelay (Sizing sizing);

    /** Sizes the wet buffer for the block and both rings for the measure, cleared. */
    void prepare (double sampleRate, int blockSize, int measure);

    /** The ring lengths for a measure length (samples). */
    void followMeasure (int measure) noexcept;

    /** Adds the feedback ring's samples due now to the first two channels of the input. */
    void returnFeedback (juce::AudioBuffer<float>& buffer, int start, int n) noexcept;
    /** Writes the first two channels of the input into the delay ring. */
    void writeInput (const juce::AudioBuffer<float>& buffer, int start, int n) noexcept;
    /** Reads the wet block through the delay `centre` swung by the LFO offsets (samples; they
        come back as read speeds). */
    void read (float* const* offsets, double centre, int n) noexcept;
    /** One block of an LFO-swept read: runs the LFO over n samples, returns the feedback into
        the input, writes the input and reads the wet block through the delay `depth` (samples)
        swung by the LFO scaled to that depth. */
    void sweep (WaveGenProcessor& lfo, juce::AudioBuffer<float>& buffer, int start, int n, double depth) noexcept;
    /** Stores the wet block in the feedback ring at a gain ramped from the last block's. */
    void storeFeedback (double gain, int n) noexcept;
    /** Moves the write positions on by a block. */
    void advance (int n) noexcept;

    int getPreparedLength() const noexcept { return preparedLength; }

    MeasureRing delayRing { 2 }, feedbackRing { 2 };
    /** The wet block, two channels of the prepared length. */
    juce::AudioBuffer<float> wet;
    ModulatedDelayRead delayRead;

    /** Display values: write position (samples into the delay ring), previous centre delay and
        left LFO offset (samples). */
    std::atomic<float> shownWritePosition { 0.0f }, shownCentreDelay { 0.0f }, shownLeftOffset { 0.0f };

private:
    void wrapPositions() noexcept;

    const Sizing sizing;
    LiveResampler resampler;
    double writePosition = 0.0;
    int feedbackPosition = 0;
    double previousFeedbackGain = 0.0;
    int preparedLength = 512;
};
