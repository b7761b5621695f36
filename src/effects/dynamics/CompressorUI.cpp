/*
 * Builds and runs the compressor's editor. The constructor makes one knob per registered parameter
 * and wires the buttons. Clicks on the mode, stereo and routing buttons write to the processor and
 * then call refreshUI(), which reads the state back and lights the controls; change messages from
 * the processor end in the same call. The read-outs and the lamp instead poll the processor on a
 * timer and ask for a repaint when their shown value changes. resized() chooses the full or the
 * compact layout, and paint() takes its header positions from the children's bounds, so it relies
 * on the layout having run.
 */
#include "effects/dynamics/CompressorUI.h"

#include "effects/dynamics/CompressorProcessor.h"
#include "ui/style/TextContrast.h"
#include "ui/style/SkinColours.h"

#include <cmath>

using P = CompressorProcessor;

namespace
{
// Fifty milliseconds gives the read-outs and the lamp at most 20 looks at the processor per
// second.
constexpr int readoutMs = 50;
constexpr int headerHeight = 12;
constexpr float headerFont = 10.0f, readoutFont = 8.0f;
/** Below this the editor lays out its compact form and paints no headers. */
constexpr int fullLayoutMinimum = 300;
/** The compact form is never wider than this many times its height. */
constexpr float compactAspect = 2.5f;
// Built from its code point, so the result does not depend on how the compiler decodes non-ASCII
// source text.
const juce::String bullet = juce::String::charToString ((juce::juce_wchar) 0x2022);

// Converts a linear level to dB with a floor of -100: 1.0 gives 0, 0.5 gives about -6.0, and
// 0.000001 would give -120 but is raised to -100. Zero, negative and NaN levels fail the `v > 0`
// test and get the floor as well, so the logarithm never sees them.
float readoutDb (float v)
{
    return v > 0.0f ? juce::jmax (-100.0f, 20.0f * std::log10 (v)) : -100.0f;
}

void paintHeader2 (juce::Graphics& g, juce::Component* owner, const juce::String& text, juce::Rectangle<float> r)
{
    // The gradient is radial: it starts at the middle of the top edge, and its radius is the
    // distance to the top left corner, so the second colour is reached half a width away on either
    // side.
    g.setGradientFill (juce::ColourGradient (owner->findColour (skinColour20), r.getCentreX(), r.getY(),
                                             owner->findColour (skinColour01), r.getX(), r.getY(), true));
    g.fillRect (r);
    // The text runs across the whole gradient, so its colour has to be readable on both end
    // colours.
    g.setColour (readableOnAll (owner->findColour (skinColour06), { owner->findColour (skinColour20), owner->findColour (skinColour01) }, *owner));
    g.setFont (juce::Font (headerFont, juce::Font::italic));
    g.drawText (text.toUpperCase(), r.toNearestInt(), juce::Justification::centred, true);
    g.setColour (owner->findColour (skinColour06).withAlpha ((juce::uint8) 128));
    g.drawLine (r.getX(), r.getBottom(), r.getRight(), r.getBottom());
}

void styleToggle (QV_Button& b, const juce::String& tip, juce::Colour body, juce::Colour lit, int edges)
{
    b.setTooltip (tip);
    b.setColour (juce::TextButton::buttonColourId, body);
    b.setColour (skinColour20, lit);
    // Zero means that the button's edges are left as they are, which the detector equaliser's
    // button uses.
    if (edges != 0)
        b.setConnectedEdges (edges);
}
} // namespace

//==============================================================================
CompressorUI::RMSLabel::RMSLabel (Source s) : source (std::move (s))
{
    startTimer (readoutMs);
}

void CompressorUI::RMSLabel::timerCallback()
{
    const auto [left, right] = source();
    // The figures show tenths of a decibel.
    if (shown.update ({ (double) std::round (readoutDb (left) * 10.0f), (double) std::round (readoutDb (right) * 10.0f) }))
        repaint();
}

