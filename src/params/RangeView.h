#pragma once

#include "params/ParameterValueObject.h"

struct RangeViewSlot;

/** The full and current range in force of a value, held steady for as long as the view lives,
    for a thread that moves the value while another may re-range it (a unit changing design
    while a host automates the control). Never waits and never allocates: while a re-range of
    the value is under way the view shows the ranges as they were before it.

    Keep a view for a few conversions only, and never re-range any value while holding one: a
    re-ranger waits for the views of its value (and of values that share its slot) to close. */
class RangeView
{
public:
    explicit RangeView (const ParameterValueObject& value) noexcept;
    ~RangeView();

    const juce::NormalisableRange<float>& full() const noexcept { return *fullRange; }
    const juce::NormalisableRange<float>& current() const noexcept { return *currentRange; }

    /** Runs change, which may rewrite any range set of value, once no view reads the ranges in
        force; views opened meanwhile show the ranges as they were. Waits for the views (held
        for a few conversions each), so it is for threads other than the audio thread. */
    template <typename Change>
    static void rerange (ParameterValueObject& value, Change&& change)
    {
        const Turn turn (value);
        change();
    }

private:
    /** A re-ranger's turn: from when no view reads the ranges in force until the change is made. */
    struct Turn
    {
        explicit Turn (ParameterValueObject& value);
        ~Turn();
        RangeViewSlot& slot;
        JUCE_DECLARE_NON_COPYABLE (Turn)
    };

    std::atomic<int>* heldCount = nullptr;
    const juce::NormalisableRange<float>* fullRange = nullptr;
    const juce::NormalisableRange<float>* currentRange = nullptr;

    JUCE_DECLARE_NON_COPYABLE (RangeView)
};
