#pragma once

#include "framework/DryCopy.h"
#include "framework/InternalPlugin.h"

/** Runs a unit that another unit owns (a delay line's filter, a reverb's input filter) for one
    block without the full frame: nobody shows such a member's meters or CPU load, so the level
    measurements, the dry copy and the clock reads of `processBlock` would be spent for nothing.
    What the member's sound depends on stays as the frame does it: an unprepared member passes
    the block untouched, one without a play head or in the middle of a load or save gives
    silence, and its parameters' automators and modulation ramps advance with the block.
    Audio thread only; owners call it where they would call `processBlock`. */
inline void processEmbeddedUnit (InternalPlugin& member, juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    const int n = buffer.getNumSamples();
    if (member.getSampleRate() <= 0.0 || n <= 0)
        return;
    if (member.getPlayHead() == nullptr)
    {
        buffer.clear();
        return;
    }

    member.processMidiAndAutomation (n, midi);
    if (member.isLoading() || member.isSaving())
    {
        buffer.clear();
        return;
    }
    member.processBlock_internal (buffer, midi);
}

/** As `processEmbeddedUnit`, for a member whose own "Enabled" and "Mix" still apply (a section an
    owner switches in and out): the block's dry copy, the member's work, then its `mixToBuffer`,
    as its frame followed by `mixToBuffer` would give. Audio thread only. */
inline void processEmbeddedUnitMixed (InternalPlugin& member, juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    if (buffer.getNumSamples() <= 0)
        return;
    keepDryCopy (member.dryBuffer, buffer);
    processEmbeddedUnit (member, buffer, midi);
    member.mixToBuffer (buffer);
}
