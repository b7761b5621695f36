// The one tick the editor's timers share: periods in whole ticks, every timer due on a tick served
// in that one wake, timers that stop or start while a tick is served, and the system timer behind
// the tick running only while a timer rides on it; the editor's tick polling rarely while nothing
// moves and at its full rate from the tick after anything does.

#include "support/TestSupport.h"
#include "realtime/UiActivity.h"
#include "ui/style/SharedTimer.h"
#include "ui/style/ShownState.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <utility>
#include <vector>

using namespace rondivo::test;

namespace
{
/** Counts its calls and notes on which of the test's ticks each came. */
struct CountingTimer : SharedTimer
{
    explicit CountingTimer (SharedTick& t) : SharedTimer (t) {}

    void timerCallback() override
    {
        ++calls;
        callTicks.push_back (*tickNumber);
        if (onCall)
            onCall();
    }

    int calls = 0;
    std::vector<int> callTicks;
    const int* tickNumber = nullptr;
    std::function<void()> onCall;
};

class SharedTimerTest : public ::testing::Test
{
protected:
    void TearDown() override { timers.clear(); }

    CountingTimer& make (int periodMs)
    {
        auto& t = *timers.emplace_back (std::make_unique<CountingTimer> (sharedTick));
        t.tickNumber = &tick;
        if (periodMs > 0)
            t.startTimer (periodMs);
        return t;
    }

    /** Serves n ticks by hand, numbering them from 1. */
    void step (int n)
    {
        for (int i = 0; i < n; ++i)
        {
            ++tick;
            sharedTick.serve();
        }
    }

    SharedTick sharedTick;
    int tick = 0;
    std::vector<std::unique_ptr<CountingTimer>> timers;
};
} // namespace

TEST_F (SharedTimerTest, PeriodsAreWholeTicksAndEachIsServedOnItsOwn)
{
    struct Case { int periodMs, ticks; };
    // The editor's periods: 25 to 50 ms animate at the tick's rate, slower ones at whole multiples.
    const Case cases[] { { 1, 1 }, { 25, 1 }, { 33, 1 }, { 40, 1 }, { 50, 1 }, { 66, 2 }, { 100, 3 },
                         { 250, 8 }, { 333, 10 }, { 500, 15 }, { 1000, 30 } };
    for (auto& c : cases)
        EXPECT_EQ (SharedTimer::ticksFor (c.periodMs), c.ticks) << c.periodMs << " ms";

    std::vector<CountingTimer*> made;
    for (auto& c : cases)
        made.push_back (&make (c.periodMs));
    step (60);
    for (size_t i = 0; i < made.size(); ++i)
    {
        EXPECT_EQ (made[i]->calls, 60 / cases[i].ticks) << cases[i].periodMs << " ms";
        EXPECT_EQ (made[i]->getTimerInterval(), std::max (1, cases[i].periodMs)) << "the period asked for is told back";
    }
}

TEST_F (SharedTimerTest, TimersStartedTogetherAreServedOnTheSameTicks)
{
    auto& fast = make (40);
    auto& middle = make (66);
    auto& slow = make (100);
    step (30);
    // Every call of the slower ones comes on a tick that served the fastest too: one wake for all.
    for (auto* t : { &middle, &slow })
        for (int at : t->callTicks)
            EXPECT_NE (std::find (fast.callTicks.begin(), fast.callTicks.end(), at), fast.callTicks.end()) << at;
    EXPECT_EQ (middle.callTicks, (std::vector<int> { 2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 22, 24, 26, 28, 30 }));
    EXPECT_EQ (slow.callTicks, (std::vector<int> { 3, 6, 9, 12, 15, 18, 21, 24, 27, 30 }));
}

