/*
 * Checks that RealtimeWake neither loses a wake nor invents one. A post is remembered until a wait
 * consumes it, and several posts before a wait merge into one. The threaded tests also rely on a
 * wake making the poster's earlier writes visible: first with two threads taking strict turns,
 * then with several posters and one waiter.
 */
#include "realtime/RealtimeWake.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <thread>
#include <vector>

// A lost wake shows as a waiter that never returns: these waits have no time-out of their own,
// and the test runner's limit reports the hang. The race checker runs these too.

TEST (RealtimeWake, APostBeforeTheWaitIsKeptAndPostsCoalesce)
{
    RealtimeWake wake;
    EXPECT_FALSE (wake.wait (0));
    EXPECT_FALSE (wake.wait (1)) << "nothing was posted";

    wake.post();
    wake.post();
    wake.post();
    EXPECT_TRUE (wake.wait (0));
    EXPECT_FALSE (wake.wait (0)) << "three posts before a wait are one wake";

    wake.post();
    EXPECT_TRUE (wake.wait (-1)) << "a post made before an untimed wait returns it at once";
    wake.post();
    EXPECT_TRUE (wake.wait (50));
    EXPECT_FALSE (wake.wait (0));
}

TEST (RealtimeWake, TwoThreadsHandTurnsBackAndForthWithoutLosingOne)
{
    RealtimeWake ping, pong;
    constexpr int rounds = 20000;
    int shared = 0;   // plain memory: each wake must carry what was written before its post
    std::vector<int> seen;
    seen.reserve (rounds);

    std::thread other ([&] {
        for (int i = 0; i < rounds; ++i)
        {
            ping.wait (-1);
            seen.push_back (shared);
            // In turn 5 this thread records 5 and leaves -5, which the main thread must see after
            // its own wait.
            shared = -shared;
            pong.post();
        }
    });

    // Mismatches are counted because a fatal assertion inside the loop would leave the test with
    // the other thread still joinable, which ends the program.
    int mismatches = 0;
    for (int i = 1; i <= rounds; ++i)
    {
        shared = i;
        ping.post();
        pong.wait (-1);
        if (shared != -i)
            ++mismatches;
    }
    other.join();

    EXPECT_EQ (mismatches, 0);
    ASSERT_EQ ((int) seen.size(), rounds);
    for (int i = 0; i < rounds; ++i)
        ASSERT_EQ (seen[(size_t) i], i + 1) << "turn " << i;
}

TEST (RealtimeWake, TheWaiterSeesTheLastPostOfEveryPoster)
{
    RealtimeWake wake;
    constexpr int posters = 4, postsEach = 20000;
    std::array<std::atomic<int>, posters> progress {};
    std::atomic<int> wakes { 0 };

    std::thread waiter ([&] {
        for (;;)
        {
            EXPECT_TRUE (wake.wait (-1));
            ++wakes;
            bool all = true;
            // Merged posts hide how many were made, so the waiter checks the progress counters
            // instead. It finishes only if the wake for the final posts arrives and shows their
            // values.
            for (auto& p : progress)
                all = all && p.load (std::memory_order_relaxed) == postsEach;
            if (all)
                return;
        }
    });

    std::vector<std::thread> threads;
    for (int t = 0; t < posters; ++t)
        threads.emplace_back ([&, t] {
            for (int i = 1; i <= postsEach; ++i)
            {
                // The store is relaxed and comes before the post, so its visibility to the waiter
                // rests on the wake.
                progress[(size_t) t].store (i, std::memory_order_relaxed);
                wake.post();
            }
        });
    for (auto& t : threads)
        t.join();
    waiter.join();

    EXPECT_GE (wakes.load(), 1);
    // Merging can only reduce the number of wakes, so 80000 posts are the upper limit.
    EXPECT_LE (wakes.load(), posters * postsEach);
}
