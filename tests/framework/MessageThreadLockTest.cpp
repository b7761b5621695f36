// Parking the message thread from another thread: the lock must outlive the message thread's use
// of it, however the two threads interleave.
//
// JUCE's lock is gained in a message its waiting thread posts: the message thread marks the lock
// as gained and then signals the waiting thread's event. A waiting thread that reads the mark
// before it began to wait goes on at once, may release the lock and destroy it, and the message
// thread then signals into the dead lock. That interleaving is rare on its own, so this program is
// linked with its event's wait and signal and the condition variable's destructor wrapped
// (tests/CMakeLists.txt): while a probe is armed, the waiting thread comes late to its wait, and
// the message thread stops right before that signal until the holder has let go of the lock. A
// lock destroyed meanwhile is reported instead of being written into.

#include "framework/MessageThreadHold.h"
#include "framework/MessageThreadLock.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <mutex>
#include <thread>

namespace
{
/** The probe's state, shared by the wrappers below and the test. */
struct RaceProbe
{
    std::atomic<bool> armed { false };
    std::atomic<const juce::WaitableEvent*> lockEvent { nullptr };
    std::atomic<bool> messageThreadAtSignal { false }, holderDone { false }, signalling { false };
    std::atomic<bool> eventDestroyedWhileSignalling { false }, signalledDeadEvent { false };
    std::atomic<bool> waiterCameLate { false };

    void reset()
    {
        armed = false;
        lockEvent = nullptr;
        messageThreadAtSignal = holderDone = signalling = false;
        eventDestroyedWhileSignalling = signalledDeadEvent = waiterCameLate = false;
    }
};

RaceProbe probe;
thread_local bool isHolderThread = false;

/** Waits (sleeping in short steps) until `flag` is set; false after `timeoutMs`. */
bool awaitFlag (const std::atomic<bool>& flag, int timeoutMs = 20000)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds (timeoutMs);
    while (! flag.load())
    {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for (std::chrono::microseconds (200));
    }
    return true;
}
} // namespace

// The wrapped functions: a const member function takes its object as the first argument.
extern "C"
{
bool __real__ZNK4juce13WaitableEvent4waitEi (const juce::WaitableEvent* event, int timeoutMs);
void __real__ZNK4juce13WaitableEvent6signalEv (const juce::WaitableEvent* event);
void __real__ZNSt18condition_variableD1Ev (std::condition_variable* condition);

// The holder's first unbounded wait is its lock's: it returns at once, after the message thread
// has marked the lock as gained, as it does for a thread that had not begun to wait by then.
// The caller's loop reads the mark again.
bool __wrap__ZNK4juce13WaitableEvent4waitEi (const juce::WaitableEvent* event, int timeoutMs)
{
    if (probe.armed.load() && isHolderThread && timeoutMs < 0 && probe.lockEvent.load() == nullptr)
    {
        probe.lockEvent = event;
        probe.waiterCameLate = awaitFlag (probe.messageThreadAtSignal);
        return true;
    }
    return __real__ZNK4juce13WaitableEvent4waitEi (event, timeoutMs);
}

// The message thread's signal to that lock waits until the holder is done with the lock.
void __wrap__ZNK4juce13WaitableEvent6signalEv (const juce::WaitableEvent* event)
{
    if (probe.armed.load() && event == probe.lockEvent.load() && juce::MessageManager::existsAndIsCurrentThread())
    {
        probe.signalling = true;
        probe.messageThreadAtSignal = true;
        awaitFlag (probe.holderDone);
        probe.signalling = false;
        probe.armed = false;
        if (probe.eventDestroyedWhileSignalling)
        {
            probe.signalledDeadEvent = true;  // the real call would write into a dead lock
            return;
        }
    }
    __real__ZNK4juce13WaitableEvent6signalEv (event);
}

void __wrap__ZNSt18condition_variableD1Ev (std::condition_variable* condition)
{
    if (probe.signalling.load())
    {
        const auto* event = reinterpret_cast<const char*> (probe.lockEvent.load());
        const auto* address = reinterpret_cast<const char*> (condition);
        if (event != nullptr && address >= event && address < event + sizeof (juce::WaitableEvent))
            probe.eventDestroyedWhileSignalling = true;
    }
    __real__ZNSt18condition_variableD1Ev (condition);
}
}

