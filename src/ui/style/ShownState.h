#pragma once

#include "realtime/UiActivity.h"

#include <array>
#include <cstring>
#include <initializer_list>

/** What a component last showed, as a few numbers, so that its timer repaints only when one of
    them has changed: at rest (nothing playing, levels silent) nothing is repainted at all.

    The values are compared bit for bit, so a value that stays not-a-number counts as unchanged.
    Message thread only. */
class ShownState
{
public:
    /** The most values one state holds. */
    static constexpr std::size_t maxValues = 12;

    /** Remembers the values and tells whether they differ from the last ones (always true the
        first time and after forget). */
    bool update (std::initializer_list<double> values) noexcept
    {
        std::array<double, maxValues> next {};
        std::size_t n = 0;
        for (double v : values)
            if (n < maxValues)
                next[n++] = v;
        const bool differs = ! known || n != count || std::memcmp (next.data(), last.data(), n * sizeof (double)) != 0;
        last = next;
        count = n;
        known = true;
        // What changed once may go on changing: the editor's tick stays at its full rate.
        if (differs)
            UiActivity::note();
        return differs;
    }

    /** The next update reports a change whatever it is given. */
    void forget() noexcept { known = false; }

private:
    std::array<double, maxValues> last {};
    std::size_t count = 0;
    bool known = false;
};
