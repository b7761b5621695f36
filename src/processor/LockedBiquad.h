#pragma once

#include "realtime/Biquad.h"

#include <juce_core/juce_core.h>

/** A second-order section whose design may be changed from the preparation thread while the
    audio thread runs it.

    The audio thread only try-locks: a block that meets a redesign in progress passes unfiltered
    instead of waiting. The section computes in double precision (low cutoffs at high sample rates
    lose too many digits in float) and drops non-finite input before it reaches the state. */
class LockedBiquad
{
public:
    /** Redesigns as a low-pass and clears the state; any thread. */
    void setLowPass (double sampleRate, double cutoff, double q) noexcept
    {
        const juce::SpinLock::ScopedLockType sl (lock);
        section.setLowPass (sampleRate, cutoff, q);
        section.clear();
        active = true;
    }

    void clear() noexcept
    {
        const juce::SpinLock::ScopedLockType sl (lock);
        section.clear();
    }

    bool isActive() const noexcept { return active; }

    /** Filters the block in place. Non-finite samples keep the previous output. Audio thread. */
    void process (float* samples, int numSamples) noexcept
    {
        const juce::SpinLock::ScopedTryLockType sl (lock);
        if (! sl.isLocked() || ! active)
            return;

        double last = section.s1; // the output a silent input would give next
        for (int i = 0; i < numSamples; ++i)
        {
            const double x = samples[i];
            if (! std::isfinite (x))
            {
                samples[i] = (float) last;
                continue;
            }
            last = section.process (x);
            samples[i] = (float) last;
        }
        flushTinyState();
    }

private:
    void flushTinyState() noexcept
    {
        // Speeds below this are standing still; clearing keeps the state out of denormals.
        constexpr double tiny = 1.0e-8;
        if (std::abs (section.s1) < tiny) section.s1 = 0.0;
        if (std::abs (section.s2) < tiny) section.s2 = 0.0;
    }

    juce::SpinLock lock;
    TransposedBiquad section;
    bool active = false;
};
