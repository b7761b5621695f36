#pragma once

#include <juce_core/juce_core.h>

/** The millisecond counter that parameters stamp their changes with.

    It reads juce::Time::getMillisecondCounter(); tests swap in their own source so that
    time-dependent behaviour (gesture timeouts) is checked without sleeping.
*/
struct ParamClock
{
    using Source = juce::uint32 (*)();

    static juce::uint32 nowMs() noexcept { return source.load()(); }

    /** Replaces the clock source; pass nullptr to return to the system counter. */
    static void setSource (Source newSource) noexcept
    {
        source.store (newSource != nullptr ? newSource : &systemCounter);
    }

private:
    static juce::uint32 systemCounter() { return juce::Time::getMillisecondCounter(); }
    static inline std::atomic<Source> source { &systemCounter };
};
