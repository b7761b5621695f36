/*
 * Plots pairs of left and right samples as x and y on an image that persists between ticks. Each
 * timer tick takes equal counts from the two queues, fades the image, draws the new samples into
 * it and blends a slightly turned and zoomed copy back, so older traces drift as they die away.
 * The turn, zoom and fade wander at random, paced by the host's bar. Painting only shows the
 * finished image, with a caption and, when two parameters are attached, a ring at their values
 * that the mouse can move.
 */
#include "effects/distortion/Goniometer.h"

#include "ui/style/FeedbackCopy.h"
#include "ui/style/LitBevel.h"
#include "ui/style/PaintHelpers.h"
#include "ui/style/SkinColours.h"
#include "ui/style/TextContrast.h"

#include <cmath>

namespace
{
/** Colour shift of the scope: more saturated, half a turn round the hue circle. */
constexpr float scopeSaturation = 1.4f, scopeHueOffset = 0.5f;

/** How far each drift value moves per tick at most, and the bounds it keeps to. */
constexpr float rotationStep = 0.01f, rotationLimit = 0.05f;
// A zoom of 1 keeps the size. At 0.01 a tick at most, crossing the whole range takes at least 55
// ticks.
constexpr float zoomStep = 0.01f, smallestZoom = 0.95f, largestZoom = 1.5f;
constexpr float fadeStep = 0.05f, fastestFade = 0.5f, slowestFade = 0.99f;

/** Levels below this (dB) count as silence. */
constexpr float silenceDb = -100.0f;
/** The average level follows each sample by this share. */
constexpr float levelFollow = 0.004f;

constexpr float labelFontHeight = 12.0f;
constexpr int labelInset = 7;

// Keeps NaN and infinity out of the integer casts, where they would be undefined, and out of the
// running average, which would never recover from a NaN.
float finiteOrZero (float v) noexcept { return std::isfinite (v) ? v : 0.0f; }

float drift (juce::Random& random, float value, float step, float low, float high)
{
    // u lies in 0 to just under 1, so the change runs from +step down to almost -step, with no
    // change at 0.5. A zoom of 1.495 with u = 0.1 moves by +0.008 and is held at 1.5.
    const float u = random.nextFloat();
    return juce::jlimit (low, high, value + step - 2.0f * step * u);
}
} // namespace

Goniometer::Goniometer (LockFreeQueue* left, LockFreeQueue* right)
    : leftQueue (left), rightQueue (right)
{
    saturationMultiplier = scopeSaturation;
    hueOffset = scopeHueOffset;
    setOpaque (true);

    // Sized ahead so that ordinary ticks need not grow the arrays.
    leftSamples.insertMultiple (0, 0.0f, initialArraySize);
    rightSamples.insertMultiple (0, 0.0f, initialArraySize);
    startTimer (tickMs);
}

Goniometer::~Goniometer()
{
    stopTimer();
}

//==============================================================================
juce::Point<int> Goniometer::pointFor (float left, float right, int width, int height) noexcept
{
    // Full scale reaches a quarter of the size from the centre, so samples up to 2 in magnitude
    // still fall within the image or on its border. At a width of 200, a left sample of 0.5 gives
    // 100 + 25 = 125. Positive right samples go downward.
    return { width / 2 + (int) (finiteOrZero (left) * (float) (width / 4)),
             height / 2 + (int) (finiteOrZero (right) * (float) (height / 4)) };
}

float Goniometer::levelOf (float left, float right) noexcept
{
    // The mean of the two magnitudes, mapped from -100..0 dB to 0..1: both channels at 0.1 give
    // -20 dB and so 0.8. Silence skips the logarithm, and levels over full scale are held at 1.
    const float magnitude = std::abs (finiteOrZero (left)) / 2.0f + std::abs (finiteOrZero (right)) / 2.0f;
    const float db = juce::jmax (magnitude > 0.0f ? 20.0f * std::log10 (magnitude) : silenceDb, silenceDb);
    return juce::jlimit (0.0f, 1.0f, (db - silenceDb) / -silenceDb);
}

void Goniometer::resized()
{
    const int w = getWidth(), h = getHeight();
    // Below the minimum size the old image stays, and drawing goes on at the image's own size
    // rather than the component's.
    if (w < minImageSize || h < minImageSize || (w == trail.getWidth() && h == trail.getHeight()))
        return;

    // Rescaling instead of starting afresh carries the visible trace over to the new size.
    trail = trail.rescaled (w, h);
}

