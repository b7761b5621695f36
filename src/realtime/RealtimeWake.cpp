#include "realtime/RealtimeWake.h"

#if defined(_WIN32)
 #ifndef NOMINMAX
  #define NOMINMAX
 #endif
 #include <windows.h>
#elif ! defined(__APPLE__)
 #include <cerrno>
 #include <ctime>
 // glibc 2.30 and later wait on the monotonic clock.
 #if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 30))
  #define RONDIVO_SEM_CLOCKWAIT 1
 #else
  #define RONDIVO_SEM_CLOCKWAIT 0
 #endif
#endif

#if defined(__APPLE__)

RealtimeWake::RealtimeWake() : semaphore (dispatch_semaphore_create (0)) {}
RealtimeWake::~RealtimeWake() { dispatch_release (semaphore); }

void RealtimeWake::post() noexcept
{
    if (! pending.exchange (true, std::memory_order_acq_rel))
        dispatch_semaphore_signal (semaphore);
}

bool RealtimeWake::waitOnSemaphore (int timeoutMs) noexcept
{
    const auto until = timeoutMs < 0 ? DISPATCH_TIME_FOREVER
                                     : dispatch_time (DISPATCH_TIME_NOW, (int64_t) timeoutMs * (int64_t) NSEC_PER_MSEC);
    return dispatch_semaphore_wait (semaphore, until) == 0;
}

#elif defined(_WIN32)

RealtimeWake::RealtimeWake() : semaphore (CreateSemaphoreW (nullptr, 0, 1, nullptr)) {}
RealtimeWake::~RealtimeWake() { CloseHandle (semaphore); }

void RealtimeWake::post() noexcept
{
    if (! pending.exchange (true, std::memory_order_acq_rel))
        ReleaseSemaphore (semaphore, 1, nullptr);
}

bool RealtimeWake::waitOnSemaphore (int timeoutMs) noexcept
{
    return WaitForSingleObject (semaphore, timeoutMs < 0 ? INFINITE : (DWORD) timeoutMs) == WAIT_OBJECT_0;
}

#else

RealtimeWake::RealtimeWake() { sem_init (&semaphore, 0, 0); }
RealtimeWake::~RealtimeWake() { sem_destroy (&semaphore); }

void RealtimeWake::post() noexcept
{
    // sem_post is an atomic increment plus a futex wake when someone sleeps: no lock, no allocation.
    if (! pending.exchange (true, std::memory_order_acq_rel))
        sem_post (&semaphore);
}

bool RealtimeWake::waitOnSemaphore (int timeoutMs) noexcept
{
    if (timeoutMs == 0)
        return sem_trywait (&semaphore) == 0;

    if (timeoutMs < 0)
    {
        for (;;)
        {
            if (sem_wait (&semaphore) == 0)
                return true;
            if (errno != EINTR)
                return false;
        }
    }

    // The monotonic clock where the C library can wait on it, so a change of the system's time
    // neither stretches nor cuts the wait.
#if RONDIVO_SEM_CLOCKWAIT
    constexpr clockid_t clock = CLOCK_MONOTONIC;
#else
    constexpr clockid_t clock = CLOCK_REALTIME;
#endif
    timespec until {};
    clock_gettime (clock, &until);
    until.tv_sec += timeoutMs / 1000;
    until.tv_nsec += (long) (timeoutMs % 1000) * 1000000L;
    if (until.tv_nsec >= 1000000000L)
    {
        until.tv_sec += 1;
        until.tv_nsec -= 1000000000L;
    }

    for (;;)
    {
#if RONDIVO_SEM_CLOCKWAIT
        const int result = sem_clockwait (&semaphore, clock, &until);
#else
        const int result = sem_timedwait (&semaphore, &until);
#endif
        if (result == 0)
            return true;
        if (errno != EINTR)
            return false;
    }
}

#endif

bool RealtimeWake::wait (int timeoutMs) noexcept
{
    if (! waitOnSemaphore (timeoutMs))
        return false;

    // Cleared after the semaphore was taken: a post from here on raises it again, and one made in
    // between found the flag set and is answered by the work the caller does next.
    pending.exchange (false, std::memory_order_acq_rel);
    return true;
}