TEST_F (SharedTimerTest, TimersThatStopOrStartDuringATickAreTakenOffOrWaitTheirPeriod)
{
    auto& first = make (33);
    auto& second = make (33);
    auto& third = make (33);
    auto& late = make (0);
    auto& restarted = make (33);

    // The second deletes the first (already served) and the third (not yet), starts another and
    // restarts one further on.
    second.onCall = [&]
    {
        if (second.calls != 1)
            return;
        late.startTimer (33);
        restarted.startTimer (66);
        for (auto* gone : { &first, &third })
            for (auto& t : timers)
                if (t.get() == gone)
                    t.reset();
    };
    step (1);
    EXPECT_EQ (second.calls, 1);
    EXPECT_EQ (late.calls, 0) << "a timer started during a tick waits for the next";
    EXPECT_EQ (restarted.calls, 0) << "a timer restarted during a tick counts its period from then";
    EXPECT_EQ (sharedTick.numRunning(), 3);

    step (2);
    EXPECT_EQ (second.calls, 3);
    EXPECT_EQ (late.callTicks, (std::vector<int> { 2, 3 }));
    EXPECT_EQ (restarted.callTicks, (std::vector<int> { 3 }));

    second.stopTimer();
    late.stopTimer();
    EXPECT_FALSE (second.isTimerRunning());
    EXPECT_EQ (second.getTimerInterval(), 0);
    step (2);
    EXPECT_EQ (second.calls, 3);
    EXPECT_EQ (restarted.callTicks, (std::vector<int> { 3, 5 }));
}

TEST_F (SharedTimerTest, EveryTimerDueOnATickIsServedWhateverAnEarlierOneDoesInItsCallback)
{
    // What the first of three timers does in its own callback on the tick it is served.
    struct Case
    {
        const char* name;
        std::function<void (CountingTimer& self, CountingTimer& other)> act;
    };
    const Case cases[] {
        { "stops itself", [] (auto& self, auto&) { self.stopTimer(); } },
        { "deletes itself", [this] (auto& self, auto&)
          {
              for (auto& t : timers)
                  if (t.get() == &self)
                      t.reset();
          } },
        { "stops itself and starts another", [] (auto& self, auto& other)
          {
              self.stopTimer();
              other.startTimer (33);
          } },
        { "restarts itself", [] (auto& self, auto&)
          {
              self.stopTimer();
              self.startTimer (33);
          } },
        { "starts another", [] (auto&, auto& other) { other.startTimer (33); } },
    };

    for (auto& c : cases)
    {
        timers.clear();
        tick = 0;
        auto& acting = make (33);
        auto& next = make (33);
        auto& last = make (66);
        auto& other = make (0);
        bool acted = false;
        acting.onCall = [&, self = &acting]
        {
            if (! std::exchange (acted, true))
                c.act (*self, other);
        };
        step (2);
        EXPECT_EQ (next.callTicks, (std::vector<int> { 1, 2 })) << c.name;
        EXPECT_EQ (last.callTicks, (std::vector<int> { 2 })) << c.name;
        EXPECT_EQ (other.callTicks, other.isTimerRunning() ? std::vector<int> { 2 } : std::vector<int> {}) << c.name;
    }
}

TEST_F (SharedTimerTest, TheSystemTimerRunsOnlyWhileATimerRidesOnIt)
{
    ASSERT_EQ (sharedTick.numRunning(), 0);
    auto& a = make (33);
    auto& b = make (100);
    EXPECT_TRUE (sharedTick.isRunning());

    // The message loop's own timer drives the tick.
    ASSERT_TRUE (pumpUntil ([&] { return a.calls >= 6 && b.calls >= 2; }, 20000));

    a.stopTimer();
    EXPECT_TRUE (sharedTick.isRunning());
    b.stopTimer();
    EXPECT_FALSE (sharedTick.isRunning());
    EXPECT_EQ (sharedTick.numRunning(), 0);

    // A timer that stops itself on a tick takes the tick with it when it was the last.
    auto& once = make (33);
    once.onCall = [&] { once.stopTimer(); };
    ASSERT_TRUE (pumpUntil ([&] { return once.calls == 1; }, 20000));
    EXPECT_FALSE (sharedTick.isRunning());
    pumpMessages (200);
    EXPECT_EQ (once.calls, 1);
}

