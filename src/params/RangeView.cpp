#include "params/RangeView.h"

#include <cstdint>
#include <thread>

/** What views and re-rangers of the values that fall into one slot share. Values are spread over
    a fixed table of slots, so no value pays for this in its own layout; two values in one slot
    only make their re-rangers take turns. */
struct RangeViewSlot
{
    std::atomic<int> liveViews { 0 };  // views reading their value's ranges in force
    std::atomic<int> stashViews { 0 }; // views reading the copy taken before a re-range
    std::atomic<const ParameterValueObject*> reranging { nullptr }; // the value being re-ranged
    juce::NormalisableRange<float> stashedFull { 0.0f, 1.0f }, stashedCurrent { 0.0f, 1.0f };
    juce::CriticalSection turns;
};

namespace
{
constexpr std::size_t numSlots = 64;

RangeViewSlot& slotOf (const ParameterValueObject& value) noexcept
{
    static RangeViewSlot slots[numSlots];
    // Values are heap objects some hundred bytes apart: mix the address before taking its slot.
    auto key = (std::uint64_t) reinterpret_cast<std::uintptr_t> (&value);
    key ^= key >> 17;
    key *= 0x9e3779b97f4a7c15ull;
    return slots[(std::size_t) (key >> 58) % numSlots];
}
} // namespace

RangeView::RangeView (const ParameterValueObject& value) noexcept
{
    auto& slot = slotOf (value);
    const auto& props = value.getActiveProps();
    // A re-ranger names its value before it waits for the live views to leave, and copies the
    // ranges before that: a view checks the name after announcing itself, so it either reads
    // ranges nobody writes meanwhile or backs off and reads the copy.
    for (;;)
    {
        slot.liveViews.fetch_add (1);
        if (slot.reranging.load() != &value)
        {
            heldCount = &slot.liveViews;
            fullRange = &props.fullRange;
            currentRange = &props.currentRange;
            return;
        }
        slot.liveViews.fetch_sub (1);

        slot.stashViews.fetch_add (1);
        if (slot.reranging.load() == &value)
        {
            heldCount = &slot.stashViews;
            fullRange = &slot.stashedFull;
            currentRange = &slot.stashedCurrent;
            return;
        }
        slot.stashViews.fetch_sub (1);
    }
}

RangeView::~RangeView()
{
    heldCount->fetch_sub (1);
}

RangeView::Turn::Turn (ParameterValueObject& value) : slot (slotOf (value))
{
    slot.turns.enter();
    while (slot.stashViews.load() != 0)
        std::this_thread::yield();
    slot.stashedFull = value.getActiveProps().fullRange;
    slot.stashedCurrent = value.getActiveProps().currentRange;
    slot.reranging.store (&value);
    while (slot.liveViews.load() != 0)
        std::this_thread::yield();
}

RangeView::Turn::~Turn()
{
    slot.reranging.store (nullptr);
    slot.turns.exit();
}
