#pragma once

#include <benchmark/benchmark.h>

#include <dirent.h>
#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdlib>
#include <utility>
#include <vector>

/** Gives the calling thread a core of its own while it lives, as a host gives its audio thread:
    the thread keeps only the last core the process may use, and every other thread of the process
    (a plug-in's message, timer and loader threads) keeps to the cores before it. Without that,
    a benchmark pinned to one core times its own background threads into the audio blocks they
    interrupt. With a single core allowed (or off Linux) nothing changes.

    Make it once the threads under test exist and before the warm-up, so the timed blocks start on
    a core whose caches already hold their work. Threads started later by the calling thread inherit
    its core; those started by any other thread inherit the others. Everything is put back as it
    was at the end. */
class CoreToItself
{
public:
    CoreToItself()
    {
       #if defined (__linux__)
        cpu_set_t allowed;
        CPU_ZERO (&allowed);
        if (sched_getaffinity (0, sizeof (allowed), &allowed) != 0 || CPU_COUNT (&allowed) < 2)
            return;

        int last = -1;
        for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
            if (CPU_ISSET (cpu, &allowed))
                last = cpu;

        cpu_set_t others = allowed;
        CPU_CLR (last, &others);
        const auto self = (pid_t) syscall (SYS_gettid);
        if (auto* tasks = opendir ("/proc/self/task"))
        {
            while (auto* entry = readdir (tasks))
            {
                const auto tid = (pid_t) std::atoi (entry->d_name);
                cpu_set_t before;
                if (tid <= 0 || tid == self || sched_getaffinity (tid, sizeof (before), &before) != 0)
                    continue;
                if (sched_setaffinity (tid, sizeof (others), &others) == 0)
                    moved.emplace_back (tid, before);
            }
            closedir (tasks);
        }

        cpu_set_t own;
        CPU_ZERO (&own);
        CPU_SET (last, &own);
        ownBefore = allowed;
        pinned = sched_setaffinity (0, sizeof (own), &own) == 0;
       #endif
    }

    ~CoreToItself()
    {
       #if defined (__linux__)
        if (pinned)
            sched_setaffinity (0, sizeof (ownBefore), &ownBefore);
        for (auto& [tid, mask] : moved)
            sched_setaffinity (tid, sizeof (mask), &mask);   // a thread that has ended is skipped by the call
       #endif
    }

    CoreToItself (const CoreToItself&) = delete;
    CoreToItself& operator= (const CoreToItself&) = delete;

    /** Whether the calling thread has its core to itself. */
    bool isPinned() const noexcept { return pinned; }

    /** Reports it as the benchmark's "own_core" counter. */
    void report (benchmark::State& state) const { state.counters["own_core"] = pinned ? 1.0 : 0.0; }

private:
    bool pinned = false;
   #if defined (__linux__)
    cpu_set_t ownBefore {};
    std::vector<std::pair<pid_t, cpu_set_t>> moved;
   #endif
};
