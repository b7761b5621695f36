/*
 * Draws an envelope as a graph that can be dragged, and places it above four knobs for its times
 * and sustain level. Each paint lays the curve out afresh from the generator's parameters and its
 * current state and phase. That layout also stores the segment widths, which the mouse handling
 * uses to find the segment under the pointer. A drag writes back to a slope or to the sustain
 * parameter. The generator may be null; otherwise it must outlive both components, which remove
 * themselves from it as listeners when destroyed.
 */
#include "sampler/ADSR_UI.h"

#include "params/ADSR_Generator.h"
#include "ui/style/LitBevel.h"
#include "ui/style/PaintHelpers.h"
#include "ui/style/SkinColours.h"

#include <cmath>

namespace
{
/** The curve keeps clear of the bevel: this much at the sides and bottom, twice at the top. */
constexpr float sideMargin = 4.0f, topMargin = 8.0f;
/** Longer envelopes turn the fill further round the hue circle: k = total ms x this. */
constexpr float huePerMs = 0.3f / 20000.0f;
constexpr float outlineThickness = 1.2f, highlightThickness = 2.2f;
/** The fill under the curve is darkened so the outline and the trace stand out. */
constexpr juce::uint8 fillShade = 0xcc;
/** The glow grows with the level: this radius at silence, plus this much at full level. */
constexpr float glowBaseRadius = 4.0f, glowLevelRadius = 7.0f;
/** Hue turn and brightness gain of the trace and its glow per unit of level. */
constexpr float traceHuePerLevel = 0.1f, glowBrightnessPerLevel = 0.3f;
constexpr juce::uint8 bandAlpha = 0x21;
// Only the starting size. Inside ADSR_ControlUI the graph is given the upper half of the panel.
constexpr int graphWidth = 150, graphHeight = 200;

/** A time or level fit for drawing: NaN, infinities and negatives count as 0. */
float sane (float v) noexcept
{
    return std::isfinite (v) && v > 0.0f ? v : 0.0f;
}

// The parameter's position as 0..1, with NaN and infinities read as 0 so that they cannot reach a
// path.
float normalisedOf (const MidiParam& p)
{
    return juce::jlimit (0.0f, 1.0f, sane (p.getValue()));
}

// Anything that is not one of the first three segments maps to the release slope, so callers must
// rule out `none` first.
MidiParam& dragTarget (ADSR_Generator& env, int segment)
{
    switch (segment)
    {
        case ADSR_GenGraph::attackSegment: return env.attackSlope;
        case ADSR_GenGraph::decaySegment: return env.decaySlope;
        case ADSR_GenGraph::sustainSegment: return env.sustainParam;
        default: return env.releaseSlope;
    }
}
} // namespace

/** One layout of the curve in component coordinates (y = 0 is full level). */
struct ADSR_GenGraph::Shape
{
    // Stays true when there is no generator or no usable total time, and paint() then stops after
    // the background.
    bool empty = true;
    float totalMs = 0.0f;
    juce::Path outline;
    /** The segment of the phase the envelope is in; empty while idle. */
    juce::Path trace;
    /** How far through its phase the envelope is (0 in sustain and idle). */
    float progress = 0.0f;
};

ADSR_GenGraph::ADSR_GenGraph (ADSR_Generator* env)
    : ColorShiftingComponent ("Envelope"), generator (env)
{
    setRepaintsOnMouseActivity (true);
    if (generator != nullptr)
        generator->addChangeListener (this);
    startTimer (refreshMs);
    setSize (graphWidth, graphHeight);
}

ADSR_GenGraph::~ADSR_GenGraph()
{
    if (generator != nullptr)
        generator->removeChangeListener (this);
    stopTimer();
}

//==============================================================================
void ADSR_GenGraph::mouseMove (const juce::MouseEvent& e)
{
    const float x = e.position.x, w = (float) getWidth();
    float edge = 0.0f;
    for (int i = 0; i < 4; ++i)
    {
        // Adds up the widths as fractions of the component: with 0.2 and 0.3 in a width of 150 the
        // edges lie at 30 and 75, so x = 50 picks segment 2. A segment of width 0 shares its edge
        // with the one before it, so the pointer passes over it. If no edge matches, the earlier
        // choice stays.
        edge += segmentWidths[(size_t) i];
        if (x <= edge * w)
        {
            grabbedSegment = i + 1;
            break;
        }
    }
    repaint();
}

