/*
 * Drives the MIDI learner through its whole cycle: it is armed, a block of events is fed in, the
 * message queue is pumped to finish the mapping, and later blocks are matched against the list.
 * Each mapping is also recorded in a settings tree, which the tests read back, load into other
 * learners and fill with odd entries. The rest covers the learn menu, a map locked by another
 * thread, allocation while learning, and where notices go.
 */
#include "params/MidiLearner.h"
#include "params/MidiParam.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

using rondivo::test::pumpMessages;

namespace
{
/** Records what the learner matched. */
struct RecordingLearner : MidiLearner
{
    RecordingLearner() { setName ("Cutoff"); }
    void onMidiMatched (float value, double samplePosition) override { matched.push_back ({ value, samplePosition }); }
    std::vector<std::pair<float, double>> matched;
};

/** Captures learn notices for the test's lifetime. */
struct NoticeCatcher
{
    NoticeCatcher() { MidiLearner::setNoticeHandler ([this] (const juce::String& t) { notices.add (t); }); }
    // The handler captures this, so it has to be removed before notices is destroyed; a later
    // notice would otherwise call into a dead object.
    ~NoticeCatcher() { MidiLearner::setNoticeHandler (nullptr); }
    juce::StringArray notices;
};

// Each message gets its own sample position, 0, 1, 2 and so on, which keeps the order and lets a
// test tell from the position which event was matched.
juce::MidiBuffer bufferOf (std::initializer_list<juce::MidiMessage> messages)
{
    juce::MidiBuffer b;
    int pos = 0;
    for (const auto& m : messages)
        b.addEvent (m, pos++);
    return b;
}

void feed (MidiLearner& l, std::initializer_list<juce::MidiMessage> messages, float currentValue = -1.0f)
{
    auto in = bufferOf (messages);
    juce::MidiBuffer out;
    l.processMidi (in, out, {}, currentValue);
}

// Pumping lets the captured message become a mapping, so callers can count on it being in the list
// and the tree when this returns.
void learn (MidiLearner& l, const juce::MidiMessage& m)
{
    l.mapNextMidi();
    feed (l, { m });
    pumpMessages (20);
}

TEST (MidiLearnerTest, ArmedLearnerMapsTheFirstNoteOrControllerOnly)
{
    NoticeCatcher catcher;
    RecordingLearner l;
    l.mapNextMidi();
    EXPECT_EQ (catcher.notices[0], " Waiting for Midi ");

    const auto note = juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100);
    juce::uint8 sysex[] = { 0xf0, 0x01, 0x02, 0xf7 };
    // The program change, pitch wheel and sysex come first and must be passed over without using
    // up the armed state. The note is then taken, and controller 7 after it finds the learner no
    // longer armed.
    auto in = bufferOf ({ juce::MidiMessage::programChange (1, 3), juce::MidiMessage::pitchWheel (1, 9000),
                          juce::MidiMessage (sysex, 4), note, juce::MidiMessage::controllerEvent (1, 7, 20) });
    juce::MidiBuffer out;
    l.processMidi (in, out, {}, -1.0f);
    EXPECT_TRUE (l.matched.empty()); // the learned event is not applied, the next one is not mapped
    EXPECT_TRUE (out.isEmpty());

    pumpMessages (20);
    ASSERT_EQ (l.getNumMappings(), 1);
    EXPECT_TRUE (l.getMapping (0).isEqualTo (note, true));
    EXPECT_FALSE (l.learnArmed);
    EXPECT_EQ (catcher.notices[1], "Mapped " + note.getDescription());

    auto map = l.getSettingsTree().getChildWithName ("Cutoff").getChildWithName ("midiMap");
    ASSERT_EQ (map.getNumChildren(), 1);
    EXPECT_EQ (map.getChild (0).getProperty ("type").toString(), "NoteOn");
    EXPECT_EQ ((int) map.getChild (0).getProperty ("channel"), 1);
    EXPECT_EQ ((int) map.getChild (0).getProperty ("number"), 60);
}

