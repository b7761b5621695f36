/*
 * Draws a follower's recent input level, envelope and threshold, and lays that graph out above a
 * row of knobs. The timer only asks for a repaint; painting then moves the queued values into two
 * ring histories, turns these into paths in their own units (dB and 0..1) and scales the paths
 * into the bands described by EnvGraphScale. The graph keeps a plain pointer to the follower and
 * reads it on each paint, so the follower must outlive it.
 */
#include "effects/dynamics/EnvFollowerUI.h"

#include "effects/dynamics/EnvFollowerProcessor.h"
#include "ui/style/LitBevel.h"
#include "ui/style/PaintHelpers.h"
#include "ui/style/SkinColours.h"

namespace
{
/** Traces are drawn dimmed, so the line and the bevel stand out. */
constexpr float traceBrightness = 0.4f;
constexpr float levelStroke = 0.7f, envelopeStroke = 1.1f;
/** Paths flatter than this are not drawn. */
constexpr float minPathHeight = 0.01f;
/** Horizontal margin of the traces. */
constexpr float traceInset = 4.0f;
constexpr juce::uint8 thresholdLineAlpha = 0xc4;
} // namespace

EnvGraph::EnvGraph (EnvFollowerProcessor* f, MidiParam* t) : follower (f), threshold (t)
{
    // Filling both histories up front gives them their full length before the first paint. Until
    // real values replace them, level entries read as 0 dB, the top of the band, not as silence.
    levelHistory.insertMultiple (0, 0.0f, historyLength);
    envelopeHistory.insertMultiple (0, 0.0f, historyLength);
    startTimer (frameMs);
}

EnvGraph::~EnvGraph()
{
    stopTimer();
}

float EnvGraph::getFloor() const noexcept
{
    return EnvGraphScale::floorFor (threshold);
}

void EnvGraph::setFromMouse (const juce::MouseEvent& e)
{
    const int h = getHeight();
    if (threshold == nullptr || h <= 0)
        return;
    // The parameter takes a normalised position while y grows downwards: y = 50 in a height of 200
    // gives 0.75. A drag can leave the component, so the result is held within 0..1.
    threshold->updateValue (juce::jlimit (0.0f, 1.0f, 1.0f - (float) e.y / (float) h), true, 0.0);
}

void EnvGraph::drainQueues()
{
    // Adding the drained count modulo the length leaves the position on the oldest entry, where
    // buildPaths starts reading: from 298, five new values end at 3.
    levelWritePos = (levelWritePos + follower->levelQueue.writeToArray (&levelHistory, levelWritePos)) % historyLength;
    envelopeWritePos = (envelopeWritePos + follower->envelopeQueue.writeToArray (&envelopeHistory, envelopeWritePos)) % historyLength;
}

void EnvGraph::buildPaths (float floorDb)
{
    levelPath.clear();
    // The extra starts at 0 and at the floor put both ends of the scale into the path's bounds.
    // Without them paint would stretch whatever range the data happens to span over the whole
    // band. The envelope path does the same with 0 and 1.
    levelPath.startNewSubPath (0.0f, 0.0f);
    levelPath.startNewSubPath (0.0f, -floorDb);
    envelopePath.clear();
    envelopePath.startNewSubPath (0.0f, 0.0f);
    envelopePath.startNewSubPath (0.0f, 1.0f);

    // Oldest first, from each history's write position on; the level outline runs from the
    // floor, along the trace and back to the floor.
    for (int i = 0; i < historyLength; ++i)
    {
        const float level = levelHistory[(levelWritePos + i) % historyLength];
        const float envelope = envelopeHistory[(envelopeWritePos + i) % historyLength];
        // A single non-finite coordinate would spoil the bounds by which the whole path is scaled,
        // so such entries are drawn at the floor, or at 0 for the envelope.
        const float l = std::isfinite (level) ? juce::jmax (level, floorDb) : floorDb;
        const float v = std::isfinite (envelope) ? juce::jlimit (0.0f, 1.0f, envelope) : 0.0f;
        levelPath.lineTo ((float) i, -l);
        envelopePath.lineTo ((float) i, v);
    }
    levelPath.lineTo ((float) (historyLength - 1), -floorDb);
    levelPath.closeSubPath();
    envelopePath.lineTo ((float) (historyLength - 1), 1.0f);
}

