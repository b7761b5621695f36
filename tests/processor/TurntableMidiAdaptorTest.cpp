/*
 * Feeds hand-made MIDI blocks to a TurntableMidiAdaptor and checks the platter speed, per-sample
 * offsets and controls that come out. A fixture owns the controls, hands the adaptor pointers to
 * them and sends each block through processMidi. State carries over from block to block, so sample
 * positions in one call decide the distances measured in the next. The tests go through tick mode,
 * release and friction, the counter and preset touch modes, malformed input, learning and the
 * smoothing filter.
 */
#include "processor/TurntableMidiAdaptor.h"

#include "params/MidiParam.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
constexpr double rate = 44100.0;
constexpr int block = 512;

// The defaults are the controller and channel the fixture learns its ticks on, so a test need only
// choose the value: 65 for one step forward, 63 for one back.
juce::MidiMessage cc (int value, int controller = 0x21, int channel = 1)
{
    return juce::MidiMessage::controllerEvent (channel, controller, value);
}

// Maps the message directly on the control, without going through the adaptor's learning mode.
void learn (MidiParam& p, const juce::MidiMessage& m)
{
    MidiMessageParsed mapping (m, {});
    p.mapMidiCommand (mapping);
}

/** A deck's controls as the platter sees them, with a touch note and the two tick messages learnt. */
struct PlatterFixture
{
    MidiParam play { "Play", { 0.0f, 1.0f } };
    MidiParam playSpeed { "Play Speed", { -12.0f, 12.0f } };
    MidiParam touch { "Touch", { 0.0f, 1.0f } };
    MidiParam scratch { "freqTarget", { -16.0f, 16.0f } };
    MidiParam tickForward { "Tick Forward", { 0.0f, 1.0f } };
    MidiParam tickBack { "Tick Back", { 0.0f, 1.0f } };
    // Its normalised value n gives a tick the numerator 250 n + 10, which is divided by the
    // samples since the previous tick: 10 at a setting of 1, 260 at 200.
    MidiParam sensitivity { "Sensitivity", { 1.0f, 200.0f } };
    MidiParam friction { "Friction", { 0.01f, 1.0f } };
    MidiParam freqShift { "FreqShift", { -16.0f, 16.0f } };
    std::atomic<bool> platterActive { false };
    DeckLink link;
    // Declared after the controls and the link, so it is destroyed first, while everything the
    // link points to still exists.
    std::unique_ptr<TurntableMidiAdaptor> adaptor;

    const juce::MidiMessage touchNote = juce::MidiMessage::noteOn (1, 0x36, (juce::uint8) 127);

    PlatterFixture()
    {
        link.play = &play;
        link.playSpeed = &playSpeed;
        link.touch = &touch;
        link.scratch = &scratch;
        link.tickForward = &tickForward;
        link.tickBack = &tickBack;
        link.sensitivity = &sensitivity;
        link.friction = &friction;
        link.freqShift = &freqShift;
        link.platterActive = &platterActive;
        learn (touch, touchNote);
        learn (tickForward, cc (65));
        learn (tickBack, cc (63));

        adaptor = std::make_unique<TurntableMidiAdaptor> (link);
        adaptor->prepare (rate, block);
        // The control filter stays off so that tests see the unfiltered speeds; the last test
        // switches it on.
        adaptor->useControl = false;
    }

    // Plays one block. Every block, even an empty one, must leave one offset per sample. A failed
    // ASSERT here returns only from this helper, and the calling test goes on.
    void run (std::initializer_list<std::pair<int, juce::MidiMessage>> events, int numSamples = block)
    {
        juce::MidiBuffer midi;
        // MidiBuffer sorts by position and keeps insertion order for equal positions, which the
        // tests with two events on one sample rely on.
        for (const auto& [position, message] : events)
            midi.addEvent (message, position);
        adaptor->processMidi (midi, numSamples);
        ASSERT_EQ ((int) adaptor->platterOffsets.size(), numSamples);
    }

    // Uses up a whole block, so a tick at sample 10 of the next one comes 512 + 10 samples after
    // the touch.
    void touchDown() { run ({ { 0, touchNote } }); }
    // The value the ramp is heading for, so expectations do not depend on how far the smoothing
    // has got.
    float target() const { return adaptor->platterSpeed.getTargetValue(); }
};
} // namespace