namespace
{
/** A juce::Thread running one function, so that a lock can watch it. */
struct Holder : juce::Thread
{
    explicit Holder (std::function<void()> f) : juce::Thread ("Lock holder"), body (std::move (f)) {}
    void run() override
    {
        isHolderThread = true;
        body();
        finished = true;
    }
    std::function<void()> body;
    std::atomic<bool> finished { false };
};

/** Reuses the stack below the caller, as the next function a finished thread would run. */
[[gnu::noinline]] void scribbleStack()
{
    volatile char junk[16384];
    std::memset (const_cast<char*> (junk), 0xA5, sizeof (junk));
}

struct LockKind
{
    const char* name;
    /** Takes the message thread, records whether it got it, lets it go and is gone. */
    std::function<void (std::atomic<bool>& gained)> holdOnce;
};

const LockKind lockKinds[] {
    { "teardown hold", [] (std::atomic<bool>& gained)
      {
          MessageThreadHold hold;
          gained = hold.hold() && hold.isHolding();
      } },
    { "scoped lock", [] (std::atomic<bool>& gained)
      {
          const MessageThreadLock lock;
          gained = lock.lockWasGained();
      } },
    { "scoped lock watching its thread", [] (std::atomic<bool>& gained)
      {
          const MessageThreadLock lock (juce::Thread::getCurrentThread());
          gained = lock.lockWasGained();
      } },
};
} // namespace

TEST (MessageThreadLock, OutlivesTheMessageThreadsSignalWhenTheHolderWasLateToWait)
{
    // A holder held up between posting its request and waiting may find the lock marked as gained
    // before it waits at all: the late interleaving then happened by itself, and the probe, which
    // steps in at the wait, saw nothing to hold. Such a round is made again, up to a bound.
    constexpr int mostRounds = 20;
    for (const auto& kind : lockKinds)
    {
        SCOPED_TRACE (kind.name);
        std::atomic<bool> gained { false };
        for (int round = 0; round < mostRounds; ++round)
        {
            probe.reset();
            probe.armed = true;
            gained = false;
            Holder holder ([&]
            {
                kind.holdOnce (gained);
                scribbleStack();
                probe.holderDone = true;
            });
            holder.startThread();

            EXPECT_TRUE (rondivo::test::pumpUntil ([&] { return holder.finished.load(); }, 30000));
            EXPECT_TRUE (holder.stopThread (30000));
            probe.armed = false;
            rondivo::test::pumpMessages (20);  // whatever the release left for the message thread
            if (probe.lockEvent.load() != nullptr)
                break;
        }

        EXPECT_TRUE (gained);
        EXPECT_TRUE (probe.waiterCameLate) << "the probe did not force the late waiter in " << mostRounds << " rounds";
        EXPECT_TRUE (probe.messageThreadAtSignal);
        EXPECT_FALSE (probe.signalledDeadEvent) << "the lock was destroyed while the message thread was still signalling it";
        EXPECT_FALSE (probe.eventDestroyedWhileSignalling);
    }
    probe.reset();
}

TEST (MessageThreadLock, GivesUpWhenItsThreadIsToStopAndTheStaleRequestIsHarmless)
{
    // The test thread is the message thread: while this body runs and pumps nothing, the message
    // thread is busy and the lock's request stays queued.
    std::atomic<bool> waiting { false }, gained { true };
    Holder holder ([&]
    {
        waiting = true;
        const MessageThreadLock lock (juce::Thread::getCurrentThread());
        gained = lock.lockWasGained();
    });
    holder.startThread();
    while (! waiting)
        juce::Thread::sleep (1);
    juce::Thread::sleep (20);  // most likely waiting by now; the outcome is the same if not

    holder.signalThreadShouldExit();
    EXPECT_TRUE (holder.waitForThreadToExit (30000));
    EXPECT_FALSE (gained);
    scribbleStack();

    // The queued request reaches nothing of the gone lock, and the message thread goes on.
    bool after = false;
    juce::MessageManager::callAsync ([&after] { after = true; });
    EXPECT_TRUE (rondivo::test::pumpUntil ([&] { return after; }, 10000));
}

TEST (MessageThreadLock, IsGainedAtOnceOnTheMessageThreadAndInsideAnotherHold)
{
    const MessageThreadLock here;
    EXPECT_TRUE (here.lockWasGained());

    std::atomic<bool> outer { false }, inner { false }, done { false };
    std::thread nested ([&]
    {
        MessageThreadHold hold;
        outer = hold.hold();
        {
            // Would wait for the message thread it already parks, for ever, were it not nested.
            const MessageThreadLock again;
            inner = again.lockWasGained();
        }
        done = true;
    });
    EXPECT_TRUE (rondivo::test::pumpUntil ([&] { return done.load(); }, 30000));
    nested.join();
    EXPECT_TRUE (outer);
    EXPECT_TRUE (inner);
}