void EnvGraph::paint (juce::Graphics& g)
{
    refreshColors();
    const float w = (float) getWidth(), h = (float) getHeight();
    g.fillAll (findColour (skinColour34));

    drainQueues();
    const float floorDb = getFloor();
    buildPaths (floorDb);

    const auto levelBounds = levelPath.getBounds(), envelopeBounds = envelopePath.getBounds();
    if (levelBounds.getHeight() >= minPathHeight && envelopeBounds.getHeight() >= minPathHeight && w > 2.0f * traceInset)
    {
        const float top = h / 3.0f, bottom = h - EnvGraphScale::edgeMargin;
        const float traceWidth = w - 2.0f * traceInset;
        // With h = 300, a floor of -100 and no level above 0 dB, the band runs from y = 100 to 292
        // and -40 dB lands near 177. Scaling before stroking keeps the line widths in pixels.
        levelPath.applyTransform (levelPath.getTransformToScaleToFit ({ traceInset, top, traceWidth, juce::jmax (0.0f, bottom - top) }, false));
        envelopePath.applyTransform (envelopePath.getTransformToScaleToFit ({ traceInset, EnvGraphScale::edgeMargin, traceWidth, h / 3.0f }, false));

        const juce::PathStrokeType::JointStyle curved = juce::PathStrokeType::curved;
        g.setColour (findColour (skinColour06).withBrightness (traceBrightness));
        g.strokePath (levelPath, juce::PathStrokeType (levelStroke, curved));
        g.setColour (findColour (skinColour05).withBrightness (traceBrightness));
        g.strokePath (envelopePath, juce::PathStrokeType (envelopeStroke, curved));
    }

    // The line marks the attached threshold, or without one the follower's own.
    const float thresholdDb = threshold != nullptr ? threshold->getPlainValue()
                                                   : follower->getControlParameter (EnvFollowerProcessor::thresholdIndex)->getPlainValue();
    if (w > 0.0f)
    {
        g.setColour (juce::Colours::lightgrey.withAlpha (thresholdLineAlpha));
        // Rounding down to a whole pixel keeps the line sharp. An attached threshold of -20 has
        // its floor at -35, so with h = 300 it sits at 209.7 and is drawn at 209.
        g.fillRect (0.0f, std::floor (EnvGraphScale::thresholdY (thresholdDb, floorDb, h)), w, 1.0f);
    }

    LitBevel::paint (g, *this);
    paintShine (g, this);
}

//==============================================================================
EnvFollowerUI::EnvFollowerUI (EnvFollowerProcessor* p) : graph (p, nullptr), processor (p)
{
    for (int i = 0; i < p->getNumParams(); ++i)
    {
        auto* knob = sliders.add (new QV_Slider (p->getControlParameter (i)));
        // The columns are tall and narrow; the row still reads as knobs.
        knob->alwaysKnob = true;
        addAndMakeVisible (knob);
    }
    addAndMakeVisible (graph);
}

EnvFollowerUI::~EnvFollowerUI()
{
    sliders.clear();
}

void EnvFollowerUI::resized()
{
    const int w = getWidth(), h = getHeight(), n = sliders.size();
    graph.setBounds (0, 0, w, h / 2);
    // Leaving here also keeps the division below from running with zero knobs.
    if (n == 0)
        return;

    // Whole-pixel division: eight knobs in 500 pixels get 62 each and leave 4 free at the right.
    const int column = w / n;
    for (int i = 0; i < n; ++i)
    {
        sliders[i]->setVisible (true);
        sliders[i]->setBounds (i * column, h / 2, column, h / 2);
    }
}
