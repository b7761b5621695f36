/*
 * Queues picture requests and works through them on one background thread, posting each answer to
 * the message thread. read() hands a job to the current ReaderThread, starting one when there is
 * none; run() takes jobs in the order they came and serve() reads, decodes and shapes the picture.
 * The ticket is tested before the read, after the decode and again on delivery. Readers::lock
 * guards which readers exist, and is taken before a reader's own queue lock where both are needed.
 * stop() moves the current reader to a list of stopping ones, so a later read() begins with a new
 * thread.
 */
#include "ui/style/PictureReader.h"

#include <deque>
#include <mutex>
#include <vector>

namespace
{
struct Job
{
    // Weak, so that the queue does not count as a holder: it expires as soon as the asker's last
    // copy of the ticket goes.
    std::weak_ptr<const void> wanted;
    PictureReader::Request request;
    std::function<void (const LoadedPicture&)> done;
};

class ReaderThread : public juce::Thread
{
public:
    ReaderThread() : juce::Thread ("Picture Reader") {}

    void add (Job job)
    {
        {
            const std::lock_guard<std::mutex> g (lock);
            jobs.push_back (std::move (job));
        }
        wake.signal();
    }

    int pending() const
    {
        const std::lock_guard<std::mutex> g (lock);
        // The job being served has left the queue, so it is added back here: three queued and one
        // in work give 4.
        return (int) jobs.size() + (busy ? 1 : 0);
    }

    void askToStop()
    {
        signalThreadShouldExit();
        wake.signal();
    }

private:
    void run() override
    {
        while (! threadShouldExit())
        {
            Job job;
            {
                const std::lock_guard<std::mutex> g (lock);
                if (! jobs.empty())
                {
                    job = std::move (jobs.front());
                    jobs.pop_front();
                    // Set under the same lock as the removal, so pending() cannot catch the job in
                    // neither place.
                    busy = true;
                }
            }
            if (job.done == nullptr)
            {
                // The event stays signalled until a wait takes it, so a job added between the look
                // at the queue and this wait ends the wait at once. The wait has no time limit,
                // which is why askToStop() must signal as well as set the exit flag.
                wake.wait (-1);
                continue;
            }
            if (! job.wanted.expired())
                serve (job);
            const std::lock_guard<std::mutex> g (lock);
            busy = false;
        }
    }

    void serve (Job& job)
    {
        // The hook is copied out under its lock and run without it, so a hook that blocks here
        // does not block whoever replaces it.
        if (auto hook = decodeHook())
            hook();
        if (threadShouldExit())
            return;
        LoadedPicture picture;
        if (job.request.opened != nullptr)
        {
            auto bytes = job.request.opened->readAll (job.request.maxBytes);
            picture.outcome = bytes.outcome;
            if (bytes.outcome == PictureBytes::read)
                picture.image = decodePicture (bytes.data, job.request.maxSide);
            // The opening is let go of here, with the read.
            job.request.opened.reset();
        }
        else
        {
            picture = loadPicture (job.request.file, job.request.maxBytes, job.request.maxSide);
        }
        if (threadShouldExit() || job.wanted.expired())
            return;
        if (job.request.shape != nullptr && picture.image.isValid())
            picture.image = job.request.shape (picture.image);
        if (threadShouldExit())
            return;
        // Failed reads are posted too, with their outcome and no image, so the asker learns of
        // them.
        juce::MessageManager::callAsync ([wanted = job.wanted, done = std::move (job.done), picture]
        {
            // Whoever asked still holds the ticket: the answer is theirs.
            if (! wanted.expired())
                done (picture);
        });
    }

public:
    static std::function<void()> decodeHook()
    {
        const std::lock_guard<std::mutex> g (hookLock());
        return hookSlot();
    }
    static std::mutex& hookLock()
    {
        static std::mutex l;
        return l;
    }
    static std::function<void()>& hookSlot()
    {
        static std::function<void()> h;
        return h;
    }

private:
    mutable std::mutex lock;
    std::deque<Job> jobs;
    bool busy = false;
    juce::WaitableEvent wake;
};

/** The process's reader, and readers told to stop that had not ended in time: those are let go
    only once they have ended (or never, at the process's end). */
struct Readers
{
    std::mutex lock;
    std::unique_ptr<ReaderThread> current;
    std::vector<std::unique_ptr<ReaderThread>> stopping;

