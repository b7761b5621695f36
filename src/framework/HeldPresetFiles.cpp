/*
 * Counts the holds on each unit in one mutex-guarded map shared by the whole process, keyed by the
 * unit's address.
 */
#include "framework/HeldPresetFiles.h"

#include <map>
#include <mutex>

namespace
{
struct Holds
{
    std::mutex lock;
    std::map<const InternalPlugin*, int> counts;
};

Holds& holds()
{
    static Holds h;
    return h;
}
} // namespace

HeldPresetFiles::HeldPresetFiles (const InternalPlugin& u) : unit (&u)
{
    auto& h = holds();
    const std::lock_guard<std::mutex> g (h.lock);
    ++h.counts[unit];
}

HeldPresetFiles::~HeldPresetFiles()
{
    auto& h = holds();
    const std::lock_guard<std::mutex> g (h.lock);
    // Two nested holds count down 2, 1, 0; the entry goes at 0 because isHeld() tests only for the
    // key.
    if (--h.counts[unit] <= 0)
        h.counts.erase (unit);
}

bool HeldPresetFiles::isHeld (const InternalPlugin* u)
{
    auto& h = holds();
    const std::lock_guard<std::mutex> g (h.lock);
    return h.counts.count (u) > 0;
}