void ADSR_GenGraph::mouseDown (const juce::MouseEvent&)
{
    if (generator == nullptr)
        return;
    // The order follows the segment numbers 1 to 4, because mouseDrag() reads entry grabbedSegment
    // - 1.
    dragStartValues = { normalisedOf (generator->attackSlope), normalisedOf (generator->decaySlope),
                        normalisedOf (generator->sustainParam), normalisedOf (generator->releaseSlope) };
}

void ADSR_GenGraph::mouseDrag (const juce::MouseEvent& e)
{
    if (generator == nullptr || grabbedSegment == none)
        return;

    // The distance counts from the start of the drag and is applied to the value stored then, so
    // repeated drag events do not add up. Moving by dragPixelsPerRange crosses the whole range.
    const float d = (float) juce::roundToInt (e.getDistanceFromDragStartY()) / dragPixelsPerRange;
    const float start = dragStartValues[(size_t) grabbedSegment - 1];
    // Dragging down bows a phase curve down; dragging up raises the sustain level.
    const float value = grabbedSegment == sustainSegment ? start - d : start + d;
    dragTarget (*generator, grabbedSegment).updateValue (juce::jlimit (0.0f, 1.0f, value), true, 0.0);
    repaint();
}

//==============================================================================
ADSR_GenGraph::Shape ADSR_GenGraph::layOut (float w, float h)
{
    Shape shape;
    // Cleared first, so that an early return leaves no segment widths from an older layout.
    segmentWidths = {};
    if (generator == nullptr)
        return shape;

    auto& env = *generator;
    const float A = sane (env.attackParam.getPlainValue()), D = sane (env.decayParam.getPlainValue());
    const float R = sane (env.releaseParam.getPlainValue());
    const float S = normalisedOf (env.sustainParam);
    const bool withDecay = env.decayEnabled.load();

    const float T = withDecay ? A + D + R : A + R;
    // Guards the divisions by T below. The negated comparison rejects NaN as well as 0.
    if (! (T > 0.0f) || ! std::isfinite (T))
        return shape;

    // The sustain has no duration, so it takes a fixed share and the timed phases divide the rest.
    // Times of 100, 300 and 600 get 10, 30 and 60 % of timedShare, and all the widths add up to 1.
    const float timedShare = withDecay ? 1.0f - sustainWidth : 1.0f;
    segmentWidths = { timedShare * A / T, withDecay ? timedShare * D / T : 0.0f, withDecay ? sustainWidth : 0.0f,
                      timedShare * R / T };
    shape.empty = false;
    shape.totalMs = T;

    const float xA = segmentWidths[0] * w;
    const float xD = xA + segmentWidths[1] * w;
    const float xS = xD + segmentWidths[2] * w;
    // Without a decay the release falls from full level.
    const float level = withDecay ? S : 1.0f;
    // y grows downwards: a level of 0.25 in a height of 100 lies at 75.
    const float yS = (1.0f - level) * h;

    const float attackBend = normalisedOf (env.attackSlope), decayBend = normalisedOf (env.decaySlope);
    const float releaseBend = normalisedOf (env.releaseSlope);

    // Each segment is a quadratic curve with its control point at the middle of its span, so that
    // it has the shape of the generator's own phase curve for that slope.
    auto attack = [&] (juce::Path& p) { p.quadraticTo (xA * 0.5f, h * attackBend, xA, 0.0f); };
    // A bend of 0.5 puts the control point on the straight line between the ends. For the release
    // with h = 100 and level 0.4 that is 100 - 0.5 * 40 = 80, halfway between 60 and 100.
    auto decay = [&] (juce::Path& p) { p.quadraticTo ((xA + xD) * 0.5f, decayBend * yS, xD, yS); };
    auto hold = [&] (juce::Path& p) { p.lineTo (xS, yS); };
    auto release = [&] (juce::Path& p) { p.quadraticTo ((xS + w) * 0.5f, h - (1.0f - releaseBend) * h * level, w, h); };

    // Starts in the bottom left corner and ends in the bottom right one, so filling the path
    // closes it along the base line.
    shape.outline.startNewSubPath (0.0f, h);
    attack (shape.outline);
    if (withDecay)
    {
        decay (shape.outline);
        hold (shape.outline);
    }
    release (shape.outline);

    const int state = env.state.load();
    const float phase = sane ((float) env.phaseTime.load());
    auto& trace = shape.trace;
    // The helpers above only add to the current point, so each trace must first start where the
    // previous segment ends.
    switch (state)
    {
        case ADSR_Generator::attack:
            trace.startNewSubPath (0.0f, h);
            attack (trace);
            // The lower limit avoids dividing by 0 when the time is 0. The result may exceed 1,
            // which paintHighlight() treats as the end of the path.
            shape.progress = phase / juce::jmax (A, 1.0e-6f);
            break;
        case ADSR_Generator::decay:
            trace.startNewSubPath (xA, 0.0f);
            decay (trace);
            shape.progress = phase / juce::jmax (D, 1.0e-6f);
            break;
        case ADSR_Generator::sustain:
            trace.startNewSubPath (xD, yS);
            hold (trace);
            break;
        case ADSR_Generator::release:
            trace.startNewSubPath (xS, yS);
            release (trace);
            shape.progress = phase / juce::jmax (R, 1.0e-6f);
            break;
        default:
            break;
    }

    // Both paths span the whole component, so one mapping fits both into the margins.
    const auto fit = juce::AffineTransform::scale ((w - 2.0f * sideMargin) / w, (h - topMargin - sideMargin) / h)
                         .translated (sideMargin, topMargin);
    // In 150 x 100 the scale is 142/150 across and 88/100 down: full level lands at y = 8 and
    // silence at y = 96.
    shape.outline.applyTransform (fit);
    trace.applyTransform (fit);
    return shape;
}

