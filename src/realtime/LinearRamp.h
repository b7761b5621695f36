#pragma once

#include <algorithm>
#include <cmath>
#include <limits>

/** A linear ramp of a float towards a target over a fixed number of steps.

    Behaves like juce::LinearSmoothedValue but exposes its state as plain fields, because the
    automation curve and the modulation offset read and patch them directly. Never allocates,
    so it is safe on the audio thread.
*/
class LinearRamp
{
public:
    float current = 0.0f;
    float target = 0.0f;
    int remaining = 0;
    float step = 0.0f;
    int length = 0;

    LinearRamp() = default;
    explicit LinearRamp (float initial) noexcept : current (initial), target (initial) {}

    /** Sets the number of steps a new target takes, and jumps to the present target. */
    void setLength (int numSteps) noexcept
    {
        length = numSteps;
        jumpTo (target);
    }

    /** Moves to a value at once, ending any ramp in progress. */
    void jumpTo (float value) noexcept
    {
        current = target = value;
        remaining = 0;
    }

    /** Starts a ramp towards a new target; a target equal to the present one is ignored. */
    void setTarget (float newTarget) noexcept
    {
        if (approximatelyEqual (newTarget, target))
            return;

        if (length <= 0)
        {
            jumpTo (newTarget);
            return;
        }

        target = newTarget;
        remaining = length;
        step = (newTarget - current) / (float) length;
    }

    /** Advances by one step and returns the new current value. */
    float getNextValue() noexcept
    {
        if (remaining <= 0)
            return target;

        --remaining;
        current = remaining == 0 ? target : current + step;
        return current;
    }

    /** Advances by several steps at once. */
    void skip (int numSteps) noexcept
    {
        if (numSteps >= remaining)
        {
            jumpTo (target);
            return;
        }

        current += step * (float) numSteps;
        remaining -= numSteps;
    }

    bool isRamping() const noexcept { return remaining > 0; }

    static bool approximatelyEqual (float a, float b) noexcept
    {
        if (std::isinf (a) || std::isinf (b))
            return a == b;

        const auto diff = std::abs (a - b);
        return diff <= std::numeric_limits<float>::min()
            || diff <= std::numeric_limits<float>::epsilon() * std::max (std::abs (a), std::abs (b));
    }
};
