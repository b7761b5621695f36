/*
 * Records short MIDI messages in a ring that one thread fills without locking while another copies
 * it whole. A sequence counter guards the copy: the writer makes it odd before touching a slot and
 * even afterwards, and a reader starts over when it meets an odd count or one that changed during
 * its copy. There must be a single writer, as its counters are loaded and stored in separate
 * steps.
 */
#include "framework/MidiHistory.h"

#include <thread>

namespace
{
constexpr int maxShortMessageBytes = 3;
}

MidiHistory::MidiHistory() noexcept
{
    const auto placeholder = juce::MidiMessage::noteOn (1, 1, (juce::uint8) 127);
    const auto packed = pack (placeholder.getRawData(), placeholder.getRawDataSize());
    for (auto& slot : slots)
        slot.packed.store (packed, std::memory_order_relaxed);
}

// Note-on 1, 1, 127 has the bytes 0x90, 0x01, 0x7F and packs to 0x037F0190: length 3 on top, the
// first byte lowest.
std::uint32_t MidiHistory::pack (const juce::uint8* data, int numBytes) noexcept
{
    std::uint32_t packed = (std::uint32_t) numBytes << 24;
    for (int i = 0; i < numBytes; ++i)
        packed |= (std::uint32_t) data[i] << (8 * i);
    return packed;
}

bool MidiHistory::add (const juce::MidiMessage& message) noexcept
{
    const auto numBytes = message.getRawDataSize();
    if (numBytes <= 0 || numBytes > maxShortMessageBytes)
        return false;

    const auto s = sequence.load (std::memory_order_relaxed);
    sequence.store (s + 1, std::memory_order_relaxed);
    // Keeps the slot writes below from becoming visible ahead of the odd count; a reader could
    // otherwise accept a half-written slot.
    std::atomic_thread_fence (std::memory_order_release);

    const auto pos = writePos.load (std::memory_order_relaxed);
    slots[(size_t) pos].packed.store (pack (message.getRawData(), numBytes), std::memory_order_relaxed);
    slots[(size_t) pos].time.store (message.getTimeStamp(), std::memory_order_relaxed);
    writePos.store ((pos + 1) % size, std::memory_order_relaxed);
    if (const int n = received.load (std::memory_order_relaxed); n < size)
        received.store (n + 1, std::memory_order_relaxed);

    sequence.store (s + 2, std::memory_order_release);
    return true;
}

MidiHistory::Snapshot MidiHistory::snapshot() const
{
    std::uint32_t packed[size];
    double times[size];
    int pos = 0, count = 0;

    for (;;)
    {
        const auto before = sequence.load (std::memory_order_acquire);
        if ((before & 1u) == 0)
        {
            for (int i = 0; i < size; ++i)
            {
                packed[i] = slots[(size_t) i].packed.load (std::memory_order_relaxed);
                times[i] = slots[(size_t) i].time.load (std::memory_order_relaxed);
            }
            pos = writePos.load (std::memory_order_relaxed);
            count = received.load (std::memory_order_relaxed);
            // Finishes the relaxed loads above before the counter is read again; without it the
            // second reading could miss a write that overlapped them.
            std::atomic_thread_fence (std::memory_order_acquire);
            if (sequence.load (std::memory_order_relaxed) == before)
                break;
        }
        std::this_thread::yield();
    }

    // The messages are built after the loop, so a retry repeats plain copies and no allocation.
    Snapshot result;
    result.writePos = pos;
    result.received = count;
    result.messages.ensureStorageAllocated (size);
    for (int i = 0; i < size; ++i)
    {
        const int numBytes = (int) (packed[i] >> 24);
        juce::uint8 data[maxShortMessageBytes] = {};
        for (int b = 0; b < numBytes; ++b)
            data[b] = (juce::uint8) (packed[i] >> (8 * b));
        result.messages.add (juce::MidiMessage (data, numBytes, times[i]));
    }
    return result;
}