void CompressorUI::RMSLabel::paint (juce::Graphics& g)
{
    // The width is split into quarters: the name, the left figure, the right figure and the unit.
    // At a width of 102, q is 25 and the filled field runs from 21 to 79, 4 pixels past the
    // figures on either side.
    const int w = getWidth(), h = getHeight(), q = w / 4;
    g.fillAll (findColour (skinColour01));
    g.setColour (findColour (skinColour00));
    g.fillRect (q - 4, 0, 2 * q + 8, h);

    g.setFont (readoutFont);
    g.setColour (readableOn (findColour (skinColour20), findColour (skinColour01), *this));
    g.drawText (getName(), 0, 0, q, h, juce::Justification::centredLeft);
    // The divider is inset by 4 pixels at top and bottom, so it needs a label taller than 8
    // pixels. At the full layout's height of 15 it is 7 pixels long.
    if (h - 4 > 4)
        g.fillRect (w / 2, 4, 1, h - 8);
    g.drawText ("dB", 3 * q, 0, q - 4, h, juce::Justification::centredRight);

    // The source is read again here, so a repaint with another cause, such as a resize, also shows
    // the current levels.
    const auto [left, right] = source();
    g.setColour (findColour (skinColour06));
    g.drawText (juce::String (readoutDb (left), 1), q, 0, q, h, juce::Justification::centredLeft);
    g.drawText (juce::String (readoutDb (right), 1), 2 * q, 0, q, h, juce::Justification::centredRight);
}

CompressorUI::ShaperLED::ShaperLED (std::atomic<float>* l) : level (l)
{
    startTimer (readoutMs);
}

void CompressorUI::ShaperLED::timerCallback()
{
    // Clamped just as in paint(), so a level moving about above 1 or below 0 does not cause
    // repaints that look the same.
    if (shown.update ({ (double) juce::jlimit (0.0f, 1.0f, level->load()) }))
        repaint();
}

void CompressorUI::ShaperLED::paint (juce::Graphics& g)
{
    const auto lamp = findColour (skinColour05).interpolatedWith (juce::Colours::lightgreen, 0.33f);
    // The level serves directly as the colour's brightness: 0 paints a black lamp, 1 the brightest
    // one.
    g.setColour (lamp.withBrightness (juce::jlimit (0.0f, 1.0f, level->load())));
    g.fillEllipse (getLocalBounds().toFloat());
    g.setColour (findColour (skinColour06).withAlpha ((juce::uint8) 128));
    g.drawEllipse (getLocalBounds().toFloat().reduced (1.0f), 1.2f);
}

