#pragma once

#include "processor/Turntable.h"
#include "ui/style/ColorShiftingComponent.h"
#include "ui/style/SharedTimer.h"

/** A graph of the deck's recent speed: the history (one value per 32 samples, oldest at the
    left) as a line, positive speeds upwards, with the area between it and the zero line tinted
    strongest near the edges. The vertical range is at least -1.5..1.5 and grows with larger
    speeds. It reads the deck's published copy of the history, so it never waits for the audio
    thread, and looks at it every 50 ms, repainting only when it has changed (a deck at a steady
    speed shows a still graph). Message thread only. */
class TT_FreqGraph : public ColorShiftingComponent,
                     private SharedTimer
{
public:
    /** A null deck draws nothing. */
    explicit TT_FreqGraph (Turntable* deckToShow);
    ~TT_FreqGraph() override;

    void paint (juce::Graphics&) override;
    void timerCallback() override;

    static constexpr int repaintMs = 50;
    /** The range always spans at least this far above and below zero. */
    static constexpr float minimumSpan = 1.5f;
    /** Speeds beyond this are drawn at it, so a runaway value cannot squash the graph to a line. */
    static constexpr float largestSpeedDrawn = 64.0f;

private:
    Turntable* deck = nullptr;
    /** Takes the deck's latest history; true when it differs from the one shown. */
    bool takeHistory() noexcept;

    // The history shown and the one just read, kept so that neither a tick nor a frame allocates.
    Turntable::History history {}, latest {};
    int historyLength = 0;
    // Kept between paints so that a frame allocates nothing once the paths have grown.
    juce::Path line, area;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TT_FreqGraph)
};
