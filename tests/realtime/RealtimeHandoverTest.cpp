/*
 * Checks how RealtimeHandover passes objects from a publishing thread to an audio thread without
 * freeing one still in use. The publisher replaces the object, the audio side picks up the latest
 * with acquire, and collectGarbage on the publisher's side frees what has been left behind. The
 * tests share one static count of live instances, so each has to end with it back at zero.
 */
#include "realtime/RealtimeHandover.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <thread>

namespace
{
// Counts live instances and poisons itself on destruction, so a use after free shows.
struct Tracked
{
    static constexpr int aliveMark = 0x5eed;
    explicit Tracked (int v) : value (v) { ++alive; }
    ~Tracked() { --alive; mark = 0; }
    int value;
    int mark = aliveMark;
    static inline std::atomic<int> alive { 0 };
};
} // namespace

TEST (RealtimeHandover, ReplacedObjectLivesUntilTheAudioSideMovesOn)
{
    {
        RealtimeHandover<Tracked> handover (std::make_unique<Tracked> (1));
        auto* first = handover.acquire();
        ASSERT_NE (first, nullptr);
        EXPECT_EQ (first->value, 1);

        handover.publish (std::make_unique<Tracked> (2));
        EXPECT_EQ (Tracked::alive.load(), 2) << "the audio side still holds the first object";
        EXPECT_EQ (first->mark, Tracked::aliveMark);

        auto* second = handover.acquire();
        EXPECT_EQ (second->value, 2);
        EXPECT_EQ (Tracked::alive.load(), 2) << "freeing waits for the non-audio side";

        handover.collectGarbage();
        EXPECT_EQ (Tracked::alive.load(), 1);
        EXPECT_EQ (handover.getNumRetired(), 0u);

        // Publishing null withdraws the object; the second one can be freed only after the audio
        // side has acquired the null.
        handover.publish (nullptr);
        EXPECT_EQ (handover.acquire(), nullptr);
        handover.collectGarbage();
        EXPECT_EQ (Tracked::alive.load(), 0);
    }
    EXPECT_EQ (Tracked::alive.load(), 0);
}

TEST (RealtimeHandover, ObjectsNeverPickedUpAreFreedAtOnce)
{
    RealtimeHandover<Tracked> handover;
    for (int i = 0; i < 10; ++i)
        handover.publish (std::make_unique<Tracked> (i));
    // With no acquire in between, each publish frees its predecessor, leaving just the tenth
    // object, value 9.
    EXPECT_EQ (Tracked::alive.load(), 1);
    EXPECT_EQ (handover.getPublished()->value, 9);
}

TEST (RealtimeHandover, AudioSideNeverSeesAFreedObjectAndNeverAllocates)
{
    RealtimeHandover<Tracked> handover (std::make_unique<Tracked> (0));
    std::atomic<bool> stop { false };
    std::atomic<bool> sawFreed { false };
    std::size_t audioAllocations = 0;

    std::thread audio ([&] {
        // Created inside this thread because the publisher allocates all the while; those
        // allocations must not be counted here.
        rondivo::test::ScopedAllocationCounter counter;
        int last = -1;
        while (! stop.load())
        {
            auto* o = handover.acquire();
            for (int spin = 0; spin < 50; ++spin)  // "process a block" with the object
                if (o == nullptr || o->mark != Tracked::aliveMark || o->value < last)
                    sawFreed = true;
            last = o != nullptr ? o->value : last;
        }
        // Gives up the last object held, so the final collection can leave the published one alone
        // alive.
        handover.release();
        audioAllocations = counter.count();
    });

    for (int i = 1; i <= 20000; ++i)
    {
        handover.publish (std::make_unique<Tracked> (i));
        // Collecting only now and then lets the timing of retirement and freeing vary. The last
        // publish, 20000, is not a multiple of 7, so a final collection follows the join.
        if (i % 7 == 0)
            handover.collectGarbage();
    }
    stop = true;
    audio.join();
    handover.collectGarbage();

    EXPECT_FALSE (sawFreed.load());
    EXPECT_EQ (audioAllocations, 0u);
    EXPECT_EQ (Tracked::alive.load(), 1);
}
