#include "service/Throttle.h"

#include <algorithm>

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

//==============================================================================
WorkSlots::WorkSlots (int s, int w) : slots (std::max (1, s)), maxWaiting (std::max (0, w)) {}

bool WorkSlots::acquire (std::chrono::milliseconds patience)
{
    std::unique_lock<std::mutex> g (lock);
    if (busy < slots)
    {
        ++busy;
        return true;
    }
    if (waiting >= maxWaiting)
        return false;
    ++waiting;
    const bool got = freed.wait_for (g, patience, [this] { return busy < slots; });
    --waiting;
    if (got)
        ++busy;
    return got;
}

void WorkSlots::release()
{
    {
        std::lock_guard<std::mutex> g (lock);
        --busy;
    }
    freed.notify_one();
}
} // namespace rondivo::service
