// Parking the message thread from another thread while something is torn down there.

#include "framework/MessageThreadHold.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

TEST (MessageThreadHold, NothingPostedRunsWhileHeldAndAllRunsAfter)
{
    std::atomic<int> ran { 0 };
    std::atomic<bool> held { false }, checked { false }, done { false };
    int ranWhileHeld = -1;
    std::thread teardown ([&]
    {
        MessageThreadHold hold;
        held = hold.hold();
        for (int i = 0; i < 5; ++i)
            juce::MessageManager::callAsync ([&ran] { ++ran; });
        juce::Thread::sleep (50);   // the message thread keeps pumping meanwhile, in vain
        ranWhileHeld = ran;
        checked = true;
        hold.release();
        done = true;
    });
    EXPECT_TRUE (rondivo::test::pumpUntil ([&] { return done.load(); }, 5000));
    teardown.join();
    EXPECT_TRUE (held);
    EXPECT_TRUE (checked);
    EXPECT_EQ (ranWhileHeld, 0);
    EXPECT_TRUE (rondivo::test::pumpUntil ([&] { return ran == 5; }, 2000));
}

TEST (MessageThreadHold, IsANoOpOnTheMessageThreadAndGivesUpOnABlockedOne)
{
    MessageThreadHold here;
    EXPECT_TRUE (here.hold());
    EXPECT_FALSE (here.isHolding());

    // The message thread waits for the thread that asks: the hold gives up after its time-out.
    bool gained = true;
    const auto start = juce::Time::getMillisecondCounter();
    std::thread asker ([&]
    {
        MessageThreadHold hold;
        gained = hold.hold (200);
    });
    asker.join();
    EXPECT_FALSE (gained);
    EXPECT_GE (juce::Time::getMillisecondCounter() - start, 190u);
    rondivo::test::pumpMessages (20);   // the abandoned request is answered harmlessly
}
