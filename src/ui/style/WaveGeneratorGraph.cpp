/*
 * Turns a generator's queued values into a trace that scrolls left in an offscreen image, with a
 * handle on top that maps the mouse to two parameters. The timer decides whether a repaint is due;
 * painting drains the queue into the circular history, moves the image left and draws the new
 * stretch at its right. lastY and writePos carry the trace from one such pass to the next. Ticks,
 * paints and presses first call checkGenerator(), which may clear the very pointers they go on to
 * test.
 */
#include "ui/style/WaveGeneratorGraph.h"

#include "ui/style/LitBevel.h"
#include "ui/style/PaintHelpers.h"
#include "ui/style/SkinColours.h"
#include "ui/style/VisibleInWindow.h"

namespace
{
/** The image before the first real size; replaced at the first resize. */
constexpr int initialImageWidth = 400, initialImageHeight = 20;
/** The selector's place: 40 x 20 in the top-right corner, 2 px in. */
constexpr int selectorWidth = 40, selectorHeight = 20, selectorInset = 2;
/** Trace stroke, and the band about the centre line where the fill fades into the background. */
constexpr float traceThickness = 1.3f;
constexpr float fillTop = 0.1f, fillBottom = 0.9f, centreBandStart = 0.45f, centreBandEnd = 0.55f;
/** The fill's outer brightness is the background's raised by this. */
constexpr float fillLift = 0.2f;
/** Handle: a translucent 10 px disc inside a ring from 8.7 to 11.3 px. */
constexpr float discDiameter = 10.0f, ringInner = 8.7f, ringOuter = 11.3f;
// 153 of 255, so the disc is 60 % opaque and the trace shows through it.
constexpr juce::uint8 discAlpha = 0x99;

juce::Rectangle<float> circle (juce::Point<float> centre, float diameter)
{
    return juce::Rectangle<float> (diameter, diameter).withCentre (centre);
}
} // namespace

WaveGeneratorGraph::WaveGeneratorGraph (WaveGenerator* generatorToShow)
    : generator (generatorToShow)
{
    // Full length from the start, because scrollAndTrace() reads with getUnchecked() at indices up
    // to historyLength - 1.
    history.insertMultiple (0, 0.0f, historyLength);
    // Added without being made visible; mouseEnter() fades it in.
    addChildComponent (shapeSelector);
    shapeSelector.addChangeListener (this);
    refreshUI();
    waveImage = juce::Image (juce::Image::ARGB, initialImageWidth, initialImageHeight, true);
    setMouseCursor (juce::MouseCursor::DraggingHandCursor);
    setOpaque (true);
    startTimer (frameMs);
}

WaveGeneratorGraph::~WaveGeneratorGraph()
{
    stopTimer();
    animator.cancelAllAnimations (false);
    shapeSelector.removeChangeListener (this);
}

void WaveGeneratorGraph::setGenerator (WaveGenerator* generatorToShow, std::function<bool()> stillExists)
{
    generator = generatorToShow;
    // A null generator drops its check too. checkGenerator() gets here after generatorExists() has
    // returned, so the function is not replaced while it runs.
    generatorExists = generator != nullptr ? std::move (stillExists) : nullptr;
}

void WaveGeneratorGraph::setParams (MidiParam* rate, MidiParam* depth)
{
    rateParam = rate;
    depthParam = depth;
}

bool WaveGeneratorGraph::checkGenerator()
{
    // Without a check a non-null pointer counts as alive, so such a generator must outlive the
    // graph or be replaced first.
    if (generator != nullptr && generatorExists && ! generatorExists())
    {
        // The handle's parameters belong to the same owner as the generator.
        setGenerator (nullptr);
        setParams (nullptr, nullptr);
    }
    return generator != nullptr;
}

void WaveGeneratorGraph::refreshUI()
{
    // Equal shapes end here without a message, so a choice the selector has already passed on is
    // not echoed back.
    if (! checkGenerator() || generator->waveType.load() == shapeSelector.selectedIndex)
        return;

    shapeSelector.selectedIndex = generator->waveType.load();
    shapeSelector.repaint();
    shapeSelector.sendChangeMessage();
}

void WaveGeneratorGraph::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    if (source == &shapeSelector && checkGenerator())
        generator->setWaveType (shapeSelector.selectedIndex);
}

