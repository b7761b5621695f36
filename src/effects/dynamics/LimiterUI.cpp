#include "effects/dynamics/LimiterUI.h"

#include "effects/dynamics/LimiterProcessor.h"
#include "ui/style/TextContrast.h"
#include "ui/style/PanelPainting.h"
#include "ui/style/SkinColours.h"

#include <cmath>

namespace
{
/** One colour per stage: compressor, expander, gate. */
const juce::Colour CompColours[3] { juce::Colours::cadetblue, juce::Colours::goldenrod, juce::Colours::darkmagenta };

/** The graph keeps its layout below this size. */
constexpr int smallestGraph = 30;
/** Off-screen frames before the first layout. */
constexpr int initialFrameSize = 400;
/** Each new trail value moves older content this share of the way to the right and bottom. */
constexpr float trailDriftX = 0.005f, trailDriftY = 0.0005f;
/** Band traces: their colours' hue steps, and the fill's share of the colour's alpha. */
constexpr float bandHueStep = 0.05f, bandFillAlpha = 0.2f;
constexpr float bandMargin = 4.0f, bandStroke = 1.3f, trailStroke = 2.7f;
/** A stage's caption sits above its knobs; the knobs stop short of the panel's outline. */
constexpr int stageCaptionRoom = 25, fullKnobHeight = 50, stageBottomGap = 2;
/** A knob's margin in its column, its narrowest width, and the narrowest panel of four columns
    in which every knob's name reads whole. */
constexpr int knobMargin = 4, minKnobWidth = 40, minControlsWidth = 4 * 74;
constexpr juce::uint8 panelAlpha = 0x4c, trailAlpha = 0x80, bandFadeAlpha = 0x54;

const char* const stageNames[] { "Compress", "Expand", "Gate" };

/** The toggle's icon: four bars of a level graph. */
std::unique_ptr<juce::Drawable> barsIcon (juce::Colour colour)
{
    juce::Path bars;
    const float tops[] { 10.0f, 4.0f, 6.0f, 12.0f };
    for (int i = 0; i < 4; ++i)
        bars.addLineSegment ({ 5.0f * (float) (i + 1), 20.0f, 5.0f * (float) (i + 1), tops[i] }, 2.0f);
    auto icon = std::make_unique<juce::DrawablePath>();
    icon->setPath (bars);
    icon->setFill (colour);
    return icon;
}

CompressorProcessor& stageOf (LimiterProcessor& p, int stage)
{
    return stage == 0 ? p.compressorStage : (stage == 1 ? p.expanderStage : p.gateStage);
}

float thresholdOf (CompressorProcessor& stage)
{
    return stage.getControlParameter (CompressorProcessor::thresholdIndex)->getValue();
}

/** What the graph paints at a point of its own under its traces: its ground (black under the
    trail, the well under the bands) darkened by the vignette toward its far corner. */
juce::Colour graphGroundAt (const LimiterGraph& graph, juce::Point<float> p)
{
    const auto ground = graph.showsBands() ? graph.findColour (skinColour34).withAlpha (1.0f) : juce::Colours::black;
    const float reach = juce::Point<float> ((float) graph.getWidth(), (float) graph.getHeight()).getDistanceFromOrigin();
    const float dark = reach > 0.0f ? juce::jlimit (0.0f, 1.0f, p.getDistanceFromOrigin() / reach) : 1.0f;
    return ground.overlaidWith (juce::Colours::black.withAlpha (dark));
}

juce::Colour bandColour (int k)
{
    const auto base = CompColours[k / 2];
    if (k == 0)
        return base.withRotatedHue (bandHueStep);
    if (k == 1)
        return base.withRotatedHue (2.0f * bandHueStep);
    return k % 2 == 0 ? base : base.withRotatedHue (bandHueStep);
}
} // namespace

//==============================================================================
LimiterGraph::LimiterGraph (LimiterProcessor* p) : processor (p)
{
    setOpaque (true);
    setMouseCursor (juce::MouseCursor::DraggingHandCursor);

    timeGraph.setClickingTogglesState (true);
    timeGraph.setTooltip ("Waveform View");
    timeGraph.setColour (juce::DrawableButton::backgroundColourId, findColour (skinColour00));
    const auto normal = barsIcon (juce::Colours::gold.withMultipliedBrightness (0.5f));
    const auto full = barsIcon (juce::Colours::gold);
    timeGraph.setImages (normal.get(), nullptr, nullptr, full.get());
    addAndMakeVisible (timeGraph);

    for (auto& h : histories)
        h.insertMultiple (0, 0.0f, historyLength);

    previousFrame = juce::Image (juce::Image::ARGB, initialFrameSize, initialFrameSize, true);
    workingFrame = juce::Image (juce::Image::ARGB, initialFrameSize, initialFrameSize, true);
    startTimer (frameMs);
}

