/*
 * Draws the glitch machine's panel and lays out its controls. The viewer repaints on its own timer
 * and pulls what it shows from the processor's envelope and atomics, so the processor never has to
 * call into the panel. The panel makes one slider per registered parameter, and the label table,
 * the layout and the headings then address those sliders by parameter index, so a change in the
 * parameter order has to be carried into all three. The constructor sets its size last, because
 * that runs the layout, which needs the chart, the LFO graph and the sliders to exist.
 */
#include "effects/distortion/GlitchMachineUI.h"

#include "effects/distortion/GlitchMachine.h"
#include "ui/style/TextContrast.h"
#include "ui/style/LitBevel.h"
#include "ui/style/PaintHelpers.h"
#include "ui/style/SectionPainting.h"
#include "ui/style/SkinColours.h"

#include <cmath>

namespace
{
/** Height of the slider strips around the chart and the LFO graph. */
constexpr int strip = 12;
constexpr int meterWidth = 40;
} // namespace

StutterViewer::StutterViewer (GlitchProcessor& p) : processor (p)
{
    setOpaque (true);
    startTimer (frameMs);
}

StutterViewer::~StutterViewer()
{
    stopTimer();
}

float StutterViewer::levelFor (float rms) noexcept
{
    // Written as a negated comparison so that NaN, as well as zero and negative values, gives a
    // flat line instead of reaching the logarithm.
    if (! (rms > 0.0f))
        return 0.0f;
    // Each doubling of the level adds 1/15 of the half height: an RMS of 0.25 gives (-2 + 9) / 15,
    // about 0.47, and anything under 2^-9 is held at 0.
    return juce::jmax (0.0f, (std::log2 (rms) + 9.0f) / 15.0f);
}

void StutterViewer::paint (juce::Graphics& g)
{
    const float w = (float) getWidth(), h = (float) getHeight();
    g.fillAll (findColour (skinColour34));
    // This also keeps w above zero for the divisions below.
    if (w < 50.0f || h < 10.0f)
        return;

    const auto base = findColour (skinColour34).withRotatedHue (0.1f).withBrightness (0.7f).withSaturation (0.7f);
    const auto& envelope = processor.envelope;
    const int r = envelope.getLength();

    juce::Path shape;
    // The outline is traced from right to left along the upper half only; the lower half is
    // mirrored from it afterwards.
    shape.startNewSubPath (w, h / 2.0f);
    juce::ColourGradient gradient (base, w, h / 2.0f, base, 0.0f, h / 2.0f, false);
    for (int x = (int) w - 2; x >= 1; --x)
    {
        const double t = x / (double) w;
        // Ring samples per pixel, rounded down: 88200 samples over 400 pixels give 220. A ring
        // with fewer samples than the viewer has pixels gives 0, and the shape stays flat.
        const int s = r > 0 ? (int) (r / w) : 0;
        const float v = s > 0 ? envelope.rms (0, t, t + (double) s / r) : 0.0f;
        const float level = levelFor (v);
        if (std::isnan (level))
            break;
        shape.lineTo ((float) x, h / 2.0f - level * h / 2.0f);
        // Darkens the colours toward both ends: the factor is about 1 in the middle, 0.5 at a
        // quarter of the width and close to 0 at the edges.
        const float edge = 1.0f - 2.0f * std::abs ((float) (int) (x - w / 2.0f)) / w;
        const auto colour = base.withBrightness (0.2f + 0.8f * level).withRotatedHue (0.3f * (1.0f - level));
        // The gradient starts at the right edge, so the colour for time t sits at 1 - t.
        gradient.addColour (1.0 - t, colour.withMultipliedBrightness (edge));
    }
    shape.lineTo (0.0f, h / 2.0f);
    juce::Path mirrored (shape);
    // The flip maps y to h - y, which leaves the centre line in place, so the two halves meet
    // there.
    mirrored.applyTransform (juce::AffineTransform::verticalFlip (h));
    shape.addPath (mirrored);

    g.setGradientFill (gradient);
    g.fillPath (shape);
    // Keeps a line one pixel high visible where the level is 0 and the shape has no area.
    g.fillRect (0.0f, h / 2.0f, w, 1.0f);

    const auto rim = base.withBrightness (1.0f).withSaturation (0.5f);
    g.setGradientFill (juce::ColourGradient (rim, w / 2.0f, h / 2.0f, rim.withRotatedHue (0.15f).withMultipliedBrightness (0.4f), w / 4.0f, h, true));
    g.strokePath (shape, juce::PathStrokeType (1.5f));

    const double measure = processor.hostMeasureLength();
    // The slice bounds are samples into the measure, scaled to pixels: 22050 of 88200 lands at x =
    // 100 in a viewer 400 wide.
    const float xs = (float) (processor.sliceStart.load() / measure * w);
    const float xe = (float) (processor.sliceEnd.load() / measure * w);
    if (h >= 5.0f)
    {
        g.setColour (findColour (skinColour20));
        g.fillRect ((float) (int) xs, 2.0f, 2.0f, h - 4.0f);
        g.fillRect ((float) (int) xe, 2.0f, 2.0f, h - 4.0f);
    }
    g.setColour (juce::Colours::black.withAlpha (0.6f));
    // A start after the end means that the slice runs over the end of the measure. With the start
    // at 350 and the end at 50, the lit part is 350 to the right edge plus 0 to 50, so a single
    // dark band from 50 to 350 covers the rest.
    if (xs <= xe)
    {
        g.fillRect (0.0f, 0.0f, xs, h);
        g.fillRect (xe, 0.0f, w - xe, h);
    }
    else
    {
        g.fillRect (xe, 0.0f, xs - xe, h);
    }

    const auto position = processor.sharedData->playHead.getStoredPosition();
    const double bpm = position.getBpm().orFallback (120.0);
    // A host that reports no tempo counts as 120 bpm, so the head is parked at the left edge only
    // for a reported tempo of 0 or less, or while the sample rate is still 0.
    const float xr = bpm > 0.0 && processor.sharedData->getSampleRate() != 0.0 ? (float) (processor.readPosition.load() / measure * w) : 0.0f;
    if (h >= 5.0f)
    {
        // Painted after the dark bands so that the head keeps its full colour outside the slice
        // too.
        g.setColour (findColour (skinColour05));
        g.fillRect ((float) (int) xr, 2.0f, 2.0f, h - 4.0f);
    }

    // The recorded shape runs under the caption in colours of its own: the caption sits on a
    // tab of the well so it always reads on the same ground.
    const auto well = findColour (skinColour34).withAlpha (1.0f);
    const juce::Font font (12.0f, juce::Font::italic);
    const juce::String caption ("Input");
    const auto tab = juce::Rectangle<float> (2.0f, 2.0f, font.getStringWidthFloat (caption) + 6.0f, 12.0f)
                         .getIntersection (getLocalBounds().toFloat());
    g.setColour (well);
    g.fillRoundedRectangle (tab, 3.0f);

    paintShine (g, this);
    LitBevel::paint (g, *this);

    // The letters come after the shine and the bevel, so neither is painted over them.
    g.setColour (readableOn (captionColour (*this), well, *this));
    g.setFont (font);
    g.drawText (caption, juce::Rectangle<float> (4.0f, 2.0f, 50.0f, 12.0f), juce::Justification::centredLeft, true);
}

