/*
 * Keeps a compressor's level, output and gain history as a picture that scrolls left. The timer
 * and paint both drain the data, and drained columns go to advance, which shifts the image,
 * refills the freed strip and draws the traces; the timer skips this once the picture has settled.
 * Hover values are drawn over the image, not into it, so they leave no trace when the mouse goes.
 * Dragging the graph sets the threshold, and dragging the zoom button changes the rate held by the
 * processor.
 */
#include "effects/dynamics/HistoryGraph.h"

#include "effects/dynamics/CompressorProcessor.h"
#include "ui/style/SkinColours.h"
#include "ui/style/StyleSheet.h"

namespace
{
constexpr int initialImageSize = 400, smallestLayout = 30;
constexpr float lineWidth = 0.7f, hueStep = -0.07f;
constexpr float dotSize = 4.0f;

// Recolours a copy of the gradient and leaves the stop positions alone. The count check matters
// because JUCE replaces the first stop when one is added at 0: with the threshold at 0.03 the
// lower neighbour lands there, four stops remain and the fifth colour is dropped.
juce::ColourGradient withStops (juce::ColourGradient g, std::initializer_list<juce::Colour> colours)
{
    int i = 0;
    for (auto c : colours)
        if (i < g.getNumColours())
            g.setColour (i++, c);
    return g;
}
} // namespace

HistoryGraph::HistoryGraph (CompressorProcessor* p)
    : data (*p), zoomButton (*p), processor (p)
{
    historyImage = juce::Image (juce::Image::ARGB, initialImageSize, initialImageSize, true);
    juce::Graphics (historyImage).fillAll (findColour (skinColour00));
    addAndMakeVisible (zoomButton);
    setOpaque (true);
    setMouseCursor (juce::MouseCursor::DraggingHandCursor);
    startTimer (frameMs);
}

HistoryGraph::~HistoryGraph()
{
    stopTimer();
}

void HistoryGraph::resized()
{
    // Below this size the image, the data length and the button keep their last state, which also
    // avoids rescaling the image to nothing.
    if (getWidth() < smallestLayout || getHeight() < smallestLayout)
        return;

    // Rescaling stretches the history already drawn instead of clearing it, and together with the
    // data length gives one column per pixel.
    historyImage = historyImage.rescaled (getWidth(), getHeight());
    data.setLength (getWidth());
    zoomButton.setBounds (getWidth() - 25, 3, 22, 22);
}

void HistoryGraph::mouseDrag (const juce::MouseEvent& e)
{
    processor->getControlParameter (CompressorProcessor::thresholdIndex)
        ->updateValue (HistoryGraphData::thresholdForDrag ((float) e.y, (float) getHeight()), true, 0.0);
}

void HistoryGraph::timerCallback()
{
    const int columns = data.drain();
    if (columns <= 0)
        return;

    const float threshold = processor->getControlParameter (CompressorProcessor::thresholdIndex)->getValue();
    // The threshold is compared too, so moving it restarts drawing even while the signal stands
    // still.
    const bool repeats = data.newestRepeat (columns) && threshold == shownThreshold;
    shownThreshold = threshold;
    // Counts the columns drawn since the last change. With a 400-pixel image and 2 columns per
    // tick, drawing goes on up to 402 and stops at 404, when the steady column has filled the
    // whole width.
    steadyColumns = repeats ? steadyColumns + columns : 0;
    // A picture of one column repeated scrolls into itself.
    if (steadyColumns > historyImage.getWidth() + columns)
        return;

    advance (columns);
    repaint();
}

void HistoryGraph::paint (juce::Graphics& g)
{
    refreshColors();
    // A repaint can come between two timer ticks. Columns drained here must also be drawn here, or
    // the next tick would not find them and the picture would miss a piece.
    if (const int columns = data.drain(); columns > 0)
        advance (columns);

    g.drawImageAt (historyImage, 0, 0);
    if (isMouseOver())
        paintHover (g);
}

