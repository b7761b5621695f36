/*
 * Shows the recorded measure as a scrolling level picture and turns mouse gestures on it into
 * parameter changes. A timer tick reads the processor's write position, paints the columns
 * recorded since the last tick into an off-screen image and asks for a repaint; painting then
 * stretches that image over both halves and lays grain, cursor and grids on top. Audio-side data
 * arrives as display atomics and envelope levels, while changes go back through parameters and
 * flags, so the rings are never touched here. The surrounding panel owns the viewer, the toggles
 * and the knobs.
 */
#include "effects/distortion/StutterUI.h"

#include "effects/distortion/Stutter.h"
#include "ui/style/LitBevel.h"
#include "ui/style/PaintHelpers.h"
#include "ui/style/SkinColours.h"

#include <cmath>

StutterUI::MeasureViewer::MeasureViewer (StutterProcessor& p)
    : processor (p), image (juce::Image::ARGB, 300, 50, true)
{
    // Gives the image a background until the first columns are drawn; its initial size lasts only
    // until resized() rescales it.
    juce::Graphics (image).fillAll (findColour (skinColour34));
    processor.addChangeListener (this);
    startTimer (frameMs);
}

StutterUI::MeasureViewer::~MeasureViewer()
{
    // The processor outlives this viewer, so a registration left behind would call into a
    // destroyed object.
    processor.removeChangeListener (this);
    stopTimer();
}

void StutterUI::MeasureViewer::resized()
{
    // The image fills half the height when painted, so 0.75 of the full height gives the same 1.5
    // image pixels per screen pixel as across. The floor of 1 matters because drawNewColumns()
    // divides by the image's width.
    const int w = juce::jmax (1, (int) (1.5 * getWidth())), h = juce::jmax (1, (int) (0.75 * getHeight()));
    image = image.rescaled (w, h);
}

// Turns the column into a share of the measure and averages both channels' RMS there. With 84
// samples per column in a measure of 88200, column 100 covers about 0.0952 to 0.0962. The end is
// capped at 1 because the last column may reach past the measure.
float StutterUI::MeasureViewer::columnLevel (int column, int samplesPerColumn, int measure) const
{
    const double from = (double) column * samplesPerColumn / measure;
    const double to = juce::jmin (1.0, (double) (column + 1) * samplesPerColumn / measure);
    return 0.5f * processor.envelope.rms (0, from, to) + 0.5f * processor.envelope.rms (1, from, to);
}

void StutterUI::MeasureViewer::drawNewColumns()
{
    const int c = processor.writePosition.load();
    const int m = juce::jmax (1, processor.measureLength.load());
    if (c == drawnPosition)
        return;

    const int imgW = image.getWidth();
    const float imgH = (float) image.getHeight();
    const int f = juce::jmax (1, m / imgW);
    // A write position behind the drawn one means the recording has wrapped: this tick finishes
    // the measure, and the next draws from its start. Drawn up to 80000 with the writer at 1000,
    // it draws to 88200 first.
    const int c2 = drawnPosition > c ? m : c;
    // At 84 samples per column, going from 4200 to 8400 gives columns 50 to 100.
    const int x0 = drawnPosition / f, x1 = c2 / f;

    if (x1 > x0)
    {
        juce::Graphics g (image);
        // Wipes what the previous measure left in these columns before the new curve goes in.
        g.setColour (juce::Colours::black);
        g.fillRect ((float) x0, 0.0f, (float) (x1 - x0), imgH);

        juce::Path path;
        // Starts where the last tick's curve ended, so the pieces join up. Level grows downward
        // from row 0, which is silence.
        path.startNewSubPath (lastPoint);
        const auto tint = findColour (skinColour06);
        juce::ColourGradient gradient (tint.withMultipliedBrightness (columnLevel (x0, f, m)), (float) x0, 0.0f,
                                       tint.withMultipliedBrightness (columnLevel (x1, f, m)), (float) x1, 0.0f, false);
        float level = 0.0f;
        for (int x = x0; x <= x1; ++x)
        {
            level = columnLevel (x, f, m);
            path.lineTo ((float) x, level * imgH);
            // The gradient already has its two end colours, so stops are added strictly between
            // them, at every second column. Between columns 50 and 100, column 60 becomes the stop
            // at 0.2.
            if (x > x0 && x < x1 && x % 2 == 0)
                gradient.addColour ((double) (x - x0) / (x1 - x0), tint.withMultipliedBrightness (level));
        }
        path.lineTo ((float) x1, 0.0f);
        path.lineTo ((float) x0, 0.0f);
        path.closeSubPath();

        g.setGradientFill (gradient);
        g.fillPath (path);
        g.setColour (juce::Colours::white);
        g.strokePath (path, juce::PathStrokeType (1.2f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));

        lastPoint = { (float) x1, level * imgH };
        drawnPosition = c2;
    }

    if (drawnPosition == m || x1 == x0)
    {
        drawnPosition = 0;
        lastPoint = {};
    }
    repaint();
}

