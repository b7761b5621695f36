#pragma once

#include <functional>

/** Where a thread must not wait for the message thread, and the check made where one is about to.

    A host calls the plug-in from any thread, the message thread included, while its own message
    thread may be waiting for that very call (a worker saving or restoring a state that the message
    thread joins, an autosave thread joined at shutdown). A host's call that waited for the message
    thread would then hang for good, and one that ran the message loop would run the host's own
    posted messages inside itself (a deletion of the instance among them). So no host call waits
    for the message thread or runs its loop, and no thread does so while it holds a lock a host's
    call may wait for (a unit's load/save lock, hostStateLock): that call would hang in turn.

    The stretches where this holds carry a Barred. The places that wait for the message thread
    (MessageThreadLock, MessageThreadHold, a dispatch loop) call aboutToWait first; on a barred
    thread it tells the installed hook (the tests fail on it) and writes the log once. The wait
    itself goes on: given up, it would leave its work undone without a word. */
namespace MessageThreadWaits
{
/** Marks the calling thread as barred from waiting for the message thread while it lives. */
class Barred
{
public:
    /** `reason` names the stretch (a string literal: it is kept, not copied). */
    explicit Barred (const char* reason) noexcept;
    ~Barred();

    Barred (const Barred&) = delete;
    Barred& operator= (const Barred&) = delete;

private:
    const char* previous;
};

/** The innermost reason the calling thread is barred, or null when it is not. */
const char* barredBecause() noexcept;

/** Called where the calling thread is about to wait for the message thread or run its loop (not
    where the wait costs nothing: on the message thread, or on a thread parking it already). */
void aboutToWait (const char* what);

/** Told of each wait on a barred thread, on that thread: what waits and why it must not. */
using Hook = std::function<void (const char* what, const char* reason)>;

/** Installs a hook (none for an empty one) and returns the one it replaces. Any thread. */
Hook setHook (Hook hook);
} // namespace MessageThreadWaits