TEST (MidiLearnerTest, NotesAndControllersMatchOnChannelAndNumber)
{
    RecordingLearner l;
    learn (l, juce::MidiMessage::noteOn (1, 60, (juce::uint8) 127));
    learn (l, juce::MidiMessage::controllerEvent (1, 7, 0));

    struct Case
    {
        juce::MidiMessage message;
        bool matches;
        float value;
    };
    // Velocity and controller value scale by 127, so 64 gives 64 / 127. A note-off counts as 0
    // whatever its release velocity, here 40, and so does a note-on with velocity 0, which MIDI
    // treats as a note-off. Aftertouch has the right channel and number but is the wrong kind of
    // message. The value in rows that do not match is not read.
    const Case cases[] = {
        { juce::MidiMessage::noteOn (1, 60, (juce::uint8) 64), true, 64.0f / 127.0f },
        { juce::MidiMessage::noteOff (1, 60, (juce::uint8) 40), true, 0.0f },
        { juce::MidiMessage::noteOn (1, 60, (juce::uint8) 0), true, 0.0f },
        { juce::MidiMessage::noteOn (1, 61, (juce::uint8) 64), false, 0.0f },
        { juce::MidiMessage::noteOn (2, 60, (juce::uint8) 64), false, 0.0f },
        { juce::MidiMessage::controllerEvent (1, 7, 127), true, 1.0f },
        { juce::MidiMessage::controllerEvent (2, 7, 127), false, 0.0f },
        { juce::MidiMessage::controllerEvent (1, 8, 127), false, 0.0f },
        { juce::MidiMessage::aftertouchChange (1, 60, 100), false, 0.0f },
    };

    for (const auto& c : cases)
    {
        l.matched.clear();
        feed (l, { c.message });
        ASSERT_EQ (l.matched.size(), c.matches ? 1u : 0u) << c.message.getDescription();
        if (c.matches)
        {
            EXPECT_FLOAT_EQ (l.matched[0].first, c.value) << c.message.getDescription();
        }
    }
}

TEST (MidiLearnerTest, OlderCoarseMappingWinsAndFineRefinesTheCoarseStep)
{
    RecordingLearner l;
    auto coarse = MidiMessageParsed (juce::MidiMessage::controllerEvent (1, 7, 0), {});
    auto twin = coarse;
    // Controller 39 is 7 + 32, the number MIDI pairs with controller 7 for the fine part of its
    // value.
    auto fine = MidiMessageParsed (juce::MidiMessage::controllerEvent (1, 39, 0), {});
    fine.fine = true;
    l.mapMidiCommand (coarse);
    l.mapMidiCommand (twin);
    l.mapMidiCommand (fine);

    // Both coarse mappings fit this event, yet it may be applied once: the first one mapped takes
    // it and the twin keeps its initial -1.
    feed (l, { juce::MidiMessage::controllerEvent (1, 7, 64) });
    ASSERT_EQ (l.matched.size(), 1u);
    EXPECT_FLOAT_EQ (l.getMapping (0).lastReceivedValue, 64.0f / 127.0f);
    EXPECT_FLOAT_EQ (l.getMapping (1).lastReceivedValue, -1.0f);

    struct Case
    {
        float currentValue;
        float expected;
    };
    // 0.5 * 127 = 63.5 lies in coarse step 63, so the base is 63 / 127. The fine value adds 64 /
    // 127 of one step, which is 64 / (127 * 127) = 64 / 16129. With -1 the base is 0.
    const Case cases[] = {
        { 0.5f, 63.0f / 127.0f + 64.0f / 16129.0f },
        { -1.0f, 64.0f / 16129.0f }, // callers without a value refine from the bottom, never below
    };
    for (const auto& c : cases)
    {
        l.matched.clear();
        feed (l, { juce::MidiMessage::controllerEvent (1, 39, 64), juce::MidiMessage::controllerEvent (1, 39, 64) }, c.currentValue);
        ASSERT_EQ (l.matched.size(), 2u);
        EXPECT_NEAR (l.matched[0].first, c.expected, 1.0e-6f);
        EXPECT_NEAR (l.matched[1].first, c.expected, 1.0e-6f); // every fine event refines the same value
        EXPECT_EQ (l.matched[1].second, 1.0);
    }
}

