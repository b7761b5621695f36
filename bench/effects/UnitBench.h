#pragma once

#include "framework/InternalPlugin.h"

#include <juce_events/juce_events.h>

/** What the unit benchmarks share: a host play head with no position of its own (units then read
    the shared transport) and preparing a unit as a host does. JUCE, which units need for their
    timers and shared data, runs for the whole bench program. */
namespace UnitBench
{
struct PlayHead : juce::AudioPlayHead
{
    juce::Optional<PositionInfo> getPosition() const override { return PositionInfo {}; }
};

/** Prepares a unit and gives it the play head, as a host does before its first block. */
inline void start (InternalPlugin& unit, PlayHead& playHead, double sampleRate, int blockSize)
{
    unit.prepareToPlay (sampleRate, blockSize);
    unit.setPlayHead (&playHead);
}
} // namespace UnitBench
