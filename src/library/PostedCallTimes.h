#pragma once

#include <juce_core/juce_core.h>

#include <array>
#include <cstring>
#include <ctime>
#include <map>

#if JUCE_LINUX || JUCE_BSD
 #include <sys/resource.h>
#endif

/*  How long posted calls held the message thread (diagnostics for the library's scans and for
    benchmarks that compare them with a plain anchor timed the same way).

    Wall-clock time alone cannot tell a slow call from one that was waiting for the processor, so
    each call is also timed in the thread's own processor time, and a call during which the thread
    was switched out against its will (another thread or process took the processor) is counted. */
struct PostedCallTimes
{
    double longestMs = 0.0;      ///< wall clock
    double longestCpuMs = 0.0;   ///< the thread's own processor time
    int calls = 0;
    int over2Ms = 0;             ///< calls that took over 2 ms of wall-clock time
    int over2MsCpu = 0;          ///< calls that used over 2 ms of processor time
    int over2MsPreempted = 0;    ///< of the over2Ms calls, those switched out meanwhile

    /** The same figures for the calls of one kind. */
    struct KindTimes
    {
        double longestMs = 0.0, longestCpuMs = 0.0;
        int calls = 0, over2Ms = 0, over2MsCpu = 0;
    };
    /** What the calls did, by the steps they named with step() ("index build+rows" for a call
        that did both); a call that named none is "". */
    std::map<juce::String, KindTimes> byKind;
    juce::String longestKind, longestCpuKind;

    void reset() { *this = {}; }

    /** Names a step the running call takes (a string literal); each is named once per call. */
    void step (const char* kind)
    {
        for (int i = 0; i < numSteps; ++i)
            if (std::strcmp (steps[(size_t) i], kind) == 0)
                return;
        if (numSteps < (int) steps.size())
            steps[(size_t) numSteps++] = kind;
    }

    template <typename Work>
    void time (Work&& work)
    {
        numSteps = 0;
        const auto switchesBefore = involuntarySwitches();
        const auto wallStart = juce::Time::getMillisecondCounterHiRes();
        const auto cpuStart = threadCpuMs();
        work();
        const auto wallMs = juce::Time::getMillisecondCounterHiRes() - wallStart;
        const auto cpuMs = threadCpuMs() - cpuStart;
        const bool preempted = involuntarySwitches() != switchesBefore;

        juce::String kind;
        for (int i = 0; i < numSteps; ++i)
            kind << (i > 0 ? "+" : "") << steps[(size_t) i];
        if (wallMs > longestMs)
            longestKind = kind;
        if (cpuMs > longestCpuMs)
            longestCpuKind = kind;
        longestMs = juce::jmax (longestMs, wallMs);
        longestCpuMs = juce::jmax (longestCpuMs, cpuMs);
        ++calls;
        if (wallMs > 2.0)
        {
            ++over2Ms;
            over2MsPreempted += preempted ? 1 : 0;
        }
        over2MsCpu += cpuMs > 2.0 ? 1 : 0;

        auto& k = byKind[kind];
        k.longestMs = juce::jmax (k.longestMs, wallMs);
        k.longestCpuMs = juce::jmax (k.longestCpuMs, cpuMs);
        ++k.calls;
        k.over2Ms += wallMs > 2.0 ? 1 : 0;
        k.over2MsCpu += cpuMs > 2.0 ? 1 : 0;
    }

    /** The processor time the calling thread has used, in ms. */
    static double threadCpuMs()
    {
        timespec t {};
        ::clock_gettime (CLOCK_THREAD_CPUTIME_ID, &t);
        return (double) t.tv_sec * 1000.0 + (double) t.tv_nsec / 1.0e6;
    }

    /** How often the calling thread has been switched out while it could have run on. */
    static long involuntarySwitches()
    {
       #if JUCE_LINUX
        rusage usage {};
        ::getrusage (RUSAGE_THREAD, &usage);
        return usage.ru_nivcsw;
       #else
        return 0;
       #endif
    }

private:
    std::array<const char*, 8> steps {};
    int numSteps = 0;
};