// A tick's speed is steps times numerator over spacing. A value of 68 is three past the learnt 65
// and counts 1 + 3 = 4 steps, giving 40 / 441. At full sensitivity 260 / 3 = 86.7 is accepted,
// while 260 / 2 = 130 exceeds the limit of 128 and is dropped.
TEST (TurntableMidiAdaptorTest, TicksBecomeSpeedsByTheirSpacing)
{
    struct Case
    {
        const char* what;
        float sensitivity;
        juce::MidiMessage second;
        int spacing;
        float expected; // NaN: the second tick is dropped
    };
    const float dropped = std::numeric_limits<float>::quiet_NaN();
    const Case cases[] = {
        { "forward, lowest sensitivity", 1.0f, cc (65), 441, 10.0f / 441.0f },
        { "backward", 1.0f, cc (63), 441, -10.0f / 441.0f },
        { "forward, learnt value + 3 counts four steps", 1.0f, cc (68), 441, 4.0f * 10.0f / 441.0f },
        { "backward, learnt value - 3 counts four steps", 1.0f, cc (60), 441, -4.0f * 10.0f / 441.0f },
        { "10 values off never matches", 1.0f, cc (75), 441, dropped },
        { "another controller never matches", 1.0f, cc (65, 0x22), 441, dropped },
        { "full sensitivity, 3 samples apart", 200.0f, cc (65), 3, 260.0f / 3.0f },
        { "full sensitivity, 2 samples apart is beyond 128", 200.0f, cc (65), 2, dropped },
        { "same sample as the last tick", 1.0f, cc (65), 0, dropped },
    };
    for (const auto& c : cases)
    {
        // A new fixture for each case, so the first tick always has the same distance behind it.
        PlatterFixture f;
        f.sensitivity.setParamValue (c.sensitivity);
        f.touchDown();
        // Ticks count only on a touched platter, so the touch must have registered before any
        // speed is checked.
        ASSERT_TRUE (f.platterActive.load()) << c.what;
        ASSERT_EQ (f.touch.getPlainValue(), 1.0f);

        f.run ({ { 10, cc (65) }, { 10 + c.spacing, c.second } });
        // The first tick has no predecessor, and its distance is 10 + 513 = 523 samples. At the
        // lowest sensitivity that gives 10 / 523, the speed that must remain when the second tick
        // is dropped.
        const float afterFirst = (float) ((f.sensitivity.convertTo0to1 (c.sensitivity) * 250.0 + 10.0) / (10.0 + 513.0));

        if (std::isnan (c.expected))
            EXPECT_NEAR (f.target(), afterFirst, 1.0e-5) << c.what << ": the first tick's speed stays";
        else
            EXPECT_NEAR (f.target(), c.expected, 1.0e-5) << c.what;
        EXPECT_TRUE (std::isfinite (f.target())) << c.what;
    }
}

// The two tick controls exclude each other: a tick sets its own to 1 and the opposite one to 0.
// The 66 is one above the learnt 65 and still counts as forward.
TEST (TurntableMidiAdaptorTest, TickDirectionSetsTheTickControls)
{
    PlatterFixture f;
    f.touchDown();
    f.run ({ { 10, cc (63) } });
    EXPECT_FALSE (f.adaptor->forwardDirection);
    EXPECT_EQ (f.tickForward.getPlainValue(), 0.0f);
    EXPECT_EQ (f.tickBack.getPlainValue(), 1.0f);
    f.run ({ { 10, cc (66) } });
    EXPECT_TRUE (f.adaptor->forwardDirection);
    EXPECT_EQ (f.tickForward.getPlainValue(), 1.0f);
    EXPECT_EQ (f.tickBack.getPlainValue(), 0.0f);
}

TEST (TurntableMidiAdaptorTest, UntouchedTicksAreIgnored)
{
    PlatterFixture f;
    f.run ({ { 10, cc (65) } });
    f.run ({ { 10, cc (65) } });
    EXPECT_FALSE (f.platterActive.load());
    EXPECT_EQ (f.tickForward.getPlainValue(), 0.0f);
}