LimiterGraph::~LimiterGraph()
{
    stopTimer();
}

void LimiterGraph::resized()
{
    if (getWidth() < smallestGraph || getHeight() < smallestGraph)
        return;

    timeGraph.setBounds (5, 5, 20, 20);
    previousFrame = previousFrame.rescaled (getWidth(), getHeight());
    workingFrame = workingFrame.rescaled (getWidth(), getHeight());
}

void LimiterGraph::timerCallback()
{
    if (! sharedData->playHead.getStoredPosition().getIsPlaying())
        return;

    // Levels that hold still (silence) leave a picture that scrolls and fades into a still one:
    // once it has, the histories are only kept current, with nothing repainted.
    const auto& node = processor->outputNode;
    const bool changed = shownLevels.update ({ (double) node.inputRms[0], (double) node.inputRms[1],
                                               (double) node.outputRms[0], (double) node.outputRms[1],
                                               (double) thresholdOf (stageOf (*processor, 0)),
                                               (double) thresholdOf (stageOf (*processor, 1)),
                                               (double) thresholdOf (stageOf (*processor, 2)),
                                               showsBands() ? 1.0 : 0.0, (double) getWidth(), (double) getHeight() });
    if (settling.stillAfter (changed))
        drainHistories (showsBands());
    else
        repaint();
}

int LimiterGraph::drainHistories (bool banded)
{
    const int pending = sourceFor (1, banded).getNumReady();
    for (int k = 0; k < numHistories; ++k)
    {
        auto& pos = writePositions[(size_t) k];
        pos = (pos + sourceFor (k, banded).writeToArray (&histories[(size_t) k], banded ? pos : 0)) % historyLength;
    }
    return pending;
}

LockFreeQueue& LimiterGraph::sourceFor (int k, bool banded) const
{
    // The trail view draws the gate's levels as the second pair and the expander's as the third.
    // Each array is indexed on its own: GCC 12 with the sanitizers' division checks reads
    // `(banded ? a : b)[i]` from the wrong array.
    static constexpr int bandedStages[] { 0, 1, 2 }, trailStages[] { 0, 2, 1 };
    const int pair = k / 2;
    auto& stage = stageOf (*processor, banded ? bandedStages[pair] : trailStages[pair]);
    return k % 2 == 0 ? stage.inputHistory[0] : stage.outputHistory[0];
}

void LimiterGraph::paint (juce::Graphics& g)
{
    refreshColors();
    if (showsBands())
        paintBands (g);
    else
        paintTrail (g);
}

void LimiterGraph::paintBands (juce::Graphics& g)
{
    const float w = (float) getWidth(), h = (float) getHeight();
    g.fillAll (findColour (skinColour34));

    drainHistories (true);
    for (int k = 0; k < numHistories; ++k)
    {
        const auto& history = histories[(size_t) k];
        const auto pos = writePositions[(size_t) k];

        // Newest at the left, one unit per older value; 0 dB at y 0, -100 dB at y 1.
        auto& path = paths[(size_t) k];
        path.clear();
        path.startNewSubPath (0.0f, 0.0f);
        path.startNewSubPath (0.0f, 1.0f);
        for (int i = 0; i < historyLength; ++i)
        {
            const float v = history[(pos - 1 - i + 2 * historyLength) % historyLength];
            const juce::Point<float> p ((float) i, v / -100.0f);
            if (i == 0)
                path.startNewSubPath (p);
            else
                path.lineTo (p);
        }
    }

    for (int k = 0; k < numHistories; ++k)
    {
        const int band = k / 2;
        const float top = (float) band * h / 3.0f;
        const auto colour = bandColour (k);
        auto path = paths[(size_t) k];
        path.applyTransform (path.getTransformToScaleToFit (bandMargin, top + bandMargin, juce::jmax (0.0f, w - 2.0f * bandMargin),
                                                            juce::jmax (0.0f, h / 3.0f - 2.0f * bandMargin), false));

        const bool output = k % 2 == 1;
        const auto stopColour = output ? colour : colour.withAlpha ((juce::uint8) juce::jmin (255, juce::roundToInt (bandFillAlpha * colour.getAlpha())));
        juce::ColourGradient fade (juce::Colours::transparentBlack, 0.0f, 0.0f, juce::Colours::transparentBlack, w, 0.0f, false);
        fade.addColour (0.1, stopColour);
        fade.addColour (0.6, output ? colour.withAlpha (bandFadeAlpha) : stopColour);
        g.setGradientFill (fade);

        if (output)
        {
            g.strokePath (path, juce::PathStrokeType (bandStroke, juce::PathStrokeType::curved));
        }
        else
        {
            const float foot = (float) (band + 1) * h / 3.0f - bandMargin;
            path.lineTo (w, foot);
            path.lineTo (0.0f, foot);
            path.closeSubPath();
            g.fillPath (path);
        }
    }

    paintThresholdMarkers (g, true);
    paintVignette (g);
}

