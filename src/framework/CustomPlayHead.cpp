/*
 * Publishes a transport position through two sequence-counted copies, so reading takes no lock.
 * Each write path first claims writerBusy, then ends in writeAndUnlock, which rewrites both copies
 * in turn and releases the flag. Readers try copy 0, then copy 1, and loop until one passes its
 * counter check.
 */
#include "framework/CustomPlayHead.h"

#include <cstring>
#include <thread>
#include <type_traits>

static_assert (std::is_trivially_copyable_v<juce::AudioPlayHead::PositionInfo>,
               "the play head copies positions word by word");

CustomPlayHead::CustomPlayHead()
{
    // writeAndUnlock releases writerBusy, so the flag has to be claimed first even here.
    lockForWriting();
    writeAndUnlock (defaultPosition());
}

CustomPlayHead::PositionInfo CustomPlayHead::defaultPosition()
{
    PositionInfo p;
    p.setTimeSignature (juce::AudioPlayHead::TimeSignature { 4, 4 });
    p.setFrameRate (juce::AudioPlayHead::FrameRate().withBaseRate (30));
    p.setPpqPositionOfLastBarStart (0.0);
    p.setPpqPosition (0.0);
    p.setBpm (120.0);
    p.setIsPlaying (true);
    p.setIsRecording (false);
    p.setIsLooping (false);
    return p;
}

juce::Optional<CustomPlayHead::PositionInfo> CustomPlayHead::getPosition() const
{
    return getStoredPosition();
}

bool CustomPlayHead::tryReadCopy (const Copy& copy, PositionInfo& result) noexcept
{
    const auto before = copy.sequence.load (std::memory_order_acquire);
    if ((before & 1u) != 0)
        return false;

    std::uint64_t raw[numWords];
    for (size_t i = 0; i < numWords; ++i)
        raw[i] = copy.words[i].load (std::memory_order_relaxed);

    // Keeps the word loads above from moving past the second counter load; otherwise a torn copy
    // could pass the check.
    std::atomic_thread_fence (std::memory_order_acquire);
    if (copy.sequence.load (std::memory_order_relaxed) != before)
        return false;

    std::memcpy (static_cast<void*> (&result), raw, sizeof (PositionInfo));
    return true;
}

CustomPlayHead::PositionInfo CustomPlayHead::getStoredPosition() const noexcept
{
    PositionInfo p;
    // A writer touches one copy at a time, so one of the two is stable unless the writer keeps
    // rewriting both faster than we can copy ~100 bytes.
    for (;;)
        if (tryReadCopy (copies[0], p) || tryReadCopy (copies[1], p))
            return p;
}

CustomPlayHead::PositionInfo CustomPlayHead::readUnsynchronised() const noexcept
{
    // Only called by the writer holding writerBusy, so copy 0 is stable.
    PositionInfo p;
    // The result can be ignored: with writerBusy held the counter is even and cannot change, so
    // the first try succeeds.
    tryReadCopy (copies[0], p);
    return p;
}

bool CustomPlayHead::trySetPosition (const PositionInfo& newPosition) noexcept
{
    if (writerBusy.exchange (true, std::memory_order_acquire))
        return false;

    writeAndUnlock (newPosition);
    return true;
}

void CustomPlayHead::setPosition (const PositionInfo& newPosition)
{
    lockForWriting();
    writeAndUnlock (newPosition);
}

void CustomPlayHead::lockForWriting() noexcept
{
    while (writerBusy.exchange (true, std::memory_order_acquire))
        std::this_thread::yield();
}

void CustomPlayHead::writeCopy (Copy& copy, const std::uint64_t* raw) noexcept
{
    const auto s = copy.sequence.load (std::memory_order_relaxed);
    copy.sequence.store (s + 1, std::memory_order_relaxed);
    // Pairs with the acquire fence in tryReadCopy: a reader that picked up any new word also sees
    // the counter changed. One write takes it from 0 to 1, then 2.
    std::atomic_thread_fence (std::memory_order_release);

    for (size_t i = 0; i < numWords; ++i)
        copy.words[i].store (raw[i], std::memory_order_relaxed);

    copy.sequence.store (s + 2, std::memory_order_release);
}

void CustomPlayHead::writeAndUnlock (const PositionInfo& p) noexcept
{
    // Zeroed because the position may not fill the last word: 100 bytes would take 13 words,
    // leaving 4 bytes over.
    std::uint64_t raw[numWords] = {};
    std::memcpy (raw, static_cast<const void*> (&p), sizeof (PositionInfo));
    // Copy 0 is even again before copy 1 turns odd, which leaves readers one stable copy.
    writeCopy (copies[0], raw);
    writeCopy (copies[1], raw);
    writerBusy.store (false, std::memory_order_release);
}