//==============================================================================
void Goniometer::timerCallback()
{
    // Only marks the component as dirty; the painting follows after this callback and so shows
    // what is drawn below. Asked for before the early returns, so the ring is redrawn even without
    // audio.
    repaint();
    if (leftQueue == nullptr || rightQueue == nullptr)
        return;

    // Equal counts from both queues, so a pair pushed half-way through a read stays a pair.
    const int n = juce::jmin (leftQueue->getNumReady(), rightQueue->getNumReady());
    // Too few samples stay queued for a later tick. The image is not faded either, so the trace
    // stands still meanwhile.
    if (n < minSamplesToDraw)
        return;

    // The arrays only grow. Entries past n may be left from an earlier tick, which is why
    // drawSamples() is given the count.
    if (leftSamples.size() < n)
        leftSamples.resize (n);
    if (rightSamples.size() < n)
        rightSamples.resize (n);
    leftQueue->readFrom (leftSamples.getRawDataPointer(), n);
    rightQueue->readFrom (rightSamples.getRawDataPointer(), n);

    driftWithTheBar();
    // Fading comes before drawing so that new samples go in at full strength and only older ones
    // dim.
    FeedbackCopy::fade (trail, fade);
    drawSamples (n);
    foldBack();
}

void Goniometer::driftWithTheBar()
{
    const auto position = sharedData->playHead.getStoredPosition();
    // Without a time signature the values drift on every tick. The test for 0 protects the
    // remainder below.
    if (const auto signature = position.getTimeSignature(); signature.hasValue() && signature->numerator != 0)
    {
        const double ppq = position.getPpqPosition().orFallback (0.0);
        // Whole quarter notes since the start: in 4/4, a position of 8.7 gives beat 8 and the
        // values drift, while 9.2 gives beat 9 and they hold.
        const auto beat = std::isfinite (ppq) ? (long long) std::trunc (ppq) : 0LL;
        if (beat % signature->numerator != 0)
            return; // the drift holds outside a bar's first beat
    }

    rotation = drift (random, rotation, rotationStep, -rotationLimit, rotationLimit);
    zoom = drift (random, zoom, zoomStep, smallestZoom, largestZoom);
    fade = drift (random, fade, fadeStep, fastestFade, slowestFade);
}

void Goniometer::drawSamples (int n)
{
    const int w = trail.getWidth(), h = trail.getHeight();
    const auto base = findColour (skinColour06);
    tracePoints.clearQuick();

    {
        // Scoped so that direct pixel access has ended before the stroke draws into the same
        // image.
        juce::Image::BitmapData pixels (trail, juce::Image::BitmapData::readWrite);
        for (int i = 0; i < n; ++i)
        {
            const float l = leftSamples.getUnchecked (i), r = rightSamples.getUnchecked (i);
            const auto p = pointFor (l, r, w, h);
            const float level = levelOf (l, r);

            // Pixel access does no clipping of its own, so outside points are skipped here. They
            // still join the trace below, which keeps the line unbroken.
            if (trail.getBounds().contains (p))
                pixels.setPixelColour (p.x, p.y, base.withRotatedHue (level / 2.0f).withSaturation (0.4f + 0.6f * std::sqrt (level)).withAlpha (1.0f));
            // Carried over from tick to tick and advanced per sample, so its pace depends on the
            // audio and not on the timer: a steady level is about 63% reached after 250 samples.
            averageLevel = (1.0f - levelFollow) * averageLevel + levelFollow * level;
            tracePoints.add (p.toFloat());
        }
    }

    const float a = averageLevel;
    // A low average gives a dark grey trace (brightness 0.25, no saturation), a full one a bright
    // and saturated trace.
    const auto colour = base.withRotatedHue (0.6f * a + 0.05f).withBrightness (0.75f * a + 0.25f).withSaturation (a);
    const auto outer = colour.withRotatedHue (0.1f);
    const juce::Point<float> centre ((float) w / 2.0f, (float) h / 2.0f);
    juce::ColourGradient glow (colour.withAlpha (0.5f), centre, outer.withAlpha (0.1f), { 0.0f, 0.0f }, true);
    // The middle stop moves outward with the level, from 0.4 to 0.6 of the way from the centre to
    // the corner.
    glow.addColour (0.4 + 0.2 * a, outer.withAlpha (0.3f));

    stroke.draw (trail, tracePoints, traceWidth, glow);
}

void Goniometer::foldBack()
{
    const int w = trail.getWidth(), h = trail.getHeight();
    // Catches up with a trail that has been rescaled since the last tick.
    if (scratch.getWidth() != w || scratch.getHeight() != h)
        scratch = juce::Image (juce::Image::ARGB, w, h, true);
    // The blend reads from this copy, so it never picks up pixels it has just written.
    FeedbackCopy::copyPixels (trail, scratch);

    const float cx = (float) w / 2.0f, cy = (float) h / 2.0f;
    // The rotation is a share of a quarter turn, so its limit of 0.05 is 4.5 degrees a tick. Turn
    // and zoom share the centre as pivot, which keeps the middle of the trace in place.
    const auto turn = juce::AffineTransform::rotation (rotation * juce::MathConstants<float>::halfPi, cx, cy)
                          .scaled (zoom, zoom, cx, cy);
    FeedbackCopy::blendTransformed (trail, scratch, turn);
}