//==============================================================================
CompressorUI::CompressorUI (CompressorProcessor* p)
    : processor (p),
      historyGraph (p),
      inputMeter (&p->outputNode, "In", false),
      outputMeter (&p->outputNode, "Out", true),
      autoReleaseButton (p->getControlParameter (P::autoReleaseIndex)),
      feedbackButton (p->getControlParameter (P::feedbackIndex)),
      peakButton (p->getControlParameter (P::usePeakIndex)),
      detectorEqButton (p->getControlParameter (P::filterEnabledIndex)),
      autoMakeupButton (p->getControlParameter (P::autoMakeupIndex)),
      shaperLed (&p->shaperLevelChange),
      inLabel ([p] { return std::make_pair (p->outputNode.inputRms[0], p->outputNode.inputRms[1]); }),
      outLabel ([p] { return std::make_pair (p->outputNode.outputRms[0], p->outputNode.outputRms[1]); }),
      grLabel ([p] { return std::make_pair (p->detectorEnvelope[0].load(), p->detectorEnvelope[1].load()); }),
      ratioStrip (p->getControlParameter (P::ratioIndex)),
      thresholdStrip (p->getControlParameter (P::thresholdIndex)),
      detectorChart (std::make_unique<BrickWallChart> (&p->detectorFilter))
{
    // Knob i must belong to parameter i, because the rest of the class looks knobs up as
    // sliders[P::someIndex]. Skipping or reordering a parameter here would make those lookups
    // reach the wrong knob. The OwnedArray deletes the knobs.
    for (int i = 0; i < processor->getNumRegisteredParams(); ++i)
    {
        auto* slider = sliders.add (new QV_Slider (processor->getControlParameter (i)));
        slider->displayStyle = QV_Slider::knobStyle;
        addAndMakeVisible (slider);
    }
    addAndMakeVisible (thresholdStrip);
    addAndMakeVisible (ratioStrip);
    addAndMakeVisible (shaperLed);

    const struct { juce::TextButton& b; juce::Colour colour; int mode; } modeButtons[] {
        { compressButton, juce::Colours::green, 0 }, { expandButton, juce::Colours::teal, 2 },
        { upButton, juce::Colours::orange, 1 }, { downButton, juce::Colours::brown, 0 },
    };
    for (const auto& m : modeButtons)
    {
        addAndMakeVisible (m.b);
        m.b.getProperties().set ("square", true);
        m.b.setColour (juce::TextButton::buttonColourId, m.colour);
    }
    // These four buttons do not toggle on a click. Each handler combines its own choice with
    // whichever button of the other pair is lit, and refreshUI() then lights the result. With
    // Expand and Up lit (mode 3), clicking Compress finds Down unlit and sets mode 1.
    compressButton.onClick = [this] { setMode (downButton.getToggleState() ? 0 : 1); };
    expandButton.onClick = [this] { setMode (downButton.getToggleState() ? 2 : 3); };
    upButton.onClick = [this] { setMode (compressButton.getToggleState() ? 1 : 3); };
    downButton.onClick = [this] { setMode (compressButton.getToggleState() ? 0 : 2); };

    inLabel.setName ("in");
    outLabel.setName ("out");
    grLabel.setName ("GR");
    for (auto* label : { &inLabel, &outLabel, &grLabel })
        addAndMakeVisible (label);

    // Each routing row picks the detector whose gain acts on the mid (or side) signal.
    const struct { juce::TextButton& b; int edge; const char* tip; } routes[] {
        { midRowMButton, juce::Button::ConnectedOnBottom, "Compress Mid by the Mid detector" },
        { midRowSButton, juce::Button::ConnectedOnBottom, "Compress Mid by the Side detector" },
        { sideRowMButton, juce::Button::ConnectedOnTop, "Compress Side by the Mid detector" },
        { sideRowSButton, juce::Button::ConnectedOnTop, "Compress Side by the Side detector" },
    };
    for (const auto& r : routes)
    {
        // Added hidden; refreshUI() shows the routing buttons when mid/side mode is on.
        addChildComponent (r.b);
        // The button flips its state before onClick runs, so setRouting() can read the new state
        // from it.
        r.b.setClickingTogglesState (true);
        r.b.setConnectedEdges (r.edge);
        r.b.setTooltip (r.tip);
    }
    midRowMButton.onClick = [this] { setRouting (processor->midCompBy, midRowMButton, 0); };
    midRowSButton.onClick = [this] { setRouting (processor->midCompBy, midRowSButton, 1); };
    sideRowMButton.onClick = [this] { setRouting (processor->sideCompBy, sideRowMButton, 0); };
    sideRowSButton.onClick = [this] { setRouting (processor->sideCompBy, sideRowSButton, 1); };

    addAndMakeVisible (stereoModeButton);
    stereoModeButton.setClickingTogglesState (true);
    stereoModeButton.getProperties().set ("square", true);
    stereoModeButton.getProperties().set ("alwaysOn", true);
    stereoModeButton.onClick = [this] {
        processor->useMidSideMode = stereoModeButton.getToggleState();
        refreshUI();
    };

    addAndMakeVisible (inputMeter);
    inputMeter.addSliderParam (processor->getControlParameter (P::preGainIndex), false);
    addAndMakeVisible (inputSelector);
    inputSelector.addItem ("Main (1 & 2)", 1);
    inputSelector.addItem ("Sidechain (3 & 4)", 2);
    // Set silently and before onChange is assigned, so opening the editor does not write to the
    // parameter. Item indices count from 0 while the ids above count from 1, so index 1 is the
    // sidechain entry.
    inputSelector.setSelectedItemIndex (processor->getControlParameter (P::sidechainIndex)->getPlainValue() != 0.0f ? 1 : 0, juce::dontSendNotification);
    inputSelector.onChange = [this] {
        processor->getControlParameter (P::sidechainIndex)->setValue (inputSelector.getSelectedItemIndex() != 0 ? 1.0f : 0.0f);
    };

    addAndMakeVisible (outputMeter);
    outputMeter.addSliderParam (processor->getControlParameter (P::postGainIndex), false);
    addAndMakeVisible (*detectorChart);

    for (int i : { (int) P::attackIndex, (int) P::releaseIndex, (int) P::mixIndex })
        sliders[i]->alwaysKnob = true;

    const int sides = juce::Button::ConnectedOnLeft | juce::Button::ConnectedOnRight;
    styleToggle (detectorEqButton, "Enable EQ in the detector", juce::Colours::transparentBlack, juce::Colours::yellowgreen, 0);
    styleToggle (autoReleaseButton, "Auto Release Mode\nAutomatically scale release time (avoids pumping)", juce::Colours::blue, juce::Colours::blue, sides);
    styleToggle (autoMakeupButton, "Auto Makeup \nAutomatically adjust output gain", juce::Colours::purple, juce::Colours::purple, sides);
    styleToggle (feedbackButton, "Enable Feedback Mode\nUse detection feedback", juce::Colours::green, juce::Colours::green, sides);
    styleToggle (peakButton, "Peak Mode\nChoose to use Peak or RMS as the trigger", juce::Colours::darkred.withSaturation (0.1f), juce::Colours::grey, sides);
    for (auto* b : { &detectorEqButton, &autoReleaseButton, &autoMakeupButton, &feedbackButton, &peakButton })
        addAndMakeVisible (b);

    const struct { juce::TextButton& b; const char* tip; int index; } shapers[] {
        { softButton, "Soft Clip\nClip the output to avoid distortion", P::softClipIndex },
        { tradButton, "Saturate\nEnable Traditional saturation", P::saturationIndex },
        { tapeButton, "Saturate\nEnable tape saturation", P::tanhIndex },
    };
    for (const auto& s : shapers)
    {
        addAndMakeVisible (s.b);
        s.b.setConnectedEdges (sides);
        s.b.setColour (juce::TextButton::buttonColourId, juce::Colours::gold);
        s.b.setColour (skinColour20, juce::Colours::gold);
        s.b.setClickingTogglesState (true);
        s.b.setTooltip (s.tip);
        // The click handler captures this pointer and a reference to the member button, not the
        // table row, because the table is gone once the constructor returns.
        auto* param = processor->getControlParameter (s.index);
        s.b.setToggleState (param->isEnabled(), juce::dontSendNotification);
        // The switch enables the shaper; its amount always goes to the full value.
        s.b.onClick = [param, &button = s.b] {
            param->setEnabled (button.getToggleState());
            param->updateValue (1.0f, true, 0.0);
        };
    }

    curveGraph = std::make_unique<DynamicsCurveGraph> (processor);
    addAndMakeVisible (*curveGraph);
    processor->getControlParameter (P::ratioIndex)->displayFormat = ":1";
    processor->addChangeListener (this);

    addAndMakeVisible (historyGraph);
    addAndMakeVisible (auditionButton);
    auditionButton.setClickingTogglesState (true);
    auditionButton.onClick = [this] { processor->auditionDetector = auditionButton.getToggleState(); };

    refreshUI();
    // setSize() calls resized() at once, and that uses the knobs and dereferences both charts, so
    // it has to come after all of them exist. The default 600 by 500 selects the full layout.
    setSize (defaultWidth, defaultHeight);
}

