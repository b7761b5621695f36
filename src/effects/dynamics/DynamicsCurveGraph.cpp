/*
 * Draws a compressor's transfer curve with its live levels and turns drags into Threshold and
 * Ratio values. The timer drives it: a tick has the processor rebuild its curve, compares levels,
 * mode, range start and size with those last shown, and repaints until the picture has settled.
 * Painting reads the levels afresh and hands one lowestDb to both the trail and the detector bar,
 * so they share a scale. The trail lives in trailImage between paints, so its fade advances with
 * the number of paints.
 */
#include "effects/dynamics/DynamicsCurveGraph.h"

#include "effects/dynamics/CompressorProcessor.h"
#include "effects/dynamics/DynamicsCurveGeometry.h"
#include "ui/style/LitBevel.h"
#include "ui/style/PaintHelpers.h"
#include "ui/style/SkinColours.h"

#include <cmath>

namespace
{
constexpr int initialImageSize = 400, smallestLayout = 30, smallestBackground = 20;
/** The trail keeps this share of its alpha per frame (mostly gone after a second). */
constexpr float trailKeep = 0.85f;
constexpr float curveInset = 8.0f, curveStroke = 1.3f, barThickness = 10.0f;
constexpr juce::uint8 bandAlpha = 64, dotAlpha = 128;
constexpr float labelFontHeight = 9.0f;
/** The detector bar's middle, and the room between it and the scale's labels. */
constexpr float detectorBarX = 12.0f;
constexpr int labelGap = 3;
} // namespace

DynamicsCurveGraph::DynamicsCurveGraph (CompressorProcessor* p) : processor (p)
{
    // The trail starts empty: a filled one would hide the curve in the colours of the skin it was
    // made in until it faded.
    trailImage = juce::Image (juce::Image::ARGB, initialImageSize, initialImageSize, true);
    setMouseCursor (juce::MouseCursor::DraggingHandCursor);
    setOpaque (true);
    startTimer (frameMs);
}

DynamicsCurveGraph::~DynamicsCurveGraph()
{
    stopTimer();
}

void DynamicsCurveGraph::timerCallback()
{
    // Read before the rebuild, so the repaint decision reflects whether the curve was out of date
    // when the tick began.
    const bool curveChanged = processor->gainCurveDirty.load();
    processor->rebuildGainCurve();
    const auto* threshold = processor->getControlParameter (CompressorProcessor::thresholdIndex);
    // The start of the threshold's range belongs here because it is the bottom of the scale for
    // the dot and the bar.
    const bool changed = shown.update ({ (double) processor->inputLevel.load(), (double) processor->outputLevel.load(),
                                         (double) processor->detectorEnvelope[0].load(), (double) processor->compressorMode.load(),
                                         (double) threshold->pvo->getCurrentRange().start, (double) getWidth(), (double) getHeight() });
    // The trail fades only while painting, so repaints have to go on for a while after the values
    // stop changing.
    if (! settling.stillAfter (curveChanged || changed))
        repaint();
}

void DynamicsCurveGraph::resized()
{
    // Rescaling carries the present trail over to the new size. Below the smallest layout the
    // image keeps its old size, which also keeps zero out of the divisions in paintTrail.
    if (getWidth() >= smallestLayout && getHeight() >= smallestLayout)
        trailImage = trailImage.rescaled (getWidth(), getHeight());
}

void DynamicsCurveGraph::dragTo (juce::Point<float> position)
{
    const auto t = DynamicsCurveGeometry::dragTarget (position.x, position.y, (float) getWidth(), (float) getHeight());
    processor->getControlParameter (CompressorProcessor::thresholdIndex)->updateValue (t.threshold, true, 0.0);
    processor->getControlParameter (CompressorProcessor::ratioIndex)->updateValue (t.ratio, true, 0.0);
}

void DynamicsCurveGraph::mouseDown (const juce::MouseEvent& e)
{
    // Both gestures open before the first value change and stay open until mouseUp, so a whole
    // drag falls inside one gesture per parameter. A plain click already moves both values.
    processor->getControlParameter (CompressorProcessor::thresholdIndex)->startGesture();
    processor->getControlParameter (CompressorProcessor::ratioIndex)->startGesture();
    dragTo (e.position);
}

void DynamicsCurveGraph::mouseDrag (const juce::MouseEvent& e)
{
    dragTo (e.position);
}

void DynamicsCurveGraph::mouseUp (const juce::MouseEvent&)
{
    processor->getControlParameter (CompressorProcessor::thresholdIndex)->endGesture();
    processor->getControlParameter (CompressorProcessor::ratioIndex)->endGesture();
}

