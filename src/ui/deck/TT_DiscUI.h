#pragma once

#include "processor/MouseScratcher.h"
#include "ui/style/ColorShiftingComponent.h"
#include "ui/style/ShownState.h"
#include "ui/style/SharedTimer.h"

#include <memory>
#include <vector>

class Turntable;

/** The platter of a deck: a plate turning once per measure with a ring of the audio around the
    play position, and the place where the mouse scratches the record.

    A press holds the record ("Touch" on), dragging moves it (twice the horizontal minus the
    vertical distance, scaled by the deck's normalised "Sensitivity") and the release lets it go;
    the owned MouseScratcher turns those positions into the deck's "Scratch" speed. Without a deck
    the plate is drawn and the mouse ignored. Message thread only. */
class TT_DiscUI : public ColorShiftingComponent,
                  private SharedTimer
{
public:
    explicit TT_DiscUI (Turntable* deckToShow);
    ~TT_DiscUI() override;

    /** Rebinds the platter and its scratcher; null makes the platter inert. */
    void setTurntable (Turntable* newDeck);
    Turntable* getTurntable() const noexcept { return deck; }

    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    /** Repaints when the plate has turned, while a player of the deck sounds (the ring scrolls)
        and until the ring's overview is whole; a stopped deck with nothing sounding stays still. */
    void timerCallback() override;

    MouseScratcher& getScratcher() noexcept { return *scratcher; }

    /** The overview spans this many measures around the play position. */
    static constexpr float ringMeasures = 3.0f;
    /** Overview points per pixel of width; the ring shows the middle quarter of them. */
    static constexpr int pointsPerPixel = 4;
    static constexpr int repaintMs = 66;

private:
    double dragPosition (const juce::MouseEvent&) const;
    void paintRing (juce::Graphics&, float angle);

    Turntable* deck = nullptr;
    std::unique_ptr<MouseScratcher> scratcher;

    // Kept between paints so that a frame allocates nothing once sizes settle.
    std::vector<float> ring;
    ShownState shown;
    bool ringComplete = false;
    juce::Path innerEdge, outline, band;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TT_DiscUI)
};