void HistoryGraph::advance (int columns)
{
    const int w = getWidth(), h = getHeight(), iw = historyImage.getWidth(), ih = historyImage.getHeight();
    // Moves the picture left by the new columns; the right edge still shows old pixels until the
    // background strip covers them.
    historyImage.moveImageSection (0, 0, columns, 0, iw - columns, ih);

    const auto t = data.buildTraces (columns, iw, ih);
    const auto c = findColour (skinColour20);
    const auto dark = findColour (skinColour34).interpolatedWith (juce::Colours::black, 0.5f);
    // Converts the stop from the image's height to the component's, over which the gradient runs.
    // The two differ before the first full layout: a stop of 0.25 in a 400-pixel image becomes 0.5
    // in a height of 200.
    const float p = t.thresholdStop * (float) ih / (float) juce::jmax (1, h);
    juce::ColourGradient background (dark, 0.0f, 0.0f, c, 0.0f, (float) h, false);
    background.addColour (juce::jlimit (0.0, 1.0, (double) p - 0.05), dark.interpolatedWith (c, p - 0.2f));
    background.addColour (juce::jlimit (0.0, 1.0, (double) p), c.withMultipliedBrightness (0.2f).withRotatedHue (-0.1f));
    background.addColour (juce::jlimit (0.0, 1.0, (double) p + 0.05), dark.interpolatedWith (c, p + 0.2f));

    juce::Graphics image (historyImage);
    const int strip = juce::jmin (w, columns);
    image.setGradientFill (background);
    image.fillRect (w - strip, 0, strip, h);

    const auto a = findColour (skinColour06).withRotatedHue (0.066f);
    const juce::PathStrokeType stroke (lineWidth, juce::PathStrokeType::curved);

    // Swapping only the colours keeps the threshold band at the same height in the background and
    // in both fills. The drawing order matters: the output covers the level, and the gain line
    // lies on top.
    image.setGradientFill (withStops (background, { c.withMultipliedBrightness (0.6f).withRotatedHue (hueStep), c.withMultipliedBrightness (0.6f).withRotatedHue (hueStep),
                                                    c.withMultipliedBrightness (0.66f).withRotatedHue (hueStep), c.withMultipliedBrightness (0.5f).withRotatedHue (hueStep),
                                                    c.withMultipliedBrightness (0.5f).withRotatedHue (hueStep) }));
    image.fillPath (t.levelArea);
    image.setColour (a.withBrightness (0.4f).withRotatedHue (hueStep));
    image.strokePath (t.level, stroke);

    // Modes 1 and 3 get a more transparent output fill, 153 instead of 255 at the first stop, so
    // the level area beneath shows through.
    const bool upward = processor->compressorMode == 1 || processor->compressorMode == 3;
    const juce::uint8 alphas[5] { (juce::uint8) (upward ? 153 : 255), (juce::uint8) (upward ? 128 : 178), (juce::uint8) (upward ? 76 : 128),
                                  (juce::uint8) (upward ? 102 : 178), (juce::uint8) (upward ? 102 : 178) };
    image.setGradientFill (withStops (background, { a.interpolatedWith (juce::Colours::white, 0.75f).withAlpha (alphas[0]),
                                                    a.withMultipliedBrightness (1.1f).withAlpha (alphas[1]), a.withMultipliedBrightness (0.9f).withAlpha (alphas[2]),
                                                    c.withAlpha (alphas[3]), c.withAlpha (alphas[4]) }));
    image.fillPath (t.outputArea);
    image.setColour (a.withBrightness (0.8f));
    image.strokePath (t.output, stroke);
    image.setColour (findColour (skinColour05));
    image.strokePath (t.gain, stroke);
}

void HistoryGraph::paintHover (juce::Graphics& g)
{
    const int mx = getMouseXYRelative().x;
    const auto hover = data.hoverAt (mx, getWidth(), getHeight());
    // Draws one dot centred on the value's height, with the number to one decimal beside it. It
    // uses the colour set before the call, so the gain mark can match the gain line.
    auto mark = [&] (float value, float y) {
        g.fillEllipse ((float) mx - dotSize / 2.0f, (float) (int) y - dotSize / 2.0f, dotSize, dotSize);
        g.drawText (juce::String (value, 1), mx + 3, (int) y, 40, 20, juce::Justification::centredLeft);
    };
    g.setColour (findColour (skinColour06));
    mark (hover.level, hover.levelY);
    mark (hover.output, hover.outputY);
    g.setColour (findColour (skinColour05));
    mark (hover.gain, hover.gainY);
}

//==============================================================================
void HistoryGraph::ZoomButton::mouseDown (const juce::MouseEvent&)
{
    // Each drag event works from the rate at the press and the total offset since then, so
    // rounding or repeated events do not add up.
    rateAtPress = processor.historyRate.load();
}

void HistoryGraph::ZoomButton::mouseDrag (const juce::MouseEvent& e)
{
    const auto offset = e.getOffsetFromDragStart();
    processor.historyRate = HistoryGraphData::zoomedRate (rateAtPress, offset.x, offset.y);
    repaint();
}

void HistoryGraph::ZoomButton::paint (juce::Graphics& g)
{
    const float w = (float) getWidth();
    const float z = (processor.historyRate.load() - HistoryGraphData::slowestRate) / HistoryGraphData::fastestRate;
    // The icon's half size shows the rate: in a 22-pixel button the slowest rate gives 5.5, an
    // 11-pixel icon, and z = 1 would give about 21 pixels, still inside the button.
    const float s = w * 0.25f + z * 0.23f * w;
    // With another look-and-feel, or without this icon, the button stays invisible but can still
    // be dragged.
    if (auto* skin = dynamic_cast<StyleSheet*> (&getLookAndFeel()))
        if (auto* icon = skin->getIcon (62))
            icon->drawWithin (g, { w / 2.0f - s, w / 2.0f - s, 2.0f * s, 2.0f * s }, juce::RectanglePlacement::stretchToFit, 1.0f);
}
