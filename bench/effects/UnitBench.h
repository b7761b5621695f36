#pragma once

#include "framework/InternalPlugin.h"

#include <juce_events/juce_events.h>

/** What the unit benchmarks share: a host play head with no position of its own (units then read
    the shared transport), JUCE's message manager, and preparing a unit as a host does. */
namespace UnitBench
{
struct PlayHead : juce::AudioPlayHead
{
    juce::Optional<PositionInfo> getPosition() const override { return PositionInfo {}; }
};

/** Units hold timers and the shared data object, which need JUCE's message manager. */
inline void ensureJuce()
{
    static juce::ScopedJuceInitialiser_GUI juce;
}

/** Prepares a unit and gives it the play head, as a host does before its first block. */
inline void start (InternalPlugin& unit, PlayHead& playHead, double sampleRate, int blockSize)
{
    unit.prepareToPlay (sampleRate, blockSize);
    unit.setPlayHead (&playHead);
}
} // namespace UnitBench
