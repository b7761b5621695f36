#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <cstdint>
#include <vector>

class SharedTimer;

/** One system timer that serves many SharedTimers in one wake of the message thread. It runs only
    while a timer rides on it. A timer that stops during a tick (in its own callback, or deleted by
    another's) is taken off at once; one that starts or restarts during a tick counts its period
    from the next. The editor's timers ride on editorTick(); tests make ticks of their own.

    A tick made to rest does so once UiActivity has stood still for restAfterTicks ticks: it then
    serves its timers only every restEveryTicks ticks (the pictures poll a few times a second),
    and only reads the count in between. The tick after the count moves (sound, a parameter, the
    pointer, a picture that found its values changed) serves every timer again.

    A window's frames may drive the tick (see FrameSource): the display's frame callback wakes the
    message thread anyway, so the tick comes with it every tickMs and its own timer only checks,
    a few times a second, that frames still come. When they stop (the window closed or hidden),
    the timer takes over at the tick's rate. */
class SharedTick : private juce::Timer
{
public:
    /** The tick's period: the frame rate the editor animates at. */
    static constexpr int tickMs = 33;
    /** Quiet ticks before the tick rests: about a second, so a fall or fade that the count does
        not see still ends at the full rate. */
    static constexpr int restAfterTicks = 30;
    /** At rest the timers are served on one tick of this many (about four times a second). */
    static constexpr int restEveryTicks = 8;

    /** While frames come, the tick's own timer fires this rarely and only checks they still do. */
    static constexpr int frameWatchMs = 250;
    /** Frames are taken as stopped when none has come for this long. */
    static constexpr int framesLostMs = 100;
    /** A frame this much short of the period still serves the tick: frames at 60 Hz come 16 or
        17 ms apart, at 100 Hz 10 ms give or take one, at 144 Hz 7, and the tick lands on the
        second, third or fifth, about 30 times a second. */
    static constexpr int frameSlackMs = 4;

    /** Drives the tick from the frames of the window that shows a component, while it lives. */
    class FrameSource
    {
    public:
        /** A null tick is the editor's. The component must outlive the source. */
        FrameSource (SharedTick* tickToDrive, juce::Component& shownIn);

    private:
        SharedTick* const ownTick;
        juce::VBlankAttachment attachment;

        JUCE_DECLARE_NON_COPYABLE (FrameSource)
    };

    explicit SharedTick (bool restsWhenQuiet = false) : rests (restsWhenQuiet) {}
    ~SharedTick() override;

    /** The tick the editor's timers ride on, made when first asked for and deleted with JUCE's
        other singletons (so a message manager made anew, as in tests, gets a tick of its own);
        null after that when create is false. */
    static SharedTick* editorTick (bool create = true);

    /** Serves every timer due now, as the system timer does (tests call it to step time). */
    void serve();
    /** How many timers ride on the tick. */
    int numRunning() const noexcept;
    /** Whether the system timer behind the tick runs. */
    bool isRunning() const noexcept { return isTimerRunning(); }
    /** Whether the last tick found nothing moving for long enough to rest. */
    bool isResting() const noexcept { return quietTicks >= restAfterTicks; }
    /** Ticks on which the timers were served. */
    juce::uint64 numServed() const noexcept { return served; }
    /** The period of the system timer behind the tick: tickMs, or frameWatchMs while frames drive it. */
    int systemTimerMs() const noexcept { return getTimerInterval(); }

    /** A frame of a window showing the editor, at this millisecond count: serves the tick when its
        period has passed since the last. Message thread; public for tests. */
    void onFrame (std::uint32_t nowMs);
    /** The system timer's callback at this millisecond count. Message thread; public for tests. */
    void onTimer (std::uint32_t nowMs);

private:
    friend class SharedTimer;
    void add (SharedTimer&, int intervalMilliseconds);
    void remove (SharedTimer&) noexcept;
    void timerCallback() override;

    /** Timers may start and stop on any thread, as JUCE's own do; callbacks run unlocked. */
    juce::CriticalSection lock;
    std::vector<SharedTimer*> riders;
    /** While a tick is served: the place being served and the end of those it serves. */
    size_t next = 0, end = 0;
    /** Whether the timer at `next` was taken off during its own callback. */
    bool servedWasRemoved = false;
    /** Counts ticks served, so a timer started during one is not served by it. */
    juce::uint64 serial = 0;

    /** Message thread only, as serve() is. */
    const bool rests;
    std::uint32_t lastActivity = 0;
    int quietTicks = 0, ticksSinceServed = 0;
    juce::uint64 served = 0;
    /** When the last frame came and the tick was last served by a frame or the timer; whether any
        frame came yet. */
    std::uint32_t lastFrameMs = 0, lastTickMs = 0;
    bool hadFrame = false;
    bool framesFlow (std::uint32_t nowMs) const noexcept { return hadFrame && nowMs - lastFrameMs < (std::uint32_t) framesLostMs; }
    /** Whether this tick serves the timers; false on the ticks skipped at rest. */
    bool shouldServe() noexcept;

    JUCE_DECLARE_NON_COPYABLE (SharedTick)
};

/** A timer for the editor's components that rides on one shared tick instead of a system timer of
    its own. Each of JUCE's timers wakes the message thread when it falls due, and twenty timers of
    slightly different periods wake it hundreds of times a second at rest; riding on one tick, all
    of them are served in one wake. Periods are rounded to whole ticks, at least one.

    It reads as juce::Timer does (startTimer, startTimerHz, stopTimer, isTimerRunning,
    getTimerInterval, timerCallback), so a component changes its base class and nothing else.
    Like JUCE's timers it may be started and stopped on any thread; callbacks come on the message
    thread. */
class SharedTimer
{
public:
    /** Rides on the editor's tick. */
    SharedTimer() = default;
    /** Rides on a tick of the caller's, which must outlive it. */
    explicit SharedTimer (SharedTick& tickToRideOn) : ownTick (&tickToRideOn) {}
    virtual ~SharedTimer();

    /** Called on the message thread each time the period has passed. */
    virtual void timerCallback() = 0;

    /** Starts, or restarts, counting a period of about this many milliseconds from now. */
    void startTimer (int intervalMilliseconds);
    /** Starts with a period of 1/hz seconds; 0 or less stops. */
    void startTimerHz (int timerFrequencyHz);
    void stopTimer() noexcept;

    bool isTimerRunning() const noexcept { return ticksPerCall.load() > 0; }
    /** The period asked for, in milliseconds (0 when stopped). */
    int getTimerInterval() const noexcept { return isTimerRunning() ? intervalMs.load() : 0; }

    /** Whole ticks for a period, rounding halves down so that 50 ms animates at the tick's rate. */
    static constexpr int ticksFor (int milliseconds) noexcept
    {
        const int ticks = (milliseconds + SharedTick::tickMs / 2 - 1) / SharedTick::tickMs;
        return ticks < 1 ? 1 : ticks;
    }

private:
    friend class SharedTick;
    SharedTick* tick (bool create) const { return ownTick != nullptr ? ownTick : SharedTick::editorTick (create); }

    SharedTick* const ownTick = nullptr;
    std::atomic<int> intervalMs { 0 };
    /** 0 while stopped. */
    std::atomic<int> ticksPerCall { 0 };
    int ticksLeft = 0;
    /** The tick during which it last started. */
    juce::uint64 startedOn = 0;

    JUCE_DECLARE_NON_COPYABLE (SharedTimer)
};
