#pragma once

#include "online/API_Adaptor.h"

#include <memory>

/** The web client of a panel that may close while the service stalls. Closing never waits for
    the client's transfers: the client stops its timer and loses its listeners at once, and the
    rest of its end (cancelling a stalled transfer and waiting for its worker and downloads to let
    go) runs on a background thread. Message thread. */
class OwnedClient
{
public:
    OwnedClient();
    ~OwnedClient();

    API_Adaptor* operator->() const noexcept { return client.get(); }
    API_Adaptor& operator*() const noexcept { return *client; }
    API_Adaptor* get() const noexcept { return client.get(); }

private:
    std::unique_ptr<API_Adaptor> client;
    JUCE_DECLARE_NON_COPYABLE (OwnedClient)
};
