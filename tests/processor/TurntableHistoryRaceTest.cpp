// The deck's speed history copied by a view while the audio thread moves it on (also run under
// ThreadSanitizer, which reports any unsynchronised access).

#include "processor/ProcessorFixture.h"

#include <cmath>
#include <thread>

namespace
{
using HistoryRaceTest = rondivo::test::ProcessorFixture;
} // namespace

TEST_F (HistoryRaceTest, ViewsCopyTheHistoryWhileBlocksRun)
{
    std::atomic<bool> running { true };
    std::thread audio ([&] {
        while (running)
            deck().computeSpeed (512);
    });

    size_t longest = 0;
    Turntable::History copy {};
    // Copies go on until the history is full, however slowly a loaded machine lets the blocks run.
    const auto giveUp = juce::Time::getMillisecondCounter() + 20000;
    while (longest < Turntable::maxHistory && juce::Time::getMillisecondCounter() < giveUp)
    {
        const int n = deck().historyCopy (copy);
        ASSERT_GE ((size_t) n, longest) << "a published history never shrinks";
        longest = (size_t) n;
        for (int k = 0; k < n; ++k)
            ASSERT_TRUE (std::isfinite (copy[(size_t) k])) << k;
        std::this_thread::yield();
    }
    running = false;
    audio.join();
    EXPECT_EQ (deck().historyCopy().size(), Turntable::maxHistory);
}