TEST (TurntableMidiAdaptorTest, HeldStillFor50MillisecondsStopsThePlatter)
{
    PlatterFixture f;
    f.touchDown();
    f.run ({ { 10, cc (65) } });
    f.run ({ { 10, cc (65) } });
    ASSERT_GT (f.target(), 0.0f);

    // Blocks of 441 samples: the first empty one that starts 50 ms (2205 samples) after the tick.
    int emptyBlocks = 0;
    // Empty block k starts 502 + 441 (k - 1) samples after the tick: the fourth at 1825, short of
    // 2205, the fifth at 2266. The limit of 20 ends the loop if the platter never stops.
    while (f.target() != 0.0f && emptyBlocks < 20)
    {
        f.run ({}, 441);
        ++emptyBlocks;
    }
    EXPECT_EQ (f.target(), 0.0f);
    EXPECT_EQ (emptyBlocks, 5) << "the tick was 502 samples before the first empty block, 2205 are 50 ms";
}

TEST (TurntableMidiAdaptorTest, ReleaseWaitsUntilTheDeckIsBackAtPlaySpeed)
{
    PlatterFixture f;
    f.play.setParamValue (1.0f);
    f.touchDown();
    // Opened by hand so that the last check can see the adaptor close it.
    f.scratch.startGesture();
    f.touch.setParamValue (0.0f); // the hand lets go (the touch control's own mapping does this)

    f.freqShift.setParamValue (1.5f);
    f.run ({});
    EXPECT_TRUE (f.platterActive.load()) << "still far from the play speed";

    f.freqShift.setParamValue (1.03f);
    f.run ({});
    EXPECT_FALSE (f.platterActive.load());
    EXPECT_FALSE ((bool) f.scratch.getSharedValue()->gesture.getValue());
}

// Each block covers the normalised friction's share of the remaining distance. With 0.5 the target
// goes from 0 to 0.5, then 0.75, and 40 more blocks leave a difference far below the tolerance.
TEST (TurntableMidiAdaptorTest, UntouchedPlatterGlidesToPlaySpeedByFriction)
{
    PlatterFixture f;
    f.play.setParamValue (1.0f);
    f.friction.setParamValue (0.505f); // normalised 0.5
    f.run ({});
    EXPECT_NEAR (f.target(), 0.5f, 1.0e-4);
    f.run ({});
    EXPECT_NEAR (f.target(), 0.75f, 1.0e-4);

    for (int b = 0; b < 40; ++b)
        f.run ({});
    for (const float offset : f.adaptor->platterOffsets)
        EXPECT_NEAR (offset, 0.0f, 1.0e-5) << "offsets are the platter speed minus the play speed";
}

TEST (TurntableMidiAdaptorTest, CounterModeStepsAndJumps)
{
    PlatterFixture f;
    f.adaptor->midiTouchMode = 1;
    learn (f.touch, cc (0, 0x30)); // the jog counter is the touch control's controller
    // The starting reference: the 11 that follows is then exactly one step up.
    f.adaptor->lastControllerValue = 10.0f;

    f.run ({ { 100, cc (11, 0x30) } });
    EXPECT_TRUE (f.platterActive.load()) << "the counter mode keeps the deck engaged";
    EXPECT_NEAR (f.target(), 500.0f / 100.0f, 1.0e-4) << "one step 100 samples after the block start";

    // The ignored jump must not restart the sample count either, because the next step measures
    // its distance from the one before the jump.
    f.run ({ { 88, cc (13, 0x30) } }); // a jump of two is no step
    EXPECT_NEAR (f.target(), 5.0f, 1.0e-4);
    EXPECT_EQ (f.adaptor->lastControllerValue, 13.0f) << "but it is the new reference";

    f.run ({ { 88, cc (12, 0x30) } }); // one back, 412 + 512 + 88 samples after the last step
    EXPECT_NEAR (f.target(), -500.0f / 1012.0f, 1.0e-4);

    // Two steps stamped with one sample carry no timing: nothing may become NaN or infinite.
    f.run ({ { 0, cc (13, 0x30) }, { 0, cc (14, 0x30) } });
    // Repeated in a second block so that a bad value kept from the first would show up in the
    // offsets.
    f.run ({ { 0, cc (15, 0x30) }, { 0, cc (16, 0x30) } });
    EXPECT_TRUE (std::isfinite (f.target()));
    for (const float offset : f.adaptor->platterOffsets)
        ASSERT_TRUE (std::isfinite (offset));
    EXPECT_EQ (f.adaptor->lastControllerValue, 16.0f);
}

