#pragma once

#include "support/TestSupport.h"

#include <atomic>
#include <string>
#include <thread>

namespace rondivo::test
{
/** Where the owner of an open window (a unit, a deck, the library) is deleted: the message
    thread, or a thread of the host's own, as a host may tear a plug-in down. */
enum class GoneOn { messageThread, hostThread };

inline constexpr GoneOn everyThreadOwnersGoOn[] = { GoneOn::messageThread, GoneOn::hostThread };

/** "unit gone on the message thread" and the like, for failure messages. */
inline std::string goneOnText (const char* owner, GoneOn where)
{
    return std::string (owner) + (where == GoneOn::messageThread ? " gone on the message thread" : " gone on a host thread");
}

/** Runs `teardown` on the thread `where` names and returns once it has ended. An owner's teardown
    parks the message thread to close what shows it, so while it runs on a host thread the
    message loop keeps turning. False when it did not end within `timeoutMs` (it is still
    waited for). */
template <typename Teardown>
bool tearDownOn (GoneOn where, Teardown&& teardown, int timeoutMs = 20000)
{
    if (where == GoneOn::messageThread)
    {
        teardown();
        return true;
    }

    std::atomic<bool> done { false };
    std::thread host ([&] { teardown(); done = true; });
    const bool inTime = pumpUntil ([&] { return done.load(); }, timeoutMs);
    host.join();
    return inTime;
}
} // namespace rondivo::test
