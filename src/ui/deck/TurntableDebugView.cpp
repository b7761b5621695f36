#include "ui/deck/TurntableDebugView.h"

#include "ui/style/SkinColours.h"

#include <cmath>

namespace
{
constexpr float cornerSize = 4.0f;
constexpr float outlineThickness = 1.5f;
/** The outline's light falls from the top left: brighter there, darker and turned at the far corner. */
constexpr float litBrightness = 1.35f, shadedBrightness = 0.75f;
constexpr float hueTurnPerPixel = 1.0f / 15000.0f;
constexpr float traceThickness = 1.2f;
/** The trace keeps clear of the frame by this much. */
constexpr int traceInset = 6;
/** Speeds beyond this are drawn at it. */
constexpr float largestSpeedDrawn = 64.0f;

juce::Rectangle<float> nonNegative (float x, float y, float w, float h)
{
    return { x, y, juce::jmax (0.0f, w), juce::jmax (0.0f, h) };
}
} // namespace

TurntableDebugView::TurntableDebugView (Turntable* deckToShow) : deck (deckToShow)
{
    setSize (defaultWidth, defaultHeight);
    startTimer (repaintMs);
}

TurntableDebugView::~TurntableDebugView()
{
    stopTimer();
}

void TurntableDebugView::paint (juce::Graphics& g)
{
    refreshColors();
    paintFrame (g);
    paintTrace (g);
}

void TurntableDebugView::paintFrame (juce::Graphics& g)
{
    const float w = (float) getWidth(), h = (float) getHeight();
    const auto c = findColour (skinColour01);
    g.setColour (c);
    g.fillRoundedRectangle (nonNegative (1.0f, 1.0f, w - 2.0f, h - 2.0f), cornerSize);

    const auto lit = c.withMultipliedBrightness (litBrightness);
    const auto shaded = c.withMultipliedBrightness (shadedBrightness).withRotatedHue (w * hueTurnPerPixel);
    g.setGradientFill (juce::ColourGradient (lit, 0.2f * w, 0.2f * h, shaded, 0.9f * w, 0.9f * h, true));
    g.drawRoundedRectangle (nonNegative (1.5f, 1.5f, w - 3.0f, h - 3.0f), cornerSize, outlineThickness);
    g.drawRoundedRectangle (nonNegative (0.75f, 0.75f, w - 1.5f, h - 1.5f), cornerSize, outlineThickness);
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
    trace.startNewSubPath (0.0f, 1.0f);
    const auto area = getLocalBounds().reduced (traceInset).toFloat();
    if (area.isEmpty())
        return;
    trace.applyTransform (trace.getTransformToScaleToFit (area, false));
    g.setColour (juce::Colours::green);
    g.strokePath (trace, juce::PathStrokeType (traceThickness));
}
