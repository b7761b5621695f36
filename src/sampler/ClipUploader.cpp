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
    {
        const juce::ScopedLock sl (lock);
        queue.clearQuick();
    }
    signalThreadShouldExit();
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
    return file.getFullPathName() + "|" + juce::String (file.getSize()) + "|"
           + juce::String (file.getLastModificationTime().toMilliseconds());
}

bool ClipUploader::post (const juce::File& file, const juce::String& pack)
{
    if (file.getFullPathName().isEmpty() || ! file.existsAsFile())
        return false;

    // The service files uploads under an account; a file posted without one would count as sent.
    if (juce::SharedResourcePointer<MySharedData>()->getUserId() == -1)
        return false;

    const auto key = keyFor (file);
    {
        const juce::ScopedLock sl (lock);
        if (sentKeys.contains (key) || key == runningKey)
            return false;
        for (auto& job : queue)
            if (job.key == key)
                return false;
        if (queue.size() >= maxQueued)
        {
            juce::Logger::writeToLog ("Clip upload queue full; not uploading " + file.getFullPathName());
            return false;
        }
        queue.add ({ file, pack, key });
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

        if (job.key.isEmpty())
        {
            wake.wait (idleWaitMs);
            continue;
        }

        const auto reply = client.uploadAudio (job.file, job.pack);
        const bool answered = reply.isValid();
        if (! answered)
            juce::Logger::writeToLog ("Clip upload got no answer for " + job.file.getFullPathName()
                                      + "; a later save tries again");

        const juce::ScopedLock sl (lock);
        if (answered)
            sentKeys.add (job.key);
        runningKey.clear();
    }
}