TEST (SharedTimerRest, TheEditorsTickServesRarelyAtRestAndFullyFromTheTickAfterAnythingMoves)
{
    SharedTick resting (true);
    CountingTimer meter (resting);
    int tick = 0;
    meter.tickNumber = &tick;
    meter.startTimer (SharedTick::tickMs);
    auto step = [&] (int n)
    {
        const int before = meter.calls;
        for (int i = 0; i < n; ++i)
        {
            ++tick;
            resting.serve();
        }
        return meter.calls - before;
    };

    UiActivity::note();
    EXPECT_EQ (step (1), 1);
    EXPECT_EQ (step (SharedTick::restAfterTicks - 1), SharedTick::restAfterTicks - 1) << "a quiet second still runs in full";
    EXPECT_FALSE (resting.isResting());
    EXPECT_EQ (step (1), 0) << "the tick the rest begins on";
    ASSERT_TRUE (resting.isResting());
    EXPECT_EQ (step (4 * SharedTick::restEveryTicks), 4) << "at rest: one tick of restEveryTicks";

    struct Case
    {
        const char* what;
        std::function<void()> move;
    };
    ShownState picture;
    picture.update ({ 0.0 });
    int level = 0;
    const Case cases[] {
        { "a block with sound, a parameter, the pointer", [] { UiActivity::note(); } },
        { "a picture that found its values changed", [&] { picture.update ({ (double) ++level }); } },
    };
    for (const auto& c : cases)
    {
        ASSERT_TRUE (resting.isResting()) << c.what;
        c.move();
        const auto servedBefore = resting.numServed();
        EXPECT_EQ (step (1), 1) << c.what << ": shown on the very next tick";
        EXPECT_EQ (resting.numServed(), servedBefore + 1) << c.what;
        EXPECT_FALSE (resting.isResting()) << c.what;
        EXPECT_EQ (step (SharedTick::restAfterTicks), SharedTick::restAfterTicks - 1) << c.what << ": then a second in full";
        EXPECT_TRUE (resting.isResting()) << c.what;
        EXPECT_EQ (step (2 * SharedTick::restEveryTicks), 2) << c.what;
    }

    // A slow timer keeps its period at rest, on the first tick served once it is due.
    CountingTimer clock (resting);
    clock.tickNumber = &tick;
    clock.startTimer (1000);
    const int startedAt = tick;
    step (3 * (30 + SharedTick::restEveryTicks));
    ASSERT_EQ (clock.calls, 3);
    for (int i = 0; i < 3; ++i)
    {
        const int gap = clock.callTicks[(size_t) i] - (i == 0 ? startedAt : clock.callTicks[(size_t) i - 1]);
        EXPECT_GE (gap, 30) << i;
        EXPECT_LT (gap, 30 + SharedTick::restEveryTicks) << i;
    }
    clock.stopTimer();

    // A picture that polls and finds nothing new is no news: the tick stays at rest.
    for (int i = 0; i < 3; ++i)
        picture.update ({ (double) level });
    EXPECT_EQ (step (SharedTick::restEveryTicks), 1);
    EXPECT_TRUE (resting.isResting());

    // A tick not made to rest serves every tick, moving or not.
    SharedTick plain;
    CountingTimer other (plain);
    other.tickNumber = &tick;
    other.startTimer (SharedTick::tickMs);
    for (int i = 0; i < 3 * SharedTick::restAfterTicks; ++i)
        plain.serve();
    EXPECT_EQ (other.calls, 3 * SharedTick::restAfterTicks);
    EXPECT_FALSE (plain.isResting());
}

namespace
{
struct FrameDrivenTick : ::testing::Test
{
    SharedTick sharedTick;
    CountingTimer timer { sharedTick };
    int tick = 0;

    void SetUp() override
    {
        timer.tickNumber = &tick;
        timer.startTimer (SharedTick::tickMs);
    }
};
} // namespace

