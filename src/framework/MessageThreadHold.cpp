#include "framework/MessageThreadHold.h"

#include <condition_variable>
#include <mutex>
#include <thread>

bool MessageThreadHold::hold (int timeoutMs)
{
    auto* mm = juce::MessageManager::getInstanceWithoutCreating();
    if (lock != nullptr || mm == nullptr || mm->isThisTheMessageThread()
        || mm->currentThreadHasLockedMessageManager())
        return true;

    auto attempt = std::make_unique<juce::MessageManager::Lock>();

    // JUCE's lock waits for ever; a watchdog aborts the attempt once the time is up.
    std::mutex m;
    std::condition_variable finished;
    bool done = false;
    std::thread watchdog ([&]
    {
        std::unique_lock<std::mutex> l (m);
        if (! finished.wait_for (l, std::chrono::milliseconds (timeoutMs), [&] { return done; }))
            attempt->abort();
    });

    const bool gained = attempt->tryEnter();
    {
        const std::lock_guard<std::mutex> l (m);
        done = true;
    }
    finished.notify_one();
    watchdog.join();

    if (gained)
        lock = std::move (attempt);
    return gained;
}

void MessageThreadHold::release() noexcept
{
    if (lock != nullptr)
    {
        lock->exit();
        lock.reset();
    }
}
