#include "framework/UnitPanels.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace
{
using Entry = std::pair<const juce::AudioProcessor*, UnitPanels::Panel*>;

// A host may destroy a unit on a thread of its own.
juce::CriticalSection& lock()
{
    static juce::CriticalSection l;
    return l;
}

std::vector<Entry>& entries()
{
    static std::vector<Entry> list;
    return list;
}

bool registered (const Entry& e)
{
    const auto& list = entries();
    return std::find (list.begin(), list.end(), e) != list.end();
}
} // namespace

namespace UnitPanels
{
void add (juce::AudioProcessor& unit, Panel& panel)
{
    const juce::ScopedLock sl (lock());
    const Entry e { &unit, &panel };
    if (! registered (e))
        entries().push_back (e);
}

void remove (Panel& panel)
{
    const juce::ScopedLock sl (lock());
    auto& list = entries();
    list.erase (std::remove_if (list.begin(), list.end(), [&panel] (const Entry& e) { return e.second == &panel; }),
                list.end());
}

void unitGoing (juce::AudioProcessor& unit)
{
    const juce::ScopedLock sl (lock());
    // A panel told may delete itself, or others with it: work from a copy and tell only those
    // still registered.
    std::vector<Entry> told;
    for (const auto& e : entries())
        if (e.first == &unit)
            told.push_back (e);
    for (const auto& e : told)
        if (registered (e))
        {
            e.second->unitGoing();
            if (registered (e)) // it stayed open: it must not be told again, nor reach the unit
                remove (*e.second);
        }
}

int count (const juce::AudioProcessor& unit)
{
    const juce::ScopedLock sl (lock());
    const auto& list = entries();
    return (int) std::count_if (list.begin(), list.end(), [&unit] (const Entry& e) { return e.first == &unit; });
}
} // namespace UnitPanels
