#pragma once

#include <juce_core/juce_core.h>

#if JUCE_LINUX || JUCE_BSD
 #include <sys/resource.h>
 #include <sys/syscall.h>
 #include <unistd.h>
#endif

/*  The library's own threads (scanner, writer) work while the user plays. They run at a lower
    scheduling weight than the message thread: where they share a processor with it, a step the
    message thread takes is not cut into by them, yet they still get their share when the
    processor is otherwise busy. */
namespace BackgroundWork
{
/** The niceness the library's threads take (0 is the default, 19 the weakest). */
constexpr int niceness = 10;

/** Lowers the calling thread's weight (each Linux thread has its own niceness). */
inline void yieldToInteractiveThreads()
{
   #if JUCE_LINUX || JUCE_BSD
    ::setpriority (PRIO_PROCESS, (id_t) ::syscall (SYS_gettid), niceness);
   #endif
}
} // namespace BackgroundWork
