#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <cstdint>

/** Merges the MIDI a host hands a block with the MIDI of the devices the plug-in listens to
    itself, letting each message act once when it comes both ways.

    A controller the user enabled in the host and in the plug-in (or the Standalone, whose device
    manager feeds both) delivers every message twice, a little apart. For a level that is
    harmless, but a toggle pressed twice switches back and a tick moves the platter twice. A
    channel message that matches one the other way brought within `pairingSeconds`, not yet
    paired, is that message's second copy and is left out. Messages from one way are never paired
    with each other, so a controller that sends the same value twice still acts twice.

    System messages (sysex, clock, transport) pass as they come. Audio thread only; allocates
    nothing once `out` has room for both blocks' events. */
class MidiEchoFilter
{
public:
    /** How far apart the two copies of a message may arrive: a host's copy is late by its own
        input buffering (a block or two), a device's by the time to the next block. */
    static constexpr double pairingSeconds = 0.25;

    /** Messages remembered at once: far more than arrive within the pairing time from a hand. */
    static constexpr int remembered = 128;

    /** Sets the clock rate and forgets what was seen. */
    void prepare (double sampleRate) noexcept;

    /** Writes into `out` (cleared first) the host's and the devices' events of one block of
        numSamples in time order (the host's first at one time), without the second copies. */
    void merge (const juce::MidiBuffer& fromHost, const juce::MidiBuffer& fromDevices, juce::MidiBuffer& out, int numSamples);

    /** How many messages were left out since preparation (for tests and the MIDI monitor). */
    std::int64_t leftOut() const noexcept { return dropped; }

private:
    enum class Way : std::uint8_t { host, device };

    struct Seen
    {
        std::array<std::uint8_t, 3> bytes {};
        int size = 0;
        Way way = Way::host;
        std::int64_t time = 0;
    };

    /** True when the message is kept (and remembered), false when it is the other copy of one
        seen the other way. */
    bool admit (const juce::uint8* data, int size, Way way, std::int64_t time) noexcept;
    void forgetBefore (std::int64_t time) noexcept;

    std::array<Seen, remembered> seen {};
    int first = 0, count = 0;
    std::int64_t clock = 0, window = 11025, dropped = 0;
};
