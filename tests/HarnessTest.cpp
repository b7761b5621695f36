// The test harness itself: private home, message loop and allocation counter.

#include "support/TestSupport.h"

#include <gtest/gtest.h>
#include <cstdint>
#include <new>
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

TEST (Harness, EveryFormOfNewCountsAndPairsWithItsDelete)
{
    struct alignas (64) Wide { char bytes[64]; };
    rondivo::test::ScopedAllocationCounter counter;

    auto* plain = new (std::nothrow) int (3);
    auto* many = new (std::nothrow) int[4];
    auto* wide = new Wide();
    auto* wides = new Wide[3];
    auto* wideNothrow = new (std::nothrow) Wide();

    EXPECT_EQ (counter.count(), 5u);
    for (const void* p : { (const void*) wide, (const void*) wides, (const void*) wideNothrow })
        EXPECT_EQ (reinterpret_cast<std::uintptr_t> (p) % alignof (Wide), 0u);

    delete plain;
    delete[] many;
    delete wide;
    delete[] wides;
    delete wideNothrow;
}
