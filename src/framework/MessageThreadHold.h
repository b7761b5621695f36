#pragma once

#include <juce_events/juce_events.h>

#include <memory>

/** Keeps the message thread parked between two messages while an object whose callbacks arrive
    there is torn down on another thread.

    Hosts may destroy a plug-in on a thread of their own while the plug-in's message thread keeps
    dispatching (an LV2 host on Linux always does). Parameter notifications, change messages,
    timers and async updates the object posted could then run half-way through its destruction.
    With the message thread held, none runs until every member is gone, and whatever is still
    queued finds its target cancelled or detached.

    A hold waits as long as the message thread takes to come round. Giving up after a while would
    let a message thread that is merely slow (a long callback, a loaded machine) go on into the
    half-destroyed object, and a listener list touched from two threads at once is corrupted.
    A wait that lasts longer than `slowHoldLogMs` is logged once.

    Holding is a no-op on the message thread itself, on a thread that already holds it, and where
    no message manager exists. The hold is released by the destructor, on the thread that took it;
    the JUCE lock behind it is deleted later by the message thread (see MessageThreadLock).
*/
class MessageThreadHold
{
public:
    /** A hold still waiting after this long is logged: a message thread that never comes round
        is waiting for the caller, which is a fault of whoever made it wait. */
    static constexpr int slowHoldLogMs = 2000;

    MessageThreadHold() = default;
    ~MessageThreadHold() { release(); }

    /** Parks the message thread unless that is not needed, waiting for it however long it takes;
        `logAfterMs` only decides when a long wait is reported. True when the message thread is
        parked by this object or need not be; false when the message manager refused the request
        (it is shutting down and dispatches nothing more). */
    bool hold (int logAfterMs = slowHoldLogMs);
    /** Lets the message thread go again, when this object holds it. */
    void release() noexcept;
    /** True while this object parks the message thread. */
    bool isHolding() const noexcept { return lock != nullptr; }

private:
    std::unique_ptr<juce::MessageManager::Lock> lock;

    JUCE_DECLARE_NON_COPYABLE (MessageThreadHold)
};
