// The fading message window and displayMessageWindow from the message thread and from others.

#include "ui/editor/DisplayWindow.h"
#include "ui/style/DisplayInfo.h"
#include "ui/style/StyleSheet.h"
#include "framework/MySharedData.h"
#include "params/MidiLearner.h"
#include "support/PaintProbe.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <thread>

using namespace rondivo::test;

namespace
{
// Checks the fading message window and the two ways a text reaches it. On the message thread a
// window opens at once; from another thread the text goes into a fixed-size queue, which a timer
// or drainNow() later turns into windows. A window belongs to nobody and deletes itself after its
// fade, so tests find windows through the live list. Queue and list outlast a single test, which
// is why the fixture empties both before and after each one.
struct MessageWindows : public ::testing::Test
{
    juce::SharedResourcePointer<MySharedData> shared;  // the skin, and the queue's drain timer

    MessageWindows() { closeAll(); }
    // The destructor's body runs before `shared` is released, so the remaining windows are deleted
    // while the skin still exists.
    ~MessageWindows() override { closeAll(); }

    static void closeAll()
    {
        // Drained first, so that waiting texts become windows and are deleted below; left in the
        // queue, they would appear during the next test.
        MessageWindowQueue::drainNow();
        // Loops over a copy, because deleting a window takes it out of the live list.
        for (auto* w : juce::Array<DisplayWindow*> (DisplayWindow::getLiveWindows()))
            delete w;
    }

    static juce::StringArray liveTexts()
    {
        juce::StringArray texts;
        for (auto* w : DisplayWindow::getLiveWindows())
            texts.add (w->getText());
        return texts;
    }
};
} // namespace

TEST_F (MessageWindows, SizeFollowsTheTextAndTheWindowIsCentredOnTheMainDisplay)
{
    struct Case { juce::String text; int width; };
    // The widths follow 80 + 15 per character: 20 characters give 80 + 300 = 380, one gives 95,
    // and an empty text keeps the 80.
    const Case cases[] = { { "", 80 }, { "twenty characters!!!", 380 }, { "x", 95 } };

    for (const auto& c : cases)
    {
        auto* window = new DisplayWindow (c.text, true);
        EXPECT_EQ (window->getWidth(), c.width) << c.text;
        EXPECT_EQ (window->getHeight(), 60) << c.text;
        EXPECT_EQ (window->getBounds(), DisplayInfo::getMainUserArea().withSizeKeepingCentre (c.width, 60)) << c.text;
        EXPECT_TRUE (window->isVisible());
        EXPECT_TRUE (window->isAlwaysOnTop());
        // Both start as true, so the check passes only if the call really sets them to false.
        bool self = true, children = true;
        window->getInterceptsMouseClicks (self, children);
        EXPECT_FALSE (self || children) << "clicks go through it";
        delete window;
    }
}

TEST_F (MessageWindows, ItsTextReadsOnTheWholeOfItsGroundFreshAndFadedInBothSkins)
{
    auto& skin = *StyleSheet::get();
    for (auto seed : { StyleSheet::defaultSeed(), juce::Colours::skyblue.withBrightness (0.7f) })
    {
        skin.buildColors (seed, StyleSheet::defaultSat, StyleSheet::defaultContrast);
        for (int ticks : { 0, 8 })
        {
            auto* shown = new DisplayWindow ("Waiting for Midi");
            // A single space paints the ground alone, so the differences between the two pictures
            // are the text.
            auto* blank = new DisplayWindow (" ");
            // Width follows the text: one space would make 95 pixels against 320 for the 16
            // characters, and the pictures could not be compared.
            blank->setBounds (shown->getBounds());
            for (auto* window : { shown, blank })
            {
                // Both windows get the same number of ticks, because the ground changes with the
                // fade too.
                for (int i = 0; i < ticks; ++i)
                    window->timerCallback();
                window->stopTimer();
            }
            auto paintOf = [] (DisplayWindow& w) { return paintInto (w.getWidth(), w.getHeight(), [&] (juce::Graphics& g) { w.paint (g); }); };
            const auto withText = paintOf (*shown), without = paintOf (*blank);
            // Its ground runs from lit at the upper left to shaded at the lower right.
            const auto area = shown->getLocalBounds();
            // Each half has to pass alone, so good contrast on one side cannot make up for poor
            // contrast on the other. The second half takes the odd pixel, if there is one.
            for (auto half : { area.withWidth (area.getWidth() / 2), area.withTrimmedLeft (area.getWidth() / 2) })
                EXPECT_GE (textContrast (withText, without, half), minTextContrast)
                    << (skin.isDark() ? "dark" : "light") << " skin, " << ticks << " ticks into its fade, " << half.toString();
            delete shown;
            delete blank;
        }
    }
    skin.buildColors (StyleSheet::defaultSeed(), StyleSheet::defaultSat, StyleSheet::defaultContrast);
}

TEST_F (MessageWindows, TheWindowShrinksToHalfSizeWhileFadingAndDeletesItself)
{
    auto* window = new DisplayWindow ("twenty characters!!!");
    const auto start = window->getBounds();
    EXPECT_FALSE (window->isOnDesktop());

    window->timerCallback();  // the first tick puts it on the desktop and starts the fade
    EXPECT_TRUE (window->isOnDesktop());
    const auto target = window->getFadeTarget();
    // Half of the 380 x 60 it starts with, about the same centre.
    EXPECT_EQ (target.getWidth(), 190);
    EXPECT_EQ (target.getHeight(), 30);
    EXPECT_EQ (target.getCentre(), start.getCentre());

    // Taken after the first tick, since that tick starts the fade. From here on `window` is not
    // touched, as it may delete itself while messages are pumped.
    const auto began = juce::Time::getMillisecondCounter();
    ASSERT_TRUE (pumpUntil ([] { return DisplayWindow::getLiveWindows().isEmpty(); }, 6000));
    EXPECT_GE (juce::Time::getMillisecondCounter() - began, (juce::uint32) (DisplayWindow::fadeDurationMs - 100))
        << "it lives for the whole fade";
}

