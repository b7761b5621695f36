#include "online/OwnedClient.h"

#include "framework/ThreadStopping.h"

#include <atomic>

namespace
{
/** The thread that ends clients. At shutdown it lets the ends it has started finish, for a
    bounded time: a client whose end outlasts it is left to end with the process. */
class ClientEndings : public juce::DeletedAtShutdown
{
public:
    ~ClientEndings() override
    {
        if (! finish (OwnedClient::shutdownWaitMs))
        {
            juce::Logger::writeToLog ("A web client is slow to stop; the process ends without waiting for it");
            // Its thread still runs a client's end: the pool cannot be deleted under it.
            [[maybe_unused]] auto* leaked = pool.release();
        }
        clearSingletonInstance();
    }

    void end (std::shared_ptr<API_Adaptor> client)
    {
        // A job of its own holds the only reference. The pool copies a std::function it is given,
        // so a lambda's copy left behind on the message thread could be the last owner and end the
        // client there, waiting on its worker without limit.
        struct Ending : juce::ThreadPoolJob
        {
            Ending (std::shared_ptr<API_Adaptor> c, std::atomic<int>& p)
                : juce::ThreadPoolJob ("client end"), client (std::move (c)), pending (p) {}

            JobStatus runJob() override
            {
                client.reset();
                --pending;
                return jobHasFinished;
            }

            std::shared_ptr<API_Adaptor> client;
            std::atomic<int>& pending;
        };
        ++pending;
        pool->addJob (new Ending (std::move (client), pending), true);
    }

    /** Waits at most waitMs for every end started so far; true when they have all finished (the
        pool's thread is then ended too). */
    bool finish (int waitMs)
    {
        const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) juce::jmax (0, waitMs);
        while (pending.load() > 0)
        {
            if (juce::Time::getMillisecondCounter() >= end)
                return false;
            juce::Thread::sleep (2);
        }
        if (pool != nullptr)
        {
            pool->removeAllJobs (false, -1);
            stopPoolThreadsPatiently (*pool, 2000);
            pool = std::make_unique<juce::ThreadPool> (1);
        }
        return true;
    }

    int underWay() const noexcept { return pending.load(); }

    JUCE_DECLARE_SINGLETON (ClientEndings, false)

private:
    std::unique_ptr<juce::ThreadPool> pool = std::make_unique<juce::ThreadPool> (1);
    std::atomic<int> pending { 0 };
};

JUCE_IMPLEMENT_SINGLETON (ClientEndings)
} // namespace

OwnedClient::OwnedClient() : client (std::make_unique<API_Adaptor>()) {}

OwnedClient::~OwnedClient()
{
    if (client == nullptr)
        return;

    // Nothing on the message thread reaches the client after this: no timer restarts its worker
    // and no change message finds a listener.
    client->stopTimer();
    client->removeAllChangeListeners();
    client->signalThreadShouldExit();

    // One turn of the message loop first: whatever was posted for the client before its end (its
    // crash-log upload checks it through a weak reference) has run by then. The client's own
    // destructor then cancels its transfers and waits for them, away from the message thread.
    std::shared_ptr<API_Adaptor> owned (client.release());
    // Once the loop has been told to stop (a standalone app deletes its window after that), no
    // turn of it comes and a message posted now is refused and dropped at once: the client would
    // end here, waiting for its worker without limit. It goes to the bounded ends straight away.
    // (A client closed just before the stop, whose turn never comes, still ends with the queue.)
    if (auto* messages = juce::MessageManager::getInstanceWithoutCreating(); messages != nullptr && messages->hasStopMessageBeenSent())
    {
        owned->stopTimer();
        ClientEndings::getInstance()->end (std::move (owned));
        return;
    }
    juce::MessageManager::callAsync ([owned]() mutable
    {
        owned->stopTimer();
        ClientEndings::getInstance()->end (std::move (owned));
    });
}

bool OwnedClient::finishEndings (int waitMs)
{
    if (auto* endings = ClientEndings::getInstanceWithoutCreating())
        return endings->finish (waitMs);
    return true;
}

int OwnedClient::numEndingsUnderWay()
{
    auto* endings = ClientEndings::getInstanceWithoutCreating();
    return endings != nullptr ? endings->underWay() : 0;
}
