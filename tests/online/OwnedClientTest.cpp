// A panel's web client ends without the message thread waiting for it: a transfer stalled on the
// service is cancelled away from the message thread, and the client still goes.

#include "online/OwnedClient.h"
#include "online/RawHttpPeer.h"
#include "online/WebSettings.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <memory>

TEST (OwnedClient, EndsWithoutWaitingForAStalledTransferAndStillGoes)
{
    // Headers promising a body that never comes, on a connection held open: the reply stalls.
    RawHttpPeer peer ("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 4096\r\n\r\n{", true);
    const auto previousBase = apiBaseAddress();
    setApiBaseAddress (peer.address());

    for (int round = 0; round < 5; ++round)
    {
        auto owner = std::make_unique<OwnedClient>();
        // Longer than the waits below: a transfer waited out instead of cancelled fails them.
        (*owner)->connectionTimeoutMs = 60000;
        (*owner)->getUserInfo (7);
        ASSERT_TRUE (rondivo::test::pumpUntil ([&] { return peer.accepted() > round; }, 20000)) << "round " << round;

        // A job queued behind the stalled request never runs; it goes with the client.
        auto token = std::make_shared<int> (round);
        const std::weak_ptr<int> clientAlive = token;
        (*owner)->addJob ([token] {});
        token.reset();

        auto* client = owner->get();
        ASSERT_TRUE (client->isThreadRunning());
        owner.reset();
        EXPECT_TRUE (client->isThreadRunning()) << "closing waited for the stalled transfer, round " << round;

        EXPECT_TRUE (rondivo::test::pumpUntil ([&] { return clientAlive.expired(); }, 20000))
            << "the client never went, round " << round;
    }

    setApiBaseAddress (previousBase);
}
