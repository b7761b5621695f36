/*
 * Keeps one reason per thread in a thread-local pointer, which a Barred sets and later puts back,
 * and checks it whenever a wait for the message thread is announced.
 */
#include "framework/MessageThreadWaits.h"

#include <juce_core/juce_core.h>

#include <atomic>

namespace
{
thread_local const char* barredReason = nullptr;

struct Seam
{
    juce::CriticalSection lock;
    MessageThreadWaits::Hook hook;
};

Seam& seam()
{
    static Seam s;
    return s;
}
} // namespace

// Nested stretches unwind like a stack: each object remembers the reason it replaced, so leaving
// an inner one brings back the outer.
MessageThreadWaits::Barred::Barred (const char* reason) noexcept : previous (barredReason)
{
    barredReason = reason;
}

MessageThreadWaits::Barred::~Barred() { barredReason = previous; }

const char* MessageThreadWaits::barredBecause() noexcept { return barredReason; }

void MessageThreadWaits::aboutToWait (const char* what)
{
    const char* reason = barredReason;
    if (reason == nullptr)
        return;

    static std::atomic<bool> logged { false };
    if (! logged.exchange (true))
        juce::Logger::writeToLog (juce::String ("Waiting for the message thread (") + what + ") inside " + reason
                                  + ": a host whose message thread waits for this call hangs");

    // Copied under the lock but called outside it: a hook replaced by another thread meanwhile
    // stays alive until its call returns.
    Hook hook;
    {
        auto& s = seam();
        const juce::ScopedLock sl (s.lock);
        hook = s.hook;
    }
    if (hook)
        hook (what, reason);
}

MessageThreadWaits::Hook MessageThreadWaits::setHook (Hook hook)
{
    auto& s = seam();
    const juce::ScopedLock sl (s.lock);
    std::swap (s.hook, hook);
    return hook;
}
