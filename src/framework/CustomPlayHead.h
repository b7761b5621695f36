#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_events/juce_events.h>

#include <array>
#include <atomic>
#include <cstdint>

/*  The process-wide play head: answers every query with a stored transport position.

    The master unit copies the host's position in at the start of each block (audio thread),
    units and displays read it from any thread, and effect slots hand it to hosted plug-ins.
    A fresh play head reports 120 bpm, 4/4, playing, PPQ 0, 30 fps and no time in samples.

    The position is kept twice, each copy guarded by its own sequence counter, and a writer
    updates one copy after the other. A reader therefore always finds a copy that is not being
    written and sees one whole position (never half of two) without taking a lock, even when a
    writer on another thread is preempted mid-write. The audio thread never waits either:
    trySetPosition() gives up when another writer (for example the metronome on the message
    thread) is busy. */
class CustomPlayHead : public juce::AudioPlayHead,
                       public juce::ChangeBroadcaster
{
public:
    using PositionInfo = juce::AudioPlayHead::PositionInfo;

    CustomPlayHead();

    /** The position a fresh play head starts with. */
    static PositionInfo defaultPosition();

    /** A copy of the stored position; always present. Safe on any thread, never blocks. */
    juce::Optional<PositionInfo> getPosition() const override;

    /** The stored position without the Optional wrapper. */
    PositionInfo getStoredPosition() const noexcept;

    /** Stores a new position unless another writer is busy right now (then returns false and
        stores nothing). Real-time safe: meant for the audio thread. */
    bool trySetPosition (const PositionInfo& newPosition) noexcept;

    /** Stores a new position, waiting for a concurrent writer to finish. Not for the audio thread. */
    void setPosition (const PositionInfo& newPosition);

    /** Read-modify-write of the stored position (e.g. a tempo change from the metronome).
        Waits for a concurrent writer; not for the audio thread. */
    template <typename Modifier>
    void modifyPosition (Modifier&& modifier)
    {
        lockForWriting();
        auto p = readUnsynchronised();
        modifier (p);
        writeAndUnlock (p);
    }

private:
    static constexpr size_t numWords = (sizeof (PositionInfo) + sizeof (std::uint64_t) - 1) / sizeof (std::uint64_t);

    struct Copy
    {
        std::atomic<std::uint32_t> sequence { 0 };  // even while stable, odd while being written
        std::array<std::atomic<std::uint64_t>, numWords> words {};
    };

    void lockForWriting() noexcept;
    PositionInfo readUnsynchronised() const noexcept;
    void writeAndUnlock (const PositionInfo& p) noexcept;
    static void writeCopy (Copy& copy, const std::uint64_t* raw) noexcept;
    static bool tryReadCopy (const Copy& copy, PositionInfo& result) noexcept;

    std::atomic<bool> writerBusy { false };
    Copy copies[2];

    JUCE_DECLARE_NON_COPYABLE (CustomPlayHead)
};
