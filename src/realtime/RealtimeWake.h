#pragma once

#include <atomic>

#if defined(__APPLE__)
 #include <dispatch/dispatch.h>
#elif defined(_WIN32)
 // The semaphore's handle, kept as a plain pointer so that this header pulls in no windows.h.
#else
 #include <semaphore.h>
#endif

/**
    Wakes one waiting thread from any thread, the audio thread included.

    juce::WaitableEvent::signal and juce::Thread::notify take a mutex the waiting thread may hold,
    so the audio thread must not call them. post() here never blocks and never allocates: it sets
    a flag and, only when the flag was clear, raises a kernel semaphore (a futex wake on Linux),
    which takes no lock a sleeping thread could hold. Posts made while one is already pending
    coalesce into a single wake, and a post made before the waiter arrives is kept for it.

    One thread waits; any number may post.
*/
class RealtimeWake
{
public:
    RealtimeWake();
    ~RealtimeWake();

    /** Wakes the waiter, or makes its next wait return at once. Any thread; real-time safe. */
    void post() noexcept;

    /** Sleeps until post() is called or `timeoutMs` passes (a negative time-out waits for a post
        however long it takes; 0 only looks). True when a post was taken; everything written
        before that post is visible to the caller. */
    bool wait (int timeoutMs) noexcept;

private:
    bool waitOnSemaphore (int timeoutMs) noexcept;

    std::atomic<bool> pending { false };

#if defined(__APPLE__)
    dispatch_semaphore_t semaphore;
#elif defined(_WIN32)
    void* semaphore = nullptr;
#else
    sem_t semaphore;
#endif

    RealtimeWake (const RealtimeWake&) = delete;
    RealtimeWake& operator= (const RealtimeWake&) = delete;
};
