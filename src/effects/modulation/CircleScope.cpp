/*
 * Draws a drifting feedback picture from queued signal values and lets the mouse move two
 * parameters on it. Each timer tick asks for a repaint, and paint does the frame: it steps the
 * random look, reads the queue, lays the values out as points, fades and turns the canvas, strokes
 * the new trace into it and shows it. These steps share transform, lastPoint and tracedPoints, so
 * their order matters: a trace bends by the transform of the frame before, and feedBack then
 * replaces it. The mouse handlers set the parameters that paint reads back for its marker.
 */
#include "effects/modulation/CircleScope.h"

#include "ui/style/FeedbackCopy.h"
#include "ui/style/PaintHelpers.h"
#include "ui/style/SkinColours.h"

#include <cmath>

namespace
{
/** A fresh random number in 0 .. just under 0.9999999. */
float u (juce::Random& random)
{
    return juce::jmin (0.9999999f, random.nextFloat());
}

constexpr float pi = juce::MathConstants<float>::pi;
constexpr int tracePoints = 150;
} // namespace

CircleScope::CircleScope (LockFreeQueue& queueToRead) : queue (queueToRead)
{
    setOpaque (true);
    startTimer (frameMs);
}

CircleScope::~CircleScope()
{
    stopTimer();
}

//==============================================================================
void CircleScope::drift (float y)
{
    const auto position = sharedData->playHead.getStoredPosition();
    if (const auto signature = position.getTimeSignature();
        position.getIsPlaying() && signature.hasValue() && signature->numerator != 0)
    {
        const double ppq = position.getPpqPosition().orFallback (0.0);
        // In 4/4, position 8.6 gives beat 8 and lets the drift move; 9.2 gives beat 9 and holds
        // it. A position that is not finite counts as beat 0.
        const auto beat = std::isfinite (ppq) ? (long long) std::trunc (ppq) : 0LL;
        if (beat % signature->numerator != 0)
            return; // while playing, the drift moves only in a bar's first beat
    }

    fade = juce::jlimit (0.6f, 0.9f, fade + (0.5f - u (random)) * 0.01f);
    hueRate = juce::jlimit (-0.025f, 0.025f, hueRate + (0.5f - u (random)) * 0.015f);
    // With y at 1 the step averages +0.0125 a frame, with y at 0 it averages -0.0125, so y pulls
    // the colour towards full or no saturation; at 0.5 it wanders evenly.
    saturation = juce::jlimit (0.0f, 1.0f, saturation + ((y - 0.5f) * 0.25f + 0.5f - u (random)) * 0.1f);
    zoom = juce::jlimit (-0.02f, 0.1f, zoom + 0.005f - 0.01f * u (random));
    rotation = juce::jlimit (-0.04f, 0.04f, rotation + 0.005f - 0.01f * u (random));
}

juce::Path CircleScope::trace (int m)
{
    juce::Path path;
    tracedPoints.clearQuick();
    if (m < minValuesToTrace)
        return path;

    // Rounded down, so tracePoints is a rough aim and no ceiling: 512 values give a step of 3 and
    // 171 points, 299 values a step of 1 and 299 points.
    const int step = juce::jmax (m / tracePoints, 1);
    const float r0 = (float) juce::jmin (canvas.getWidth(), canvas.getHeight()) / 4.0f;
    const juce::Point<float> centre ((float) canvas.getWidth() / 2.0f, (float) canvas.getHeight() / 2.0f);

    // A path holding only a start point still counts as empty, so the first point is tracked here.
    bool started = false;
    for (int t = 0; t < m; t += step)
    {
        const float v = t < displaySize ? display[t] : 0.0f;
        angle += spin;
        const auto p = centre + juce::Point<float> (std::cos (angle), std::sin (angle)) * (v * r0);
        const auto moved = p.transformedBy (transform);
        // The pull towards the moved point is whole at the start and runs out along the trace: of
        // 512 values, index 0 takes the full shift, 256 half, 510 next to none.
        const auto q = p + (moved - p) * (1.0f - (float) t / (float) m);
        if (started)
            path.lineTo (q);
        else
            path.startNewSubPath (q);
        started = true;
        tracedPoints.add (q);
        lastPoint = q;
    }
    return path;
}

void CircleScope::feedBack()
{
    const float cx = (float) canvas.getWidth() / 2.0f, cy = (float) canvas.getHeight() / 2.0f;
    // At its limit of 0.04 the rotation turns the picture by 0.04 x 90 = 3.6 degrees a frame.
    transform = juce::AffineTransform::rotation (rotation * pi / 2.0f, cx, cy).scaled (1.0f + zoom, 1.0f + zoom, cx, cy);

    if (copy.getWidth() != canvas.getWidth() || copy.getHeight() != canvas.getHeight())
        copy = juce::Image (juce::Image::ARGB, canvas.getWidth(), canvas.getHeight(), true);
    // The faded canvas and its copy in one pass; the copy is a straight copy of the pixels, as
    // drawing one image into the other would blend them.
    FeedbackCopy::fadeAndCopy (canvas, fade, copy);
    FeedbackCopy::blendTransformed (canvas, copy, transform);
}

