/*
 * Draws two mirrored power curves from the plain values of the cut and curve parameters, then a
 * white band at the crossfade position. The graph keeps no copy of these values: painting reads
 * the parameters afresh, a drag writes to them, and their change messages queue a repaint. A
 * missing cut counts as 0 and a missing curve as power 1, while a missing crossfade leaves out the
 * band.
 */
#include "ui/deck/CrossfaderCurveGraph.h"

#include "params/MidiParam.h"
#include "ui/style/SkinColours.h"

#include <cmath>

namespace
{
/** One curve point every this many pixels. */
constexpr float pointStep = 2.0f;
/** The two sides' colours: the skin's accent turned either way and made more vivid. */
constexpr float sideHue = 0.3f;
constexpr float sideSaturation = 1.7f;
constexpr float fillAlpha = 0.2f;
/** The position band: its half width in travel, its peak alpha and its clamping. */
constexpr float bandHalfWidth = 0.1f;
constexpr juce::uint8 bandAlpha = 0x99;
constexpr float bandMin = 0.01f, bandMax = 0.99f;

float plainOf (const MidiParam* p, float fallback) noexcept
{
    return p != nullptr ? p->getPlainValue() : fallback;
}
} // namespace

CrossfaderCurveGraph::CrossfaderCurveGraph (MidiParam* crossfadeParam, MidiParam* curveParam, MidiParam* cutParam)
    : crossfade (crossfadeParam), curve (curveParam), cut (cutParam)
{
    for (auto* p : { crossfade, curve, cut })
        if (p != nullptr)
            p->addChangeListener (this);
    setMouseCursor (juce::MouseCursor::DraggingHandCursor);
    repaint();
}

// The stored raw pointers are used once more here, so the parameters have to outlive the graph.
CrossfaderCurveGraph::~CrossfaderCurveGraph()
{
    for (auto* p : { crossfade, curve, cut })
        if (p != nullptr)
            p->removeChangeListener (this);
}

// Zero up to the cut, then a power curve that reaches 1 at the far edge. With w = 200, o = 50 and
// power 2, x = 125 gives (75 / 150)^2 = 0.25. A cut as wide as the graph sends every x up to w
// into the first case, so the division by w - o = 0 is not reached.
float CrossfaderCurveGraph::attenuation (float x, float w, float o, float power) noexcept
{
    const float base = x <= o ? 0.0f : (x - o) / (w - o);
    return std::pow (base, power);
}

void CrossfaderCurveGraph::paint (juce::Graphics& g)
{
    refreshColors();
    const float w = (float) getWidth(), h = (float) getHeight();
    paintCurves (g, w, h);
    paintPosition (g, w, h);
}

void CrossfaderCurveGraph::paintCurves (juce::Graphics& g, float w, float h)
{
    const bool inverted = crossfade != nullptr && crossfade->isOrientationInverted();
    const float o = plainOf (cut, 0.0f) * w;
    const float power = plainOf (curve, 1.0f);

    const auto accent = findColour (skinColour05);
    auto colourA = accent.withRotatedHue (sideHue).withMultipliedSaturation (sideSaturation);
    auto colourB = accent.withRotatedHue (-sideHue).withMultipliedSaturation (sideSaturation);
    // Inversion swaps the colours and leaves the shapes alone.
    if (inverted)
        std::swap (colourA, colourB);

    juce::Path first, second;
    first.startNewSubPath (0.0f, 0.0f);
    second.startNewSubPath (0.0f, h);
    for (float t = 0.0f; t <= w; t += pointStep)
    {
        // Attenuation is drawn downwards: 0 lies one pixel below the top edge, where the thin line
        // stays visible, and 1 lies at the bottom.
        first.lineTo (t, attenuation (t, w, o, power) * h + 1.0f);
        // The other side is the mirror: its cut counts from the right edge.
        second.lineTo (t, attenuation (w - t, w, o, power) * h + 1.0f);
    }

    g.setColour (colourA);
    g.strokePath (first, juce::PathStrokeType (1.0f));
    g.setColour (colourB);
    g.strokePath (second, juce::PathStrokeType (1.0f));

    // The paths are closed after stroking, so the edges added along the bottom and sides bound the
    // fill without being drawn as lines.
    first.lineTo (0.0f, h);
    first.closeSubPath();
    second.lineTo (w, h);
    second.closeSubPath();
    g.setColour (colourA.withMultipliedAlpha (fillAlpha));
    g.fillPath (first);
    g.setColour (colourB.withMultipliedAlpha (fillAlpha));
    g.fillPath (second);
}

void CrossfaderCurveGraph::paintPosition (juce::Graphics& g, float w, float h)
{
    if (crossfade == nullptr)
        return;
    // The stored position, not the host view (which already mirrors an inverted fader).
    float v = crossfade->convertTo0to1 (crossfade->getPlainValue());
    // NaN would pass through jlimit unchanged and end up as a gradient position.
    if (! std::isfinite (v))
        return;
    if (crossfade->isOrientationInverted())
        v = 1.0f - v;

    const auto clear = juce::Colours::transparentWhite;
    const auto at = [] (float x) { return (double) juce::jlimit (bandMin, bandMax, x); };
    juce::ColourGradient band (clear, 0.0f, 0.0f, clear, w, 0.0f, false);
    // The clamp keeps these stops between the gradient's clear end stops. At v = 0 the first two
    // both land on 0.01, so the band starts there at its peak and fades out by 0.1.
    band.addColour (at (v - bandHalfWidth), clear);
    band.addColour (at (v), juce::Colours::white.withAlpha (bandAlpha));
    band.addColour (at (v + bandHalfWidth), clear);
    g.setGradientFill (band);
    g.fillRect (0.0f, 0.0f, w, h);
}

void CrossfaderCurveGraph::setIfChanged (MidiParam* p, float plain)
{
    if (p != nullptr && p->getPlainValue() != plain)
        p->setParamValue (plain);
}

// Values come from the distance to the drag's start, not from the earlier settings, and direction
// does not matter. A drag of 30 across and 100 down sets cut 0.06 and power 2; 300 down reaches
// the limit of 6.
void CrossfaderCurveGraph::mouseDrag (const juce::MouseEvent& e)
{
    const auto offset = e.getOffsetFromDragStart().toFloat();
    const float dx = std::abs (std::round (offset.x)), dy = std::abs (std::round (offset.y));

    if (dy >= (float) minPowerDrag)
        setIfChanged (curve, juce::jlimit (0.0f, 6.0f, dy / pixelsPerPower));
    setIfChanged (cut, juce::jlimit (0.0f, 1.0f, dx / pixelsPerCut));
    repaint();
}

void CrossfaderCurveGraph::changeListenerCallback (juce::ChangeBroadcaster*)
{
    // The queued call holds a weak reference instead of this, because it can be delivered after
    // the destructor has run.
    juce::MessageManager::callAsync ([safe = juce::WeakReference<CrossfaderCurveGraph> (this)]
    {
        if (safe != nullptr)
            safe->repaint();
    });
}
