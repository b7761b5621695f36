// The test harness itself: private home, message loop and allocation counter.

#include "support/ServiceFixture.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>
#include <csignal>
#include <cstdint>
#include <cstdlib>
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

#ifdef __SANITIZE_ADDRESS__
namespace
{
volatile const void* escaped = nullptr;
}

// The counting operators hand every allocation on to the sanitizer's own: it still knows which
// form of new a delete belongs to and how large the block was.
TEST (HarnessDeathTest, AddressSanitizerStillCatchesMismatchedDeletes)
{
    GTEST_FLAG_SET (death_test_style, "threadsafe");
    struct Base { int a = 0; };
    struct Derived : Base { char more[64] {}; };
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
    EXPECT_DEATH ({
        auto* many = new int[4];
        escaped = many;
        delete many;
    }, "alloc-dealloc-mismatch");
#pragma GCC diagnostic pop
    EXPECT_DEATH ({
        Base* one = new Derived();
        escaped = one;
        delete one;
    }, "new-delete-type-mismatch");
}
#endif

namespace
{
/** True once the process has ended (gone, or a zombie waiting for whoever adopted it). */
bool hasEnded (pid_t pid)
{
    const auto stat = juce::File ("/proc/" + juce::String (pid) + "/stat").loadFileAsString();
    return stat.isEmpty() || stat.fromLastOccurrenceOf (")", false, false).trimStart().startsWithChar ('Z');
}
} // namespace

TEST (HarnessDeathTest, AServiceEndsWithTheTestProcessThatStartedIt)
{
    rondivo::test::TempFolder folder;
    const auto pidFile = folder / "service.pid";

    // The test process crashes with its service running; nobody stops the service politely.
    // A service that outlived it would also hold the death test's pipe, and the test would hang
    // until ctest's time-out.
    EXPECT_EXIT ({
        rondivo::test::ServiceFixture service;
        if (! service.isRunning())
            _exit (3);
        pidFile.replaceWithText (juce::String (service.processId()));
        std::abort();
    }, ::testing::KilledBySignal (SIGABRT), "");

    const int pid = pidFile.loadFileAsString().getIntValue();
    ASSERT_GT (pid, 0) << "the service never started";
    EXPECT_TRUE (rondivo::test::pumpUntil ([pid] { return hasEnded ((pid_t) pid); }, 5000))
        << "service " << pid << " outlived its test process";
    if (! hasEnded ((pid_t) pid))
        kill ((pid_t) pid, SIGKILL);
}