//==============================================================================
GlitchMachineUI::GlitchMachineUI (GlitchProcessor* p)
    : processor (p),
      viewer (*p),
      chanceEditor (&p->sequencer),
      dryMeter (nullptr, nullptr),
      wetMeter (nullptr, nullptr)
{
    setTooltip ("Glitch Machine\nA simple glitch effect, used to stutter short portions of the audio");
    addAndMakeVisible (viewer);
    addAndMakeVisible (chanceEditor);
    chanceEditor.setMouseCursor (juce::MouseCursor::UpDownResizeCursor);

    p->getControlParameter (GlitchProcessor::dryIndex)->setName ("Thru");
    p->getControlParameter (GlitchProcessor::wetIndex)->setName ("Wet");
    dryMeter.setSources (&p->levels[2], &p->levels[3]);
    wetMeter.setSources (&p->levels[0], &p->levels[1]);
    struct MeterSetup { AudioLevelIndicator& meter; int index; const char* name; };
    // Each entry holds a reference to its meter, so copying the entry into m still sets up the
    // member itself.
    for (auto m : { MeterSetup { dryMeter, GlitchProcessor::dryIndex, "Thru" }, MeterSetup { wetMeter, GlitchProcessor::wetIndex, "Glitches" } })
    {
        m.meter.addSliderParam (p->getControlParameter (m.index), true);
        if (auto* fader = m.meter.getFader())
        {
            fader->setName (m.name);
            fader->showLabels();
        }
        addAndMakeVisible (m.meter);
    }

    chart = std::make_unique<BrickWallChart> (&p->filter);
    addAndMakeVisible (*chart);
    // Needs the chart made just above, since it uses the pointer without a test.
    showChartOverlay();
    auto& lfo = p->filter.lfo;
    lfoGraph = std::make_unique<WaveGeneratorGraph> (&lfo.generator);
    lfoGraph->setParams (lfo.getControlParameter (WaveGenProcessor::freqIndex), lfo.getControlParameter (WaveGenProcessor::ampIndex));
    addAndMakeVisible (*lfoGraph);
    lfoGraph->refreshUI();

    const std::pair<int, const char*> labels[] { { 1, "Thru" }, { 2, "Wet" }, { 8, "Chance" }, { 9, "Amount" }, { 10, "Ramp" }, { 7, "Reverse" },
                                                 { 16, "%" }, { 13, "Freq" }, { 14, "Res" }, { 15, "Freq" }, { 17, "Skew" } };
    // Adding them in parameter order is what makes sliders[i] the control of parameter i. Sliders
    // that resized() gives no bounds stay at zero size and do not show; dry and wet are among
    // them, as the meters carry their faders.
    for (int i = 0; i < p->getNumRegisteredParams(); ++i)
        addAndMakeVisible (sliders.add (new QV_Slider (p->getControlParameter (i))));
    for (const auto& [index, name] : labels)
        if (index < sliders.size())
        {
            sliders[index]->setName (name);
            sliders[index]->showLabels();
        }
    // Indices 3 to 10, the eight that resized() puts in the knob row.
    for (int i = GlitchProcessor::lengthIndex; i <= GlitchProcessor::pitchRampIndex && i < sliders.size(); ++i)
        sliders[i]->alwaysKnob = true;

    setSize (defaultWidth, defaultHeight);
}

