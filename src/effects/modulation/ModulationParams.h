#pragma once

#include "effects/modulation/WaveGenProcessor.h"

/*  Parameters the modulation effects make alike. */
namespace ModulationParams
{
/** A linked copy of the LFO's "Freq" whose beat range is shortest .. longest measures (with a
    skew), beat-quantised ("common") at `initial` measures. */
MidiParam* addLfoRate (InternalPlugin& unit, WaveGenProcessor& lfo, float shortest, float longest, float skew, float initial);

/** A parameter of its own over min .. max in some units, at `initial`. */
MidiParam* addRanged (InternalPlugin& unit, const juce::String& id, float min, float max, const juce::String& units,
                      float initial);

/** A linked copy of one of the LFO's parameters, shown under another name. */
MidiParam* addLfoCopy (InternalPlugin& unit, WaveGenProcessor& lfo, int lfoIndex, const juce::String& shownAs);

/** The samples in one host measure now (shared rate and host position), for the ring sizes. */
int currentMeasure (const InternalPlugin& unit) noexcept;

/** The LFO's rate in Hz. */
double lfoHz (const WaveGenerator& generator) noexcept;

/** A unit that owns an LFO takes a host's play head: a null head is ignored, another one is kept
    in the unit and in the LFO, each only when it differs. */
void setPlayHeads (InternalPlugin& unit, WaveGenProcessor& lfo, juce::AudioPlayHead* head);

/** An owner that was never given a play head for its LFO hands it its own. */
void lendPlayHead (InternalPlugin& unit, WaveGenProcessor& lfo);
} // namespace ModulationParams