void ADSR_GenGraph::paint (juce::Graphics& g)
{
    refreshColors();
    g.fillAll (findColour (skinColour34));
    // Cleared before the early returns, so a paint that draws no glow leaves none recorded.
    lastGlow = {};

    const float w = (float) getWidth(), h = (float) getHeight();
    // Without room between the margins the scale in layOut() would be zero or negative.
    if (w <= 2.0f * sideMargin || h <= topMargin + sideMargin)
        return;

    // Has to run before paintGrabbedBand(), which reads the segment widths set here. A shape that
    // is not empty also proves that the generator exists, so the paint helpers use it unchecked.
    const auto shape = layOut (w, h);
    if (shape.empty)
        return;

    paintOutline (g, shape, w, h);
    paintHighlight (g, shape, w, h);
    paintGrabbedBand (g, w, h);
    paintShine (g, this);
    LitBevel::paint (g, *this);
}

void ADSR_GenGraph::paintOutline (juce::Graphics& g, const Shape& shape, float w, float h)
{
    // A total of 1000 ms gives k = 0.015 of a hue turn, and 20000 ms gives 0.3.
    const float k = shape.totalMs * huePerMs;
    const auto accent = findColour (skinColour05), body = findColour (skinColour20);
    // Radial, from the middle of the top edge out to the bottom right corner, where the brightness
    // reaches 0.
    juce::ColourGradient fill (accent.withRotatedHue (0.5f * k), w * 0.5f, 0.0f,
                               body.withRotatedHue (k).withBrightness (0.0f), w, h, true);
    fill.addColour (0.66, body.withRotatedHue (0.8f * k));
    fill.addColour (0.8, body.withRotatedHue (k));

    g.setGradientFill (fill);
    g.strokePath (shape.outline, juce::PathStrokeType (outlineThickness, juce::PathStrokeType::curved));
    g.fillPath (shape.outline);
    // Laid over the same area at 80 % opacity. It also covers the inner half of the stroke, so
    // only the outer half keeps its full colour.
    g.setColour (juce::Colours::black.withAlpha (fillShade));
    g.fillPath (shape.outline);
}