void WaveGeneratorGraph::timerCallback()
{
    // The trace moves only once the generator has handed over enough values to scroll, the
    // handle only when its parameters change: at rest nothing is repainted.
    const bool present = checkGenerator();
    const bool traceMoves = present && generator->displayQueue.getNumReady() >= minValuesToScroll;
    // Presence is among the values so that losing the generator counts as a change; -1 lies
    // outside the 0 to 1 the mouse writes and marks a missing parameter.
    const bool handleMoved = shownHandle.update ({ present ? 1.0 : 0.0,
                                                   rateParam != nullptr ? (double) rateParam->getValue() : -1.0,
                                                   depthParam != nullptr ? (double) depthParam->getValue() : -1.0 });
    if (traceMoves && isVisibleInWindow (*this))
    {
        // A trace that scrolls on its own (a generator running at silence) keeps the tick at
        // its full rate.
        UiActivity::note();
        repaint();
    }
    else if (handleMoved)
    {
        repaint();
    }
}

void WaveGeneratorGraph::resized()
{
    const int w = getWidth(), h = getHeight();
    if (w > minHandleSize && h > minHandleSize)
    {
        // lastY is a row of the old image, so it is scaled before that image is replaced: row 10
        // of 20 becomes row 50 of 100.
        lastY *= (float) h / (float) waveImage.getHeight();
        waveImage = waveImage.rescaled (w, h, juce::Graphics::mediumResamplingQuality);
        waveImage.clear (waveImage.getBounds(), findColour (skinColour34));
    }
    shapeSelector.setBounds (w - selectorWidth - selectorInset, selectorInset, selectorWidth, selectorHeight);
}

//==============================================================================
void WaveGeneratorGraph::paint (juce::Graphics& g)
{
    refreshColors();
    if (checkGenerator())
    {
        // Draining happens here, so a paint requested for another reason also advances the trace.
        scrollAndTrace();
        g.drawImageTransformed (waveImage, juce::AffineTransform::scale ((float) getWidth() / (float) waveImage.getWidth(),
                                                                        (float) getHeight() / (float) waveImage.getHeight()));
    }
    else
    {
        g.fillAll (findColour (skinColour34));
    }

    paintHandle (g);
    paintShine (g, this);
    LitBevel::paint (g, *this);
}

void WaveGeneratorGraph::scrollAndTrace()
{
    if (generator->displayQueue.getNumReady() < minValuesToScroll)
        return;

    const int q = generator->displayQueue.writeToArray (&history, writePos);
    if (q <= 0)
        return;

    const int w = waveImage.getWidth(), h = waveImage.getHeight();
    const auto background = findColour (skinColour34);
    // Pixels for q values, rounded down: w = 400 and q = 11 give 4400 / 512 = 8. The cap keeps the
    // move and the clear inside the image.
    const int shift = juce::jmin (w, w * q / historyLength);
    if (shift > 0)
    {
        waveImage.moveImageSection (0, 0, shift, 0, w - shift, h);
        waveImage.clear ({ w - shift, 0, shift, h }, background);
    }

    const float b = background.getBrightness();
    // Half the brightness range away from the background, wrapping at 1: 0.2 gives 0.7, 0.8 gives
    // 0.3.
    const auto lineColour = background.withBrightness (std::fmod (0.5f + b, 1.0f));
    const auto outerFill = background.withBrightness (b + fillLift);
    juce::ColourGradient fill (outerFill, 0.0f, fillTop * (float) h, outerFill, 0.0f, fillBottom * (float) h, false);
    // These stops are fractions of the gradient's own length, not of the image: at h = 100 it runs
    // from 10 to 90, so the band spans 46 to 54.
    fill.addColour (centreBandStart, background);
    fill.addColour (centreBandEnd, background);

    const float depth = depthParam != nullptr ? depthParam->getValue() : 1.0f;
    // The column just left of the cleared strip; starting there at lastY joins the new stretch to
    // the old one.
    const float x0 = (float) (int) ((float) (w - shift) - 1.0f);
    const float mid = (float) h / 2.0f;
    juce::Path trace, area;
    trace.startNewSubPath (x0, lastY);
    area.startNewSubPath (x0, mid);
    area.lineTo (x0, lastY);

    float x = x0, y = lastY;
    for (int i = 0; i < q; ++i)
    {
        const float a = history.getUnchecked ((writePos + i) % historyLength) * 0.5f * depth;
        x = (float) (int) (x0 + (float) (i * w) / (float) historyLength);
        // A value of 1 at full depth gives a = 0.5 and y = h / 4, -1 gives 3h / 4 and 0 the centre
        // line.
        y = (float) h * (1.0f - a) / 2.0f;
        trace.lineTo (x, y);
        area.lineTo (x, y);
    }
    // The fill runs one pixel past the last point, then drops to the centre line to close the
    // area.
    area.lineTo (x + 1.0f, y);
    area.lineTo (x + 1.0f, mid);
    area.closeSubPath();
    lastY = y;

    juce::Graphics ig (waveImage);
    ig.setGradientFill (fill);
    ig.fillPath (area);
    ig.setColour (lineColour);
    ig.strokePath (trace, juce::PathStrokeType (traceThickness, juce::PathStrokeType::curved));
    // Advanced only now, because the loop above reads from the position the values were written
    // to.
    writePos = (writePos + q) % historyLength;
}