//==============================================================================
void Goniometer::paint (juce::Graphics& g)
{
    refreshColors();
    g.fillAll (findColour (skinColour34));
    g.drawImageAt (trail, 0, 0);

    // The caption lies on the well and on whatever trace the signal left there, which may be
    // bright in one place and dark in the next: it stands on a plate of the trace's mean colour
    // under it, so every letter has the ground its colour was chosen for. The ring, which the
    // user moves, passes over it.
    const juce::Font font (labelFontHeight, juce::Font::italic);
    const juce::String caption ("stereo");
    const juce::Rectangle<int> captionArea (labelInset, labelInset, font.getStringWidth (caption), (int) labelFontHeight);
    const auto ground = groundUnderCaption (captionArea);
    g.setColour (ground);
    g.fillRect (captionArea.expanded (2, 0));
    g.setColour (readableOn (findColour (skinColour20), ground, *this));
    g.setFont (font);
    // The text box is wider than the measured area, so rounding the text width to whole pixels
    // cannot cut off the last letter.
    g.drawText (caption, captionArea.withWidth (getWidth()), juce::Justification::centredLeft, false);

    if (xParam != nullptr && yParam != nullptr)
    {
        const float w = (float) getWidth(), h = (float) getHeight();
        // The y axis is flipped so that a value of 1 is at the top, the inverse of setFromMouse():
        // values of 0.25 and 0.75 in a 200 by 200 view put the ring at (50, 50).
        const juce::Point<float> centre (w * xParam->getValue(), h - h * yParam->getValue());
        // The ring marks where the user's values are: it must stand out from the well.
        g.setColour (readableOn (findColour (skinColour05), findColour (skinColour34).withAlpha (1.0f), *this));
        g.fillPath (ringPath (centre, ringOuterDiameter, ringInnerDiameter));
    }


    paintShine (g, this);
    LitBevel::paint (g, *this);
}

juce::Colour Goniometer::groundUnderCaption (juce::Rectangle<int> area) const
{
    const auto well = findColour (skinColour34).withAlpha (1.0f);
    const auto covered = area.getIntersection (trail.getBounds());
    // The caption can lie outside the image; returning here also keeps n above zero for the
    // division.
    if (covered.isEmpty())
        return well;
    // The trail changes every tick: its mean colour under the caption, laid over the well.
    double r = 0.0, gr = 0.0, b = 0.0;
    int n = 0;
    const juce::Image::BitmapData pixels (trail, covered.getX(), covered.getY(), covered.getWidth(), covered.getHeight());
    for (int y = 0; y < covered.getHeight(); ++y)
        for (int x = 0; x < covered.getWidth(); ++x)
        {
            // The trail can be translucent, so each pixel is laid over the opaque well first and
            // the mean is of the colours actually seen.
            const auto c = well.overlaidWith (pixels.getPixelColour (x, y));
            r += c.getRed();
            gr += c.getGreen();
            b += c.getBlue();
            ++n;
        }
    return juce::Colour ((juce::uint8) juce::roundToInt (r / n), (juce::uint8) juce::roundToInt (gr / n), (juce::uint8) juce::roundToInt (b / n));
}

//==============================================================================
void Goniometer::setFromMouse (juce::Point<float> position)
{
    // Uses both parameters without a null test, so callers check isPad() first. The minimum of 1
    // avoids dividing by zero, and the limits below hold a drag that leaves the component at its
    // edge.
    const float w = (float) juce::jmax (1, getWidth()), h = (float) juce::jmax (1, getHeight());
    xParam->updateValue (juce::jlimit (0.0f, 1.0f, position.x / w), true, 0.0);
    yParam->updateValue (juce::jlimit (0.0f, 1.0f, 1.0f - position.y / h), true, 0.0);
}

void Goniometer::mouseDown (const juce::MouseEvent& e)
{
    if (! isPad())
        return;
    // Both gestures open before the first value change, so the click and the drag after it form
    // one gesture per parameter, closed in mouseUp().
    xParam->startGesture();
    yParam->startGesture();
    setFromMouse (e.position);
}

void Goniometer::mouseDrag (const juce::MouseEvent& e)
{
    if (isPad())
        setFromMouse (e.position);
}

void Goniometer::mouseUp (const juce::MouseEvent&)
{
    if (! isPad())
        return;
    xParam->endGesture();
    yParam->endGesture();
}