void DynamicsCurveGraph::paint (juce::Graphics& g)
{
    refreshColors();
    const float w = (float) getWidth(), h = (float) getHeight();
    const int mode = processor->compressorMode.load();
    // A copy, from which the outline and the shaded region are each scaled separately: the outline
    // into a box 8 pixels inside the edges, the region to the full view.
    const juce::Path curve (processor->gainCurve);

    if (w >= smallestBackground)
    {
        g.fillAll (findColour (skinColour34));

        auto stroke = curve;
        if (! stroke.isEmpty())
            stroke.applyTransform (stroke.getTransformToScaleToFit (curveInset, curveInset, w - 2.0f * curveInset, h - 2.0f * curveInset, false));
        const auto well = findColour (skinColour34);
        const float v = (float) juce::jmax (well.getRed(), well.getGreen(), well.getBlue()) / 255.0f;
        // Moves the background's brightness by half the range, wrapping at 1, so the line stands
        // out on light and dark skins: 0.1 becomes 0.6, 0.8 becomes 0.3.
        const auto c = well.withBrightness (std::fmod (v + 0.5f, 1.0f));
        juce::ColourGradient glow (c, w / 2.0f, h / 2.0f, c.withRotatedHue (0.2f).withAlpha ((juce::uint8) 51), 0.0f, 0.0f, true);
        glow.addColour (0.7, c.withAlpha ((juce::uint8) 204));
        g.setGradientFill (glow);
        g.strokePath (stroke, juce::PathStrokeType (curveStroke));

        paintShine (g, this);
    }

    // The side of the curve the mode acts on, with one soft and one sharp edge.
    const auto region = DynamicsCurveGeometry::shadedRegion (curve, mode, w, h);
    const auto k2 = findColour (skinColour20);
    const float a = (float) juce::jmin (getWidth() / 2, getHeight() / 2), b = (float) juce::jmax (getWidth() / 2, getHeight() / 2);
    // At 400 x 200, a = 100 and b = 200, so the gradient runs from (175, 50) to (225, 150). That
    // is square to the diagonal from bottom left to top right, where output equals input, and the
    // band peaks along it.
    juce::ColourGradient band (k2.withAlpha ((juce::uint8) 0), w / 2.0f - a / 4.0f, h / 2.0f - b / 4.0f,
                               k2.withAlpha ((juce::uint8) 0), w / 2.0f + a / 4.0f, h / 2.0f + b / 4.0f, false);
    band.addColour (0.5, k2.withAlpha (bandAlpha));
    // The sharp edge lies on the diagonal and the soft one fades towards the curve: up and left
    // for the raising modes, down and right for the others.
    band.addColour (DynamicsCurveGeometry::isUpward (mode) ? 0.505 : 0.495, k2.withAlpha ((juce::uint8) 0));
    g.setGradientFill (band);
    g.fillPath (region);

    const float lowestDb = processor->getControlParameter (CompressorProcessor::thresholdIndex)->pvo->getCurrentRange().start;
    paintTrail (g, lowestDb);
    paintDetectorBar (g, lowestDb);

    g.setFont (labelFontHeight);
    // The graph may be drawn see-through over its panel: its scale stays in the full text colour.
    g.setColour (findColour (skinColour06));
    // The level scale is written beside the detector's bar, which reaches from top to bottom.
    const int scaleX = (int) std::ceil (detectorBarX + barThickness / 2.0f) + labelGap;
    g.drawText ("0", scaleX, 5, 10, 10, juce::Justification::centredLeft);
    g.drawText ("-60 dB", scaleX, getHeight() - 15, 30, 10, juce::Justification::centredLeft);
    g.drawText ("0", getWidth() - 12, getHeight() - 15, 10, 10, juce::Justification::centredLeft);

    LitBevel::paint (g, *this);
}

void DynamicsCurveGraph::paintTrail (juce::Graphics& g, float lowestDb)
{
    // Fades the old dots before the new one is stamped, so the newest is at full strength. After
    // ten paints a dot keeps about a fifth of its alpha (0.85 ^ 10 = 0.2).
    trailImage.multiplyAllAlphas (trailKeep);
    const float iw = (float) trailImage.getWidth(), ih = (float) trailImage.getHeight();
    const auto dot = DynamicsCurveGeometry::operatingPoint (processor->inputLevel.load(), processor->outputLevel.load(), lowestDb, iw, ih);
    // The hue follows the position in image pixels: a dot at (150, 60) turns it by 0.5 + 0.2 = 0.7
    // of the colour circle.
    const auto accent = findColour (skinColour05).withRotatedHue (dot.x / 300.0f + dot.y / 300.0f);
    {
        // The inner context ends with this block, so drawing into the image is finished before the
        // image itself is drawn.
        juce::Graphics trail (trailImage);
        trail.setColour (accent.withAlpha (dotAlpha));
        trail.fillEllipse (juce::Rectangle<float> (7.0f, 7.0f).withCentre (dot));
        juce::Path ring;
        ring.addEllipse (juce::Rectangle<float> (8.0f, 8.0f).withCentre (dot));
        ring.addEllipse (juce::Rectangle<float> (6.0f, 6.0f).withCentre (dot));
        // With even-odd filling, the circles of 8 and 6 pixels leave a ring one pixel wide.
        ring.setUsingNonZeroWinding (false);
        trail.setColour (accent);
        trail.fillPath (ring);
    }
    g.drawImageTransformed (trailImage, juce::AffineTransform::scale ((float) getWidth() / iw, (float) getHeight() / ih));
}

void DynamicsCurveGraph::paintDetectorBar (juce::Graphics& g, float lowestDb)
{
    const float h = (float) getHeight();
    const float t = DynamicsCurveGeometry::detectorReach (processor->detectorEnvelope[0].load(), lowestDb);
    const auto q = findColour (skinColour05).withRotatedHue (t * 0.15f);
    const auto faint = q.withAlpha ((juce::uint8) juce::jmin (255, juce::roundToInt (q.getAlpha() * 0.1f)));
    g.setGradientFill (juce::ColourGradient (faint, 0.0f, 0.0f, q, 0.0f, h, false));
    // The bar hangs from the top and its lower end marks the level: at h = 210, t = 0.75 ends it
    // at 0.25 * 200 + 5 = 55. Louder levels shorten it, and t = 0 takes it down to h - 5.
    g.drawLine (detectorBarX, 5.0f, detectorBarX, (1.0f - t) * (h - 10.0f) + 5.0f, barThickness);
}
