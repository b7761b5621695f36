#include "framework/MessageThreadHold.h"

#include "framework/MessageThreadLock.h"
#include "framework/MessageThreadWaits.h"

#include <condition_variable>
#include <mutex>
#include <thread>

bool MessageThreadHold::hold (int logAfterMs)
{
    auto* mm = juce::MessageManager::getInstanceWithoutCreating();
    if (lock != nullptr || mm == nullptr || mm->isThisTheMessageThread()
        || mm->currentThreadHasLockedMessageManager())
        return true;

    MessageThreadWaits::aboutToWait ("a hold of the message thread");
    auto attempt = std::make_unique<juce::MessageManager::Lock>();

    // The wait ends only when the message thread answers (nothing aborts it); a watchdog
    // reports a wait that lasts so that a message thread stuck for good shows in the log.
    std::mutex m;
    std::condition_variable finished;
    bool done = false;
    std::thread watchdog ([&]
    {
        std::unique_lock<std::mutex> l (m);
        if (! finished.wait_for (l, std::chrono::milliseconds (juce::jmax (0, logAfterMs)), [&] { return done; }))
            juce::Logger::writeToLog ("Teardown off the message thread is still waiting for it after "
                                      + juce::String (logAfterMs) + " ms; it waits on");
    });

    const bool gained = MessageThreadLock::acquire (*attempt, nullptr);
    {
        const std::lock_guard<std::mutex> l (m);
        done = true;
    }
    finished.notify_one();
    watchdog.join();

    if (gained)
        lock = std::move (attempt);
    else
        MessageThreadLock::retire (std::move (attempt));
    return gained;
}

void MessageThreadHold::release() noexcept
{
    // The message thread may still be on its way out of the lock's message: it deletes the lock.
    MessageThreadLock::retire (std::move (lock));
}
