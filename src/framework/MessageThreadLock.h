#pragma once

#include <juce_events/juce_events.h>

#include <memory>

/** Parks the message thread while this object holds it, like juce::MessageManagerLock, with the
    JUCE lock kept alive until the message thread has let go of it.

    JUCE 7.0.5's lock is gained in a message it posts: on the message thread that message marks
    the lock as gained and only then signals the waiting thread's event. The waiting thread can
    see the mark first (it had not begun to wait yet), run, release the lock and destroy it while
    the message thread is still signalling into it; that write lands in a dead stack frame or a
    freed block and now and then hangs the message thread on a stranger's mutex. So the lock
    lives on the heap here, and a message posted after its release deletes it: the message thread
    reaches that message only after it has left the lock's own.

    Use this everywhere the project parks the message thread from another thread; never
    juce::MessageManagerLock or a juce::MessageManager::Lock of its own. On the message thread,
    and on a thread that parks it already, it costs nothing and is always gained. Without a
    message manager there is nothing to park and the lock counts as gained.
*/
class MessageThreadLock
{
public:
    /** Waits for the message thread. With `threadToCheck`, gives up (not gained) when that thread
        is asked to stop, before or while waiting. Also not gained when the message manager is
        shutting down and delivers nothing more. */
    explicit MessageThreadLock (juce::Thread* threadToCheck = nullptr);
    ~MessageThreadLock() { release(); }

    /** True when the caller may go on as the message thread's stand-in. */
    bool lockWasGained() const noexcept { return gained; }

    /** Lets the message thread go again before the end of the scope. */
    void release() noexcept;

    //==============================================================================
    /** Waits for the message thread on `lock` however long it takes (or until `threadToCheck` is
        asked to stop); true when gained. The lock must not be released or destroyed by anyone
        but `retire`. */
    static bool acquire (juce::MessageManager::Lock& lock, juce::Thread* threadToCheck);

    /** Releases `lock` if it is held and hands it to the message thread, which deletes it once it
        can no longer be inside the lock's message. Any thread; never blocks. */
    static void retire (std::unique_ptr<juce::MessageManager::Lock> lock) noexcept;

private:
    std::unique_ptr<juce::MessageManager::Lock> lock;
    bool gained = false;

    JUCE_DECLARE_NON_COPYABLE (MessageThreadLock)
};
