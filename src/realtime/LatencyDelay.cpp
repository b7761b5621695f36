#include "realtime/LatencyDelay.h"

#include "realtime/RealtimeWake.h"

#include <algorithm>
#include <thread>

namespace
{
/** One worker for every delay of the process: it builds the bigger rings blocks asked for. The
    audio thread only raises a flag and posts a wake; the worker, woken, looks through the delays
    that exist and grows those that asked. A delay leaves the list before it goes, waiting for a
    ring the worker is building for it. */
class RingGrower
{
public:
    static RingGrower& get()
    {
        // Never destroyed: a delay may outlive the statics (a unit a host lets go of at exit).
        static auto* grower = new RingGrower();
        return *grower;
    }

    void add (LatencyDelay* delay)
    {
        const std::lock_guard<std::mutex> sl (listLock);
        delays.push_back (delay);
    }

    void remove (LatencyDelay* delay)
    {
        const std::lock_guard<std::mutex> sl (listLock);
        delays.erase (std::remove (delays.begin(), delays.end(), delay), delays.end());
    }

    void post() noexcept { wake.post(); }

private:
    RingGrower() { std::thread ([this] { run(); }).detach(); }

    [[noreturn]] void run()
    {
        for (;;)
        {
            if (! wake.wait (-1))
                continue;
            const std::lock_guard<std::mutex> sl (listLock);
            for (auto* delay : delays)
                delay->growAsAsked();
        }
    }

    std::mutex listLock;
    std::vector<LatencyDelay*> delays;
    RealtimeWake wake;
};
} // namespace

LatencyDelay::LatencyDelay() { RingGrower::get().add (this); }

LatencyDelay::~LatencyDelay() { RingGrower::get().remove (this); }

void LatencyDelay::askForRoom() noexcept
{
    roomAsked.store (true, std::memory_order_release);
    RingGrower::get().post();
}

void LatencyDelay::growAsAsked()
{
    if (roomAsked.exchange (false, std::memory_order_acq_rel))
        grow (ringChannels.load(), roomFor (wanted.load()));
}