void WaveGeneratorGraph::paintHandle (juce::Graphics& g)
{
    const int w = getWidth(), h = getHeight();
    if (rateParam == nullptr || w < minHandleSize || h < minHandleSize)
        return;

    juce::Graphics::ScopedSaveState state (g);
    // The centre may lie on the very edge, so the handle is clipped one pixel in; the saved state
    // lifts the clip before the glare and bevel are drawn.
    g.reduceClipRegion (1, 1, w - 2, h - 2);
    const float d = depthParam != nullptr ? depthParam->getValue() : 0.0f;
    const juce::Point<float> centre (rateParam->getValue() * (float) w, (float) h - d * (float) h);
    const auto accent = findColour (skinColour05);

    g.setColour (accent.withAlpha (discAlpha));
    g.fillEllipse (circle (centre, discDiameter));

    juce::Path ring;
    ring.addEllipse (circle (centre, ringOuter));
    ring.addEllipse (circle (centre, ringInner));
    // Even-odd filling turns the inner circle into a hole, leaving a ring 1.3 px thick.
    ring.setUsingNonZeroWinding (false);
    g.setColour (accent.withAlpha ((juce::uint8) 0xff));
    g.fillPath (ring);
}

//==============================================================================
void WaveGeneratorGraph::setFromMouse (juce::Point<float> position)
{
    const float w = (float) juce::jmax (1, getWidth()), h = (float) juce::jmax (1, getHeight());
    // Callers have checked rateParam. Clamping matters because a drag may leave the graph. This
    // inverts paintHandle()'s mapping: x = 50 of 200 gives 0.25, y = 25 of 100 gives depth 0.75.
    rateParam->updateValue (juce::jlimit (0.0f, 1.0f, position.x / w), true, 0.0);
    if (depthParam != nullptr)
        depthParam->updateValue (juce::jlimit (0.0f, 1.0f, 1.0f - position.y / h), true, 0.0);
}

void WaveGeneratorGraph::mouseDown (const juce::MouseEvent& e)
{
    // Called for its side effect: if the owner has gone, the parameters tested next become null.
    checkGenerator();
    if (rateParam != nullptr)
    {
        rateParam->startGesture();
        if (depthParam != nullptr)
            depthParam->startGesture();
        setFromMouse (e.position);
    }

    if (hideSelectorWhilePressed && shapeSelector.isVisible())
        animator.fadeOut (&shapeSelector, pressFadeMs);  // a proxy fades, the selector hides at once
}

void WaveGeneratorGraph::mouseDrag (const juce::MouseEvent& e)
{
    checkGenerator();
    if (rateParam != nullptr)
        setFromMouse (e.position);
}

void WaveGeneratorGraph::mouseUp (const juce::MouseEvent&)
{
    checkGenerator();
    if (hideSelectorWhilePressed)
        animator.fadeIn (&shapeSelector, pressFadeMs);  // only when hidden or not fully opaque

    if (rateParam != nullptr)
    {
        rateParam->endGesture();
        if (depthParam != nullptr)
            depthParam->endGesture();
    }
}

void WaveGeneratorGraph::mouseEnter (const juce::MouseEvent& e)
{
    ColorShiftingComponent::mouseEnter (e);
    shapeSelector.toFront (false);
    animator.fadeIn (&shapeSelector, fadeInMs);
}

void WaveGeneratorGraph::mouseExit (const juce::MouseEvent& e)
{
    ColorShiftingComponent::mouseExit (e);
    // Moving onto the selector also leaves the graph itself; counting children as "over" keeps it
    // from fading just as it is reached.
    if (! isMouseOver (true) && shapeSelector.isVisible())
        animator.fadeOut (&shapeSelector, leaveFadeMs);
}
