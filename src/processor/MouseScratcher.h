#pragma once

#include "processor/DeckLink.h"

#include <juce_events/juce_events.h>
#include <juce_graphics/juce_graphics.h>


/** Turns the pointer's movement over a deck widget into the deck's scratch speed.

    Every 10 ms it writes the size of the latest drag step over 20 into the deck's "Scratch"
    control, which the deck's speed engine follows while the mouse holds the platter and
    "Touch" is on. A pointer held still keeps the last step's speed for 51 ticks, then 0.

    The owning widget calls press / drag / release from its mouse handlers with the event's
    scratch value (waveformScratchValue or platterScratchValue). The timer ticks only while the
    pointer holds the record: a press starts it, and its first tick after the release stops it.
    Everything but the thread, which only starts the timer, runs on the message thread. */
class Turntable;

class MouseScratcher : public juce::Thread, public juce::Timer
{
public:
    /** Scratches turntable (may be null: then nothing happens). The deck outlives the widget
        that owns the scratcher. */
    explicit MouseScratcher (Turntable* turntable);
    /** deck may be null: the handlers and the timer then do nothing. The deck outlives
        the widget that owns the scratcher. */
    explicit MouseScratcher (const DeckLink* deck);
    ~MouseScratcher() override;

    void run() override;
    void timerCallback() override;

    /** The pointer grabbed the record; w is the event's scratch value. */
    void press (double w);
    /** The pointer moved while holding the record. */
    void drag (double w);
    /** The pointer let the record go; the written speed stays as it was. */
    void release();

    /** Scratch value of the waveform strip: right and up scratch forwards. */
    static double waveformScratchValue (juce::Point<float> offsetFromPress) noexcept;
    /** Scratch value of the platter, scaled by the deck's normalised "Sensitivity". */
    static double platterScratchValue (juce::Point<float> offsetFromPress, float sensitivityNormalised) noexcept;

    bool hasDeck() const noexcept { return deck != nullptr; }

    Turntable* turntable = nullptr;
    const DeckLink* deck = nullptr;
    bool active = false;
    double mousePosition = 0.0;
    double previousMousePosition = 0.0;
    double scratchSpeed = 0.0;
    int ticksSinceMove = 0;

    /** A drag step of this many scratch units plays at normal speed. */
    static constexpr double unitsPerSpeed = 20.0;
    /** Ticks a still pointer keeps its speed before it stops the record (about half a second). */
    static constexpr int holdTicks = 50;
    static constexpr int tickMilliseconds = 10;

private:
    JUCE_DECLARE_NON_COPYABLE (MouseScratcher)
};