TEST (MidiLearnerTest, MapRecordRoundTripsAndLoadingTwiceAddsNothing)
{
    RecordingLearner source;
    learn (source, juce::MidiMessage::noteOn (3, 40, (juce::uint8) 90));
    learn (source, juce::MidiMessage::controllerEvent (2, 11, 33));
    auto pitch = MidiMessageParsed (juce::MidiMessage::pitchWheel (5, 0x1234), "Pad");
    pitch.deviceMode = 4;
    source.mapMidiCommand (pitch);

    auto map = source.getSettingsTree().getChildWithName ("Cutoff").getChildWithName ("midiMap");
    ASSERT_EQ (map.getNumChildren(), 3);
    EXPECT_EQ (map.getChild (0).getProperty ("type").toString(), "PitchWheel"); // newest first
    EXPECT_EQ ((int) map.getChild (1).getProperty ("controllerNumber"), 11);

    RecordingLearner loaded;
    // A copy, so entries added through loaded later cannot show up in the source's tree.
    auto tree = source.getSettingsTree().createCopy();
    loaded.loadMap (tree);
    loaded.loadMap (tree);
    ASSERT_EQ (loaded.getNumMappings(), 3);

    // Loading follows the order of the tree, so the newest mapping is at index 0 here, while the
    // source's own list has its oldest there.
    EXPECT_TRUE (loaded.getMapping (0).message.isPitchWheel());
    EXPECT_EQ (loaded.getMapping (0).message.getChannel(), 5);
    EXPECT_EQ (loaded.getMapping (0).message.getRawData()[1], 0x1234 & 0x7f);
    EXPECT_EQ (loaded.getMapping (0).deviceName, "Pad");
    EXPECT_EQ (loaded.getMapping (0).deviceMode, 4);
    EXPECT_EQ (loaded.getMapping (1).message.getControllerNumber(), 11);
    EXPECT_EQ (loaded.getMapping (2).message.getVelocity(), 90);
    EXPECT_EQ (loaded.getMapping (2).message.getChannel(), 3);

    // Later learning lands in the adopted tree.
    loaded.mapMidiCommand (pitch);
    // ValueTree handles share their data, so tree sees what loaded adds. An equal pitch entry is
    // already there, yet mapping it again still makes a fourth child, unlike the repeated load.
    EXPECT_EQ (tree.getChildWithName ("Cutoff").getChildWithName ("midiMap").getNumChildren(), 4);
}

TEST (MidiLearnerTest, MalformedMapEntriesLoadSafely)
{
    juce::ValueTree settings ("settings");
    auto map = settings.getOrCreateChildWithName ("Cutoff", nullptr).getOrCreateChildWithName ("midiMap", nullptr);
    auto add = [&map] (const char* type, int channel, int number, int controllerValue = 0)
    {
        juce::ValueTree e ("mapEntry");
        e.setProperty ("type", type, nullptr);
        e.setProperty ("channel", channel, nullptr);
        e.setProperty ("number", number, nullptr);
        e.setProperty ("controllerValue", controllerValue, nullptr);
        map.appendChild (e, nullptr);
    };
    // Channels are clamped to 1 to 16, so 0 becomes 1 and 17 becomes 16. Controller numbers and
    // values keep their low seven bits: 200 becomes 72 and 300 becomes 44. The unknown type still
    // takes up a place in the list, as a sysex message.
    add ("Control", 0, 7);
    add ("Control", 17, 8);
    add ("Control", 4, 200, 300);
    add ("Banana", 1, 1);

    RecordingLearner l;
    l.loadMap (settings);
    ASSERT_EQ (l.getNumMappings(), 4);
    EXPECT_EQ (l.getMapping (0).message.getChannel(), 1);
    EXPECT_EQ (l.getMapping (1).message.getChannel(), 16);
    EXPECT_EQ (l.getMapping (2).message.getControllerNumber(), 200 & 0x7f);
    EXPECT_EQ (l.getMapping (2).message.getControllerValue(), 300 & 0x7f);
    EXPECT_TRUE (l.getMapping (3).message.isSysEx());

    // The two entries with clamped channels are live mappings and answer on channels 1 and 16.
    feed (l, { juce::MidiMessage::controllerEvent (1, 7, 10), juce::MidiMessage::controllerEvent (16, 8, 10) });
    EXPECT_EQ (l.matched.size(), 2u);

    RecordingLearner badId;
    badId.learnerId = "bad id";
    badId.loadMap (settings);
    EXPECT_EQ (badId.getNumMappings(), 0);
}

