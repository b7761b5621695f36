/*
 * Checks a queue of floats that refuses new values when full, first on one thread and then with a
 * writer and a reader running together. Values go in through push or writeTo and come out through
 * readFrom, or through writeToArray, which drains everything into an array used as a ring. Most
 * tests push a rising ramp, so each value tells its own place in the order and a lost, repeated or
 * swapped one shows up.
 */
#include "realtime/LockFreeQueue.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace
{
// Fills the queue with 0, 1, 2, ... (count values).
void fillRamp (LockFreeQueue& q, int count)
{
    // The caller must leave room for count values, at most one fewer than the queue's size. A
    // failed ASSERT leaves this helper only; the calling test goes on.
    for (int i = 0; i < count; ++i)
        ASSERT_TRUE (q.push ((float) i));
}
} // namespace

TEST (LockFreeQueue, FreshQueueHoldsExactly511ValuesOldestFirst)
{
    LockFreeQueue q;
    EXPECT_EQ (q.getTotalSize(), 512);
    EXPECT_EQ (q.buffer.size(), 512);

    int accepted = 0;
    // One of the 512 slots stays free, which tells a full queue from an empty one. Of 600 pushes
    // the last 89 are refused, so the queue keeps 0 to 510.
    for (int i = 0; i < 600; ++i)
        accepted += q.push ((float) i) ? 1 : 0;
    EXPECT_EQ (accepted, 511);
    EXPECT_EQ (q.getNumReady(), 511);

    std::vector<float> out (600, -1.0f);
    EXPECT_EQ (q.readFrom (out.data(), 600), 511);
    for (int i = 0; i < 511; ++i)
        ASSERT_EQ (out[(size_t) i], (float) i);
    EXPECT_EQ (out[511], -1.0f) << "readFrom must leave the rest of dest untouched";
}

TEST (LockFreeQueue, WriteToArrayUsesTheTargetAsARing)
{
    struct Case { int queueSize, ready, targetSize, writePos, expectedResult, firstValueAtWritePos; };
    const Case cases[] = {
        // 600 ready into 512: the 88 oldest are dropped, 412 fill 100..511, 100 fill 0..99.
        { 1000, 600, 512, 100, 512, 88 },
        // writePos + ready == size: one region up to the end, an empty second region.
        { 512, 412, 512, 100, 412, 0 },
        // fits without wrapping
        { 512, 50, 512, 10, 50, 0 },
        // wraps around the end
        { 512, 30, 64, 50, 30, 0 },
    };

    // In the first case index 100 of the target gets 88, and k = 412 wraps to index 0 with the
    // value 500.
    for (const auto& c : cases)
    {
        LockFreeQueue q;
        q.setTotalSize (c.queueSize);
        fillRamp (q, c.ready);

        juce::Array<float> target;
        // -1 is never pushed, so a slot still holding it was not written.
        target.insertMultiple (0, -1.0f, c.targetSize);
        const int written = q.writeToArray (&target, c.writePos);
        EXPECT_EQ (written, c.expectedResult) << c.ready;
        EXPECT_EQ (q.getNumReady(), 0);

        // Values follow one another from writePos on, wrapping at the target's end.
        for (int k = 0; k < written; ++k)
            ASSERT_EQ (target[(c.writePos + k) % c.targetSize], (float) (c.firstValueAtWritePos + k))
                << "case ready=" << c.ready << " k=" << k;
        // When the target was filled completely, the slot after the last value is the first one
        // written, so there is no untouched slot to look at.
        if (written < c.targetSize)
        {
            EXPECT_EQ (target[(c.writePos + written) % c.targetSize], -1.0f);
        }
    }
}

TEST (LockFreeQueue, WriteToArrayRejectsBadPositions)
{
    LockFreeQueue q;
    fillRamp (q, 10);
    juce::Array<float> target;
    target.insertMultiple (0, 0.0f, 8);
    juce::Array<float> empty;

    EXPECT_EQ (q.writeToArray (&target, -1), 0);
    // The target has 8 slots, so 7 is the last valid position and 8 the first outside.
    EXPECT_EQ (q.writeToArray (&target, 8), 0);
    EXPECT_EQ (q.writeToArray (&empty, 0), 0);
    EXPECT_EQ (q.writeToArray (nullptr, 0), 0);
    EXPECT_EQ (q.getNumReady(), 10) << "a rejected drain must not consume values";
}

TEST (LockFreeQueue, SetTotalSizeEmptiesAndZeroes)
{
    LockFreeQueue q;
    fillRamp (q, 100);
    q.setTotalSize (1000);
    EXPECT_EQ (q.getNumReady(), 0);
    EXPECT_EQ (q.buffer.size(), 1000);
    for (auto v : q.buffer)
        ASSERT_EQ (v, 0.0f);

    // Shrinking keeps the larger store but still empties the queue.
    fillRamp (q, 5);
    // The capacity follows the new size while the store does not, so buffer.size() must not be
    // taken for the queue's size.
    q.setTotalSize (64);
    EXPECT_EQ (q.getNumReady(), 0);
    EXPECT_EQ (q.buffer.size(), 1000);
    EXPECT_EQ (q.getTotalSize(), 64);
}

TEST (LockFreeQueue, BlockWritesDropWhatDoesNotFit)
{
    LockFreeQueue q;
    q.setTotalSize (16);
    std::vector<float> in (20);
    for (size_t i = 0; i < in.size(); ++i)
        in[i] = (float) i;

    EXPECT_EQ (q.writeTo (in.data(), 10), 10);
    // A size of 16 holds 15 values: after the first 10 there is room for 5, so 10 to 14 go in and
    // 15 to 19 are dropped.
    EXPECT_EQ (q.writeTo (in.data() + 10, 10), 5);

    std::vector<float> out (15);
    EXPECT_EQ (q.readFrom (out.data(), 15), 15);
    for (size_t i = 0; i < out.size(); ++i)
        ASSERT_EQ (out[i], (float) i);
}

TEST (LockFreeQueue, WriterAllocatesNothingAndReaderSeesOrderedValues)
{
    LockFreeQueue q;
    // Below 2^24, so a float holds each value exactly and neighbours stay distinct.
    constexpr int total = 200000;
    std::atomic<bool> done { false };
    std::size_t writerAllocations = 0;

    std::thread writer ([&] {
        rondivo::test::ScopedAllocationCounter counter;
        for (int i = 0; i < total; ++i)
            q.push ((float) i);
        // Stored before done is set and read only after the join, so the plain variable needs no
        // atomic.
        writerAllocations = counter.count();
        done = true;
    });

    // Values may be dropped while the queue is full, but never reordered or repeated.
    float last = -1.0f;
    float chunk[64];
    bool ordered = true;
    // done is tested first: once it is true no push can follow, so an empty queue then really is
    // the end. Asked the other way round, values pushed between the two tests could be left
    // behind.
    while (! done.load() || q.getNumReady() > 0)
    {
        const int n = q.readFrom (chunk, 64);
        for (int i = 0; i < n; ++i)
        {
            // Strictly greater allows the gaps left by dropped values but catches a repeat or a
            // step back.
            ordered = ordered && chunk[i] > last;
            last = chunk[i];
        }
    }
    writer.join();

    EXPECT_TRUE (ordered);
    EXPECT_EQ (writerAllocations, 0u);
}
