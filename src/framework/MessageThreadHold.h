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

    Holding is a no-op on the message thread itself, on a thread that already holds it, and where
    no message manager exists. The hold is released by the destructor, on the thread that took it.
*/
class MessageThreadHold
{
public:
    /** How long a hold waits for the message thread. A message thread that is itself waiting for
        the caller never comes round; then it runs no callbacks either, and teardown goes on. */
    static constexpr int defaultTimeoutMs = 2000;

    MessageThreadHold() = default;
    ~MessageThreadHold() { release(); }

    /** Parks the message thread unless that is not needed; true when it is parked by this object
        or need not be, false when the wait timed out. */
    bool hold (int timeoutMs = defaultTimeoutMs);
    /** Lets the message thread go again, when this object holds it. */
    void release() noexcept;
    /** True while this object parks the message thread. */
    bool isHolding() const noexcept { return lock != nullptr; }

private:
    std::unique_ptr<juce::MessageManager::Lock> lock;

    JUCE_DECLARE_NON_COPYABLE (MessageThreadHold)
};