TEST (MidiLearnerTest, ClearMapEmptiesListAndRecord)
{
    RecordingLearner l;
    learn (l, juce::MidiMessage::noteOn (1, 60, (juce::uint8) 127));
    // Armed again first, to show that clearing also cancels a learn that is still waiting.
    l.learnArmed = true;
    l.clearMap();
    EXPECT_EQ (l.getNumMappings(), 0);
    EXPECT_FALSE (l.learnArmed);
    EXPECT_EQ (l.getSettingsTree().getChildWithName ("Cutoff").getChildWithName ("midiMap").getNumChildren(), 0);
}

TEST (MidiLearnerTest, IdsAndNames)
{
    MidiLearner l;
    l.setId ("Play Speed");
    EXPECT_EQ (l.learnerId.toString(), "PlaySpeed");
    EXPECT_EQ (l.displayName, "Play Speed");
    // Nothing usable is left of this text, so the earlier id stays. Mappings are recorded under
    // the id, which is why a later change of name must not move it either.
    l.setId ("!!! ");
    EXPECT_EQ (l.learnerId.toString(), "PlaySpeed");
    l.setName ("Other Name");
    EXPECT_EQ (l.learnerId.toString(), "PlaySpeed");
}

TEST (MidiLearnerTest, SkipFlagAndBusyMapLeaveTheBlockAlone)
{
    RecordingLearner l;
    learn (l, juce::MidiMessage::controllerEvent (1, 7, 0));

    l.skipMidiProcessing = true;
    feed (l, { juce::MidiMessage::controllerEvent (1, 7, 10) });
    EXPECT_TRUE (l.matched.empty());
    l.skipMidiProcessing = false;

    // Another thread holding the map (loading or clearing) makes the audio thread skip, not wait.
    std::atomic<bool> held { false }, release { false };
    // The lock has to be held by a second thread, because a juce::CriticalSection can be entered
    // again by the thread that owns it. It is let go only after feed returns, so a learner that
    // waited for the lock would hang the test here.
    std::thread loader ([&]
    {
        const juce::ScopedLock sl (l.mapLock);
        held = true;
        while (! release)
            std::this_thread::yield();
    });
    // Without this wait the feed could run before the lock is taken, and the event would match.
    while (! held)
        std::this_thread::yield();
    feed (l, { juce::MidiMessage::controllerEvent (1, 7, 10) });
    release = true;
    loader.join();
    EXPECT_TRUE (l.matched.empty());
}

TEST (MidiLearnerTest, LearningOnTheAudioThreadAllocatesNothing)
{
    RecordingLearner l;
    learn (l, juce::MidiMessage::controllerEvent (1, 7, 0));
    l.mapNextMidi();
    // Built before counting starts, so the buffer's own storage is left out. A match would make
    // the recorder's vector grow, but there is none: controller 7 is taken as the learned event
    // and controller 9 is not mapped.
    auto in = bufferOf ({ juce::MidiMessage::controllerEvent (1, 7, 5), juce::MidiMessage::controllerEvent (1, 9, 5) });
    juce::MidiBuffer out;
    {
        rondivo::test::ScopedAllocationCounter allocations;
        l.processMidi (in, out, {}, 0.5f);
        EXPECT_EQ (allocations.count(), 0u);
    }
    pumpMessages (20);
    EXPECT_EQ (l.getNumMappings(), 2);
}

