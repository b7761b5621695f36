// A measure ring asked for ever larger lengths by an audio thread that keeps writing and reading
// it, while the grower thread builds stores and frees the replaced ones. Run under
// ThreadSanitizer too.

#include "framework/MeasureRing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>

// Only the audio thread touches the ring until it is joined, so what runs against it is the ring's
// own grower. Doubling from 128 to 16384 asks for eight lengths, the count expected at the end.
TEST (MeasureRingRaceTest, GrowsUnderARunningAudioThread)
{
    MeasureRing ring (2);
    ring.prepare (64, 64);
    std::atomic<bool> done { false };
    std::atomic<int> grown { 0 };

    std::thread audio ([&]
    {
        float block[64] {};
        int position = 0;
        for (int want = 128; want <= 16384; want *= 2)
        {
            // Each length has its own deadline, so a grower that never delivers fails the count
            // instead of hanging the test.
            const auto end = std::chrono::steady_clock::now() + std::chrono::seconds (20);
            while (! ring.setLength (want) && std::chrono::steady_clock::now() < end)
            {
                for (int c = 0; c < 2; ++c)
                {
                    ring.writeTo (c, position, block, 64);
                    ring.addFrom (c, position, block, 64);
                }
                // Wraps at the length in force, not the one wanted, since a refused setLength
                // leaves the ring as it was.
                position = (position + 64) % ring.getLength();
                std::this_thread::yield();
            }
            if (ring.getLength() == want)
                ++grown;
            position %= ring.getLength();
        }
        done = true;
    });

    audio.join();
    EXPECT_TRUE (done.load());
    EXPECT_EQ (grown.load(), 8);
    EXPECT_EQ (ring.getLength(), 16384);
}

TEST (MeasureRingRaceTest, EmptyingChangesSwapInTheSpareAndStaySilentAcrossAGrowth)
{
    MeasureRing ring (2, MeasureRing::Spare::kept);
    ring.prepare (1000, 4000);
    std::atomic<int> loud { 0 }, changes { 0 };

    std::thread audio ([&]
    {
        float block[64];
        std::fill (std::begin (block), std::end (block), 0.5f);
        const int lengths[] { 1000, 2000, 4000, 3000, 8000 };
        for (int k = 0; k < 400; ++k)
        {
            // 900 is below even the shortest length, 1000, so one such call cannot ready the
            // spare; every fourth round covers more than the longest, 8000.
            ring.silenceSpare (k % 4 == 0 ? 100000 : 900);
            const int want = lengths[k % 5];
            if (! ring.setLength (want, true))
                continue; // the larger room is still being built
            ++changes;
            const int n = ring.getLength();
            // Checked before this round writes, so anything but zero is sound left from an earlier
            // round.
            for (int c = 0; c < 2; ++c)
                if (ring.buffer().getMagnitude (c, 0, n) != 0.0f)
                    ++loud;
            // One block in seven is enough to spread sound over the whole length: at 1000 samples
            // the writes start at 0, 448 and 896.
            for (int position = 0; position + 64 <= n; position += 64 * 7)
                for (int c = 0; c < 2; ++c)
                    ring.writeTo (c, position, block, 64);
            std::this_thread::sleep_for (std::chrono::microseconds (200));
        }
    });

    audio.join();
    // Without enough changes the silence check would prove little; four of the five lengths fit
    // the 4000 samples prepared.
    EXPECT_GT (changes.load(), 100);
    EXPECT_EQ (loud.load(), 0);
}
