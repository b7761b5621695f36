#pragma once

#include "online/API_Adaptor.h"

/** What every listener of a web client does first on a change message: prune the stored replies
    once they are `pruneAt` or more (else start the lifetime of those not seen yet), then copy them
    out under the client's lock, oldest first. */
inline juce::Array<API_Adaptor::Response> takeReplySnapshot (API_Adaptor& client, int pruneAt)
{
    bool prune = false;
    {
        const juce::ScopedLock sl (client.responseLock);
        prune = client.responses.size() >= pruneAt;
    }
    if (prune)
        client.removeOldResponses();
    else
        client.markRepliesSeen();

    const juce::ScopedLock sl (client.responseLock);
    return client.responses;
}
