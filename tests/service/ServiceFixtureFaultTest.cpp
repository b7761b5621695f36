// The service fixture fails the test that ran a service which ended badly, and shows what the
// service said on its standard error: a fault at exit or a sanitizer's report never passes unseen.

#include "support/ServiceFixture.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

using namespace rondivo::test;

namespace
{
/** Options that preload the planted library, asking it for `fault` (none when empty). */
ServiceFixture::Options planted (const juce::String& fault)
{
    ServiceFixture::Options options;
    const auto asan = juce::SystemStats::getEnvironmentVariable ("ASAN_OPTIONS", {});
    options.environment = { juce::String ("LD_PRELOAD=") + RONDIVO_PLANTED_FAULT_LIBRARY,
                            // A sanitized service would refuse a library loaded ahead of its runtime.
                            "ASAN_OPTIONS=" + asan + (asan.isEmpty() ? "" : ":") + "verify_asan_link_order=0" };
    if (fault.isNotEmpty())
        options.environment.add ("RONDIVO_PLANTED_FAULT=" + fault);
    return options;
}

/** Starts a service with the planted fault, checks it answers, and stops it. */
void runServiceWith (const char* fault)
{
    ServiceFixture service (planted (fault));
    ASSERT_TRUE (service.isRunning()) << service.problem();
    service.stop();
}
} // namespace

TEST (ServiceFixtureFaults, AServiceEndingOtherThanCleanlyFailsItsTestAndShowsItsErrors)
{
    // Each planted fault is one failure, naming how the service ended and quoting its errors.
    EXPECT_NONFATAL_FAILURE (runServiceWith ("exit3"), "exited with status 3 when stopped");
    EXPECT_NONFATAL_FAILURE (runServiceWith ("exit3"), "planted fault: ending with status 3");
    EXPECT_NONFATAL_FAILURE (runServiceWith ("report"), "Direct leak of 77 byte(s)");
}

TEST (ServiceFixtureFaults, AServiceEndingCleanlyPassesAndAKilledOneIsNoFault)
{
    // The same library with no fault asked for: a clean end is no failure, and neither is a
    // kill the test asked for (what a crash test does) nor the restart after it.
    ServiceFixture service (planted ({}));
    ASSERT_TRUE (service.isRunning()) << service.problem();
    service.killAndRestart();
    ASSERT_TRUE (service.isRunning()) << service.problem();
    service.restart();
    ASSERT_TRUE (service.isRunning()) << service.problem();
}
