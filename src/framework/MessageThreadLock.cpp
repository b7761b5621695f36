#include "framework/MessageThreadLock.h"

#include "framework/MessageThreadWaits.h"

#include <mutex>
#include <vector>

namespace
{
using Lock = juce::MessageManager::Lock;

/** Ends a waiting lock attempt when the thread it waits for is asked to stop. The thread's
    listener list calls it under its own lock, and removing the listener takes that lock too:
    once removed, no abort from another thread can still be running into the lock. */
struct AbortOnExitSignal : juce::Thread::Listener
{
    explicit AbortOnExitSignal (const Lock& l) : lock (l) {}
    void exitSignalSent() override { lock.abort(); }
    const Lock& lock;
};

/** Deletes a released lock when the message thread comes to it: by then it has left the lock's
    own message, the only place from which it reaches into the lock. A queue dropped unread at
    shutdown deletes it too, with no message being delivered any more. */
struct Retirement : juce::MessageManager::MessageBase
{
    explicit Retirement (std::unique_ptr<Lock> l) : lock (std::move (l)) {}
    void messageCallback() override { lock.reset(); }
    std::unique_ptr<Lock> lock;
};

/** Locks the message manager would not take a message for any more (it is shutting down while
    a thread released one). Whether the message thread is still inside such a lock's message
    cannot be known, so they are kept for the rest of the process; that happens at most once per
    lock still held at shutdown. */
void keepForever (std::unique_ptr<Lock> lock)
{
    static std::mutex guard;
    static auto* kept = new std::vector<std::unique_ptr<Lock>>();  // never freed: see above
    const std::lock_guard<std::mutex> g (guard);
    kept->push_back (std::move (lock));
}
} // namespace

MessageThreadLock::MessageThreadLock (juce::Thread* threadToCheck)
{
    auto* mm = juce::MessageManager::getInstanceWithoutCreating();
    if (mm == nullptr || mm->currentThreadHasLockedMessageManager())
    {
        gained = true;
        return;
    }

    MessageThreadWaits::aboutToWait ("a lock on the message thread");
    auto attempt = std::make_unique<Lock>();
    if (acquire (*attempt, threadToCheck))
    {
        lock = std::move (attempt);
        // A thread asked to stop while the lock came does no work under it.
        gained = threadToCheck == nullptr || ! threadToCheck->threadShouldExit();
        if (! gained)
            release();
    }
    else
    {
        retire (std::move (attempt));
    }
}

void MessageThreadLock::release() noexcept
{
    if (lock != nullptr)
        retire (std::move (lock));
}

bool MessageThreadLock::acquire (Lock& lock, juce::Thread* threadToCheck)
{
    auto* mm = juce::MessageManager::getInstanceWithoutCreating();
    if (mm == nullptr)
        return false;

    AbortOnExitSignal abortOnExit (lock);
    if (threadToCheck != nullptr)
        threadToCheck->addListener (&abortOnExit);

    bool gained = false;
    while (! gained && ! mm->hasStopMessageBeenSent()
           && (threadToCheck == nullptr || ! threadToCheck->threadShouldExit()))
    {
        gained = lock.tryEnter();
        // Without a thread to watch nobody aborts the wait: a refusal is the message manager's
        // own (its queue takes no more messages). With one, an abort may be a stale one meant
        // for the previous round, so the loop asks again while the thread is to go on.
        if (! gained && threadToCheck == nullptr)
            break;
    }

    if (threadToCheck != nullptr)
        threadToCheck->removeListener (&abortOnExit);
    return gained;
}

void MessageThreadLock::retire (std::unique_ptr<Lock> lock) noexcept
{
    if (lock == nullptr)
        return;
    lock->exit();

    // Held by a pointer of our own so that a refused post leaves the message (and the lock) here.
    const juce::MessageManager::MessageBase::Ptr message (new Retirement (std::move (lock)));
    if (! message->post())
        keepForever (std::move (static_cast<Retirement&> (*message).lock));
}
