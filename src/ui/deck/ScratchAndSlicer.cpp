/*
 * Builds two deck panels whose widgets edit a turntable's parameters, and the picture of the
 * measure ahead that the second panel shows. The first panel turns a press on its scratch slider
 * into touch on and the release into touch off. The picture runs on two paths: a timer compares
 * marker pixel, host measure and width and asks for a repaint, while paint() itself fetches levels
 * from the deck and draws them below the marker. With a null deck the widgets get null parameters
 * and the picture stays empty.
 */
#include "ui/deck/ScratchAndSlicer.h"

#include "processor/Turntable.h"
#include "ui/deck/DeckControl.h"
#include "ui/style/PaintHelpers.h"
#include "ui/style/SkinColours.h"

namespace
{
constexpr const char* scratchTooltip = "Scratching \nScratching controls - for midi mapping";
constexpr const char* slicerTooltip = "Slicer \nJump between points in the last measure";
constexpr int bothSides = juce::Button::ConnectedOnLeft | juce::Button::ConnectedOnRight;
/** Paths flatter than this are silence: drawn as a line across the middle. */
constexpr float flatPath = 0.01f;
/** Margins of the picture, eighth lines and marker; and the heights below which they go. */
constexpr int pictureMargin = 10, lineInset = 5, markerInset = 4, minHeightForLines = 11, minHeightForMarker = 9;

MidiParam* deckParam (Turntable* deck, int index) { return deck != nullptr ? deck->param (index) : nullptr; }
} // namespace

//==============================================================================
tt_ScratchControl::tt_ScratchControl (Turntable* d)
    : ColorShiftingComponent ("Scratching"), deck (d)
{
    scratchSlider = std::make_unique<QV_Slider> (deckParam (deck, Turntable::scratchIndex));
    scratchSlider->setName ("Scratch");
    scratchSlider->showLabels();
    touchButton = std::make_unique<QV_Button> (deckParam (deck, Turntable::touchIndex));
    touchButton->setColour (juce::TextButton::textColourOnId, juce::Colours::blue);
    frictionSlider = std::make_unique<QV_Slider> (deckParam (deck, Turntable::frictionIndex));
    sensitivitySlider = std::make_unique<QV_Slider> (deckParam (deck, Turntable::sensitivityIndex));
    for (juce::Component* c : { (juce::Component*) scratchSlider.get(), (juce::Component*) touchButton.get(),
                                (juce::Component*) frictionSlider.get(), (juce::Component*) sensitivitySlider.get() })
        addAndMakeVisible (c);

    setComponentID (deckPanelId ("Scratch", deck));
    setUpDeckPanel (*this);
    // Has to come after the controls exist, because setSize() runs resized(), which dereferences
    // all of them.
    setSize (defaultWidth, defaultHeight);
}

tt_ScratchControl::~tt_ScratchControl()
{
    removeMouseListener (this);
}

juce::String tt_ScratchControl::getTooltip()
{
    return scratchTooltip;
}

void tt_ScratchControl::setTouch (float value)
{
    if (auto* touch = deckParam (deck, Turntable::touchIndex); touch != nullptr && touch->getPlainValue() != value)
        touch->setParamValue (value);
}

void tt_ScratchControl::mouseDown (const juce::MouseEvent& e)
{
    // The slider is a child, so its press arrives here only while this panel listens to its
    // children's mouse events.
    if (e.originalComponent == scratchSlider.get())
        setTouch (1.0f);
}

void tt_ScratchControl::mouseUp (const juce::MouseEvent& e)
{
    // JUCE delivers the release to the component that was pressed, even when the pointer has left
    // it, so a drag ending outside the slider still lifts the touch.
    if (e.originalComponent == scratchSlider.get())
        setTouch (0.0f);
}

void tt_ScratchControl::resized()
{
    scratchSlider->setBounds (0, 0, scratchWidth, getHeight());
    scratchSlider->showLabels();
    frictionSlider->setBoundsRelative (0.3375f, 0.001f, 0.35f, 0.35f);
    sensitivitySlider->setBoundsRelative (0.3375f, 0.4f, 0.35f, 0.35f);
    touchButton->setBoundsRelative (0.2675f, 0.775f, 0.5f, 0.2f);
}

//==============================================================================
LoopWaveform::LoopWaveform (Turntable* d) : deck (d)
{
    setOpaque (true);
    startTimer (repaintMs);
}

// Divides the quarter-note position by the signature's numerator: in 4/4 position 9 gives floor
// (2.25) = 2, and a position of -1 before the start gives -1, where a plain cast would give 0.
// Without a usable signature it returns the shown measure, so callers see no change.
int LoopWaveform::hostMeasure() const
{
    const auto host = sharedData->playHead.getStoredPosition();
    const auto sig = host.getTimeSignature();
    if (! sig.hasValue() || sig->numerator <= 0)
        return shownIndex;
    const double m = std::floor (host.getPpqPosition().orFallback (0.0) / (double) sig->numerator);
    // Clamped before the cast, since converting a double outside int's range is undefined; a
    // result that is not finite counts as measure 0.
    return std::isfinite (m) ? (int) juce::jlimit (-1.0e9, 1.0e9, m) : 0;
}

void LoopWaveform::timerCallback()
{
    const double marker = deck != nullptr ? std::floor ((double) getWidth() * (double) deck->barPhase.load()) : 0.0;
    if (shown.update ({ marker, (double) hostMeasure(), (double) getWidth() }) || pictureIncomplete || ! taken)
        repaint();
}

