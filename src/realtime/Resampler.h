#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_dsp/juce_dsp.h>

#include <array>

/** Reads audio at a changing speed with linear interpolation and a speed-dependent
    first-order anti-alias low-pass per channel (two channels).

    Speeds are plain factors: 1.0 reads one source sample per output sample, 2.0 two,
    -1.0 one backwards. The callers own the read positions; the resampler keeps only the
    interpolation pairs, the fraction and the filter states between calls, which all
    belong to one stream (resetFilters() starts a new one).

    Not shared between threads: each user calls it from one thread. The per-sample paths
    allocate nothing once prepareToPlay() has run.
*/
class LiveResampler
{
public:
    LiveResampler();
    ~LiveResampler();

    /** Tunes the filters for speed 1 at the given rate and starts a new stream; 0 only resets the fraction. */
    void prepareToPlay (int sampleRate);

    /** Re-tunes both anti-alias filters for a speed factor (no-op when it is the recorded speed). */
    void refreshCoefficients (float speed);

    /** Clears the fraction, the interpolation pairs and the filter states. */
    void resetFilters();

    /** Fills all of destination from source at the constant ratio (source length - 1) / destination length.
        Shrinking filters the source in place first; stretching filters the result. Returns early, leaving
        the buffers part-done, when called on a framework thread that has been asked to exit. */
    void resampleToNewPlaySpeed (juce::AudioBuffer<float>& source, juce::AudioBuffer<float>& destination);

    /** Runs every channel of a buffer through its channel's anti-alias filter at the current tuning,
        each from a clean state. Returns false, part-done, when the calling framework thread has
        been asked to exit. */
    bool lowPassInPlace (juce::AudioBuffer<float>& buffer);

    /** Adds speeds.size() output samples into the first two channels of destination (from sample 0),
        reading source from startPosition and advancing by speeds[k] per output sample (a mono source
        feeds both). Reads outside the source give silence; non-finite speeds count as 0 and speeds
        are held within +-10000. The last argument is unused and kept for callers' convenience. */
    void resample_Using_Freq_Array (juce::AudioBuffer<float>* source,
                                    juce::AudioBuffer<float>& destination,
                                    juce::Array<float>& speeds,
                                    float startPosition,
                                    float unused = 0.0f);

    /** The same reading over a plain run of speeds, so callers can render part of a block's speed array. */
    void resample_Using_Freq_Array (juce::AudioBuffer<float>* source,
                                    juce::AudioBuffer<float>& destination,
                                    const float* speeds,
                                    int numSpeeds,
                                    float startPosition);

    /** Writes numSamples samples into each channel c of destination, read from channel c of the ring
        from startPositions[c] advancing by increments[c][i]; positions wrap once around the ring. */
    void resampleFromCircularBuffer (juce::AudioBuffer<float>& ring,
                                     juce::AudioBuffer<float>& destination,
                                     float** increments,
                                     float* startPositions,
                                     int numSamples);

    /** Run the anti-alias filters (on by default). */
    bool filterEnabled = true;

    /** The channel filters at the current tuning, used for whole-buffer passes (also by owners
        that filter a buffer themselves). The per-sample reader runs the same first-order
        sections inline, with their state kept beside the interpolation pairs. */
    std::array<juce::dsp::IIR::Filter<float>, 2> aliasFilters;

    float getFraction() const noexcept { return fraction; }
    /** The rate given to prepareToPlay(), 0 before it has run with a rate. */
    float getSampleRate() const noexcept { return sampleRate; }
    bool isPrepared() const noexcept { return sampleRate > 0.0f; }
    float getRecordedSpeed() const noexcept { return recordedSpeed; }

    /** Speeds above this read every source sample passed through the filters ("fast" mode). */
    static constexpr float fastModeThreshold = 1.0001f;

private:
    struct Pair
    {
        float previous = 0.0f, current = 0.0f;
    };

    /** Transposed direct form II, first order: the same arithmetic as the JUCE filter, inlined. */
    float filterSample (int channel, float x) noexcept
    {
        auto& s = filterState[(size_t) channel];
        const float y = b0 * x + s;
        s = b1 * x - a1 * y;
        return y;
    }
    void snapFilterStates() noexcept;
    /** The common fast forward stretch of a stereo read (speed above the fast threshold, no
        retune, inside the source, filters on), without the per-channel branching of the general
        loop and with the same arithmetic in the same order. Starts at output k, returns the
        first output it left to the general loop. */
    int readFastForward (const float* const* src, float* const* dst, const float* speeds, int k, int n,
                         juce::int64 len, double& p, juce::int64& q) noexcept;

    float fraction = 0.0f;
    int channelCount = 2;
    float recordedSpeed = 1.0f;
    float sampleRate = 0.0f;
    float speedCopy = 0.0f;
    std::array<Pair, 2> pairs {};
    juce::dsp::IIR::Coefficients<float>::Ptr coefficients;
    float b0 = 1.0f, b1 = 0.0f, a1 = 0.0f; // normalised copy of the coefficients for the inline sections
    std::array<float, 2> filterState {};
    float lastInput = 0.0f;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LiveResampler)
};