void StutterUI::MeasureViewer::paint (juce::Graphics& g)
{
    const float w = (float) getWidth(), h = (float) getHeight();
    const float m = (float) juce::jmax (1, processor.measureLength.load());

    g.drawImage (image, juce::Rectangle<float> (0.0f, 0.0f, w, h / 2.0f), juce::RectanglePlacement::stretchToFit);
    {
        // The upper half shows the picture upside down, so silence lies on the centre line.
        juce::Graphics::ScopedSaveState flipped (g);
        // Maps y to h / 2 - y, which puts the image's silent row 0 on the centre line.
        g.addTransform (juce::AffineTransform::verticalFlip (h / 2.0f));
        g.drawImage (image, juce::Rectangle<float> (0.0f, 0.0f, w, h / 2.0f), juce::RectanglePlacement::stretchToFit);
    }
    g.drawImage (image, juce::Rectangle<float> (0.0f, h / 2.0f, w, h / 2.0f), juce::RectanglePlacement::stretchToFit);

    g.setColour (juce::Colours::gold);
    // Marks the drawn position rather than the live write position, so the cursor stays at the
    // edge of the picture.
    g.fillRect ((float) (int) (drawnPosition * w / m), 0.0f, 1.0f, h);

    const bool enabled = processor.enabledParam.getPlainValue() >= 0.5f;
    const float start = (float) processor.grainStart.load();
    const auto grainColour = juce::Colours::lightcyan.withAlpha (enabled ? 0.7f : 0.3f);
    g.setColour (grainColour);
    // The length is multiplied by the speed because a faster pass covers more of the ring: at
    // speed 2, a grain of 11025 samples spans 22050.
    g.fillRect (start * w / m, 0.0f, (float) (processor.getRelGrainLength() * processor.speedTarget.load()) * w / m, h);
    g.fillRect ((float) (int) (((int) processor.grainReadPosition.load() + start) * w / m), 0.0f, 1.0f, h);

    const float ww = (float) processor.getWinLength() * w / m;
    // The threshold also keeps the loop finite, since a zero width would never reach w, and leaves
    // the bars a positive width after the 2 pixel gap.
    if (ww > 4.0f)
    {
        g.setColour (juce::Colours::grey);
        for (int k = 0; k * ww < w; ++k)
            g.fillRect (k * ww + 1.0f, 2.0f, ww - 2.0f, 10.0f);
    }
    // Grain lengths counted from the measure's start, without the speed factor used for the
    // grain's rectangle.
    const float gw = (float) processor.getRelGrainLength() * w / m;
    if (gw > 4.0f)
    {
        g.setColour (juce::Colours::skyblue);
        for (int k = 0; k * gw < w; ++k)
            g.fillRect (k * gw + 1.0f, 14.0f, gw - 2.0f, 5.0f);
    }

    paintShine (g, this);
    LitBevel::paint (g, *this);
}

float StutterUI::MeasureViewer::positionForClick (float share) const
{
    const int m = juce::jmax (1, processor.measureLength.load());
    // A drag can leave the viewer, so the place is held to the ring's valid positions, 0 to m - 1.
    const int p = juce::jlimit (0, m - 1, (int) (share * (float) m));
    const double w = juce::jmax (1.0, processor.getWinLength());
    const int r = p % juce::jmax (1, (int) w);
    // Late in a window a start snaps forward to the next one; from the last window that would
    // be the measure's start, at the other end of the viewer from the click: it stays there.
    if (r / w > StutterProcessor::snapForward && (int) (w + (p - r)) >= m)
        return (float) (p - r) / (float) m;
    return (float) p / (float) m;
}

