#include "framework/ThreadStopping.h"

void stopThreadPatiently (juce::Thread& thread, int patienceMs)
{
    jassert (juce::Thread::getCurrentThread() != &thread);
    thread.signalThreadShouldExit();
    thread.notify();
    if (thread.waitForThreadToExit (patienceMs))
        return;
    juce::Logger::writeToLog ("\"" + thread.getThreadName() + "\" is slow to stop; waiting for it");
    thread.waitForThreadToExit (-1);
}
