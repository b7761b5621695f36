/*
 * Feeds MidiEchoFilter from two directions, host and device, and checks that a message coming both
 * ways gets through once while unmatched ones all pass. The first test describes arrivals by block
 * and position; passed() plays them into a fresh filter block by block and collects the output,
 * whose length is compared with the expected count. The second test calls merge directly with a
 * long controller stream and checks order, allocations and the tally of dropped copies. Both
 * prepare the filter with the sample rate before the first merge.
 */
#include "realtime/MidiEchoFilter.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
constexpr double rate = 48000.0;
constexpr int block = 512;

enum class From { host, device };

/** One message reaching the plug-in: in which block, where in it, and which way. */
struct Arrival
{
    int block;
    int position;
    From from;
    juce::MidiMessage message;
};

/** The messages the filter lets through, block after block, in the order it gives them. */
std::vector<juce::MidiMessage> passed (const std::vector<Arrival>& arrivals)
{
    MidiEchoFilter filter;
    filter.prepare (rate);
    // Empty blocks up to the last arrival are merged too, so the pairing time can run out between
    // two arrivals: messages in blocks 0 and 3 take four merges.
    int lastBlock = 0;
    for (const auto& a : arrivals)
        lastBlock = juce::jmax (lastBlock, a.block);

    std::vector<juce::MidiMessage> result;
    juce::MidiBuffer host, device, out;
    for (int b = 0; b <= lastBlock; ++b)
    {
        host.clear();
        device.clear();
        for (const auto& a : arrivals)
            if (a.block == b)
                (a.from == From::host ? host : device).addEvent (a.message, a.position);
        // out is not cleared here, so merge has to replace its contents. If it appended, a note
        // passed in block 0 would be collected again after blocks 1 and 2, giving 3 instead of 1.
        filter.merge (host, device, out, block);
        for (const auto m : out)
            result.push_back (m.getMessage());
    }
    return result;
}

const auto note = juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100);
const auto release = juce::MidiMessage::noteOff (1, 60, (juce::uint8) 64);
const auto controller = juce::MidiMessage::controllerEvent (2, 7, 90);
const auto bend = juce::MidiMessage::pitchWheel (3, 9000);
const auto pressure = juce::MidiMessage::channelPressureChange (4, 33);
/** Blocks in the pairing time and past it. */
const int within = (int) (MidiEchoFilter::pairingSeconds * rate / block) - 1;
// The cast drops the fraction of a block, so one less stays inside the limit and two more lie past
// it. A quotient of 9.4, for instance, would give blocks 8 and 11.
const int beyond = (int) (MidiEchoFilter::pairingSeconds * rate / block) + 2;
} // namespace

TEST (MidiEchoFilter, AMessageComingBothWaysActsOnceAndAnyOtherActsAsOftenAsItCame)
{
    struct Case
    {
        const char* what;
        std::vector<Arrival> arrivals;
        int expected;
    };
    const auto sysex = juce::MidiMessage::createSysExMessage ("\x01\x02\x03", 3);
    // Pairing is one to one: the note pressed twice arrives four times and leaves two. The two
    // forms of the release carry velocities 0 and 64, which must not prevent the match, whereas
    // controller values 90 and 91 must stay separate.
    const Case cases[] = {
        { "a note from the host, its device copy two blocks later", { { 0, 10, From::host, note }, { 2, 300, From::device, note } }, 1 },
        { "a note from a device, the host's copy a block later", { { 0, 400, From::device, note }, { 1, 5, From::host, note } }, 1 },
        { "both in one block at one sample", { { 0, 7, From::device, controller }, { 0, 7, From::host, controller } }, 1 },
        { "a controller, a bend and a pressure each both ways",
          { { 0, 0, From::host, controller }, { 0, 1, From::host, bend }, { 0, 2, From::host, pressure },
            { 1, 0, From::device, pressure }, { 1, 1, From::device, controller }, { 1, 2, From::device, bend } }, 3 },
        { "a release as a note-off one way and a note-on of velocity 0 the other",
          { { 0, 0, From::device, juce::MidiMessage::noteOn (1, 60, (juce::uint8) 0) }, { 0, 100, From::host, release } }, 1 },
        { "a note pressed twice, each press both ways",
          { { 0, 0, From::device, note }, { 0, 50, From::device, note }, { 1, 0, From::host, note }, { 1, 50, From::host, note } }, 2 },
        { "the copy arriving within the pairing time", { { 0, 0, From::device, note }, { within, 0, From::host, note } }, 1 },
        { "the same message from the host only, twice", { { 0, 0, From::host, controller }, { 0, 1, From::host, controller } }, 2 },
        { "the same message from a device only, twice", { { 0, 0, From::device, note }, { 3, 1, From::device, note } }, 2 },
        { "another channel the other way", { { 0, 0, From::host, note }, { 0, 1, From::device, juce::MidiMessage::noteOn (2, 60, (juce::uint8) 100) } }, 2 },
        { "another value the other way", { { 0, 0, From::host, controller }, { 0, 1, From::device, juce::MidiMessage::controllerEvent (2, 7, 91) } }, 2 },
        { "the second way later than the pairing time", { { 0, 0, From::host, note }, { beyond, 0, From::device, note } }, 2 },
        { "a system message both ways", { { 0, 0, From::host, sysex }, { 0, 1, From::device, sysex } }, 2 },
    };
    for (const auto& c : cases)
        EXPECT_EQ ((int) passed (c.arrivals).size(), c.expected) << c.what;
}

TEST (MidiEchoFilter, KeepsTheBlocksOrderAndPositionsAndAllocatesNothingWhileRunning)
{
    MidiEchoFilter filter;
    filter.prepare (rate);
    juce::MidiBuffer host, device, out;
    // Room is reserved before counting starts, so growth of the test's own buffers does not show
    // up as an allocation in merge.
    for (auto* b : { &host, &device, &out })
        b->ensureSize (4096);

    rondivo::test::ScopedAllocationCounter allocations;
    for (int b = 0; b < 400; ++b)
    {
        host.clear();
        device.clear();
        // A jog wheel's stream from the device, the host's copy of it late by a block.
        for (int k = 0; k < 40; ++k)
        {
            // Values repeat only after 128 messages, more than three blocks, so a late copy has
            // one possible partner. In block 1 the device sends 40 to 79 while the host repeats 0
            // to 39.
            device.addEvent (juce::MidiMessage::controllerEvent (1, 20, (b * 40 + k) % 128), k * 12);
            if (b > 0)
                host.addEvent (juce::MidiMessage::controllerEvent (1, 20, ((b - 1) * 40 + k) % 128), k * 12 + 1);
        }
        filter.merge (host, device, out, block);
        // Starting at -1 admits an event at position 0; events sharing a position are accepted.
        int previous = -1, count = 0;
        for (const auto m : out)
        {
            ASSERT_GE (m.samplePosition, previous);
            previous = m.samplePosition;
            ++count;
        }
        // Every value of the stream acts once: the host's copies are all left out.
        ASSERT_EQ (count, 40) << "block " << b;
    }
    EXPECT_EQ (allocations.count(), 0u);
    // Block 0 has no host events, so the other 399 blocks bring 40 copies each, 15960 in all.
    EXPECT_EQ (filter.leftOut(), 399 * 40);
}
