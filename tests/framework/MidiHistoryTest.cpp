/*
 * Checks a ring of recent MIDI messages: what a new one holds, how it wraps, and which messages it
 * turns away. The tests fill a history through add() and read it back mostly through a snapshot.
 */
#include "framework/MidiHistory.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

TEST (MidiHistory, StartsWithPlaceholderNotes)
{
    MidiHistory history;
    const auto snap = history.snapshot();
    ASSERT_EQ (snap.messages.size(), MidiHistory::size);
    EXPECT_EQ (snap.writePos, 0);
    EXPECT_EQ (snap.received, 0) << "placeholders are not received messages";
    for (const auto& m : snap.messages)
    {
        EXPECT_TRUE (m.isNoteOn());
        EXPECT_EQ (m.getChannel(), 1);
        EXPECT_EQ (m.getNoteNumber(), 1);
        EXPECT_EQ (m.getVelocity(), 127);
        EXPECT_EQ (m.getTimeStamp(), 0.0);
    }
}

TEST (MidiHistory, RingWrapsAndKeepsTheNewest)
{
    MidiHistory history;
    std::size_t allocations = 0;
    {
        // The counter lives in its own block so that the checks below, which may allocate, are not
        // counted.
        rondivo::test::ScopedAllocationCounter counter;
        for (int i = 0; i < 25; ++i)
            history.add (juce::MidiMessage::controllerEvent (2, 7, i).withTimeStamp (i));
        allocations = counter.count();
    }
    EXPECT_EQ (allocations, 0u);

    const auto snap = history.snapshot();
    // The 25 adds start at slot 0, so the next slot to write is the remainder of 25 by the ring's
    // size.
    EXPECT_EQ (snap.writePos, 25 % MidiHistory::size);
    EXPECT_EQ (snap.received, MidiHistory::size) << "the count stops at the ring's size";
    // newest (0) is the last message added, with value and time stamp 24; newest (1) has 23, and
    // so on back round the ring.
    for (int k = 0; k < MidiHistory::size; ++k)
    {
        const auto& m = snap.newest (k);
        ASSERT_TRUE (m.isController());
        EXPECT_EQ (m.getChannel(), 2);
        EXPECT_EQ (m.getControllerValue(), 24 - k);
        EXPECT_EQ (m.getTimeStamp(), 24.0 - k);
    }
}

TEST (MidiHistory, LongMessagesAreNotRecorded)
{
    MidiHistory history;
    const juce::uint8 sysex[] = { 1, 2, 3, 4, 5 };
    EXPECT_FALSE (history.add (juce::MidiMessage::createSysExMessage (sysex, 5)));
    // A refused message must not use up a slot, or a stale entry would look like the newest one.
    EXPECT_EQ (history.getWritePosition(), 0);
    EXPECT_TRUE (history.add (juce::MidiMessage::pitchWheel (1, 9000)));
    EXPECT_EQ (history.snapshot().newest (0).getPitchWheelValue(), 9000);
}
