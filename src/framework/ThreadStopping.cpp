/*
 * Ends threads by asking and then waiting without limit, writing one log line when the first,
 * bounded wait runs out. For a pool, one job per thread gathers its threads at a meeting point,
 * and the caller then stops each of them in turn.
 */
#include "framework/ThreadStopping.h"

#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

void stopThreadPatiently (juce::Thread& thread, int patienceMs)
{
    jassert (juce::Thread::getCurrentThread() != &thread);
    thread.signalThreadShouldExit();
    thread.notify();
    if (thread.waitForThreadToExit (patienceMs))
        return;
    juce::Logger::writeToLog ("\"" + thread.getThreadName() + "\" is slow to stop; waiting for it");
    thread.waitForThreadToExit (-1);
}

void stopPoolThreadsPatiently (juce::ThreadPool& pool, int patienceMs)
{
    struct Ending
    {
        std::mutex lock;
        std::condition_variable allIn;
        std::vector<juce::Thread*> threads;
        size_t expected = 0;
    };
    auto ending = std::make_shared<Ending>();
    ending->expected = (size_t) pool.getNumThreads();
    for (size_t i = 0; i < ending->expected; ++i)
        pool.addJob ([ending]
        {
            auto* self = juce::Thread::getCurrentThread();
            std::unique_lock<std::mutex> l (ending->lock);
            ending->threads.push_back (self);
            ending->allIn.notify_all();
            // Holding every thread here until the last has come in spreads the jobs out: with 4
            // threads, none can return for a second job before all 4 are taken.
            ending->allIn.wait (l, [&] { return ending->threads.size() == ending->expected; });
            // The pool thread's own loop sees this flag once the job returns, and leaves instead
            // of looking for more work.
            self->signalThreadShouldExit();
        });

    std::vector<juce::Thread*> threads;
    {
        std::unique_lock<std::mutex> l (ending->lock);
        ending->allIn.wait (l, [&] { return ending->threads.size() == ending->expected; });
        threads = ending->threads;
    }
    for (auto* thread : threads)
        stopThreadPatiently (*thread, patienceMs);
}
