#pragma once

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>

/*  A short array of floats that one thread publishes whole and others read whole, without a
    lock: display data such as a response curve written by the audio thread and painted by an
    editor.

    The writer never waits (it may run on the audio thread). A reader that meets a write in
    progress, or one that started while it was copying, tries again, so it never sees half of
    one curve and half of another. Values are atomics, so the hand-over is race-free by the
    language's rules too, not only in practice. */
template <int Capacity>
class SnapshotArray
{
public:
    /** Writer: makes the first `count` values (clamped to 0..Capacity) the published array. */
    void publish (const float* source, int count) noexcept
    {
        count = std::clamp (count, 0, Capacity);
        const auto s = sequence.load (std::memory_order_relaxed);
        sequence.store (s + 1, std::memory_order_relaxed); // odd: being written
        std::atomic_thread_fence (std::memory_order_release);
        for (int i = 0; i < count; ++i)
            values[(size_t) i].store (source[i], std::memory_order_relaxed);
        size.store (count, std::memory_order_relaxed);
        sequence.store (s + 2, std::memory_order_release);
    }

    /** Reader: copies the published array into `destination` and returns its length
        (0 before the first publish). */
    int read (std::array<float, (size_t) Capacity>& destination) const noexcept
    {
        for (;;)
        {
            const auto before = sequence.load (std::memory_order_acquire);
            if ((before & 1u) != 0)
                continue;
            const int count = size.load (std::memory_order_relaxed);
            for (int i = 0; i < count; ++i)
                destination[(size_t) i] = values[(size_t) i].load (std::memory_order_relaxed);
            std::atomic_thread_fence (std::memory_order_acquire);
            if (sequence.load (std::memory_order_relaxed) == before)
                return count;
        }
    }

    /** Length of the published array. */
    int getSize() const noexcept { return size.load (std::memory_order_acquire); }

private:
    std::atomic<std::uint32_t> sequence { 0 };
    std::atomic<int> size { 0 };
    std::array<std::atomic<float>, (size_t) Capacity> values {};
};
