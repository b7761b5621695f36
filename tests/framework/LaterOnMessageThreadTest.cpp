// Work a worker or host thread leaves to the message thread never reaches a unit deleted by the
// time it runs, whichever threads took the unit's first references.

#include "framework/LaterOnMessageThread.h"
#include "framework/TestUnit.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

TEST (LaterOnMessageThread, WorkLeftByThreadsThatFirstReferAtOnceSkipsADeletedUnit)
{
    // A fresh unit's first references are taken by threads released together, as a host thread's
    // load and the unit's settings worker do as an instance starts; the unit is then deleted
    // before the message thread comes round. Had two first references each made a shared record,
    // one would not learn of the deletion and its call would run on the deleted unit.
    constexpr int rounds = 100, threads = 4;
    int ranOnADeletedUnit = 0;
    for (int round = 0; round < rounds; ++round)
    {
        auto unit = std::make_unique<rondivo::test::TestUnit>();
        std::atomic<int> ready { 0 };
        std::atomic<bool> go { false };
        std::vector<std::thread> workers;
        for (int t = 0; t < threads; ++t)
            workers.emplace_back ([&]
            {
                ++ready;
                while (! go.load())
                    std::this_thread::yield();
                laterOnMessageThread (static_cast<InternalPlugin*> (unit.get()), [&ranOnADeletedUnit] (InternalPlugin&) { ++ranOnADeletedUnit; });
            });
        while (ready.load() < threads)
            std::this_thread::yield();
        go = true;
        for (auto& w : workers)
            w.join();
        unit.reset();
        rondivo::test::pumpMessages (1);
    }
    rondivo::test::pumpMessages (50);
    EXPECT_EQ (ranOnADeletedUnit, 0) << "calls left for " << rounds * threads << " references ran on a deleted unit";
}

TEST (LaterOnMessageThread, WorkLeftForALiveUnitRunsOnceForEachCall)
{
    // The other side of the same record: a unit that lives gets every call, on the message thread.
    rondivo::test::TestUnit unit;
    std::atomic<int> ran { 0 }, offTheMessageThread { 0 };
    std::vector<std::thread> workers;
    for (int t = 0; t < 4; ++t)
        workers.emplace_back ([&]
        {
            for (int i = 0; i < 25; ++i)
                laterOnMessageThread (static_cast<InternalPlugin*> (&unit), [&] (InternalPlugin& u)
                {
                    offTheMessageThread += juce::MessageManager::getInstance()->isThisTheMessageThread() && &u == &unit ? 0 : 1;
                    ++ran;
                });
        });
    for (auto& w : workers)
        w.join();
    EXPECT_TRUE (rondivo::test::pumpUntil ([&] { return ran.load() == 100; }, 30000)) << ran.load() << " of 100 ran";
    EXPECT_EQ (offTheMessageThread.load(), 0);
}
