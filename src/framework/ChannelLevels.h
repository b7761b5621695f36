#pragma once

#include <array>
#include <atomic>
#include <cstddef>

/** Per-channel level values (linear 0..1) written by the audio thread and read by meters.

    The storage lives inside the object and never moves, so a meter may keep a pointer to an
    entry for as long as the owning stage lives. The channel count only grows, up to a fixed
    capacity; channels beyond the capacity are not metered. Growing never allocates, so the
    audio thread may meet a buffer with more channels than before at any time.
*/
class ChannelLevels
{
public:
    /** Channels metered at most. Hosted plug-ins rarely exceed a few surround layouts; the
        storage stays inline (64 floats) so a stage never reallocates on the audio thread. */
    static constexpr int capacity = 64;

    /** Starts with two zero entries (a stereo stage). */
    ChannelLevels() noexcept { resize (2); }

    ChannelLevels (const ChannelLevels&) = delete;
    ChannelLevels& operator= (const ChannelLevels&) = delete;

    /** Number of channels in use. */
    int size() const noexcept { return used.load (std::memory_order_acquire); }

    /** Grows to n channels (clamped to the capacity), new entries at 0. Never shrinks. */
    void ensureSize (int n) noexcept
    {
        if (n > size())
            resize (n);
    }

    /** The level of channel i; 0 for channels not in use. */
    float operator[] (int i) const noexcept
    {
        return (i >= 0 && i < size()) ? levels[(std::size_t) i].load (std::memory_order_relaxed) : 0.0f;
    }

    /** Stores the level of channel i; ignored for channels outside the capacity. */
    void set (int i, float value) noexcept
    {
        if (i >= 0 && i < capacity)
            levels[(std::size_t) i].store (value, std::memory_order_relaxed);
    }

    /** A stable reference to entry i (0 <= i < capacity) for meters that keep one. */
    const std::atomic<float>& getReference (int i) const noexcept { return levels[(std::size_t) i]; }

private:
    void resize (int n) noexcept
    {
        const int clamped = n < capacity ? n : capacity;
        for (int i = size(); i < clamped; ++i)
            levels[(std::size_t) i].store (0.0f, std::memory_order_relaxed);
        used.store (clamped, std::memory_order_release);
    }

    std::array<std::atomic<float>, capacity> levels {};
    std::atomic<int> used { 0 };
};
