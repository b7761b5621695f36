#pragma once

#include <juce_core/juce_core.h>

#include <cstdlib>

/*  The time one posted step of the library may hold the message thread; the step checks it
    between small slices of work and posts itself again for the rest once it is spent.

    Each check also settles the blocks the slice freed. glibc keeps small freed blocks aside
    ("fast bins") and merges every one of them at the next allocation of a kilobyte or more,
    wherever that comes: after a rescan had freed the keys and entries of an index of 100,000
    rows, that single merge held the message thread for several milliseconds in a later step
    that only allocated a little. Asking for such a block at every check keeps each merge to
    what one slice freed. */
class StepBudget
{
public:
    explicit StepBudget (double budgetMs) noexcept : budget (budgetMs) {}

    /** True once the step has used its time. */
    bool isSpent() const
    {
        settleFreedBlocks();
        return elapsedMs() >= budget;
    }

    double elapsedMs() const noexcept
    {
        return 1000.0 * juce::Time::highResolutionTicksToSeconds (juce::Time::getHighResolutionTicks() - started);
    }

    /** Lets the allocator merge the small blocks freed since the last call (see above). */
    static void settleFreedBlocks()
    {
       #if defined (__GLIBC__)
        // The smallest size above what glibc hands out from its per-thread caches, so the
        // allocator itself runs and merges; kept in a volatile so the pair is not optimised away.
        void* volatile block = std::malloc (1040);
        std::free (block);
       #endif
    }

private:
    const double budget;
    const juce::int64 started = juce::Time::getHighResolutionTicks();
};
