#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <atomic>

/** A display summary of a measure ring: the ring cut into a fixed number of equal bins, each
    holding the mean square of its samples per channel.

    The audio thread refreshes the bins a block has written (and clears them with the ring);
    displays read them from any thread as plain atomics. A display never touches the ring itself,
    which the audio thread may exchange for a larger one at any block. */
class MeasureEnvelope
{
public:
    static constexpr int numBins = 2048;
    static constexpr int numChannels = 2;

    /** Audio thread: the ring (first two channels; a mono ring counts twice) of `length` samples
        was written from `start` on for `count` samples (wrapping); refreshes every bin touched. */
    void update (const juce::AudioBuffer<float>& ring, int length, int start, int count) noexcept;

    /** Audio thread: the ring was cleared or took a new length. */
    void reset (int length) noexcept;

    /** The ring length the bins describe (0 before the first reset). */
    int getLength() const noexcept { return ringLength.load (std::memory_order_relaxed); }

    /** True while no audio has been written since the last reset. */
    bool isClear() const noexcept { return clear.load (std::memory_order_relaxed); }

    /** RMS of a channel over the share [from, to) of the ring (0..1 each), from whole bins: every
        bin that overlaps the span counts. 0 for an empty span or a clear ring. */
    float rms (int channel, double from, double to) const noexcept;

private:
    std::array<std::array<std::atomic<float>, numBins>, numChannels> meanSquares {};
    std::atomic<int> ringLength { 0 };
    std::atomic<bool> clear { true };
};