CompressorUI::~CompressorUI()
{
    // The processor keeps a plain pointer to its listeners, so an editor left registered could be
    // called after its destruction.
    processor->removeChangeListener (this);
}

// Modes are numbered 0 compress down, 1 compress up, 2 expand down and 3 expand up: bit 0 is the
// direction and bit 1 tells expand from compress.
void CompressorUI::setMode (int mode)
{
    processor->compressorMode = mode;
    // Raised after the mode is stored, since a curve rebuilt between the two steps would otherwise
    // still use the old mode.
    processor->gainCurveDirty = true;
    refreshUI();
}

// Makes a row act like a radio pair that may also be empty. Switching a button on stores its
// value, which makes refreshUI() unlight its neighbour; switching it off stores 2, which matches
// neither button. With M lit, clicking S stores 1, and clicking S again stores 2.
void CompressorUI::setRouting (std::atomic<int>& row, juce::TextButton& button, int value)
{
    row = button.getToggleState() ? value : 2;
    refreshUI();
}

// Toggle states are set without notification, because a notification would run the onClick
// handlers, and those call this method again.
void CompressorUI::refreshUI()
{
    sliders[P::releaseIndex]->setEnabled (processor->getControlParameter (P::autoReleaseIndex)->getPlainValue() == 0.0f);
    const bool eqOn = processor->getControlParameter (P::filterEnabledIndex)->getPlainValue() != 0.0f;
    sliders[P::filterFreqIndex]->setEnabled (eqOn);
    sliders[P::filterResIndex]->setEnabled (eqOn);

    const int mode = processor->compressorMode.load();
    compressButton.setToggleState (mode < 2, juce::dontSendNotification);
    expandButton.setToggleState (mode >= 2, juce::dontSendNotification);
    // Masking out bit 1 leaves the direction: mode 3 becomes 1 (up), mode 2 becomes 0 (down).
    upButton.setToggleState ((mode & ~2) == 1, juce::dontSendNotification);
    downButton.setToggleState ((mode & ~2) != 1, juce::dontSendNotification);

    const bool midSide = processor->useMidSideMode.load();
    stereoModeButton.setToggleState (midSide, juce::dontSendNotification);
    const int midBy = processor->midCompBy.load(), sideBy = processor->sideCompBy.load();
    const struct { juce::TextButton& b; bool on; } routes[] {
        { midRowMButton, midBy == 0 }, { midRowSButton, midBy == 1 }, { sideRowMButton, sideBy == 0 }, { sideRowSButton, sideBy == 1 },
    };
    for (const auto& r : routes)
    {
        r.b.setVisible (midSide);
        r.b.setToggleState (r.on, juce::dontSendNotification);
    }
    // The link slider and the routing rows share one place in the full layout, so just one of the
    // two may be visible at a time.
    sliders[P::stereoLinkIndex]->setVisible (! midSide);

    const auto text = midSide ? "Mid " + bullet + " Side" : "Left " + bullet + " Right";
    if (stereoModeButton.getButtonText() != text)
    {
        stereoModeButton.setButtonText (text);
        stereoModeButton.repaint();
    }
    // The whole editor is repainted because paint() itself draws the routing captions, which come
    // and go with mid/side mode.
    repaint();
}