void StutterUI::MeasureViewer::setFromMouse (juce::Point<float> p)
{
    const float w = (float) juce::jmax (1, getWidth()), h = (float) juce::jmax (1, getHeight());
    processor.getControlParameter (StutterProcessor::positionIndex)->setValueNotifyingHost (positionForClick (p.x / w));
    // The top edge gives the largest size; the limit covers drags above or below the viewer.
    processor.getControlParameter (StutterProcessor::sizeIndex)->setValueNotifyingHost (juce::jlimit (0.0f, 1.0f, 1.0f - p.y / h));
}

void StutterUI::MeasureViewer::mouseDown (const juce::MouseEvent& e)
{
    processor.getControlParameter (StutterProcessor::enabledIndex)->setValue (1.0f);
    // Both gestures open before the first value is sent, so the press and the drags after it fall
    // inside them; mouseUp() closes them.
    processor.getControlParameter (StutterProcessor::positionIndex)->startGesture();
    processor.getControlParameter (StutterProcessor::sizeIndex)->startGesture();
    setFromMouse (e.position);
}

void StutterUI::MeasureViewer::mouseDrag (const juce::MouseEvent& e)
{
    setFromMouse (e.position);
}

void StutterUI::MeasureViewer::mouseUp (const juce::MouseEvent&)
{
    // Outside Live mode the unit stays on after the release.
    if (processor.liveParam.getPlainValue() >= 0.5f)
        processor.getControlParameter (StutterProcessor::enabledIndex)->setValue (0.0f);
    processor.getControlParameter (StutterProcessor::positionIndex)->endGesture();
    processor.getControlParameter (StutterProcessor::sizeIndex)->endGesture();
}

//==============================================================================
StutterUI::StutterUI (StutterProcessor* p)
    : processor (p), viewer (*p)
{
    addAndMakeVisible (viewer);

    for (auto* button : { &gateButton, &dynamicsButton })
    {
        button->setClickingTogglesState (true);
        button->addListener (this);
        addAndMakeVisible (*button);
    }
    // The button has already toggled when onClick runs, so the state read is the new one.
    // Switching off requests no gain reset.
    gateButton.onClick = [this] {
        const bool on = gateButton.getToggleState();
        processor->gateOn = on;
        if (on)
            processor->inputGainResetRequested = true;
    };
    dynamicsButton.onClick = [this] { processor->dynamicsOn = dynamicsButton.getToggleState(); };

    for (int i = 0; i < p->getNumRegisteredParams(); ++i)
    {
        // One knob per registered parameter, in index order, because resized() looks them up by
        // ParamIndex. The array owns them.
        auto* knob = sliders.add (new QV_Slider (p->getControlParameter (i)));
        knob->alwaysKnob = true;
        addAndMakeVisible (knob);
    }
    // Comes last because setting the size calls resized(), which places the knobs made above.
    setSize (defaultWidth, defaultHeight);
}

StutterUI::~StutterUI()
{
    for (auto* button : { &gateButton, &dynamicsButton })
        button->removeListener (this);
}

void StutterUI::resized()
{
    const int w = getWidth(), h = getHeight();
    viewer.setBounds (4, 4, w - 8, h / 2 - 8);
    gateButton.setBounds (4, h / 2 + 4, 100, 25);
    dynamicsButton.setBounds (4, h / 2 + 34, 100, 25);
    // Knobs outside this range, such as Enabled and Mix, get no bounds and so stay invisible. Size
    // sits at x = 150, Window at 230, and so on.
    for (int i = StutterProcessor::sizeIndex; i <= StutterProcessor::fadeIndex && i < sliders.size(); ++i)
        sliders[i]->setBounds (firstKnobX + knobSize * (i - StutterProcessor::sizeIndex), h / 2 + 4, knobSize, knobSize);
}