void LimiterGraph::paintTrail (juce::Graphics& g)
{
    const float w = (float) getWidth(), h = (float) getHeight();
    const int pending = drainHistories (false);

    g.fillAll (juce::Colours::black);

    if (pending >= 1)
    {
        const auto drift = juce::AffineTransform (1.0f - trailDriftX, 0.0f, trailDriftX * w, 0.0f, 1.0f - trailDriftY, trailDriftY * h);
        for (int k = 0; k < numHistories; ++k)
        {
            auto& path = paths[(size_t) k];
            const auto& history = histories[(size_t) k];
            path.clear();
            path.startNewSubPath (lastPoints[(size_t) k]);
            for (int j = pending - 1; j >= 0; --j)
            {
                const float v = j < historyLength ? history[j] : 0.0f;
                path.lineTo (0.0f, -v / 100.0f * h);
                if (j > 0)
                    path.applyTransform (drift);
            }
            lastPoints[(size_t) k] = { 0.0f, -history[0] / 100.0f * h };
        }
    }

    {
        juce::Graphics work (workingFrame);
        const float s = std::pow (1.0f - trailDriftX, (float) juce::jmax (0, pending - 1));
        const float t = std::pow (1.0f - trailDriftY, (float) juce::jmax (0, pending - 1));
        work.drawImageTransformed (previousFrame, juce::AffineTransform (s, 0.0f, (1.0f - s) * w, 0.0f, t, (1.0f - t) * h));
        work.setColour (juce::Colours::black);
        work.fillRect (0.0f, 0.0f, (1.0f - s) * w, h);

        if (pending >= 1)
        {
            auto toFoot = [h] (juce::Path p) {
                p.lineTo (0.0f, h);
                p.lineTo (p.getBounds().getRight(), h);
                return p;
            };
            const struct { int k; juce::Colour colour; } fills[] {
                { 0, CompColours[0].withAlpha (trailAlpha) }, { 1, CompColours[2].withAlpha (trailAlpha) },
                { 5, CompColours[1].withAlpha (trailAlpha) }, { 4, juce::Colours::black },
            };
            for (const auto& f : fills)
            {
                work.setColour (f.colour);
                work.fillPath (toFoot (paths[(size_t) f.k]));
            }
            work.setColour (juce::Colours::green);
            work.strokePath (paths[5], juce::PathStrokeType (trailStroke, juce::PathStrokeType::curved));
            work.setColour (juce::Colours::green.withAlpha (trailAlpha));
            work.fillPath (toFoot (paths[5]));
        }
    }

    g.drawImageAt (workingFrame, 0, 0);
    previousFrame = workingFrame.createCopy();

    paintThresholdMarkers (g, false);
    paintVignette (g);
}

void LimiterGraph::paintThresholdMarkers (juce::Graphics& g, bool banded)
{
    const int w = getWidth(), h = getHeight();
    if (w < 7)
        return;

    for (int stage = 0; stage < 3; ++stage)
    {
        const float n = thresholdOf (stageOf (*processor, stage));
        int y = 0;
        if (banded)
        {
            y = stage * h / 3 + (int) ((float) h * (1.0f - n) / 3.0f);
            g.setColour (CompColours[stage]);
        }
        else
        {
            y = (int) ((float) h * (1.0f - n));
            g.setGradientFill (juce::ColourGradient (CompColours[stage], 0.0f, 0.0f, juce::Colours::black, (float) w, 0.0f, false));
        }
        g.fillRect (3, y, w - 6, 1);
    }
}

