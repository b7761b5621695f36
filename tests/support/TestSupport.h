#pragma once

#include <juce_core/juce_core.h>
#include <juce_events/juce_events.h>

#include <atomic>
#include <cstddef>

namespace rondivo::test
{
/** The throwaway home folder the test program runs in (HOME points here). */
juce::File testHome();

/** A fresh empty folder below the test home, deleted again when the object goes. */
class TempFolder
{
public:
    TempFolder();
    ~TempFolder();
    const juce::File& get() const noexcept { return folder; }
    juce::File operator/ (const juce::String& name) const { return folder.getChildFile (name); }

private:
    juce::File folder;
};

/** Runs the message loop of the test thread for a while, so posted calls and timers fire. */
void pumpMessages (int milliseconds);

/** Pumps the message loop until the predicate holds or the time-out passes; returns the predicate. */
template <typename Predicate>
bool pumpUntil (Predicate&& predicate, int timeoutMs = 5000)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
    while (! predicate())
    {
        if (juce::Time::getMillisecondCounter() > end)
            return predicate();
        pumpMessages (5);
    }
    return true;
}

/** Counts heap allocations made by the calling thread while it lives.
    Used to show that audio paths allocate nothing after their first block. */
class ScopedAllocationCounter
{
public:
    ScopedAllocationCounter();
    ~ScopedAllocationCounter();
    std::size_t count() const noexcept;

private:
    std::size_t start = 0;
    bool wasCounting = false;
};
} // namespace rondivo::test
