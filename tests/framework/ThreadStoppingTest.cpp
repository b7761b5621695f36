// Stopping a worker that is slow to notice: it is waited for to the end of its run, never
// killed (a killed JUCE thread aborts the whole program).

#include "framework/ThreadStopping.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <set>

namespace
{
/** Keeps working for a while after it is asked to stop, then records that it ran to its end. */
struct SlowToStop : juce::Thread
{
    SlowToStop() : juce::Thread ("slow to stop") {}
    ~SlowToStop() override { stopThreadPatiently (*this, 10000); }

    void run() override
    {
        started.signal();
        while (! threadShouldExit())
            wait (-1);
        juce::Thread::sleep (300);   // far past the patience given below
        finished = true;
    }

    juce::WaitableEvent started;
    std::atomic<bool> finished { false };
};
} // namespace

TEST (ThreadStopping, AThreadOutlastingThePatienceRunsToItsEndAndIsNotKilled)
{
    SlowToStop thread;
    thread.startThread();
    ASSERT_TRUE (thread.started.wait (20000));

    // The thread waits on its own event: the stop must wake it as well as flag it.
    stopThreadPatiently (thread, 1);
    EXPECT_TRUE (thread.finished) << "the stop returned before the thread's run ended";
    EXPECT_FALSE (thread.isThreadRunning());
}

TEST (ThreadStopping, APoolsThreadsEndAfterItsJobsAndBeforeThePoolGoes)
{
    constexpr int numThreads = 3, numJobs = 12;
    std::atomic<int> done { 0 };
    std::mutex lock;
    std::set<juce::Thread*> workers;
    {
        juce::ThreadPool pool (numThreads);
        for (int i = 0; i < numJobs; ++i)
            pool.addJob ([&, i]
            {
                {
                    const std::lock_guard<std::mutex> g (lock);
                    workers.insert (juce::Thread::getCurrentThread());
                }
                // The first job outlasts the patience given below by far.
                juce::Thread::sleep (i == 0 ? 300 : 5);
                ++done;
            });

        stopPoolThreadsPatiently (pool, 1);
        EXPECT_EQ (done.load(), numJobs) << "every job queued before the stop ran to its end";
        const std::lock_guard<std::mutex> g (lock);
        for (auto* worker : workers)
            EXPECT_FALSE (worker->isThreadRunning()) << "a thread of the pool is still running";
    }
    EXPECT_GE (workers.size(), 1u);
}
