#pragma once

#include <juce_core/juce_core.h>

#if JUCE_LINUX || JUCE_BSD
 #include <sys/resource.h>
 #include <sys/syscall.h>
 #include <unistd.h>
#endif
#if JUCE_LINUX
 #include <pthread.h>
 #include <sched.h>
#endif

/*  The library's own threads (scanner, writer) work while the user plays. They run at a lower
    scheduling weight than the message thread, and as batch work: where they share a processor
    with it, waking up (the scanner after every file it reads, the writer for every file it is
    handed) never takes the processor from the message thread in the middle of a step; they run
    when it waits, and still get their share when the processor is otherwise busy. */
namespace BackgroundWork
{
/** The niceness the library's threads take (0 is the default, 19 the weakest). */
constexpr int niceness = 10;

/** Makes the calling thread batch work of lower weight (each Linux thread has its own). */
inline void yieldToInteractiveThreads()
{
   #if JUCE_LINUX
    const sched_param none {};
    ::pthread_setschedparam (::pthread_self(), SCHED_BATCH, &none);
   #endif
   #if JUCE_LINUX || JUCE_BSD
    ::setpriority (PRIO_PROCESS, (id_t) ::syscall (SYS_gettid), niceness);
   #endif
}
} // namespace BackgroundWork
