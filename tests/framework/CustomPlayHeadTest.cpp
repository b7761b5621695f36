/*
 * Checks the transport position a play head holds: its defaults, storing and modifying it, and
 * reading it while two threads write. Writers replace the position through trySetPosition or
 * setPosition, and readers take a copy through getStoredPosition. The threaded test ties three
 * fields to one number, so a copy mixed from two writes gives itself away.
 */
#include "framework/CustomPlayHead.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <thread>

TEST (CustomPlayHead, FreshPlayHeadReportsTheDefaultTransport)
{
    CustomPlayHead head;
    const auto pos = head.getPosition();
    ASSERT_TRUE (pos.hasValue());
    EXPECT_EQ (*pos->getBpm(), 120.0);
    EXPECT_EQ (pos->getTimeSignature()->numerator, 4);
    EXPECT_EQ (pos->getTimeSignature()->denominator, 4);
    EXPECT_TRUE (pos->getIsPlaying());
    EXPECT_FALSE (pos->getIsRecording());
    EXPECT_FALSE (pos->getIsLooping());
    EXPECT_EQ (*pos->getPpqPosition(), 0.0);
    EXPECT_EQ (*pos->getPpqPositionOfLastBarStart(), 0.0);
    EXPECT_EQ (pos->getFrameRate()->getBaseRate(), 30);
    EXPECT_FALSE (pos->getFrameRate()->isDrop());
    // Fields without a default are absent rather than zero, so a reader has to check before
    // dereferencing them.
    EXPECT_FALSE (pos->getTimeInSamples().hasValue());
    EXPECT_FALSE (pos->getTimeInSeconds().hasValue());
    EXPECT_FALSE (pos->getBarCount().hasValue());
    EXPECT_FALSE (pos->getLoopPoints().hasValue());
}

TEST (CustomPlayHead, StoresWhatItIsGivenAndModifies)
{
    CustomPlayHead head;
    auto p = CustomPlayHead::defaultPosition();
    p.setBpm (93.5);
    p.setTimeInSamples (12345);
    p.setIsPlaying (false);
    EXPECT_TRUE (head.trySetPosition (p));

    // The change touches the time signature alone; the tempo, sample time and stopped state set
    // above must survive it.
    head.modifyPosition ([] (auto& pos) { pos.setTimeSignature (juce::AudioPlayHead::TimeSignature { 7, 8 }); });

    const auto got = head.getStoredPosition();
    EXPECT_EQ (*got.getBpm(), 93.5);
    EXPECT_EQ (*got.getTimeInSamples(), 12345);
    EXPECT_FALSE (got.getIsPlaying());
    EXPECT_EQ (got.getTimeSignature()->numerator, 7);
}

// A writer on the audio thread and one on the message thread (the metronome) while a display
// reads: a reader must never see a position pieced together from two writes.
TEST (CustomPlayHead, ReadersNeverSeeTornPositions)
{
    CustomPlayHead head;
    std::atomic<bool> stop { false };

    // One thread writes positive k and the other negative. Time 5 with tempo -3, say, can come
    // from no single write. The doubles hold such whole numbers exactly, so the reader can compare
    // with ==.
    auto makePosition = [] (std::int64_t k) {
        auto p = CustomPlayHead::defaultPosition();
        p.setTimeInSamples (k);
        p.setBpm ((double) k);
        p.setPpqPosition ((double) k * 2.0);
        return p;
    };

    // Without this first write the reader could meet the default position, whose absent time falls
    // back to 0 while its tempo is 120, and call it torn.
    head.setPosition (makePosition (0));

    std::size_t audioAllocations = 0;
    std::thread audio ([&] {
        rondivo::test::ScopedAllocationCounter counter;
        for (std::int64_t k = 1; ! stop.load(); ++k)
            head.trySetPosition (makePosition (k));
        audioAllocations = counter.count();
    });
    std::thread other ([&] {
        for (std::int64_t k = 1; ! stop.load(); ++k)
            head.setPosition (makePosition (-k));
    });

    bool consistent = true;
    for (int i = 0; i < 200000 && consistent; ++i)
    {
        const auto p = head.getStoredPosition();
        const auto k = p.getTimeInSamples().orFallback (0);
        consistent = *p.getBpm() == (double) k && *p.getPpqPosition() == (double) k * 2.0;
    }
    // The writers loop until this is set, so it has to come before the joins. The joins also make
    // the plain audioAllocations count readable here.
    stop = true;
    audio.join();
    other.join();

    EXPECT_TRUE (consistent);
    EXPECT_EQ (audioAllocations, 0u);
}
