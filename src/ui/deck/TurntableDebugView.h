#pragma once

#include "framework/UnitPanels.h"
#include "processor/Turntable.h"
#include "ui/style/ColorShiftingComponent.h"
#include "ui/style/SharedTimer.h"

/** The staff's view of a deck: a raised frame and, inside it, the deck's recent speed as a green
    trace whenever it varies (a steady deck leaves the frame empty). It reads the deck's published
    history copy and repaints every 100 ms. When the deck goes, the view lets go of it and its
    window closes. Message thread only. */
class TurntableDebugView : public ColorShiftingComponent,
                           private SharedTimer,
                           private UnitPanels::Panel
{
public:
    explicit TurntableDebugView (Turntable* deckToShow);
    ~TurntableDebugView() override;

    void paint (juce::Graphics&) override;
    void timerCallback() override { repaint(); }
    /** The deck is going (its teardown): see UnitPanels. */
    void unitGoing() override;

    static constexpr int repaintMs = 100;
    static constexpr int defaultWidth = 700, defaultHeight = 300;
    /** A history that varies less than this is a steady deck: no trace. */
    static constexpr float smallestSpan = 0.001f;

private:
    void paintFrame (juce::Graphics&);
    void paintTrace (juce::Graphics&);

    Turntable* deck = nullptr;
    Turntable::History history {};
    juce::Path trace;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TurntableDebugView)
};
