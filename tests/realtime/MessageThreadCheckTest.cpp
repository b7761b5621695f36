#include "realtime/MessageThreadCheck.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace
{
struct Answer
{
    bool ours = true, juces = true, locked = false;
};

/** Both answers on a new thread, with the message manager's lock held there when asked. */
Answer askOnAnotherThread (bool holdingTheLock)
{
    Answer answer;
    std::atomic<bool> done { false };
    std::thread other ([&] {
        if (holdingTheLock)
        {
            const juce::MessageManagerLock lock;
            answer.locked = lock.lockWasGained();
            answer.ours = isMessageThread();
            answer.juces = juce::MessageManager::existsAndIsCurrentThread();
        }
        else
        {
            answer.ours = isMessageThread();
            answer.juces = juce::MessageManager::existsAndIsCurrentThread();
        }
        done = true;
    });
    // The lock is granted by the message thread, which must keep running its loop meanwhile.
    rondivo::test::pumpUntil ([&] { return done.load(); });
    other.join();
    return answer;
}
} // namespace

TEST (MessageThreadCheckTest, AnswersAsJuceDoesOnEveryKindOfThread)
{
    EXPECT_TRUE (isMessageThread());
    EXPECT_EQ (isMessageThread(), juce::MessageManager::existsAndIsCurrentThread());

    const auto plain = askOnAnotherThread (false);
    EXPECT_FALSE (plain.ours);
    EXPECT_FALSE (plain.juces);

    // A thread holding the manager's lock passes the lock-free test, yet is not the message thread.
    const auto holder = askOnAnotherThread (true);
    ASSERT_TRUE (holder.locked);
    EXPECT_FALSE (holder.ours);
    EXPECT_FALSE (holder.juces);
}