void LimiterGraph::paintVignette (juce::Graphics& g)
{
    g.setGradientFill (juce::ColourGradient (juce::Colours::transparentBlack, 0.0f, 0.0f, juce::Colours::black,
                                             (float) getWidth(), (float) getHeight(), true));
    g.fillAll();
}

//==============================================================================
LimiterUI::LimiterControls::LimiterControls (LimiterProcessor& processor)
{
    for (int i = 0; i < processor.getNumParams(); ++i)
    {
        auto* slider = sliders.add (new QV_Slider (processor.getControlParameter (i)));
        addAndMakeVisible (slider);
        if (i >= 1 && i <= 12)
        {
            const auto stage = CompColours[(i - 1) / 4];
            slider->setColour (skinColour20, stage);
            // White where it reads on the stage's panel over the graph (see paint).
            slider->setColour (juce::Label::textColourId, juce::Colours::white);
        }
    }
}

void LimiterUI::LimiterControls::resized()
{
    // Rows of four knobs, one row per stage; Pregain and Post Gain keep no place.
    // A panel shorter than its full size (an effect row squeezes it) shrinks the knobs and
    // the gap over them so each row stays inside its stage's panel.
    const int w = getWidth(), h = getHeight();
    const int third = h / 3;
    const bool roomy = third >= stageCaptionRoom + fullKnobHeight + stageBottomGap;
    const int knobTop = roomy ? stageCaptionRoom : juce::jmin (stageCaptionRoom, third * 2 / 5);
    const int knobHeight = juce::jlimit (QV_Slider::minKnobHeight, fullKnobHeight, third - knobTop - stageBottomGap);
    for (int i = 1; i <= 12 && i < sliders.size(); ++i)
    {
        auto* slider = sliders[i];
        slider->alwaysKnob = true;
        // Each knob takes its column less a margin, so that its name ("Threshold") reads whole.
        const int column = w / 4;
        slider->setBounds ((i - 1) % 4 * column + knobMargin, (i - 1) / 4 * h / 3 + knobTop,
                           juce::jmax (minKnobWidth, column - 2 * knobMargin), knobHeight);
    }
}

void LimiterUI::LimiterControls::paint (juce::Graphics& g)
{
    refreshColors();
    const int w = getWidth(), t = getHeight() / 3;

    // The see-through panels lie over the level graph, whose ground depends on the view and
    // darkens toward its far corner: text on a panel is judged on the two together.
    const auto* editor = findParentComponentOfClass<LimiterUI>();
    auto groundAt = [&] (int stage, juce::Point<int> p)
    {
        const auto panel = CompColours[stage].withAlpha (panelAlpha);
        if (editor == nullptr)
            return groundUnder (*this).overlaidWith (panel);
        const auto inGraph = editor->graph.getLocalPoint (this, p).toFloat();
        return graphGroundAt (editor->graph, inGraph).overlaidWith (panel);
    };
    for (int i = 1; i <= 12 && i < sliders.size(); ++i)
        sliders[i]->setColour (textGroundColourId, groundAt ((i - 1) / 4, sliders[i]->getBounds().getCentre()));

    int top = 0;
    for (int stage = 0; stage < 3; ++stage)
    {
        paintAsPanel (g, juce::Rectangle<int> (0, top, w, t).toFloat(), CompColours[stage].withAlpha (panelAlpha));
        g.setColour (readableOn (juce::Colours::white, groundAt (stage, { w / 2, top + 12 }), *this));
        g.drawText (stageNames[stage], 6, top + 6, juce::jmax (w - 12, 0), juce::jmax (t - 12, 0), juce::Justification::topLeft);
        top += t;
    }
}

//==============================================================================
LimiterUI::LimiterUI (LimiterProcessor* p)
    : processor (p), graph (p), controls (*p)
{
    addAndMakeVisible (graph);
    addAndMakeVisible (controls);
    setSize (defaultWidth, defaultHeight);
}

LimiterUI::~LimiterUI() = default;

void LimiterUI::resized()
{
    const int w = getWidth(), h = getHeight();
    // The knobs lie over the graph's right third, or further left where a third leaves their
    // names too little room.
    const int controlsWidth = juce::jmin (w - 10, juce::jmax (w / 3 - 10, minControlsWidth));
    controls.setBounds (w - 10 - controlsWidth, 10, controlsWidth, h - 10);
    graph.toBack();
    graph.setBounds (20, 10, w - 30, h - 20);
}
