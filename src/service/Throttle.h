#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <unordered_map>

namespace rondivo::service
{
/** Counts events (failed logins, crash reports) per key within a sliding window, so a key
    that has had `limit` of them must wait until the oldest leaves the window. Thread-safe;
    memory stays bounded by `maxKeys` keys of at most `limit` times each. */
class EventWindow
{
public:
    using Clock = std::chrono::steady_clock;

    EventWindow (int limit, std::chrono::seconds window, size_t maxKeys = 100000);

    /** Whole seconds until one more event under this key is allowed; 0 when it is now. */
    int secondsToWait (const std::string& key, Clock::time_point now = Clock::now());
    void record (const std::string& key, Clock::time_point now = Clock::now());
    void forget (const std::string& key);

private:
    void dropExpired (std::deque<Clock::time_point>& times, Clock::time_point now) const;

    const size_t limit;
    const Clock::duration window;
    const size_t maxKeys;
    std::mutex lock;
    std::unordered_map<std::string, std::deque<Clock::time_point>> events;
};

/** A bounded number of costly operations at a time, with a bounded queue behind them: a
    caller that would wait behind too many others is turned away at once, so a flood of
    them never ties up every request worker. */
class WorkSlots
{
public:
    WorkSlots (int slots, int maxWaiting);

    /** False when the queue is full or no slot came free within `patience`. */
    bool acquire (std::chrono::milliseconds patience);
    void release();

    /** Holds a slot for a scope. */
    class Hold
    {
    public:
        Hold (WorkSlots& s, std::chrono::milliseconds patience) : slots (s), held (s.acquire (patience)) {}
        ~Hold() { if (held) slots.release(); }
        explicit operator bool() const { return held; }

    private:
        WorkSlots& slots;
        const bool held;
    };

private:
    const int slots;
    const int maxWaiting;
    int busy = 0, waiting = 0;
    std::mutex lock;
    std::condition_variable freed;
};
} // namespace rondivo::service
