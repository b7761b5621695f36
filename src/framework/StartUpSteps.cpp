/*
 * Keeps one process-wide hook behind a lock, and runs a copy of it on whichever thread reports a
 * step.
 */
#include "framework/StartUpSteps.h"

#include <juce_core/juce_core.h>

namespace
{
struct Seam
{
    juce::CriticalSection lock;
    StartUpSteps::Hook hook;
};

Seam& seam()
{
    static Seam s;
    return s;
}
} // namespace

StartUpSteps::Hook StartUpSteps::setHook (Hook hook)
{
    auto& s = seam();
    const juce::ScopedLock sl (s.lock);
    std::swap (s.hook, hook);
    return hook;
}

void StartUpSteps::tell (Step step)
{
    Hook hook;
    {
        auto& s = seam();
        const juce::ScopedLock sl (s.lock);
        hook = s.hook;
    }
    // Called after the lock is released, so a hook that blocks does not hold up setHook.
    if (hook)
        hook (step);
}