void LoopWaveform::refreshPicture (int w)
{
    if (deck == nullptr || w <= 0)
        return;
    const bool rolling = deck->valueOf (Turntable::sliceTriggerIndex) != 0.0f;
    if (rolling)
        return;
    const auto sig = sharedData->playHead.getStoredPosition().getTimeSignature();
    int index = shownIndex;
    if (! sig.hasValue() || sig->numerator <= 0)
    {
        // Without a bar to follow the first picture is kept.
        if (taken)
            return;
    }
    else
    {
        index = hostMeasure();
        if (index == shownIndex && ! pictureIncomplete)
            return;
    }
    // A picture drawn while a finer overview is still being built is taken again next paint.
    pictureIncomplete = ! deck->updateArray (2 * w, overviewMeasures);
    // The platter refills the same overviewArray with its own size and span, so this view keeps a
    // copy of what it asked for.
    levels = deck->overviewArray;
    shownIndex = index;
    // A coarse picture leaves this false, which lets a host without a time signature come back for
    // the finer one.
    taken = ! pictureIncomplete;
}

void LoopWaveform::paint (juce::Graphics& g)
{
    refreshColors();
    const int w = getWidth(), h = getHeight();
    g.fillAll (findColour (skinColour00));
    refreshPicture (w);

    if (h >= minHeightForLines)
    {
        g.setColour (findColour (skinColour01));
        for (int k = 1; k < 8; ++k)
            g.fillRect ((int) ((float) w * (float) k / 8.0f), lineInset, 1, h - 2 * lineInset);
    }
    paintLevels (g, w, h);

    if (h >= minHeightForMarker && deck != nullptr)
    {
        g.setColour (findColour (skinColour05));
        g.fillRect ((int) ((float) w * deck->barPhase.load()), markerInset, 1, h - 2 * markerInset);
    }
    paintBorder (g, this);
}

void LoopWaveform::paintLevels (juce::Graphics& g, int w, int h)
{
    // The 2 * w points span two measures and drawing begins at the play position, index w: at
    // width 350 it uses points 350 to 699. A picture with fewer points than that is not drawn, as
    // the index would run past its end.
    if (w <= 0 || (int) levels.size() < 2 * w)
        return;
    juce::Path half;
    half.startNewSubPath (0.0f, 0.0f);
    for (int i = 0; i < w; ++i)
    {
        const float level = levels[(size_t) (w + i)];
        half.lineTo ((float) i, (float) h * 0.5f * (std::isfinite (level) ? level : 0.0f));
    }
    half.lineTo ((float) w, 0.0f);
    // The half starts and ends on y = 0, so its mirror image about that axis meets it there and
    // the two enclose a symmetric shape.
    juce::Path path (half);
    path.addPath (half, juce::AffineTransform::verticalFlip (0.0f));

    // Stretching to fit drops the absolute loudness: at height 55 a peak level of 0.1 makes a path
    // 5.5 pixels high and 0.5 makes one of 27.5, yet both end up 35 high, from y = 10 to 45. A
    // flat path has no height to scale by and is only moved to the middle.
    if (path.getBounds().getHeight() > flatPath)
        path.applyTransform (path.getTransformToScaleToFit (juce::Rectangle<float> (0.0f, (float) pictureMargin, (float) w, (float) (h - 2 * pictureMargin)), false));
    else
        path.applyTransform (juce::AffineTransform::translation (0.0f, (float) (h / 2)));
    g.setColour (findColour (skinColour01));
    g.fillPath (path);
    g.setColour (findColour (skinColour20));
    g.strokePath (path, juce::PathStrokeType (1.0f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt));
}

//==============================================================================
tt_Slicer::tt_Slicer (Turntable* d)
    : ColorShiftingComponent ("Slicer"), deck (d)
{
    stutterSlider = std::make_unique<QV_Slider> (deckParam (deck, Turntable::sliceLengthIndex));
    stutterSlider->setName ("Stutter");
    stutterSlider->showLabels();
    pitchSlider = std::make_unique<QV_Slider> (deckParam (deck, Turntable::playSpeedIndex));
    pitchSlider->setName ("Pitch");
    pitchSlider->showLabels();
    loopWaveform = std::make_unique<LoopWaveform> (deck);
    for (juce::Component* c : { (juce::Component*) stutterSlider.get(), (juce::Component*) pitchSlider.get(), (juce::Component*) loopWaveform.get() })
        addAndMakeVisible (c);
    // Relies on the slice parameters having consecutive indices from slice1Index on.
    for (int k = 0; k < Turntable::numSlices; ++k)
    {
        auto* b = sliceButtons.add (new QV_Button (deckParam (deck, Turntable::slice1Index + k)));
        b->setConnectedEdges (bothSides);
        addAndMakeVisible (b);
    }

    setComponentID (deckPanelId ("Slicer", deck));
    setUpDeckPanel (*this);
    setSize (defaultWidth, defaultHeight);
}

tt_Slicer::~tt_Slicer()
{
    removeMouseListener (this);
}

void tt_Slicer::mouseDown (const juce::MouseEvent&)
{
    focusDeck (deck);
}

juce::String tt_Slicer::getTooltip()
{
    return slicerTooltip;
}

void tt_Slicer::resized()
{
    // At 350 by 200 each button is 350 / 8 = 43 pixels wide, and the remainder stays free at the
    // right. The picture ends at 22 + 55 = 77, which leaves r = 123, so the sliders are squares at
    // x = 0 and x = 123.
    const int w = getWidth(), h = getHeight();
    const int e = w / 8;
    for (int i = 0; i < sliceButtons.size(); ++i)
        sliceButtons[i]->setBounds (i * e, 0, e, buttonHeight);
    loopWaveform->setBounds (0, buttonHeight, w, waveformHeight);
    const int s = loopWaveform->getBottom(), r = h - s;
    stutterSlider->setBounds (0, s, r, r);
    stutterSlider->showLabels();
    pitchSlider->setBounds (r, s, r, r);
    pitchSlider->showLabels();
}