TEST (MidiLearnerTest, MomentaryParameterHeldByTwoNotes)
{
    MidiParam p ("Launch", juce::NormalisableRange<float> (0.0f, 1.0f));
    p.buttonMode = 2;
    learn (p, juce::MidiMessage::noteOn (1, 36, (juce::uint8) 127));
    learn (p, juce::MidiMessage::noteOn (1, 37, (juce::uint8) 127));

    struct Step
    {
        juce::MidiMessage message;
        float expected;
    };
    // The value stays at 1 until the last held note is let go: releasing 36 changes nothing while
    // 37 is still down.
    const Step steps[] = {
        { juce::MidiMessage::noteOn (1, 36, (juce::uint8) 127), 1.0f },
        { juce::MidiMessage::noteOn (1, 37, (juce::uint8) 127), 1.0f },
        { juce::MidiMessage::noteOff (1, 36), 1.0f },
        { juce::MidiMessage::noteOff (1, 37), 0.0f },
    };
    for (const auto& s : steps)
    {
        feed (p, { s.message }, p.getValue());
        EXPECT_FLOAT_EQ (p.getPlainValue(), s.expected) << s.message.getDescription();
    }
}

TEST (MidiLearnerTest, LearnMenuListsMappingsNewestFirst)
{
    RecordingLearner l;
    for (int cc : { 1, 2, 3 })
        learn (l, juce::MidiMessage::controllerEvent (1, cc, 0));

    auto menu = l.getMidiLearnMenu();
    std::vector<int> ids;
    // Items with id 0, such as separators, cannot be chosen and are left out.
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        if (it.getItem().itemID != 0)
            ids.push_back (it.getItem().itemID);
    // 221 arms the learner and 222 clears the map, as the calls below show. Mapping ids start at 3
    // for the oldest, so three mappings read 5, 4, 3 from the newest down.
    EXPECT_EQ (ids, (std::vector<int> { 221, 222, 5, 4, 3 }));

    // Choosing a mapping's own entry leaves the list as it is.
    myMenuCallback (4, &l);
    EXPECT_EQ (l.getNumMappings(), 3);
    myMenuCallback (221, &l);
    EXPECT_TRUE (l.learnArmed);
    myMenuCallback (222, &l);
    EXPECT_EQ (l.getNumMappings(), 0);
    myMenuCallback (221, nullptr);
}
} // namespace

// The parameter layer shows notices only through the display the editor layer installs: from the
// message thread and from any other, and with none installed they are dropped without harm.
TEST (MidiLearnerTest, NoticesReachOnlyTheInstalledDisplay)
{
    // Static, so that record can reach them without a capture.
    static juce::CriticalSection shownLock;
    static juce::StringArray shown;
    auto record = [] (const juce::String& text)
    {
        const juce::ScopedLock sl (shownLock);
        shown.add (text);
    };
    auto showFromBothThreads = [] (const char* text)
    {
        MidiLearner::showNotice (text);
        // Joined at once, so both notices are over before the display is changed. No messages are
        // pumped, so showNotice has to deliver from either thread before it returns.
        std::thread ([text] { MidiLearner::showNotice (text); }).join();
    };

    MidiLearner::setNoticeHandler ({});
    // The call returns the display that was installed before, which is put back at the end for
    // whatever runs next.
    const auto installed = MidiLearner::setNoticeDisplay (record);
    EXPECT_NE (installed, nullptr) << "the message window installs itself";

    showFromBothThreads ("shown");
    MidiLearner::setNoticeDisplay (nullptr);
    showFromBothThreads ("dropped");
    MidiLearner learner;
    // Arming raises a notice of its own, which must also be dropped while no display is installed.
    learner.mapNextMidi();

    MidiLearner::setNoticeDisplay (installed);
    const juce::ScopedLock sl (shownLock);
    EXPECT_EQ (shown, juce::StringArray ("shown", "shown"));
}