//==============================================================================
void CompressorUI::resized()
{
    const int w = getWidth(), h = getHeight();
    // Below this size the children keep their previous bounds.
    if (w < 150 || h < 100)
        return;
    // Both sides must reach 300; an editor of 600 by 250 gets the compact form.
    if (w >= fullLayoutMinimum && h >= fullLayoutMinimum)
        layoutFull (w, h);
    else
        layoutCompact (w, h);
}

void CompressorUI::layoutFull (int W, int H)
{
    // The history graph takes about the upper 67 percent, the lower section starts at G, and S is
    // the width of its left column. At 600 by 500, m is 335, G is 350 and S is 100.
    const float m = 0.67f * (float) H;
    const int G = (int) (m + 15.0f), S = W / 6;

    inputMeter.setBounds (10, 4, 40, H / 3);
    // The 54 pixels under the meter leave room for the "Mode" header, which paint() puts directly
    // above these buttons. At a height of 500 the meter ends at 170 and d is 224.
    const int d = inputMeter.getBottom() + 54;
    compressButton.setBounds (0, d, 56, 15);
    expandButton.setBounds (0, d + 15, 56, 15);
    const int e = d + 34;
    downButton.setBounds (0, e, 28, 15);
    upButton.setBounds (28, e, 28, 15);

    outputMeter.setBounds (W - 46, 4, 40, H / 3);
    autoMakeupButton.setBounds (W - 56, outputMeter.getBottom() + 4, 56, 25);
    // As wide as the button above it: the right edge is the editor's.
    sliders[P::mixIndex]->setBounds (autoMakeupButton.getX(), autoMakeupButton.getBottom() + 4, autoMakeupButton.getWidth(), 50);

    historyGraph.setBounds (60, 0, W - 120, (int) (m - 4.0f));
    // The knobs and their strips lie on top of the history graph, so it goes behind its siblings.
    historyGraph.toBack();
    historyGraph.setAlpha (0.5f);

    // Four knobs of 85 pixels stand in two pairs with a gap of 17, centred on the graph: 357 in
    // all, hence the 178.5 to the left. At a width of 600, c is 300 and the knobs start at 121,
    // 206, 308 and 393.
    const int c = historyGraph.getX() + historyGraph.getWidth() / 2;
    const float a = (float) c - 178.5f, b = (float) c + 8.5f;
    // A knob of 90 plus a strip of 15 takes 105 pixels, so the strips end 5 above the graph's
    // lower edge.
    const int A = historyGraph.getBottom() - 110;
    sliders[P::thresholdIndex]->setBounds ((int) a, A, 85, 90);
    sliders[P::ratioIndex]->setBounds ((int) (a + 85.0f), A, 85, 90);
    sliders[P::attackIndex]->setBounds ((int) b, A, 85, 90);
    sliders[P::releaseIndex]->setBounds ((int) (b + 85.0f), A, 85, 90);
    sliders[P::kneeIndex]->setBounds ((int) (a + 4.0f), A + 90, 77, 15);
    sliders[P::windowIndex]->setBounds ((int) (a + 89.0f), A + 90, 77, 15);
    sliders[P::lookaheadIndex]->setBounds ((int) (b + 4.0f), A + 90, 77, 15);
    autoReleaseButton.setBounds ((int) (b + 93.0f), A + 90, 69, 17);

    inputSelector.setBounds (0, G, S, 15);
    auditionButton.setBounds (0, inputSelector.getBottom(), S, 15);
    stereoModeButton.setBounds (0, auditionButton.getBottom() + 23, S, 15);
    // The left third of each routing row stays free for the caption that paint() draws there; M
    // and S take the other two.
    const int r = stereoModeButton.getBottom() + 4, third = S / 3, twoThirds = 2 * S / 3;
    sliders[P::stereoLinkIndex]->setBounds (0, r, S, 15);
    midRowMButton.setBounds (third, r, third, 15);
    midRowSButton.setBounds (twoThirds, r, third, 15);
    sideRowMButton.setBounds (third, r + 15, third, 15);
    sideRowSButton.setBounds (twoThirds, r + 15, third, 15);
    // The 16 pixels above hold the 12 pixel "Options" header.
    peakButton.setBounds (0, sideRowSButton.getBottom() + 16, S / 2, 15);
    feedbackButton.setBounds (S / 2, peakButton.getY(), S / 2, 15);

    // V leaves 15 pixels under the charts for a gap of 1 and a strip of 14. At 600 by 500, U is
    // 177 and V is 135, so the charts end at 485 and the strips at 500.
    const int U = (int) ((float) (W / 3) - 23.0f), V = (int) ((float) H - (m + 15.0f) - 15.0f);
    detectorChart->setBounds (W / 6 + 19, G, U, V);
    detectorEqButton.setBounds (detectorChart->getX() + 5, detectorChart->getY() + 5, 15, 15);
    // The button sits inside the chart's area and would be covered by it otherwise; false keeps
    // the keyboard focus where it is.
    detectorEqButton.toFront (false);
    sliders[P::filterResIndex]->setBounds (detectorChart->getX() - 15, detectorChart->getY(), 14, detectorChart->getHeight());
    sliders[P::filterFreqIndex]->setBounds (detectorChart->getX(), detectorChart->getBottom() + 1, detectorChart->getWidth(), 14);

    curveGraph->setBounds (W / 2 + 17, G, U, V);
    // The strips run along the graph's axes as second controls for parameters that also have
    // knobs: threshold upright on the left, ratio flat underneath.
    thresholdStrip.setBounds (curveGraph->getX() - 15, curveGraph->getY(), 14, curveGraph->getHeight());
    ratioStrip.setBounds (curveGraph->getX(), curveGraph->getBottom() + 1, curveGraph->getWidth(), 14);

    // The last column takes what is left to the right of the curve: at a width of 600 it starts at
    // 498 and gives each shaper button 34 pixels.
    const int Y = curveGraph->getRight() + 4, b3 = (W - Y) / 3;
    softButton.setBounds (Y, G, b3, 20);
    tradButton.setBounds (Y + b3, G, b3, 20);
    tapeButton.setBounds (Y + 2 * b3, G, b3, 20);
    // Places the lamp within the band of the "Limiter" header, at its right end.
    shaperLed.setBounds (W - 12, softButton.getY() - 13, 9, 9);
    inLabel.setBounds (Y, H - 80, W - Y, 15);
    outLabel.setBounds (Y, H - 60, W - Y, 15);
    grLabel.setBounds (Y, H - 40, W - Y, 15);
}

