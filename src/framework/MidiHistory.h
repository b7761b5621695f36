#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <atomic>
#include <cstdint>

/*  Ring of the most recent MIDI messages the master unit processed, for the MIDI monitor.

    The audio thread writes, the message thread reads. juce::MidiMessage may own heap memory, so
    the ring does not store MidiMessage objects: each slot keeps the (at most three) bytes of a
    short message and its time stamp in atomics, and a sequence counter lets a reader take a
    consistent snapshot. Messages longer than three bytes (system exclusive, meta events) are not
    recorded. add() never allocates or blocks. */
class MidiHistory
{
public:
    static constexpr int size = 20;

    /** Every slot starts as a note-on on channel 1, note 1, velocity 127, time 0. */
    MidiHistory() noexcept;

    /** Audio thread: writes `message` at the write position, then advances it modulo size.
        Returns false (recording nothing) for messages longer than three bytes. */
    bool add (const juce::MidiMessage& message) noexcept;

    struct Snapshot
    {
        juce::Array<juce::MidiMessage> messages;  ///< in ring order, always `size` entries
        int writePos = 0;                         ///< slot the next message goes to
        int received = 0;                         ///< messages really written, at most `size`: the
                                                  ///< newest ones; the rest are placeholders

        /** The k-th newest message (k = 0 is the newest). */
        const juce::MidiMessage& newest (int k) const { return messages.getReference ((writePos + size - 1 - k) % size); }
    };

    /** Message thread: a consistent copy of the ring and its write position. */
    Snapshot snapshot() const;

    int getWritePosition() const noexcept { return writePos.load (std::memory_order_acquire); }

private:
    struct Slot
    {
        std::atomic<std::uint32_t> packed { 0 };  // byte count in the top byte, data below
        std::atomic<double> time { 0.0 };
    };

    static std::uint32_t pack (const juce::uint8* data, int numBytes) noexcept;

    std::array<Slot, size> slots;
    std::atomic<int> writePos { 0 };
    std::atomic<int> received { 0 };
    std::atomic<std::uint32_t> sequence { 0 };
};
