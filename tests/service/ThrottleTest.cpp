#include "service/Throttle.h"
#include "service/Utf8.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

using namespace rondivo::service;
using namespace std::chrono_literals;

TEST (EventWindow, CountsPerKeyWithinTheWindowAndSaysHowLongToWait)
{
    EventWindow w (3, 10s, 2);
    const auto t0 = EventWindow::Clock::time_point {} + 1000s;
    for (int i = 0; i < 3; ++i)
    {
        EXPECT_EQ (w.secondsToWait ("a", t0 + 1s * i), 0);
        w.record ("a", t0 + 1s * i);
    }
    EXPECT_EQ (w.secondsToWait ("a", t0 + 2s), 8) << "until the first of the three leaves the window";
    EXPECT_EQ (w.secondsToWait ("a", t0 + 9500ms), 1);
    EXPECT_EQ (w.secondsToWait ("a", t0 + 10s), 0);
    EXPECT_EQ (w.secondsToWait ("b", t0 + 2s), 0) << "keys are counted apart";

    w.forget ("a");
    EXPECT_EQ (w.secondsToWait ("a", t0 + 2s), 0);
}

TEST (WorkSlots, BoundsTheRunningAndTheWaiting)
{
    // No queue: a caller finds the only slot taken and is turned away without waiting.
    WorkSlots none (1, 0);
    ASSERT_TRUE (none.acquire (0ms));
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE (none.acquire (30s));
    EXPECT_LT (std::chrono::steady_clock::now() - start, 20s);
    none.release();
    EXPECT_TRUE ((bool) WorkSlots::Hold (none, 0ms)) << "a released slot is free again";

    // With a queue: a waiter gets the slot once it is released.
    WorkSlots one (1, 1);
    ASSERT_TRUE (one.acquire (0ms));
    std::atomic<bool> got { false };
    std::thread waiter ([&] { got = one.acquire (60s); });
    std::this_thread::sleep_for (50ms);
    one.release();
    waiter.join();
    ASSERT_TRUE (got);
    one.release();

    // A waiter woken by a release still stands in the queue until it runs; a newcomer arriving
    // in that moment finds room (one running, one waiting) and is not turned away.
    for (int round = 0; round < 50; ++round)
    {
        ASSERT_TRUE (one.acquire (0ms));
        std::atomic<bool> woken { false };
        std::thread next ([&] { woken = one.acquire (60s); if (woken) one.release(); });
        std::this_thread::sleep_for (10ms);   // lets it queue; a late one only makes the case easier
        one.release();
        const bool newcomer = one.acquire (60s);
        EXPECT_TRUE (newcomer) << "round " << round;
        if (newcomer)
            one.release();
        next.join();
        EXPECT_TRUE (woken) << "round " << round;
    }

    // A caller with a share enters only while fewer than that many run and wait; one without
    // a share still finds the room the others left.
    WorkSlots shared (1, 2);
    ASSERT_EQ (shared.room(), 3);
    ASSERT_TRUE (shared.acquire (0ms, 1));
    EXPECT_FALSE (shared.acquire (0ms, 1));
    std::atomic<bool> queued { false };
    std::thread clean ([&] { queued = shared.acquire (60s); });
    std::this_thread::sleep_for (50ms);
    EXPECT_FALSE (shared.acquire (0ms, 2)) << "one running and one waiting fill a share of two";
    shared.release();
    clean.join();
    EXPECT_TRUE (queued);
    shared.release();
}

TEST (Utf8, AcceptsWellFormedTextAndNothingElse)
{
    struct Case { const char* what; std::string text; bool valid; };
    const Case cases[] = {
        { "ascii", "plain", true },
        { "two, three and four bytes", "\xc3\xa9 \xe2\x82\xac \xf0\x9f\x8e\xb5", true },
        { "highest code point", "\xf4\x8f\xbf\xbf", true },
        { "stray continuation", "\x80", false },
        { "overlong two bytes", "\xc0\xaf", false },
        { "overlong three bytes", "\xe0\x80\xaf", false },
        { "surrogate", "\xed\xa0\x80", false },
        { "beyond U+10FFFF", "\xf4\x90\x80\x80", false },
        { "cut short", "\xe2\x82", false },
        { "lead without continuation", "\xc3 ", false },
        { "0xFF", "\xff", false },
    };
    for (auto& c : cases)
        EXPECT_EQ (isValidUtf8 (c.text), c.valid) << c.what;
}

TEST (WorkSlots, WaitersGoByTurnAndANewcomerBeforeTheLastTakesItsPlace)
{
    // One slot, two places in the queue: the slot is taken, two callers with many turns wait.
    WorkSlots slots (1, 2);
    ASSERT_TRUE (slots.acquire (0ms));
    std::atomic<int> greedyGot { 0 }, greedyTurnedAway { 0 };
    std::vector<std::thread> greedy;
    for (int i = 0; i < 2; ++i)
        greedy.emplace_back ([&]
        {
            if (slots.acquire (60s, -1, 50))
            {
                ++greedyGot;
                slots.release();
            }
            else
                ++greedyTurnedAway;
        });
    const auto queued = std::chrono::steady_clock::now() + 10s;
    while (slots.waitingNow() < 2 && std::chrono::steady_clock::now() < queued)
        std::this_thread::sleep_for (1ms);
    ASSERT_EQ (slots.waitingNow(), 2);

    // The queue is full: an equal or later turn is turned away, an earlier one takes the last place.
    EXPECT_FALSE (slots.acquire (0ms, -1, 50));
    std::atomic<bool> newcomerGot { false };
    std::thread newcomer ([&] { newcomerGot = slots.acquire (60s, -1, 0); });
    const auto displaced = std::chrono::steady_clock::now() + 10s;
    while (greedyTurnedAway == 0 && std::chrono::steady_clock::now() < displaced)
        std::this_thread::sleep_for (1ms);
    EXPECT_EQ (greedyTurnedAway.load(), 1) << "one waiter gave up its place";

    // Released, the slot goes to the newcomer first, then to the greedy caller left.
    slots.release();
    newcomer.join();
    EXPECT_TRUE (newcomerGot);
    EXPECT_EQ (greedyGot.load(), 0) << "the greedy caller waits behind the earlier turn";
    slots.release();
    for (auto& t : greedy)
        t.join();
    EXPECT_EQ (greedyGot.load(), 1);
}
