#include "ui/style/SharedTimer.h"

#include "realtime/UiActivity.h"

#include <algorithm>
#include <utility>

namespace
{
/** Holds the editor's tick among JUCE's singletons, deleted as JUCE shuts down. */
class EditorTickHolder : private juce::DeletedAtShutdown
{
public:
    JUCE_DECLARE_SINGLETON_SINGLETHREADED_MINIMAL (EditorTickHolder)
    ~EditorTickHolder() override { clearSingletonInstance(); }
    SharedTick tick { true };
};

JUCE_IMPLEMENT_SINGLETON (EditorTickHolder)
} // namespace

//==============================================================================
SharedTick* SharedTick::editorTick (bool create)
{
    auto* holder = create ? EditorTickHolder::getInstance() : EditorTickHolder::getInstanceWithoutCreating();
    return holder != nullptr ? &holder->tick : nullptr;
}

SharedTick::FrameSource::FrameSource (SharedTick* tickToDrive, juce::Component& shownIn)
    : ownTick (tickToDrive),
      attachment (&shownIn, [this]
      {
          if (auto* tick = ownTick != nullptr ? ownTick : SharedTick::editorTick (false))
              tick->onFrame (juce::Time::getMillisecondCounter());
      })
{
}

SharedTick::~SharedTick()
{
    stopTimer();
    const juce::ScopedLock sl (lock);
    for (auto* t : riders)
        t->ticksPerCall = 0;
}

void SharedTick::add (SharedTimer& t, int intervalMilliseconds)
{
    const juce::ScopedLock sl (lock);
    t.intervalMs = std::max (1, intervalMilliseconds);
    t.ticksLeft = SharedTimer::ticksFor (t.intervalMs);
    t.ticksPerCall = t.ticksLeft;
    t.startedOn = serial;
    if (std::find (riders.begin(), riders.end(), &t) == riders.end())
        riders.push_back (&t);
    if (! isTimerRunning())
        startTimer (tickMs);
}

void SharedTick::remove (SharedTimer& t) noexcept
{
    const juce::ScopedLock sl (lock);
    t.ticksPerCall = 0;
    const auto it = std::find (riders.begin(), riders.end(), &t);
    if (it == riders.end())
        return;
    const auto index = (size_t) (it - riders.begin());
    riders.erase (it);
    // A tick being served walks the list by place: one taken off before a place moves it down,
    // and the one being served, taken off in its own callback, leaves its place to the next.
    if (index < next)
        --next;
    else if (index == next && index < end)
        servedWasRemoved = true;
    if (index < end)
        --end;
    if (riders.empty())
        stopTimer();
}

void SharedTick::timerCallback()
{
    onTimer (juce::Time::getMillisecondCounter());
}

void SharedTick::onTimer (std::uint32_t nowMs)
{
    if (framesFlow (nowMs))
        return;
    if (getTimerInterval() != tickMs)
        startTimer (tickMs);
    lastTickMs = nowMs;
    serve();
}

void SharedTick::onFrame (std::uint32_t nowMs)
{
    lastFrameMs = nowMs;
    hadFrame = true;
    // The timer runs while anything rides on the tick; nothing does otherwise.
    if (! isTimerRunning())
        return;
    if (getTimerInterval() != frameWatchMs)
        startTimer (frameWatchMs);
    if (nowMs - lastTickMs + (std::uint32_t) frameSlackMs < (std::uint32_t) tickMs)
        return;
    lastTickMs = nowMs;
    serve();
}

bool SharedTick::shouldServe() noexcept
{
    if (! rests)
        return true;

    const auto activity = UiActivity::count();
    if (activity != lastActivity)
    {
        lastActivity = activity;
        quietTicks = 0;
    }
    else if (quietTicks < restAfterTicks)
    {
        ++quietTicks;
    }

    if (! isResting() || ++ticksSinceServed >= restEveryTicks)
    {
        ticksSinceServed = 0;
        return true;
    }
    return false;
}

void SharedTick::serve()
{
    const bool serving = shouldServe();
    const juce::ScopedLock sl (lock);
    if (! serving)
    {
        // Time passes for the timers all the same: a slow one falls due on the next tick served,
        // not a whole period of served ticks later.
        for (auto* t : riders)
            if (t->ticksLeft > 1)
                --t->ticksLeft;
        return;
    }

    ++serial;
    ++served;
    // Those added during this tick sit past the end and wait for the next.
    for (next = 0, end = riders.size(); next < end;)
    {
        auto* t = riders[next];
        if (t->startedOn == serial || --t->ticksLeft > 0)
        {
            ++next;
            continue;
        }
        t->ticksLeft = t->ticksPerCall;
        servedWasRemoved = false;
        {
            const juce::ScopedUnlock ul (lock);
            t->timerCallback();
        }
        if (! std::exchange (servedWasRemoved, false))
            ++next;
    }
    next = end = 0;
}

int SharedTick::numRunning() const noexcept
{
    const juce::ScopedLock sl (lock);
    return (int) riders.size();
}

//==============================================================================
SharedTimer::~SharedTimer()
{
    stopTimer();
}

void SharedTimer::startTimer (int intervalMilliseconds)
{
    tick (true)->add (*this, intervalMilliseconds);
}

void SharedTimer::startTimerHz (int timerFrequencyHz)
{
    if (timerFrequencyHz > 0)
        startTimer (1000 / timerFrequencyHz);
    else
        stopTimer();
}

void SharedTimer::stopTimer() noexcept
{
    if (auto* t = tick (false))
        t->remove (*this);
    else
        ticksPerCall = 0;
}