TEST_F (FrameDrivenTick, FramesServeTheTickAtItsPeriodWhateverTheirRate)
{
    struct Case { double frameMs; int frames, served; };
    // 100 Hz (a display that states no rate), 60 Hz and 144 Hz over one second.
    const Case cases[] { { 10.0, 100, 34 }, { 1000.0 / 60.0, 60, 30 }, { 1000.0 / 144.0, 144, 29 } };
    for (auto& c : cases)
    {
        const auto before = timer.calls;
        const std::uint32_t start = 1000000u + (std::uint32_t) (tick * 1000);
        for (int f = 0; f < c.frames; ++f)
            sharedTick.onFrame (start + (std::uint32_t) (f * c.frameMs));
        tick += 1;
        EXPECT_NEAR (timer.calls - before, c.served, 1) << c.frameMs << " ms frames";
        // While frames come, the system timer only watches for them at a slow rate.
        EXPECT_EQ (sharedTick.systemTimerMs(), SharedTick::frameWatchMs);
    }
}

TEST_F (FrameDrivenTick, TheTimerServesNothingWhileFramesComeAndTakesOverWhenTheyStop)
{
    std::uint32_t now = 5000;
    for (int f = 0; f < 10; ++f, now += 10)
        sharedTick.onFrame (now);
    const auto byFrames = timer.calls;
    EXPECT_GE (byFrames, 3);

    // The watch fires within the frames: nothing more is served, the frames do it.
    sharedTick.onTimer (now);
    EXPECT_EQ (timer.calls, byFrames);
    EXPECT_EQ (sharedTick.systemTimerMs(), SharedTick::frameWatchMs);

    // No frame for longer than framesLostMs: the timer serves and goes back to the tick's rate.
    now += SharedTick::framesLostMs;
    sharedTick.onTimer (now);
    EXPECT_EQ (timer.calls, byFrames + 1);
    EXPECT_EQ (sharedTick.systemTimerMs(), SharedTick::tickMs);

    // Frames again: served from the frames, the timer back to watching.
    now += SharedTick::tickMs;
    sharedTick.onFrame (now);
    EXPECT_EQ (timer.calls, byFrames + 2);
    EXPECT_EQ (sharedTick.systemTimerMs(), SharedTick::frameWatchMs);
}

TEST_F (FrameDrivenTick, FramesDoNothingWhileNoTimerRides)
{
    timer.stopTimer();
    EXPECT_FALSE (sharedTick.isRunning());
    for (std::uint32_t now = 100; now < 1000; now += 10)
        sharedTick.onFrame (now);
    EXPECT_FALSE (sharedTick.isRunning());
    EXPECT_EQ (sharedTick.numServed(), 0u);

    // A timer started later gets the tick's own rate until the next frame.
    timer.startTimer (SharedTick::tickMs);
    EXPECT_EQ (sharedTick.systemTimerMs(), SharedTick::tickMs);
}

TEST (FrameDrivenTickOnScreen, AWindowsFramesTakeOverFromTheTimer)
{
    juce::Component window;
    window.setBounds (100, 100, 200, 120);
    window.addToDesktop (juce::ComponentPeer::windowIsTemporary);
    window.setVisible (true);

    SharedTick sharedTick;
    SharedTick::FrameSource frames (&sharedTick, window);
    int tick = 0;
    CountingTimer timer (sharedTick);
    timer.tickNumber = &tick;
    timer.startTimer (SharedTick::tickMs);
    EXPECT_EQ (sharedTick.systemTimerMs(), SharedTick::tickMs);

    // The display's frames reach the tick: its own timer falls back to watching, and the timers
    // are still served.
    EXPECT_TRUE (pumpUntil ([&] { return sharedTick.systemTimerMs() == SharedTick::frameWatchMs && timer.calls >= 5; }, 20000))
        << "timer at " << sharedTick.systemTimerMs() << " ms, " << timer.calls << " calls";

    // The window gone, frames stop: the timer serves at the tick's rate again.
    window.removeFromDesktop();
    const auto before = timer.calls;
    EXPECT_TRUE (pumpUntil ([&] { return sharedTick.systemTimerMs() == SharedTick::tickMs && timer.calls >= before + 5; }, 20000))
        << "timer at " << sharedTick.systemTimerMs() << " ms, " << timer.calls - before << " calls";
}
