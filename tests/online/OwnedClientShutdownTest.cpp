// The end of closed web clients at the program's end: a job's own request is cancelled with its
// client, and the wait for the ends is bounded whatever a client's worker is doing.

#include "online/API_Adaptor.h"
#include "online/OwnedClient.h"
#include "online/RawHttpPeer.h"
#include "online/WebSettings.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <mutex>

// A standalone app deletes its window only after its message loop has been told to stop: a client
// closed then must still end within the bounded wait, never on the closing thread. Run in a child
// process, as the stop cannot be undone.
TEST (OwnedClientShutdownDeathTest, AClientClosedAfterTheLoopStopsIsEndedWithinTheBoundedWait)
{
    GTEST_FLAG_SET (death_test_style, "threadsafe");
    EXPECT_EXIT ({
        juce::WaitableEvent letGo (true);
        std::atomic<bool> began { false };
        std::atomic<bool> ended { false };
        auto owner = std::make_unique<OwnedClient>();
        (*owner)->addJob ([&]
        {
            began = true;
            letGo.wait (60000);   // only ends a hung run
            ended = true;
        });
        if (! rondivo::test::pumpUntil ([&] { return began.load(); }, 20000))
            std::_Exit (2);
        juce::MessageManager::getInstance()->stopDispatchLoop();
        owner.reset();
        const bool allEnded = OwnedClient::finishEndings (OwnedClient::shutdownWaitMs);
        // 0: the close and the bounded wait both returned while the job was still stuck.
        std::_Exit (ended.load() ? 3 : (allEnded ? 4 : 0));
    }, ::testing::ExitedWithCode (0), "");
}

TEST (OwnedClientShutdown, AClosedClientsJobRequestIsCancelledAndItsEndIsWaitedForABoundedTime)
{
    // Headers promising a body that never comes, on a connection held open: the reply stalls.
    RawHttpPeer peer ("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 4096\r\n\r\n{", true);
    const auto previousBase = apiBaseAddress();
    setApiBaseAddress (peer.address());

    std::mutex lock;
    juce::StringArray order;
    const auto note = [&] (const juce::String& what)
    {
        const std::lock_guard<std::mutex> g (lock);
        order.add (what);
    };
    const auto seen = [&]
    {
        const std::lock_guard<std::mutex> g (lock);
        return order;
    };

    // A job's own request, sent with nothing of its own to cancel it: the client's end cancels it.
    {
        auto owner = std::make_unique<OwnedClient>();
        (*owner)->addJob ([&]
        {
            note ("job's request sent");
            API_Adaptor::fetchText (juce::URL (peer.address() + "slow/"), 60000);
            note ("job's request ended");
        });
        ASSERT_TRUE (rondivo::test::pumpUntil ([&] { return peer.accepted() > 0; }, 20000));
        owner.reset();
        ASSERT_TRUE (rondivo::test::pumpUntil ([&] { return OwnedClient::numEndingsUnderWay() > 0 || seen().contains ("job's request ended"); }, 20000));
        // Far longer than a cancelled request takes, far shorter than the request's own time-out.
        EXPECT_TRUE (OwnedClient::finishEndings (30000));
        note ("ends finished");
        EXPECT_EQ (seen(), juce::StringArray ({ "job's request sent", "job's request ended", "ends finished" }));
    }

    // A job that waits on something no client can cancel: the wait for its end is bounded.
    {
        juce::WaitableEvent letGo (true);
        auto owner = std::make_unique<OwnedClient>();
        (*owner)->addJob ([&]
        {
            note ("stuck job began");
            letGo.wait (120000);   // only ends a hung run
            note ("stuck job ended");
        });
        ASSERT_TRUE (rondivo::test::pumpUntil ([&] { return seen().contains ("stuck job began"); }, 20000));
        owner.reset();
        // The client's end starts one message-loop turn after the client is closed.
        ASSERT_TRUE (rondivo::test::pumpUntil ([] { return OwnedClient::numEndingsUnderWay() == 1; }, 20000));
        EXPECT_FALSE (OwnedClient::finishEndings (50));
        note ("bounded wait returned");
        letGo.signal();
        EXPECT_TRUE (OwnedClient::finishEndings (30000));
        const auto all = seen();
        EXPECT_LT (all.indexOf ("bounded wait returned"), all.indexOf ("stuck job ended")) << all.joinIntoString ("|");
    }
    setApiBaseAddress (previousBase);
}
