// Parking the message thread from another thread while something is torn down there.

#include "framework/MessageThreadHold.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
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

TEST (MessageThreadHold, IsANoOpOnTheMessageThreadAndWaitsForABusyOneHoweverLong)
{
    MessageThreadHold here;
    EXPECT_TRUE (here.hold());
    EXPECT_FALSE (here.isHolding());

    // A callback that outlasts the report time, as a slow one does on a loaded machine: the hold
    // must not give up and let the message thread run on into what is being torn down.
    constexpr int reportAfterMs = 20, busyMs = 300;
    auto busyDone = std::make_shared<std::atomic<bool>> (false);
    juce::MessageManager::callAsync ([busyDone] { juce::Thread::sleep (busyMs); *busyDone = true; });

    std::atomic<bool> finished { false };
    bool gained = false, busyDoneWhenHeld = false, holding = false;
    std::thread asker ([&]
    {
        MessageThreadHold hold;
        gained = hold.hold (reportAfterMs);
        busyDoneWhenHeld = busyDone->load();
        holding = hold.isHolding();
        finished = true;
    });
    EXPECT_TRUE (rondivo::test::pumpUntil ([&] { return finished.load(); }, 5000));
    asker.join();
    EXPECT_TRUE (gained);
    EXPECT_TRUE (holding);
    EXPECT_TRUE (busyDoneWhenHeld) << "the hold began only after the busy callback ended";
}
