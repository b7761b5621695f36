#pragma once

#include "params/WaveGenerator.h"

/** Readings of the generator's shared sine table for the oscillator's hot loops. */
namespace SineTable
{
/** The sine shape at a phase in [0, 2pi], as WaveGenerator::getValueAt gives it: the table read
    between its two nearest entries (the table repeats its first two entries after the cycle, so
    a read at the end needs no wrap). No branch and no division by the table size. */
inline float at (float phase) noexcept
{
    const float* table = WaveGenerator::getSineTable();
    const float pos = (float) WaveGenerator::sineTableSize * (phase / juce::MathConstants<float>::twoPi);
    const int i = (int) pos;
    const float f = pos - (float) i;
    const float a = table[i], b = table[i + 1];
    // Across a zero crossing the weights go on each end, as the reading always did.
    const float across = f * b + (1.0f - f) * a;
    const float along = a + f * (b - a);
    return (a < 0.0f) != (b < 0.0f) ? across : along;
}

/** Writes at() of n phases (each in [0, 2pi]) over the phases themselves. */
void inPlace (float* phases, int n) noexcept;
} // namespace SineTable
