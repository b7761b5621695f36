#pragma once

#include <atomic>
#include <cstdint>

/** A count of the events that may change what an editor shows: a block with sound in it, a
    parameter that took a new value, the pointer moving over an editor, a picture that found its
    values changed. The editor's shared tick compares it from one tick to the next and slows down
    while it stands still, so an app at rest wakes rarely, and is back at full rate the tick after
    anything moves.

    One relaxed increment: safe on the audio thread (no allocation, no lock, no system call). */
class UiActivity
{
public:
    /** Marks that something may have moved. Any thread. */
    static void note() noexcept { counter.fetch_add (1, std::memory_order_relaxed); }

    /** Changes whenever note() was called since the last read. Any thread. */
    static std::uint32_t count() noexcept { return counter.load (std::memory_order_relaxed); }

private:
    static inline std::atomic<std::uint32_t> counter { 0 };
};
