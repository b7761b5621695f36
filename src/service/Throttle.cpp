#include "service/Throttle.h"

#include <algorithm>
#include <vector>

namespace rondivo::service
{
EventWindow::EventWindow (int l, std::chrono::seconds w, size_t keys)
    : limit ((size_t) std::max (1, l)), window (w), maxKeys (std::max<size_t> (1, keys))
{
}

void EventWindow::dropExpired (std::deque<Clock::time_point>& times, Clock::time_point now) const
{
    while (! times.empty() && now - times.front() >= window)
        times.pop_front();
}

int EventWindow::secondsToWait (const std::string& key, Clock::time_point now)
{
    std::lock_guard<std::mutex> g (lock);
    auto it = events.find (key);
    if (it == events.end())
        return 0;
    dropExpired (it->second, now);
    if (it->second.size() < limit)
        return 0;
    const auto left = it->second.front() + window - now;
    return (int) std::max<long long> (1, std::chrono::ceil<std::chrono::seconds> (left).count());
}

void EventWindow::record (const std::string& key, Clock::time_point now)
{
    std::lock_guard<std::mutex> g (lock);
    if (events.size() >= maxKeys && events.find (key) == events.end())
    {
        for (auto it = events.begin(); it != events.end();)
        {
            dropExpired (it->second, now);
            it = it->second.empty() ? events.erase (it) : std::next (it);
        }
        // Still full: the table stays bounded at the price of one forgotten key.
        if (events.size() >= maxKeys)
            events.erase (events.begin());
    }
    auto& times = events[key];
    dropExpired (times, now);
    times.push_back (now);
    while (times.size() > limit)
        times.pop_front();
}

void EventWindow::forget (const std::string& key)
{
    std::lock_guard<std::mutex> g (lock);
    events.erase (key);
}

int EventWindow::recent (const std::string& key, Clock::time_point now)
{
    std::lock_guard<std::mutex> g (lock);
    auto it = events.find (key);
    if (it == events.end())
        return 0;
    dropExpired (it->second, now);
    return (int) it->second.size();
}

//==============================================================================
bool KeyedCounter::enter (const std::string& key, int most)
{
    std::lock_guard<std::mutex> g (lock);
    auto& n = counts[key];
    if (n >= most)
        return false;
    ++n;
    return true;
}

void KeyedCounter::leave (const std::string& key)
{
    std::lock_guard<std::mutex> g (lock);
    if (auto it = counts.find (key); it != counts.end() && --it->second <= 0)
        counts.erase (it);
}

//==============================================================================
WorkSlots::WorkSlots (int s, int w) : slots (std::max (1, s)), maxWaiting (std::max (0, w)) {}

bool WorkSlots::acquire (std::chrono::milliseconds patience, int share, int priority)
{
    std::unique_lock<std::mutex> g (lock);
    if (share >= 0 && busy + (int) queue.size() >= share)
        return false;
    if (busy < slots && queue.empty())
    {
        ++busy;
        return true;
    }
    auto firstOf = [this] (bool best)
    {
        return std::min_element (queue.begin(), queue.end(), [best] (const Waiter* a, const Waiter* b)
                                 { return best ? a->before (*b) : b->before (*a); });
    };
    Waiter me { priority, nextTicket++ };
    // Room is counted over the running and the waiting together: a waiter that has been woken
    // but not yet run still stands in the queue while the slot it will take is free, and
    // counting the queue alone would turn a newcomer away in that moment.
    if (busy + (int) queue.size() >= slots + maxWaiting)
    {
        const auto last = queue.empty() ? queue.end() : firstOf (false);
        if (last == queue.end() || ! me.before (**last))
            return false;
        (*last)->turnedAway = true;
        queue.erase (last);
        freed.notify_all();
    }
    queue.push_back (&me);
    // A newcomer never takes a freed slot from one that comes before it.
    const bool got = freed.wait_for (g, patience, [this, &me, &firstOf]
                                     { return me.turnedAway || (busy < slots && *firstOf (true) == &me); })
                     && ! me.turnedAway;
    if (! me.turnedAway)
        queue.erase (std::find (queue.begin(), queue.end(), &me));
    if (got)
        ++busy;
    g.unlock();
    freed.notify_all();   // the next in line may be able to go now
    return got;
}

void WorkSlots::release()
{
    {
        std::lock_guard<std::mutex> g (lock);
        --busy;
    }
    freed.notify_all();
}
} // namespace rondivo::service