// A falling bend value with no jog step back is read as a forward wrap: 5 - 16380 + 16383 = 8, and
// likewise 0 - 100 + 16383 = 16283. Three jog steps back turn the sign and add 4218, twice 2109,
// so the speed is about -2.004.
TEST (TurntableMidiAdaptorTest, PresetModeReadsThePlatterPosition)
{
    struct Case
    {
        const char* what;
        int jogDelta, from, to;
        float expected;
    };
    const Case cases[] = {
        { "wrap from 16380 to 5, no jog step", 0, 16380, 5, 8.0f / 2109.0f },
        { "wrap with three jog steps back", -3, 16380, 5, -(8.0f + 4218.0f) / 2109.0f },
        { "bend at the bottom", 0, 100, 0, 16283.0f / 2109.0f },
        { "bend at the top", 0, 16382, 16383, 1.0f / 2109.0f },
    };
    for (const auto& c : cases)
    {
        PlatterFixture f;
        f.adaptor->midiTouchMode = 2;
        f.run ({});
        // Set after the empty block, so the bend that follows is measured from these values.
        f.adaptor->lastPitchBend = c.from;
        f.adaptor->jogDelta = c.jogDelta;
        f.adaptor->samplesSinceJog = 0;
        const auto bend = juce::MidiMessage::pitchWheel (3, c.to);
        if (std::abs (c.expected) <= 24.0f)
        {
            f.run ({ { 0, bend } });
            EXPECT_NEAR (f.target(), c.expected, 1.0e-4) << c.what;
        }
        EXPECT_EQ (f.adaptor->lastPitchBend, c.to) << c.what;
        // No touch note was sent: in this mode the platter's movement itself sets the touch
        // control and engages the deck.
        EXPECT_EQ (f.touch.getPlainValue(), 1.0f) << c.what;
        EXPECT_TRUE (f.platterActive.load()) << c.what;
    }
}

// With full velocity 0x7F, status 0x91 lights the lamp and 0x92 puts it out. The last press
// repeats the lighting message at 0x40, so a lamp that stays dark shows that the velocity counts.
TEST (TurntableMidiAdaptorTest, PresetTouchNotesToggleTheLamp)
{
    PlatterFixture f;
    f.adaptor->midiTouchMode = 2;
    f.run ({ { 0, juce::MidiMessage (0x91, 0x07, 0x7F) } });
    EXPECT_TRUE (f.adaptor->lampOn);
    f.run ({ { 0, juce::MidiMessage (0x92, 0x07, 0x7F) } });
    EXPECT_FALSE (f.adaptor->lampOn);
    f.run ({ { 0, juce::MidiMessage (0x91, 0x07, 0x40) } }); // not a full press
    EXPECT_FALSE (f.adaptor->lampOn);
}

TEST (TurntableMidiAdaptorTest, BrokenMidiIsIgnored)
{
    PlatterFixture f;
    f.touchDown();
    // A controller message without its value byte, then two data bytes without a status byte.
    // Reading a third byte from either would go past the event.
    const juce::uint8 shortController[] = { 0xB0, 0x21 };
    const juce::uint8 runningStatus[] = { 0x21, 0x41 };
    const juce::uint8 sysex[] = { 0xF0, 0x01, 0x02, 0x03, 0x04, 0xF7 };
    // One fixture serves all three modes, so whatever state a mode leaves behind is also met by
    // the next.
    for (auto mode : { 0, 1, 2 })
    {
        f.adaptor->midiTouchMode = mode;
        juce::MidiBuffer midi;
        midi.addEvent (shortController, 2, 5);
        midi.addEvent (runningStatus, 2, 6);
        midi.addEvent (sysex, 6, 7);
        midi.addEvent (juce::MidiMessage::pitchWheel (3, 0), 8);
        midi.addEvent (juce::MidiMessage::pitchWheel (3, 16383), 9);
        f.adaptor->processMidi (midi, block);
        ASSERT_EQ ((int) f.adaptor->platterOffsets.size(), block);
        for (const float offset : f.adaptor->platterOffsets)
            ASSERT_TRUE (std::isfinite (offset)) << mode;
    }
    // A block of zero samples must empty the offsets and not leave those of the previous block.
    f.adaptor->processMidi (*std::make_unique<juce::MidiBuffer>(), 0);
    EXPECT_TRUE (f.adaptor->platterOffsets.empty());
}

