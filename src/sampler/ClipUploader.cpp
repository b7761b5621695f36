/*
 * Uploads clip files one at a time on a worker thread and reports to callers how each went. post()
 * checks the file, looks for the same key among the files sent, running and queued, and starts the
 * worker on first use; run() takes jobs from the front of the queue. The queue, the sent keys, the
 * running key and the late callers' outcomes are shared under one lock, which is released before
 * the network call and before outcomes are called.
 */
#include "sampler/ClipUploader.h"

#include "framework/MySharedData.h"

namespace
{
// An upload in flight ends within its connection time-out; the destructor logs when it has to
// wait longer than this for it.
constexpr int shutdownLogAfterMs = 3000;
constexpr int idleWaitMs = 500;
} // namespace

ClipUploader::ClipUploader() : juce::Thread ("Clip Upload") {}

ClipUploader::~ClipUploader()
{
    juce::Array<Job> dropped;
    {
        const juce::ScopedLock sl (lock);
        // Emptying the queue first leaves the worker at most the upload in flight to finish.
        dropped.swapWith (queue);
    }
    for (auto& job : dropped)
        for (auto& outcome : job.outcomes)
            outcome ("Clip upload of " + job.file.getFileName() + " was cancelled");
    signalThreadShouldExit();
    // Ends the idle wait at once instead of after up to idleWaitMs.
    wake.signal();
    if (! waitForThreadToExit (shutdownLogAfterMs))
    {
        juce::Logger::writeToLog ("Clip upload still in flight at shutdown; waiting for it to end");
        waitForThreadToExit (-1);
    }
}

juce::String ClipUploader::packFor (const juce::ValueTree& meta)
{
    const auto asset = meta.getChildWithName ("asset");
    for (const auto& source : { asset, meta })
        if (source.isValid() && source.getProperty ("pack").toString().isNotEmpty())
            return source.getProperty ("pack").toString();
    return "User";
}

juce::String ClipUploader::keyFor (const juce::File& file)
{
    // A file saved again gets a new size or time, hence a new key, and can be sent once more.
    return file.getFullPathName() + "|" + juce::String (file.getSize()) + "|"
           + juce::String (file.getLastModificationTime().toMilliseconds());
}

juce::String ClipUploader::problemOf (const juce::ValueTree& reply, const juce::File& file)
{
    if (reply.hasProperty ("id"))
        return {};
    const auto message = reply.getProperty ("error_message").toString().trim().substring (0, 200);
    if (message.isNotEmpty())
        return "Clip upload of " + file.getFileName() + " refused: " + message;
    return "Clip upload of " + file.getFileName() + " got no answer";
}

bool ClipUploader::post (const juce::File& file, const juce::String& pack, Outcome outcome)
{
    // On the paths that return false the outcome is dropped uncalled.
    if (file.getFullPathName().isEmpty() || ! file.existsAsFile())
        return false;

    // The service files uploads under an account; a file posted without one would count as sent.
    if (juce::SharedResourcePointer<MySharedData>()->getUserId() == -1)
        return false;

    const auto key = keyFor (file);
    {
        const juce::ScopedLock sl (lock);
        if (sentKeys.contains (key))
            return false;
        // The same file on its way already: the caller hears how that upload ends.
        const bool told = outcome != nullptr;
        if (key == runningKey)
        {
            if (told)
                runningOutcomes.push_back (std::move (outcome));
            return told;
        }
        for (auto& job : queue)
            if (job.key == key)
            {
                if (told)
                    job.outcomes.push_back (std::move (outcome));
                return told;
            }
        if (queue.size() >= maxQueued)
        {
            juce::Logger::writeToLog ("Clip upload queue full; not uploading " + file.getFullPathName());
            return false;
        }
        Job job { file, pack, key, {} };
        if (outcome)
            job.outcomes.push_back (std::move (outcome));
        queue.add (std::move (job));
    }

    if (! isThreadRunning())
        startThread();
    wake.signal();
    return true;
}

bool ClipUploader::waitUntilIdle (int timeoutMs)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) juce::jmax (0, timeoutMs);
    for (;;)
    {
        {
            const juce::ScopedLock sl (lock);
            // run() moves a job from the queue to runningKey in one locked step, so both look
            // empty only when no upload is left. The last outcomes may still be running by then,
            // since they are called after the key is cleared.
            if (queue.isEmpty() && runningKey.isEmpty())
                return true;
        }
        if (juce::Time::getMillisecondCounter() >= end)
            return false;
        juce::Thread::sleep (2);
    }
}

void ClipUploader::run()
{
    // The client lives on this thread only: nothing else ever waits on its transfers.
    API_Adaptor client;

    while (! threadShouldExit())
    {
        Job job;
        {
            const juce::ScopedLock sl (lock);
            if (! queue.isEmpty())
            {
                job = queue.removeAndReturn (0);
                runningKey = job.key;
            }
        }

        // keyFor() puts separators into a key, so an empty one can only mean that no job was
        // taken.
        if (job.key.isEmpty())
        {
            wake.wait (idleWaitMs);
            continue;
        }

        const auto reply = client.uploadAudio (job.file, job.pack);
        const auto problem = problemOf (reply, job.file);
        if (problem.isNotEmpty())
            juce::Logger::writeToLog (problem + "; a later save tries again");

        auto outcomes = std::move (job.outcomes);
        {
            const juce::ScopedLock sl (lock);
            // Failures are not remembered, which lets a later post of the same key through.
            if (problem.isEmpty())
                sentKeys.add (job.key);
            runningKey.clear();
            // Clearing the key and collecting the late callers under one lock means a post either
            // joins this upload in time or finds it ended; none is left waiting in the list.
            for (auto& o : runningOutcomes)
                outcomes.push_back (std::move (o));
            runningOutcomes.clear();
        }
        for (auto& outcome : outcomes)
            outcome (problem);
    }
}
