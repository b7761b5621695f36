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
