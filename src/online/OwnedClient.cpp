#include "online/OwnedClient.h"

#include "framework/ThreadStopping.h"

namespace
{
/** The thread that ends clients. It goes at shutdown, after letting the ends it has started finish. */
class ClientEndings : public juce::DeletedAtShutdown
{
public:
    ~ClientEndings() override
    {
        pool.removeAllJobs (false, -1);
        stopPoolThreadsPatiently (pool, 2000);
        clearSingletonInstance();
    }

    void end (std::shared_ptr<API_Adaptor> client)
    {
        pool.addJob ([ending = std::move (client)]() mutable { ending.reset(); });
    }

    JUCE_DECLARE_SINGLETON (ClientEndings, false)

private:
    juce::ThreadPool pool { 1 };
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
    // Should the loop end before that turn, the message goes with the loop and ends the client there.
    std::shared_ptr<API_Adaptor> owned (client.release());
    juce::MessageManager::callAsync ([owned]() mutable
    {
        owned->stopTimer();
        ClientEndings::getInstance()->end (std::move (owned));
    });
}
