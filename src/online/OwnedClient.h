#pragma once

#include "online/API_Adaptor.h"

#include <memory>

/** The web client of a panel that may close while the service stalls. Closing never waits for
    the client's transfers: the client stops its timer and loses its listeners at once, and the
    rest of its end (cancelling a stalled transfer, a job's own included, and waiting for its worker
    and downloads to let go) runs on a background thread, which the process's end waits for only
    a bounded time. Message thread. */
class OwnedClient
{
public:
    OwnedClient();
    ~OwnedClient();

    API_Adaptor* operator->() const noexcept { return client.get(); }
    API_Adaptor& operator*() const noexcept { return *client; }
    API_Adaptor* get() const noexcept { return client.get(); }

    /** Waits at most waitMs for the ends of closed clients started so far (their transfers are
        cancelled, a job's own included); true when all have finished. The process's end waits
        shutdownWaitMs and no longer. Message thread. */
    static bool finishEndings (int waitMs);
    /** Ends of closed clients started and not finished yet. Any thread. */
    static int numEndingsUnderWay();
    /** Longest wait for closed clients at the process's end (the picture reader's bounded wait
        runs beside it in turn, so each keeps well under half of the two seconds the app may take). */
    static constexpr int shutdownWaitMs = 700;

private:
    std::unique_ptr<API_Adaptor> client;
    JUCE_DECLARE_NON_COPYABLE (OwnedClient)
};
