#pragma once

#include <juce_core/juce_core.h>

#include <atomic>

/** Held while a unit applies a state a host hands over, and by a parameter while it tells its host
    of a value. A parameter that finds it held tells its host later, once the load has ended.

    A host may load a state on its own thread while the plug-in's message thread tells it of a
    value read just before: that value would reach the host after the load and be taken over the
    loaded one. Held across the whole load, so the message thread never reads a value half loaded;
    a parameter only tries for it and never waits. One per process: loads are short and rare. */
inline juce::CriticalSection& hostStateLock()
{
    static juce::CriticalSection lock;
    return lock;
}

/** Counts the states hosts have handed over, bumped under hostStateLock() as each load begins.

    A load tells the host every value it leaves. A value a parameter reported before it may still
    come back from the host afterwards, as the host's answer to the report (a VST3 host passes the
    controller's edits on to the processor): reports carry the count they were told in, and such
    an answer from before the latest load is dropped (see MidiParam::setValue). */
inline std::atomic<juce::uint32>& hostLoadGeneration()
{
    static std::atomic<juce::uint32> generation { 0 };
    return generation;
}
