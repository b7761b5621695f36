/*
 * Turns a host position into a step and fires it by chance: the result of stepAt() goes to
 * drawStep(), which weighs the stored probability against a random number, while saving and
 * loading share keyFor().
 */
#include "effects/dynamics/ProbabilitySequencer.h"

#include <cmath>

ProbabilitySequencer::ProbabilitySequencer()
    : ProbabilitySequencer ((juce::int64) juce::Time::getCurrentTime().getMilliseconds())
{
}

ProbabilitySequencer::ProbabilitySequencer (juce::int64 seed)
    : random (seed)
{
}

int ProbabilitySequencer::stepAt (double quarterNotes) noexcept
{
    // Infinity would make fmod return NaN, whose cast to int is undefined. A position of 5.3 gives
    // 21, then step 5; -0.5 gives -2, which never fires.
    if (! std::isfinite (quarterNotes))
        return 0;
    // fmod keeps the sign of the position, like the integer remainder, without overflowing.
    return (int) std::fmod (std::trunc ((double) stepsPerBeat * quarterNotes), (double) numSteps);
}

float ProbabilitySequencer::probabilityOf (int step) const noexcept
{
    return step >= 0 && step < numSteps ? probabilities[(size_t) step].load() : 0.0f;
}

bool ProbabilitySequencer::drawStep (int step) noexcept
{
    const float p = probabilityOf (step);
    const float r = random.nextFloat();
    if (! (p > r))
        return false;

    currentStep.store (step, std::memory_order_relaxed);
    return true;
}

juce::Identifier ProbabilitySequencer::keyFor (int step)
{
    return juce::Identifier ("prob" + juce::String (step));
}

void ProbabilitySequencer::saveScene (juce::ValueTree tree) const
{
    for (int i = 0; i < numSteps; ++i)
        tree.setProperty (keyFor (i), (double) probabilities[(size_t) i].load(), nullptr);
}

void ProbabilitySequencer::loadScene (juce::ValueTree tree)
{
    for (int i = 0; i < numSteps; ++i)
    {
        // The finite test comes first because NaN passes through jlimit's comparisons; an infinite
        // value thus loads as 0, not 1.
        const auto stored = (double) tree.getProperty (keyFor (i), 0.0);
        probabilities[(size_t) i] = std::isfinite (stored) ? (float) juce::jlimit (0.0, 1.0, stored) : 0.0f;
    }
}
