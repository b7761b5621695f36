/*
 * Checks how pointer positions become scratch speeds on a deck. A press takes hold of the record,
 * drags give new positions, and timer ticks turn the movement into a value of the scratch
 * parameter until a release lets go. ScratchDeck supplies the parameters and the hold flag through
 * a DeckLink, so no real deck is needed. Most tests call the timer callback themselves and so
 * count ticks exactly; the last one pumps messages and lets the real timer run.
 */
#include "processor/MouseScratcher.h"

#include "params/MidiParam.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

namespace
{
/** The deck controls a scratcher drives, standing in for a deck. */
struct ScratchDeck
{
    // Plain values are limited to -16 to 16, which is where the out-of-range drags end up.
    MidiParam scratch { "freqTarget", { -16.0f, 16.0f } };
    MidiParam touch { "Touch", { 0.0f, 1.0f } };
    MidiParam sensitivity { "Sensitivity", { 1.0f, 200.0f } };
    std::atomic<bool> mouseHold { false };
    int focusCalls = 0;
    // Holds pointers into this same object, so the deck must outlive the scratcher using it. The
    // tests declare the deck first, which destroys it last.
    DeckLink link;

    ScratchDeck()
    {
        link.scratch = &scratch;
        link.touch = &touch;
        link.sensitivity = &sensitivity;
        link.mouseHold = &mouseHold;
        link.focusEffects = [this] { ++focusCalls; };
    }
};

void tick (MouseScratcher& s, int times = 1)
{
    for (int i = 0; i < times; ++i)
        s.timerCallback();
}
} // namespace

TEST (MouseScratcherTest, PressAndReleaseHoldTheRecordWithoutMovingIt)
{
    ScratchDeck deck;
    // A start value other than 0 would reveal a stray write of speed 0.
    deck.scratch.setParamValue (0.5f);
    MouseScratcher scratcher (&deck.link);

    scratcher.press (0.0);
    EXPECT_TRUE (deck.mouseHold.load());
    EXPECT_EQ (deck.touch.getPlainValue(), 1.0f);
    EXPECT_EQ (deck.focusCalls, 1);
    EXPECT_TRUE (scratcher.active);
    scratcher.release();
    tick (scratcher, 3);

    EXPECT_FALSE (deck.mouseHold.load());
    EXPECT_EQ (deck.touch.getPlainValue(), 0.0f);
    EXPECT_EQ (deck.scratch.getPlainValue(), 0.5f) << "no tick may write while released";
}

TEST (MouseScratcherTest, DragStepsBecomeScratchSpeeds)
{
    struct Case
    {
        const char* what;
        juce::Point<float> offset;
        bool platter;
        float sensitivity;
        float expected;
    };
    // Right and up count as forward. On the waveform 20 px make a speed of 1: 10 px left and 10 px
    // down add up to -20, so -1. The platter gives twice that at full sensitivity, 40 px making 4.
    // 400 px would be 20 and is held at 16. The waveform rows don't use their sensitivity.
    const Case cases[] = {
        { "waveform, 40 px right", { 40.0f, 0.0f }, false, 0.0f, 2.0f },
        { "waveform, 40 px up", { 0.0f, -40.0f }, false, 0.0f, 2.0f },
        { "waveform, 10 px left and 10 px down", { -10.0f, 10.0f }, false, 0.0f, -1.0f },
        { "waveform, rounded to whole pixels", { 19.6f, -0.4f }, false, 0.0f, 1.0f },
        { "platter, 40 px right at full sensitivity", { 40.0f, 0.0f }, true, 1.0f, 4.0f },
        { "platter, 40 px right at half sensitivity", { 40.0f, 0.0f }, true, 0.5f, 2.0f },
        { "beyond the range", { 400.0f, 0.0f }, false, 0.0f, 16.0f },
        { "beyond the range backwards", { -400.0f, 0.0f }, false, 0.0f, -16.0f },
    };
    for (const auto& c : cases)
    {
        // A new deck and scratcher for each row, so no position or speed carries over from the row
        // before.
        ScratchDeck deck;
        MouseScratcher scratcher (&deck.link);
        scratcher.press (0.0);
        // This tick deals with the press by itself, so the next one sees the whole drag as a
        // single step from 0.
        tick (scratcher);
        EXPECT_EQ (deck.scratch.getPlainValue(), 0.0f) << c.what << ": the press starts at speed 0";

        scratcher.drag (c.platter ? MouseScratcher::platterScratchValue (c.offset, c.sensitivity)
                                  : MouseScratcher::waveformScratchValue (c.offset));
        tick (scratcher);
        EXPECT_NEAR (deck.scratch.getPlainValue(), c.expected, 1.0e-5) << c.what;
    }
}