    void reapEnded()
    {
        // A juce::Thread must not be destroyed while it runs, so only ended readers are erased.
        for (auto it = stopping.begin(); it != stopping.end();)
            it = (*it)->isThreadRunning() ? std::next (it) : stopping.erase (it);
    }
};

Readers& readers()
{
    static Readers r;
    return r;
}

/** Ends the reader with the message loop's shutdown, before the statics go. */
class ReaderEnd : public juce::DeletedAtShutdown
{
public:
    ~ReaderEnd() override
    {
        if (! PictureReader::stop (PictureReader::shutdownWaitMs))
        {
            juce::Logger::writeToLog ("The picture reader is slow to stop; the process ends without waiting for it");
            // Still running: it cannot be deleted, so it is left to end with the process.
            auto& r = readers();
            const std::lock_guard<std::mutex> g (r.lock);
            for (auto& reader : r.stopping)
                [[maybe_unused]] auto* leaked = reader.release();
            r.stopping.clear();
        }
        clearSingletonInstance();
    }

    JUCE_DECLARE_SINGLETON (ReaderEnd, false)
};

JUCE_IMPLEMENT_SINGLETON (ReaderEnd)
} // namespace

PictureReader::Ticket PictureReader::read (Request request, std::function<void (const LoadedPicture&)> done)
{
    auto ticket = std::make_shared<int> (0);
    // run() takes a job without a callback for an empty queue, so one must never be queued.
    if (done == nullptr)
        return ticket;
    // Created before any reader starts, so that shutdown has an object whose deletion stops it.
    ReaderEnd::getInstance();
    auto& r = readers();
    const std::lock_guard<std::mutex> g (r.lock);
    r.reapEnded();
    if (r.current == nullptr)
    {
        r.current = std::make_unique<ReaderThread>();
        r.current->startThread (juce::Thread::Priority::low);
    }
    r.current->add ({ ticket, std::move (request), std::move (done) });
    return ticket;
}

bool PictureReader::stop (int waitMs)
{
    ReaderThread* reader = nullptr;
    {
        auto& r = readers();
        const std::lock_guard<std::mutex> g (r.lock);
        if (r.current != nullptr)
        {
            r.current->askToStop();
            r.stopping.push_back (std::move (r.current));
        }
        for (auto& s : r.stopping)
            s->askToStop();
    }
    // Each waited for outside the lock, within the one bound overall.
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) juce::jmax (0, waitMs);
    // The waits share one deadline: with 700 ms, a first reader that ends after 300 leaves 400 for
    // the next. With 0 nothing is waited for, and the result is true only if no reader still runs.
    // One that outlasts the wait stays in the list for a later reapEnded().
    for (;;)
    {
        {
            auto& r = readers();
            const std::lock_guard<std::mutex> g (r.lock);
            r.reapEnded();
            reader = r.stopping.empty() ? nullptr : r.stopping.front().get();
        }
        if (reader == nullptr)
            return true;
        const auto now = juce::Time::getMillisecondCounter();
        if (now >= end || ! reader->waitForThreadToExit ((int) (end - now)))
            return false;
    }
}

int PictureReader::numPending()
{
    auto& r = readers();
    const std::lock_guard<std::mutex> g (r.lock);
    return r.current != nullptr ? r.current->pending() : 0;
}

std::function<void()> PictureReader::setDecodeHookForTesting (std::function<void()> hook)
{
    const std::lock_guard<std::mutex> g (ReaderThread::hookLock());
    std::swap (ReaderThread::hookSlot(), hook);
    return hook;
}
