#pragma once

#include "effects/filters/FilterDesign.h"

#include <atomic>
#include <cstdint>

/** Hands a design's parameter values from any thread (controls, MIDI learn, automation) to the
    filter on the audio thread without a lock, and lets a display build its own copy of the
    design from the same values.

        // any thread
        mailbox.postParam (1, 440.0);
        // audio thread, once per block
        if (mailbox.collect (filter.getSpec(), seen, values))
            filter.setParams (values);
        // message thread
        FilterDesign copy = mailbox.snapshot();

    Each value is one atomic, so a reader may see a set whose positions come from two posts
    made at the same moment; every value is still one that was posted. */
class FilterParamMailbox
{
public:
    /** Posts a whole design: its table row and every value. */
    void post (const FilterDesign& design) noexcept
    {
        for (int i = 0; i < maxFilterParams; ++i)
            values[(size_t) i].store (design.getParams()[(size_t) i], std::memory_order_relaxed);
        spec.store (&design.getSpec(), std::memory_order_release);
        version.fetch_add (1, std::memory_order_release);
    }

    /** Posts one position of the design posted last. */
    void postParam (int index, double value) noexcept
    {
        if (index < 0 || index >= maxFilterParams)
            return;
        values[(size_t) index].store (value, std::memory_order_relaxed);
        version.fetch_add (1, std::memory_order_release);
    }

    /** Audio thread: when something was posted since `seen` for the design `forSpec`, copies the
        values into `out`, updates `seen` and returns true. Values posted for another design are
        left for the filter of that design. */
    bool collect (const FilterDesignSpec& forSpec, std::uint32_t& seen, FilterParamValues& out) const noexcept
    {
        const auto now = version.load (std::memory_order_acquire);
        if (now == seen || spec.load (std::memory_order_acquire) != &forSpec)
            return false;
        seen = now;
        for (int i = 0; i < maxFilterParams; ++i)
            out[(size_t) i] = values[(size_t) i].load (std::memory_order_relaxed);
        return true;
    }

    /** The design last posted (null before the first post). */
    const FilterDesignSpec* getSpec() const noexcept { return spec.load (std::memory_order_acquire); }

    double getParam (int index) const noexcept
    {
        return index >= 0 && index < maxFilterParams ? values[(size_t) index].load (std::memory_order_relaxed) : 0.0;
    }

    /** A design built from the posted values; `fallback` when nothing was posted yet. */
    FilterDesign snapshot (const FilterDesignSpec& fallback) const noexcept
    {
        const auto* s = getSpec();
        FilterDesign copy (s != nullptr ? *s : fallback);
        if (s != nullptr)
        {
            FilterParamValues v {};
            for (int i = 0; i < maxFilterParams; ++i)
                v[(size_t) i] = values[(size_t) i].load (std::memory_order_relaxed);
            copy.setParams (v);
        }
        return copy;
    }

private:
    std::atomic<const FilterDesignSpec*> spec { nullptr };
    std::array<std::atomic<double>, maxFilterParams> values {};
    std::atomic<std::uint32_t> version { 0 };
};
