#pragma once

#include "params/ParameterValueObject.h"

#include <juce_core/juce_core.h>
#include <juce_data_structures/juce_data_structures.h>

#include <array>
#include <atomic>

/** A sixteen-step chance table: for each sixteenth note of a four-beat cycle the probability
    that the step fires, the random generator that decides, and the step that fired last.

    It keeps no time itself: owners compute the step from the host position and call drawStep()
    once per step change on their audio thread. The chance editor writes the probabilities and
    reads the last fired step on the message thread; both are relaxed atomics written whole, so
    an edit made during a block counts from the next step change. */
class ProbabilitySequencer
{
public:
    static constexpr int numSteps = 16;
    /** Sixteenth notes per quarter note. */
    static constexpr int stepsPerBeat = 4;

    /** Seeded with the millisecond part (0..999) of the wall-clock time. */
    ProbabilitySequencer();
    /** Seeded with a given seed: two sequencers seeded alike draw alike. */
    explicit ProbabilitySequencer (juce::int64 seed);

    /** The step of a host position in quarter notes: trunc(4 q) mod 16 with the sign of q
        (-15..15); 0 for a position that is not a number. */
    static int stepAt (double quarterNotes) noexcept;

    /** The chance of a step, 0 outside 0..15. */
    float probabilityOf (int step) const noexcept;

    /** One draw for a new step: exactly one random number is consumed, and the step fires when
        its chance is above it (0 never fires, 1 always does). A fired step becomes currentStep. */
    bool drawStep (int step) noexcept;

    /** Writes "prob0" .. "prob15" as doubles onto the tree. */
    void saveScene (juce::ValueTree tree) const;
    /** Reads "prob0" .. "prob15"; a missing key reads 0, other values are held within 0..1
        (non-numbers read 0). */
    void loadScene (juce::ValueTree tree);

    /** The property name of a step's chance. */
    static juce::Identifier keyFor (int step);

    std::array<SharedFloat, numSteps> probabilities {};
    juce::Random random;
    /** The step that fired last, -1 until one fires. */
    std::atomic<int> currentStep { -1 };

private:
    JUCE_DECLARE_NON_COPYABLE (ProbabilitySequencer)
};