TEST_F (MessageWindows, AnotherThreadNeverWaitsAndItsMessageShowsOnceTheLoopRuns)
{
    // The message thread is busy joining the caller: a caller that waited for it would hang here.
    std::thread caller ([] { displayMessageWindow (juce::String ("from a worker")); });
    caller.join();
    EXPECT_TRUE (DisplayWindow::getLiveWindows().isEmpty());

    ASSERT_TRUE (pumpUntil ([] { return ! DisplayWindow::getLiveWindows().isEmpty(); }));
    EXPECT_EQ (liveTexts(), juce::StringArray ("from a worker"));

    // A thread that has been asked to stop still returns at once.
    struct Stopping : juce::Thread
    {
        Stopping() : juce::Thread ("stopping") {}
        void run() override
        {
            // Waits for the stop request, so the message is sent by a thread that is already being
            // stopped.
            while (! threadShouldExit())
                juce::Thread::sleep (1);
            displayMessageWindow ("while stopping");
            done = true;
        }
        std::atomic<bool> done { false };
    } stopping;
    stopping.startThread();
    // stopThread returns true only if the thread ended by itself within the time. Its message may
    // still be queued; closeAll() clears it.
    EXPECT_TRUE (stopping.stopThread (2000));
    EXPECT_TRUE (stopping.done);
}

TEST_F (MessageWindows, QueuedTextsAllocateNothingAreCutWholeAndOverflowIsDropped)
{
    // Built before counting starts, because making the string allocates and only showing it is
    // being measured.
    const juce::String prepared ("prepared text");
    // Starts at a value the check rejects, so a count that was never stored cannot pass for zero.
    std::size_t allocations = 99;
    int accepted = 0;
    std::thread caller ([&]
    {
        ScopedAllocationCounter counter;
        displayMessageWindow ("literal");
        displayMessageWindow (prepared);
        for (int i = 0; i < MessageWindowQueue::capacity; ++i)
            accepted += MessageWindowQueue::push ("flood") ? 1 : 0;
        allocations = counter.count();
    });
    caller.join();
    EXPECT_EQ (allocations, 0u);
    // Two places already hold the texts sent above, and nothing drains while the message thread
    // waits in join(), so the last two pushes are refused.
    EXPECT_EQ (accepted, MessageWindowQueue::capacity - 2) << "a full queue refuses further texts";

    EXPECT_EQ (MessageWindowQueue::drainNow(), MessageWindowQueue::capacity);
    const auto texts = liveTexts();
    EXPECT_EQ (texts[0], "literal");
    EXPECT_EQ (texts[1], "prepared text");
    // Clears the flood, so that getFirst() below finds the long text.
    closeAll();

    // A long text in two-byte characters is cut at a character boundary.
    const auto longText = juce::String::repeatedString (juce::String::fromUTF8 ("\xc3\xa9"), 200);
    std::thread ([&] { displayMessageWindow (longText); }).join();
    ASSERT_EQ (MessageWindowQueue::drainNow(), 1);
    const auto shown = DisplayWindow::getLiveWindows().getFirst()->getText();
    // The text is 400 bytes and may keep at most maxTextBytes - 1. If that were 127 bytes, 63
    // whole characters would fit in 126, and the last byte stays unused instead of holding half a
    // character.
    EXPECT_EQ (shown.length(), (MessageWindowQueue::maxTextBytes - 1) / 2);
    EXPECT_TRUE (longText.startsWith (shown));
}

TEST_F (MessageWindows, LearnNoticesUseTheMessageWindow)
{
    // With no handler set, notices go to the message window.
    MidiLearner::setNoticeHandler ({});
    MidiLearner learner;
    learner.mapNextMidi();
    EXPECT_EQ (liveTexts(), juce::StringArray (" Waiting for Midi "));

    std::thread ([] { MidiLearner::showNotice ("Mapped elsewhere"); }).join();
    // The second notice comes through the queue, so it needs the loop to run, and it must arrive
    // while the first window is still fading.
    ASSERT_TRUE (pumpUntil ([] { return DisplayWindow::getLiveWindows().size() == 2; }));
    EXPECT_EQ (liveTexts()[1], "Mapped elsewhere");
}

TEST_F (MessageWindows, PaintDarkensAsItTicks)
{
    auto* window = new DisplayWindow ("fade");
    auto paintNow = [window] { return paintInto (window->getWidth(), window->getHeight(), [window] (juce::Graphics& g) { window->paint (g); }); };
    const auto fresh = paintNow();
    // A fresh window paints its entire area, leaving no pixel untouched.
    EXPECT_EQ (paintedPixels (fresh), window->getWidth() * window->getHeight());
    window->timerCallback();
    for (int i = 0; i < 10; ++i)
        window->timerCallback();
    const auto later = paintNow();
    EXPECT_LT (later.getPixelAt (5, 5).getBrightness(), fresh.getPixelAt (5, 5).getBrightness());
    // Deleted by hand: no messages are pumped here, so the fade cannot finish and do it.
    delete window;
}
