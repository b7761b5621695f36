#pragma once

#include <juce_core/juce_core.h>

/** Asks a thread to stop and waits for it however long it takes; patienceMs only decides when a
    line goes to the log.

    juce::Thread::stopThread kills a thread that outlasts its time-out, and in JUCE 7.0.5 a killed
    thread takes the whole process with it: the thread's entry point catches the cancellation's
    unwinding without passing it on, and the C library aborts ("exception not rethrown"). A stop
    that is only slow, as on a loaded machine, must never become a kill. Wake any event of the
    thread's own before calling; never call it from the thread itself. */
void stopThreadPatiently (juce::Thread& thread, int patienceMs);

/** Ends the threads of a pool patiently, so that the pool's destructor finds them gone.

    juce::ThreadPool stops its threads with a fixed half-second time-out, which on a loaded
    machine can become a kill (see above). Each thread is handed a job that asks it to end once
    every thread of the pool holds one such job (so each thread takes exactly one); jobs queued
    before run first, a running job is waited for. The pool takes no jobs afterwards. */
void stopPoolThreadsPatiently (juce::ThreadPool& pool, int patienceMs);