GlitchMachineUI::~GlitchMachineUI()
{
    // Deletes the sliders while the other members are still alive. Left to the member order, they
    // would go after the chart and the LFO graph, which are declared later and so destroyed first.
    sliders.clear();
}

// Called again after every layout, so the type selector ends up visible and in front whatever the
// resize did. Passing false raises it without taking the keyboard focus.
void GlitchMachineUI::showChartOverlay()
{
    chart->typeSelector.setVisible (true);
    chart->typeSelector.toFront (false);
    chart->hideSelectorWhileDragging = true;
    chart->refreshUI();
}

void GlitchMachineUI::resized()
{
    const int w = getWidth(), h = getHeight();
    if (w < 50 || h < 50)
        return;

    dryMeter.setBounds (0, 0, meterWidth, (int) (0.67f * h));
    wetMeter.setBounds (w - meterWidth, 0, meterWidth, (int) (0.67f * h));

    const int x0 = meterWidth + 4;
    // The left column takes two thirds of the space between the meters: at 720 wide, x0 is 44 and
    // c is 2 * 632 / 3 = 421.
    const int c = 2 * (w - 2 * x0) / 3;
    viewer.setBounds (x0, 0, c, h / 6 - 4);
    chanceEditor.setBounds (x0, viewer.getBottom() + 4, c, h / 2);

    const int knobY = chanceEditor.getBottom() + 16;
    // Eight knobs and one gap of 4 share the column: (421 - 4) / 8 gives 52 each, and the rounding
    // remainder stays free at the right.
    const int knobW = (c - 4) / 8, knobH = h / 3 - 16;
    int x = x0;
    // Parameter indices in order of appearance; -1 stands for the gap between the two groups.
    // Reverse (7) comes last, and paint() relies on that for its second heading.
    for (int index : { 3, 4, 5, 6, -1, 8, 9, 10, 7 })
    {
        if (index < 0)
        {
            x += 4;
            continue;
        }
        if (index < sliders.size())
            sliders[index]->setBounds (x, knobY, knobW, knobH);
        x += knobW;
    }

    const int rx = chanceEditor.getRight() + 16;
    const int rw = w - x0 - rx;
    // Leaves room under the chart for its slider strip and a gap of 12: at 300 high, 200 - 12 - 12
    // = 176.
    const int chartH = 2 * h / 3 - 12 - strip;
    chart->setBounds (rx + strip, 0, rw - strip, chartH);
    auto place = [this] (int index, juce::Rectangle<int> area) {
        if (index < sliders.size())
            sliders[index]->setBounds (area);
    };
    place (13, { chart->getX(), chart->getBottom(), chart->getWidth(), strip });
    place (14, { rx, 0, strip, chartH });

    const int lfoY = 2 * h / 3 + 4;
    lfoGraph->setBounds (rx + strip, lfoY, rw - strip, h - 16 - strip - lfoY);
    const int half = lfoGraph->getWidth() / 2;
    place (15, { lfoGraph->getX(), lfoGraph->getBottom(), half, strip });
    // Takes the width that is left rather than a second half, so an odd width leaves no gap: 183
    // splits into 91 and 92.
    place (17, { lfoGraph->getX() + half, lfoGraph->getBottom(), lfoGraph->getWidth() - half, strip });
    place (16, { rx, lfoY, strip, lfoGraph->getHeight() });

    showChartOverlay();
}

void GlitchMachineUI::paint (juce::Graphics& g)
{
    // The heading spans from the left edge of the first knob to the right edge of the last, in the
    // 16 pixels that resized() keeps free above the row.
    auto header = [&] (int first, int last, const char* text) {
        if (last >= sliders.size())
            return;
        const auto a = sliders[first]->getBounds(), b = sliders[last]->getBounds();
        paintHeader (g, *this, text, juce::Rectangle<float> ((float) a.getX(), (float) a.getY() - 12.0f, (float) (b.getRight() - a.getX()), 10.0f));
    };
    header (3, 6, "Grain");
    // The last index is lower than the first because the reverse knob closes the row.
    header (8, 7, "Pitch Shift");
}
