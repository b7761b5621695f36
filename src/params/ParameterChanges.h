#pragma once

#include <cstdint>

/** A process-wide count of parameter values that changed, on any thread.

    The master asks it once a block to learn whether anything was set since its last block (a
    knob, the host, MIDI learn, a reaction of the audio thread itself): it stops working at rest
    only once nothing has changed for a while. Counting costs one relaxed atomic add per change;
    nothing is ordered by it. */
namespace ParameterChanges
{
void noteChange() noexcept;
/** Wraps around; compare for equality only. */
std::uint32_t count() noexcept;
} // namespace ParameterChanges