// Learning stores the one-step value of the range a tick falls in, not the value received: 66
// becomes 65, 3 becomes 1, 60 becomes 63 and 120 becomes 127. Later ticks then count their steps
// from that base.
TEST (TurntableMidiAdaptorTest, LearnsTickMessagesAndTimesOut)
{
    juce::StringArray notices;
    MidiLearner::setNoticeHandler ([&] (const juce::String& text) { notices.add (text); });

    juce::int64 now = 1000;
    PlatterFixture f;
    // A clock the test moves by hand, so the time-out is checked to the millisecond without
    // waiting.
    f.adaptor->milliseconds = [&] { return now; };

    struct Case
    {
        bool forward;
        int value, learnt;
        MidiParam* control;
    };
    const Case cases[] = {
        { true, 66, 65, &f.tickForward }, { true, 3, 1, &f.tickForward },
        { false, 60, 63, &f.tickBack },   { false, 120, 127, &f.tickBack },
    };
    for (const auto& c : cases)
    {
        notices.clear();
        f.adaptor->armLearning (c.forward);
        f.run ({ { 0, cc (c.forward ? 11 : 100, 0x40, 2) } }); // outside both windows: still learning
        EXPECT_TRUE (c.forward ? f.adaptor->learnForward.load() : f.adaptor->learnBack.load());
        // The touch note comes first and must be passed over; the controller after it, in the same
        // block, ends the learning.
        f.run ({ { 0, f.touchNote }, { 5, cc (c.value, 0x40, 2) } });
        EXPECT_FALSE (f.adaptor->learnForward.load() || f.adaptor->learnBack.load());

        // The notice may come after processMidi has returned, so the message loop runs until it is
        // there.
        ASSERT_TRUE (rondivo::test::pumpUntil ([&] { return notices.size() > 0; }, 2000));
        const auto expected = cc (c.learnt, 0x40, 2);
        EXPECT_EQ (notices[0], "Success, mapped " + expected.getDescription());
        // Still one mapping, although the fixture or an earlier case had already learnt one: a new
        // message replaces the old.
        ASSERT_EQ (c.control->getNumMappings(), 1);
        EXPECT_TRUE (c.control->getMapping (0).isEqualTo (expected, true));
    }

    // Nothing learnable for 5001 ms.
    notices.clear();
    f.adaptor->armLearning (true);
    now += 5000;
    // Exactly 5000 ms is still in time; one more millisecond ends the learning.
    f.run ({});
    EXPECT_TRUE (f.adaptor->learnForward.load());
    now += 1;
    f.run ({ { 0, f.touchNote } });
    EXPECT_FALSE (f.adaptor->learnForward.load());
    ASSERT_TRUE (rondivo::test::pumpUntil ([&] { return notices.size() > 0; }, 2000));
    EXPECT_EQ (notices[0], "No Messages Recieved - Try Again");
    EXPECT_EQ (f.tickForward.getNumMappings(), 1) << "a time-out keeps the mappings";

    // The handler refers to the local notices, so it must be gone before they are.
    MidiLearner::setNoticeHandler (nullptr);
}

TEST (TurntableMidiAdaptorTest, ControlFilterSmoothsAndAllocatesNothing)
{
    PlatterFixture f;
    f.adaptor->useControl = true;
    f.adaptor->freqParam->setParamValue (10.0f); // change message rebuilds the filter
    // Lets the rebuild finish before allocations are counted.
    rondivo::test::pumpMessages (20);
    f.touchDown();

    rondivo::test::ScopedAllocationCounter allocations;
    f.run ({ { 10, cc (65) } });
    f.run ({ { 10, cc (65) } }); // a jump of the target to 10 / 512
    EXPECT_EQ (allocations.count(), 0u);
    // Play is off, so the play speed is 0 and the offsets are the filtered platter speed itself.
    const auto& o = f.adaptor->platterOffsets;
    EXPECT_LT (o[100], f.target() * 0.5f) << "a 10 Hz filter lags well behind a 5 ms ramp";
    EXPECT_GT (o.back(), o[100]);
}