void CircleScope::strokeTrace (const juce::Path& path, juce::Point<float> oldLast)
{
    const auto bounds = path.getBounds();
    // Silence puts the points on the centre, which has no extent. The negated test also turns away
    // a size that is NaN.
    if (! (bounds.getWidth() > 0.0f && bounds.getHeight() > 0.0f))
        return;

    const juce::ColourGradient glow (colour.withAlpha ((juce::uint8) juce::roundToInt (255.0f * fade)), oldLast,
                                     colour, lastPoint, true);
    stroke.draw (canvas, tracedPoints, 1.7f, glow, true);

    const float w = (float) canvas.getWidth(), h = (float) canvas.getHeight();
    const juce::ColourGradient rim (juce::Colours::transparentBlack, w / 2.0f, h / 2.0f,
                                    colour.withRotatedHue (0.2f), w / 4.0f, h / 4.0f, true);
    stroke.draw (canvas, tracedPoints, 1.2f, rim);
}

void CircleScope::paint (juce::Graphics& g)
{
    refreshColors();
    const int w = getWidth(), h = getHeight();

    if (w >= minSize && h >= minSize)
    {
        const float x = xParam != nullptr ? xParam->getValue() : 0.0f;
        const float y = yParam != nullptr ? yParam->getValue() : 0.0f;

        drift (y);
        colour = colour.withRotatedHue (x * hueRate).withSaturation (saturation).withAlpha ((juce::uint8) 255);
        spin = juce::jlimit (-0.005f, 0.005f, spin + 0.0005f - 0.001f * u (random));
        // A spin this small would leave the trace almost on one line, so it is enlarged and
        // reversed: 0.00005 becomes -0.0005.
        if (std::abs (spin) <= 0.0001f)
            spin *= -10.0f;

        const int m = queue.readFrom (display, displaySize);
        // Kept before trace overwrites lastPoint, as the glow runs from the old end to the new
        // one.
        const auto oldLast = lastPoint;
        const auto path = trace (m);

        g.fillAll (findColour (skinColour34));
        // Before strokeTrace, so that the new trace goes in unfaded and loses strength only from
        // the next frame on.
        feedBack();
        strokeTrace (path, oldLast);
        {
            // The canvas is blurred by its own feedback: the quick resampling loses nothing seen.
            const juce::Graphics::ScopedSaveState saved (g);
            g.setImageResamplingQuality (juce::Graphics::lowResamplingQuality);
            g.drawImage (canvas, juce::Rectangle<int> (1, 1, w - 2, h - 2).toFloat());
        }

        if (xParam != nullptr && w >= 10 && h >= 10)
        {
            const juce::Graphics::ScopedSaveState saved (g);
            g.reduceClipRegion (1, 1, w - 2, h - 2);
            const auto marker = juce::Rectangle<float> (10.0f, 10.0f).withCentre ({ x * (float) w, (float) h - y * (float) h });
            g.setColour (findColour (skinColour05).withAlpha ((juce::uint8) 0x99));
            g.fillEllipse (marker);
            g.setColour (findColour (skinColour05));
            g.drawEllipse (marker, 1.3f);
        }
    }

    paintShine (g, this);
    paintBorder (g, this);
}

//==============================================================================
void CircleScope::setFromMouse (juce::Point<float> position)
{
    const float w = (float) juce::jmax (1, getWidth()), h = (float) juce::jmax (1, getHeight());
    // Callers make sure xParam is set. Drags beyond the edges are held to 0 .. 1, and y is turned
    // over so that the top is 1, matching the marker in paint.
    xParam->updateValue (juce::jlimit (0.0f, 1.0f, position.x / w), true, 0.0);
    if (yParam != nullptr)
        yParam->updateValue (juce::jlimit (0.0f, 1.0f, 1.0f - position.y / h), true, 0.0);
}

void CircleScope::mouseDown (const juce::MouseEvent& e)
{
    if (xParam == nullptr)
        return;
    // mouseUp closes the gestures opened here, so both parameter pointers must stay the same while
    // the button is down.
    xParam->startGesture();
    if (yParam != nullptr)
        yParam->startGesture();
    setFromMouse (e.position);
}

void CircleScope::mouseDrag (const juce::MouseEvent& e)
{
    if (xParam != nullptr)
        setFromMouse (e.position);
}

void CircleScope::mouseUp (const juce::MouseEvent&)
{
    if (xParam == nullptr)
        return;
    xParam->endGesture();
    if (yParam != nullptr)
        yParam->endGesture();
}
