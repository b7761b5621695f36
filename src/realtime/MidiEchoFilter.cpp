#include "realtime/MidiEchoFilter.h"

#include <algorithm>
#include <cmath>

namespace
{
/** Channel messages (notes, pressure, controllers, programs, bends): the ones that act on
    controls, and the only ones that can be told apart from their copies by their bytes. */
bool isChannelMessage (const juce::uint8* data, int size) noexcept
{
    return size >= 1 && size <= 3 && data[0] >= 0x80 && data[0] < 0xf0;
}
} // namespace

void MidiEchoFilter::prepare (double sampleRate) noexcept
{
    const double rate = std::isfinite (sampleRate) && sampleRate > 0.0 ? sampleRate : 44100.0;
    window = (std::int64_t) std::ceil (rate * pairingSeconds);
    first = count = 0;
    clock = 0;
}

void MidiEchoFilter::forgetBefore (std::int64_t time) noexcept
{
    while (count > 0 && seen[(size_t) first].time < time)
    {
        first = (first + 1) % remembered;
        --count;
    }
}

bool MidiEchoFilter::admit (const juce::uint8* data, int size, Way way, std::int64_t time) noexcept
{
    if (! isChannelMessage (data, size))
        return true;

    // A release may come as a note-off on one way and as a note-on of velocity 0 (or with
    // another release velocity) on the other: releases of one key are one message.
    std::array<std::uint8_t, 3> key {};
    std::copy (data, data + size, key.begin());
    const int status = data[0] & 0xf0;
    if (size == 3 && (status == 0x80 || (status == 0x90 && data[2] == 0)))
        key = { (std::uint8_t) (0x80 | (data[0] & 0x0f)), data[1], 0 };

    forgetBefore (time - window);

    for (int k = 0; k < count; ++k)
    {
        auto& s = seen[(size_t) ((first + k) % remembered)];
        if (s.size == size && s.way != way && s.bytes == key)
        {
            // Paired: neither copy pairs again. The entry stays in place (it keeps the ring in
            // time order) but matches nothing any more.
            s.size = 0;
            ++dropped;
            return false;
        }
    }

    if (count == remembered)
    {
        first = (first + 1) % remembered;
        --count;
    }
    auto& s = seen[(size_t) ((first + count) % remembered)];
    s.size = size;
    s.bytes = key;
    s.way = way;
    s.time = time;
    ++count;
    return true;
}

void MidiEchoFilter::merge (const juce::MidiBuffer& fromHost, const juce::MidiBuffer& fromDevices, juce::MidiBuffer& out, int numSamples)
{
    out.clear();
    auto h = fromHost.cbegin(), hEnd = fromHost.cend();
    auto d = fromDevices.cbegin(), dEnd = fromDevices.cend();

    while (h != hEnd || d != dEnd)
    {
        const bool takeHost = d == dEnd || (h != hEnd && (*h).samplePosition <= (*d).samplePosition);
        const auto event = takeHost ? *h : *d;
        if (takeHost)
            ++h;
        else
            ++d;

        const auto at = clock + juce::jlimit (0, juce::jmax (0, numSamples - 1), event.samplePosition);
        if (admit (event.data, event.numBytes, takeHost ? Way::host : Way::device, at))
            out.addEvent (event.data, event.numBytes, event.samplePosition);
    }

    clock += juce::jmax (0, numSamples);
}
