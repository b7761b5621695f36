#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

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
    /** Events under this key still inside the window. */
    int recent (const std::string& key, Clock::time_point now = Clock::now());

private:
    void dropExpired (std::deque<Clock::time_point>& times, Clock::time_point now) const;

    const size_t limit;
    const Clock::duration window;
    const size_t maxKeys;
    std::mutex lock;
    std::unordered_map<std::string, std::deque<Clock::time_point>> events;
};

/** How many operations each key (a client address) has under way, so no key holds more than
    its share of something all keys use. Thread-safe; keys with nothing under way are forgotten. */
class KeyedCounter
{
public:
    /** False when the key has `most` under way already. */
    bool enter (const std::string& key, int most);
    void leave (const std::string& key);

    class Hold
    {
    public:
        Hold (KeyedCounter& c, std::string k, int most) : counter (c), key (std::move (k)), held (c.enter (key, most)) {}
        ~Hold() { if (held) counter.leave (key); }
        explicit operator bool() const { return held; }

    private:
        KeyedCounter& counter;
        const std::string key;
        const bool held;
    };

private:
    std::mutex lock;
    std::unordered_map<std::string, int> counts;
};

/** A bounded number of costly operations at a time, with a bounded queue behind them: a
    caller that would wait behind too many others is turned away at once, so a flood of
    them never ties up every request worker. */
class WorkSlots
{
public:
    WorkSlots (int slots, int maxWaiting);

    /** False when the queue is full or no slot came free within `patience`. A caller given a
        `share` only enters while fewer than that many are running and waiting together, so
        callers given a smaller share (or none) keep the rest of the room.
        Waiters go in order of `priority` (lower first), then of arrival; a newcomer that finds
        the queue full takes the place of the last waiter in that order when it comes before it
        (that waiter is turned away), so those who have had the fewest turns are never shut out. */
    bool acquire (std::chrono::milliseconds patience, int share = -1, int priority = 0);
    void release();

    /** Running and waiting callers together, at most. */
    int room() const { return slots + maxWaiting; }

    /** Callers waiting right now. */
    int waitingNow()
    {
        std::lock_guard<std::mutex> g (lock);
        return (int) queue.size();
    }

    /** Holds a slot for a scope. */
    class Hold
    {
    public:
        Hold (WorkSlots& s, std::chrono::milliseconds patience, int share = -1, int priority = 0)
            : slots (s), held (s.acquire (patience, share, priority)) {}
        ~Hold() { if (held) slots.release(); }
        explicit operator bool() const { return held; }

    private:
        WorkSlots& slots;
        const bool held;
    };

private:
    const int slots;
    const int maxWaiting;
    int busy = 0;
    struct Waiter
    {
        int priority;
        std::uint64_t ticket;
        bool turnedAway = false;
        bool before (const Waiter& other) const { return priority != other.priority ? priority < other.priority : ticket < other.ticket; }
    };
    std::vector<Waiter*> queue;   // the callers waiting, in no particular order
    std::uint64_t nextTicket = 0;
    std::mutex lock;
    std::condition_variable freed;
};
} // namespace rondivo::service
