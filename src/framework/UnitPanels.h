#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

/** Panels that read or signal a unit and live outside its editor (overlays owned by themselves,
    kept until the app shuts down) must not outlive the unit: the unit's destructor tells every
    panel registered on it, first thing, and each one closes or lets go of the unit there. A host
    may destroy a unit on its own thread: a panel told there lets go at once and closes later on
    the message thread. */
namespace UnitPanels
{
struct Panel
{
    virtual ~Panel() = default;
    /** The unit is about to go: close, or at least never touch it again. */
    virtual void unitGoing() = 0;
};

void add (juce::AudioProcessor& unit, Panel& panel);
void remove (Panel& panel);

/** Tells every panel of the unit (they may close and remove themselves while told). */
void unitGoing (juce::AudioProcessor& unit);

/** Number of panels registered on the unit. */
int count (const juce::AudioProcessor& unit);
} // namespace UnitPanels
