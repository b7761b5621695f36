// The test harness itself: private home, message loop and allocation counter.

#include "support/TestSupport.h"

#include <gtest/gtest.h>
#include <vector>

TEST (Harness, RunsInAPrivateHomeFolder)
{
    const auto home = juce::File::getSpecialLocation (juce::File::userHomeDirectory);
    EXPECT_EQ (home, rondivo::test::testHome());
    EXPECT_TRUE (home.getFullPathName().startsWith ("/tmp/rondivo-test-home-"));
}

TEST (Harness, PostedCallsRunWhenMessagesArePumped)
{
    bool ran = false;
    juce::MessageManager::callAsync ([&] { ran = true; });
    EXPECT_TRUE (rondivo::test::pumpUntil ([&] { return ran; }, 1000));
}

TEST (Harness, AllocationCounterSeesHeapUse)
{
    rondivo::test::ScopedAllocationCounter counter;
    std::vector<int> v (100);
    EXPECT_GE (counter.count(), 1u);
}
