/*
 * Draws a deck's recent speeds as a line graph. Each timer tick asks for a repaint, which copies
 * the deck's history into a member, builds a path from it and stretches that to the frame. The
 * deck may be null from the start or after unitGoing, and then only the frame is drawn.
 */
#include "ui/deck/TurntableDebugView.h"

#include "ui/editor/Screen.h"
#include "ui/style/PanelPainting.h"
#include "ui/style/SkinColours.h"

#include <cmath>

namespace
{
constexpr float traceThickness = 1.2f;
/** The trace keeps clear of the frame by this much. */
constexpr int traceInset = 6;
/** Speeds beyond this are drawn at it. */
constexpr float largestSpeedDrawn = 64.0f;
} // namespace

TurntableDebugView::TurntableDebugView (Turntable* deckToShow) : deck (deckToShow)
{
    if (deck != nullptr)
        UnitPanels::add (*deck, *this);
    setSize (defaultWidth, defaultHeight);
    startTimer (repaintMs);
}

TurntableDebugView::~TurntableDebugView()
{
    UnitPanels::remove (*this);
    stopTimer();
}

void TurntableDebugView::unitGoing()
{
    UnitPanels::remove (*this);
    deck = nullptr;
    stopTimer();
    Screen::closeShownPanel (*this);
}

void TurntableDebugView::paint (juce::Graphics& g)
{
    refreshColors();
    paintFrame (g);
    paintTrace (g);
}

void TurntableDebugView::paintFrame (juce::Graphics& g)
{
    paintRaisedSurface (g, (float) getWidth(), (float) getHeight(), findColour (skinColour01));
}

void TurntableDebugView::paintTrace (juce::Graphics& g)
{
    const int n = deck != nullptr ? deck->historyCopy (history) : 0;
    if (n < 2)
        return;

    float low = 0.0f, high = 0.0f;
    trace.clear();
    for (int i = 0; i < n; ++i)
    {
        const float v = history[(size_t) i];
        // Keeps one odd reading from spoiling the scale: a non-finite value counts as 0, and a
        // speed of 100 is drawn at 64.
        const float s = std::isfinite (v) ? juce::jlimit (-largestSpeedDrawn, largestSpeedDrawn, v) : 0.0f;
        low = i == 0 ? s : juce::jmin (low, s);
        high = i == 0 ? s : juce::jmax (high, s);
        if (i == 0)
            trace.startNewSubPath (0.0f, -s);
        else
            trace.lineTo ((float) i, -s);
    }
    if (high - low < smallestSpan)
        return;

    // Normal speed and a stopped deck are always in view.
    trace.startNewSubPath (0.0f, -2.0f);
    // Both lone points draw nothing but widen the path's bounds to cover speeds -1 to 2, as y is
    // the negated speed. The scaling below works from those bounds.
    trace.startNewSubPath (0.0f, 1.0f);
    const auto area = getLocalBounds().reduced (traceInset).toFloat();
    if (area.isEmpty())
        return;
    trace.applyTransform (trace.getTransformToScaleToFit (area, false));
    g.setColour (juce::Colours::green);
    g.strokePath (trace, juce::PathStrokeType (traceThickness));
}