TEST (MouseScratcherTest, StillPointerStopsTheRecordOnTick52)
{
    ScratchDeck deck;
    MouseScratcher scratcher (&deck.link);
    scratcher.press (0.0);
    scratcher.drag (20.0);
    scratcher.drag (20.0); // an unchanged position is no movement

    // The step of 20 gives speed 1, and it has to last through 51 ticks without movement, about
    // half a second at the timer's 10 ms.
    for (int t = 1; t <= 51; ++t)
    {
        tick (scratcher);
        ASSERT_EQ (deck.scratch.getPlainValue(), 1.0f) << "tick " << t;
    }
    tick (scratcher);
    EXPECT_EQ (deck.scratch.getPlainValue(), 0.0f) << "tick 52";

    // The step is measured from the last position, not from the press: 30 - 20 = 10, which gives
    // 0.5.
    scratcher.drag (30.0); // moving again restarts the count
    tick (scratcher);
    EXPECT_EQ (deck.scratch.getPlainValue(), 0.5f);
}

TEST (MouseScratcherTest, DragWithoutAGrabWritesNothing)
{
    ScratchDeck deck;
    MouseScratcher scratcher (&deck.link);
    scratcher.drag (40.0); // e.g. the press landed on a child component
    tick (scratcher, 2);
    // The position is still recorded although nothing is held; just the deck stays untouched.
    EXPECT_EQ (scratcher.mousePosition, 40.0);
    EXPECT_EQ (deck.scratch.getPlainValue(), 0.0f);
    EXPECT_FALSE (deck.mouseHold.load());
}

TEST (MouseScratcherTest, WithoutADeckEverythingIsIgnored)
{
    // The cast picks the constructor taking a Turntable pointer; the other tests pass a DeckLink
    // pointer.
    MouseScratcher scratcher (static_cast<Turntable*> (nullptr));
    scratcher.press (10.0);
    scratcher.drag (50.0);
    // 60 ticks go past the 52 after which a still pointer stops the record, so that path runs
    // without a deck too.
    tick (scratcher, 60);
    scratcher.release();
    EXPECT_FALSE (scratcher.active);
    EXPECT_EQ (scratcher.mousePosition, 0.0);
    EXPECT_FALSE (scratcher.hasDeck());
}

TEST (MouseScratcherTest, ItsTenMillisecondTimerTicksOnlyWhileThePointerHoldsTheRecord)
{
    ScratchDeck deck;
    // Held by pointer so that the test can destroy it below while its timer is running and the
    // deck still exists.
    auto scratcher = std::make_unique<MouseScratcher> (&deck.link);
    // The thread starts the timer; with nothing holding the record its first tick stops it.
    ASSERT_TRUE (rondivo::test::pumpUntil ([&] { return ! scratcher->isThreadRunning() && ! scratcher->isTimerRunning(); }, 2000));

    scratcher->press (0.0);
    EXPECT_TRUE (scratcher->isTimerRunning());
    EXPECT_EQ (scratcher->getTimerInterval(), 10);
    scratcher->drag (-20.0);
    // The speed stays at -1 for many ticks after the step, so the polling has time to see it.
    EXPECT_TRUE (rondivo::test::pumpUntil ([&] { return deck.scratch.getPlainValue() == -1.0f; }, 2000));
    scratcher->release();
    EXPECT_TRUE (rondivo::test::pumpUntil ([&] { return ! scratcher->isTimerRunning(); }, 2000));

    scratcher->press (0.0);
    EXPECT_TRUE (scratcher->isTimerRunning()) << "the next press wakes it again";
    scratcher.reset(); // must not leave a timer behind
    // 30 ms cover about three timer periods, enough for a leftover timer to call into the
    // destroyed object.
    rondivo::test::pumpMessages (30);
}
