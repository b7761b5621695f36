#pragma once

#include <juce_core/juce_core.h>

#include <memory>

/*  Single-writer, single-reader queue of floats, used to carry audio-rate values (scope samples,
    envelope and wave positions) from the audio thread to a display timer.

    The writer never locks or allocates; when the queue is full new values are dropped, so a
    stalled display can never hold up audio. One slot always stays free (a queue of total size n
    holds at most n - 1 values), as juce::AbstractFifo works.

    setTotalSize() resets both positions and may move the store, so it must not run while the
    writer or the reader is using the queue. An owner that resizes while audio runs builds a new
    queue off the audio thread and hands it over whole (see RealtimeHandover.h). */
class LockFreeQueue
{
public:
    static constexpr int defaultTotalSize = 512;

    LockFreeQueue();

    /** Empties the queue and gives it room for `newTotalSize` slots (at most newTotalSize - 1 values). */
    void setTotalSize (int newTotalSize);
    int getTotalSize() const noexcept { return fifo->getTotalSize(); }

    /** Writer side: stores one value; returns false and changes nothing when the queue is full. */
    bool push (float value) noexcept;

    /** Writer side: stores up to `numValues` values, returns how many fitted; the rest are dropped. */
    int writeTo (const float* source, int numValues) noexcept;

    /** Reader side: number of values waiting. */
    int getNumReady() const noexcept { return fifo->getNumReady(); }

    /** Reader side: copies min(numValues, waiting) of the oldest values to `dest` and returns
        that count; the rest of `dest` is left untouched. */
    int readFrom (float* dest, int numValues) noexcept;

    /** Reader side: drains the queue into `target`, used as a ring starting at `writePos`.
        When more values wait than `target` holds, only the newest target->size() are kept.
        Returns the number of values written; the caller then advances its own position by
        that count modulo the target's size. Returns 0 for a negative or out-of-range position
        or an empty target. */
    int writeToArray (juce::Array<float>* target, int writePos) noexcept;

    /** Index just past the last value that readFrom() copied into the store's order. */
    int getLastReadEnd() const noexcept { return lastReadEnd; }

    std::unique_ptr<juce::AbstractFifo> fifo;  ///< read and write positions over `buffer`
    juce::Array<float> buffer;                 ///< sample store, at least getTotalSize() values

private:
    int lastReadEnd = 0;

    JUCE_DECLARE_NON_COPYABLE (LockFreeQueue)
};
