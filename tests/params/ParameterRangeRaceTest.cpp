#include "params/MidiParam.h"
#include "params/RangeView.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>

// A control re-ranged on one thread (a unit changing design) while another moves it the way host
// automation does. Built a second time with ThreadSanitizer (build-tsan), where any data race
// ends the run; here every range a mover sees must be one of the two whole ranges, never the
// start of one with the end of the other.

TEST (ParameterRangeRaceTest, MoversSeeWholeRangesWhileTheControlIsReRanged)
{
    constexpr int reranges = 20000;
    struct Bounds
    {
        float start, end;
    };
    constexpr Bounds wide { -24.0f, 24.0f }, narrow { 3.0f, 60.0f };

    MidiParam control ("Gain", { 0.0f, 1.0f });
    control.setRange (wide.start, wide.end);
    auto& value = *control.getSharedValue();

    std::atomic<bool> stop { false };
    std::atomic<int> moves { 0 }, torn { 0 }, strayValues { 0 };

    std::thread mover ([&] {
        juce::Random random (7);
        while (! stop.load())
        {
            control.setValue (random.nextFloat());
            const float plain = control.getPlainValue();
            if (! std::isfinite (plain) || plain < wide.start || plain > narrow.end)
                ++strayValues;
            if (! std::isfinite (control.getValue()))
                ++strayValues;

            const RangeView ranges (value);
            for (const auto* r : { &ranges.full(), &ranges.current() })
            {
                const bool whole = (r->start == wide.start && r->end == wide.end)
                                   || (r->start == narrow.start && r->end == narrow.end);
                if (! whole)
                    ++torn;
            }
            ++moves;
        }
    });

    for (int i = 0; i < reranges; ++i)
    {
        const auto& b = i % 2 == 0 ? narrow : wide;
        control.setRange (b.start, b.end);
        // Loading a scene narrows the current range through the same door.
        if (i % 100 == 0)
            value.resetToMaxRange();
    }
    // Let the mover see the last range before it stops.
    const int seen = moves.load();
    while (moves.load() < seen + 4)
        std::this_thread::yield();
    stop = true;
    mover.join();

    EXPECT_GT (moves.load(), 0);
    EXPECT_EQ (torn.load(), 0);
    EXPECT_EQ (strayValues.load(), 0);
    EXPECT_EQ (value.getCurrentRange().start, wide.start);
    EXPECT_EQ (value.getCurrentRange().end, wide.end);
    EXPECT_GE (control.getPlainValue(), wide.start);
    EXPECT_LE (control.getPlainValue(), wide.end);
}

TEST (ParameterRangeRaceTest, AViewKeepsTheRangesItOpenedWithUntilItCloses)
{
    MidiParam control ("Res", { 0.0f, 1.0f });
    control.setRange (-4.0f, 4.0f);
    auto& value = *control.getSharedValue();

    std::atomic<bool> reranged { false };
    std::thread reranger;
    {
        const RangeView held (value);
        reranger = std::thread ([&] {
            control.setRange (10.0f, 22040.0f);
            reranged = true;
        });
        // The re-ranger waits for the view; a view opened meanwhile sees the old bounds.
        for (int i = 0; i < 1000 && ! reranged.load(); ++i)
        {
            const RangeView other (value);
            ASSERT_EQ (other.full().start, -4.0f);
            ASSERT_EQ (other.full().end, 4.0f);
            std::this_thread::yield();
        }
        EXPECT_FALSE (reranged.load());
        EXPECT_EQ (held.current().start, -4.0f);
        EXPECT_EQ (held.current().end, 4.0f);
    }
    reranger.join();
    EXPECT_TRUE (reranged.load());

    const RangeView after (value);
    EXPECT_EQ (after.current().start, 10.0f);
    EXPECT_EQ (after.current().end, 22040.0f);
}