void ADSR_GenGraph::paintHighlight (juce::Graphics& g, const Shape& shape, float, float)
{
    if (shape.trace.isEmpty())
        return;

    const float v = juce::jlimit (0.0f, 1.0f, sane ((float) generator->currentValue.load()));
    // Brightness runs from 0.5 at silence to 1 at full level: a level of 0.4 gives 0.7.
    const auto colour = findColour (skinColour05).withBrightness (0.5f + 0.5f * v).withRotatedHue (traceHuePerLevel * v);
    g.setColour (colour);
    g.strokePath (shape.trace, juce::PathStrokeType (highlightThickness));

    // The sustain leaves the progress at 0, so it shows its trace without a glow, as does a phase
    // at its very start.
    if (shape.progress == 0.0f)
        return;

    const float length = shape.trace.getLength();
    // The progress is used as a share of the path's length, and from 1 upwards the glow rests on
    // the end point.
    const auto at = shape.progress >= 1.0f ? shape.trace.getCurrentPosition()
                                           : shape.trace.getPointAlongPath (shape.progress * length);
    const float radius = glowBaseRadius + glowLevelRadius * v;
    // `colour` is already turned by the level, so at full level the glow is 0.2 of a turn from the
    // accent colour.
    const auto glow = colour.withRotatedHue (traceHuePerLevel * v).withMultipliedBrightness (1.0f + glowBrightnessPerLevel * v);
    g.setGradientFill (juce::ColourGradient (glow, at, glow.withAlpha (0.0f), at.translated (radius, 0.0f), true));
    // The gradient is transparent from the radius outwards, so filling the whole area shows only
    // the disc.
    g.fillAll();
    lastGlow = { at, radius };
}

void ADSR_GenGraph::paintGrabbedBand (juce::Graphics& g, float w, float h)
{
    if (grabbedSegment == none || ! isMouseOverOrDragging())
        return;
    // The segment may have been picked while the decay was still on. With it off, decay and
    // sustain have no width to mark.
    if (! generator->decayEnabled.load() && (grabbedSegment == decaySegment || grabbedSegment == sustainSegment))
        return;

    // Sums the widths to the left of the segment: for segment 3 these are entries 0 and 1.
    float before = 0.0f;
    for (int i = 0; i < grabbedSegment - 1; ++i)
        before += segmentWidths[(size_t) i];
    const float after = before + segmentWidths[(size_t) grabbedSegment - 1];
    // The widths are fractions, so scaling them by the inner width lines the band up with the
    // curve, which is inset by the same margins.
    const float span = w - 2.0f * sideMargin;

    g.setColour (findColour (skinColour06).withAlpha (bandAlpha));
    g.fillRect (juce::Rectangle<float>::leftTopRightBottom (sideMargin + before * span, sideMargin,
                                                             sideMargin + after * span, h - sideMargin));
}

//==============================================================================
ADSR_ControlUI::ADSR_ControlUI (ADSR_Generator* env)
    : ColorShiftingComponent ("Envelope"), graph (env), generator (env)
{
    addAndMakeVisible (graph);
    setRepaintsOnMouseActivity (true);
    if (generator != nullptr)
    {
        generator->addChangeListener (this);
        // The order fixes the knob positions in resized() and the indices 1 and 2 (decay and
        // sustain) in changeListenerCallback().
        for (auto* p : { &generator->attackParam, &generator->decayParam, &generator->sustainParam, &generator->releaseParam })
        {
            auto* knob = knobs.add (new QV_Slider (p));
            knob->alwaysKnob = true;
            addAndMakeVisible (knob);
        }
    }
    // Comes last because setSize() calls resized(), which places the knobs created above.
    setSize (graphWidth, graphHeight);
}

ADSR_ControlUI::~ADSR_ControlUI()
{
    if (generator != nullptr)
        generator->removeChangeListener (this);
    removeChildComponent (&graph);
    knobs.clear();
}

void ADSR_ControlUI::resized()
{
    const int w = getWidth(), h = getHeight();
    graph.setBounds (0, 0, w, h / 2);
    // Four equal columns inside margins of 4: a width of 150 gives q = 35.5, with knobs at x = 4,
    // 39, 75 and 110, each 35 wide.
    const float q = (float) (w - 8) * 0.25f;
    for (int i = 0; i < knobs.size(); ++i)
        knobs[i]->setBounds ((int) (4.0f + (float) i * q), 4 + h / 2, (int) q, h / 2 - 4);
}

void ADSR_ControlUI::changeListenerCallback (juce::ChangeBroadcaster*)
{
    // Without a generator no knobs were made, so indices 1 and 2 would not exist.
    if (generator == nullptr || knobs.size() < 4)
        return;
    const bool withDecay = generator->decayEnabled.load();
    // With the decay switched off neither its time nor the sustain level has a segment in the
    // graph, so both knobs are disabled.
    knobs[1]->setEnabled (withDecay);
    knobs[2]->setEnabled (withDecay);
    repaint();
}
