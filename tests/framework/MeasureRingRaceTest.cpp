// A measure ring asked for ever larger lengths by an audio thread that keeps writing and reading
// it, while the grower thread builds stores and frees the replaced ones. Run under
// ThreadSanitizer too.

#include "framework/MeasureRing.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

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
            const auto end = std::chrono::steady_clock::now() + std::chrono::seconds (20);
            while (! ring.setLength (want) && std::chrono::steady_clock::now() < end)
            {
                for (int c = 0; c < 2; ++c)
                {
                    ring.writeTo (c, position, block, 64);
                    ring.addFrom (c, position, block, 64);
                }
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