void CompressorUI::layoutCompact (int W, int H)
{
    // This only happens at heights below 300, since a taller editor this wide gets the full
    // layout.
    if ((float) W > compactAspect * (float) H)
    {
        // setSize() runs resized() again with the reduced width, and that inner call does the
        // layout; going on here would lay out with the old W. An editor of 800 by 200 becomes 500
        // by 200, which passes the test on the second round.
        setSize ((int) (compactAspect * (float) H), H);
        return;
    }

    inputMeter.setBounds (0, 0, 20, H);
    const int x0 = inputMeter.getRight() + 4, h2 = H / 2;
    sliders[P::thresholdIndex]->setBounds (x0, 0, 45, h2);
    sliders[P::ratioIndex]->setBounds (x0 + 45, 0, 45, h2);
    sliders[P::attackIndex]->setBounds (x0, h2, 45, h2);
    sliders[P::releaseIndex]->setBounds (x0 + 45, h2, 45, h2);
    const int x1 = sliders[P::releaseIndex]->getRight() + 4;
    // The 24 pixels on the right are a gap of 4 and the output meter's 20. The graph gets W - 142,
    // so 358 at a width of 500 and still 8 at the minimum of 150.
    historyGraph.setBounds (x1, 4, W - x1 - 24, H);
    outputMeter.setBounds (historyGraph.getRight() + 4, 0, 20, H);
}

