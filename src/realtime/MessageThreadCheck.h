#pragma once

#include <juce_events/juce_events.h>

/** Whether the calling thread is the message thread, for code that also runs on the audio thread.

    juce::MessageManager::existsAndIsCurrentThread() takes a mutex that every thread asking the
    same question takes too, so an audio thread asking it could wait for the message thread. Only
    the message thread and a thread holding the message manager's lock pass the first test, which
    reads the thread ids without a lock; the exact, locking check is left to them, so every other
    thread (the audio thread above all) gets its answer without waiting. The answer is the same as
    existsAndIsCurrentThread()'s. */
inline bool isMessageThread() noexcept
{
    auto* manager = juce::MessageManager::getInstanceWithoutCreating();
    return manager != nullptr && manager->currentThreadHasLockedMessageManager() && manager->isThisTheMessageThread();
}
