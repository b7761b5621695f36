#include "realtime/RealtimeWake.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

// Kept apart from the wake's other tests, which the race checker's program runs without the
// allocation counter.
TEST (RealtimeWake, PostingAllocatesNothing)
{
    RealtimeWake wake;
    rondivo::test::ScopedAllocationCounter counter;
    for (int i = 0; i < 100; ++i)
    {
        wake.post();
        wake.wait (0);
    }
    EXPECT_EQ (counter.count(), 0u);
}