void CompressorUI::paint (juce::Graphics& g)
{
    const int W = getWidth(), H = getHeight();
    if (W < fullLayoutMinimum || H < fullLayoutMinimum)
        return;

    // Headers of the lower section start 14 above the charts; being 12 high, they leave a gap of
    // 2.
    const float h0 = (float) (detectorChart->getY() - 14);
    const auto& chart = *detectorChart;
    const auto& curve = *curveGraph;
    auto header = [&] (const char* text, float x, float y, float width) {
        paintHeader2 (g, this, text, { x, y, width, (float) headerHeight });
    };
    header ("Mode", (float) compressButton.getX(), (float) (compressButton.getY() - headerHeight), (float) compressButton.getWidth());
    header ("Input", 0.0f, h0, (float) stereoModeButton.getWidth());
    header ("Filter", (float) (chart.getX() - 15), h0, (float) (chart.getWidth() + 15));
    header ("Response", (float) (curve.getX() - 15), h0, (float) (curve.getWidth() + 15));
    header ("Limiter", (float) (curve.getRight() + 4), h0, (float) (W - (curve.getRight() + 4)));
    header ("Stereo", (float) stereoModeButton.getX(), (float) (stereoModeButton.getY() - headerHeight), (float) stereoModeButton.getWidth());
    // Uses the stereo button's width because Peak and Feedback each fill only half of the column.
    header ("Options", (float) peakButton.getX(), (float) (peakButton.getY() - headerHeight), (float) stereoModeButton.getWidth());

    // refreshUI() shows these buttons in mid/side mode only, so their visibility stands for the
    // mode here.
    if (midRowMButton.isVisible())
    {
        g.setColour (findColour (skinColour06));
        auto caption = [&] (const char* text, const juce::TextButton& b) {
            // The caption takes the slot one button width to the left: at an editor width of 600
            // the button starts at 33 and the caption at 0.
            g.drawText (text, (int) ((float) b.getX() - (float) b.getWidth()), b.getY(), b.getWidth(), 15, juce::Justification::centred, true);
        };
        caption ("M -> ", midRowMButton);
        caption ("S  -> ", sideRowMButton);
    }
}
