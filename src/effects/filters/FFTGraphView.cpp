#include "effects/filters/FFTGraphView.h"

#include "effects/filters/FFTProcessor.h"
#include "effects/filters/SpectrumBands.h"
#include "realtime/UiActivity.h"
#include "ui/style/SkinColours.h"
#include "ui/style/VisibleInWindow.h"

#include <cmath>
#include <limits>

namespace
{
/** Size of the trail image before the first layout. */
constexpr int initialImageWidth = 500, initialImageHeight = 300;
/** Views narrower or lower than this paint nothing; images below the other size are not redrawn. */
constexpr int minimumViewSize = 50, minimumImageSize = 20, minimumResizeSize = 21;
/** The view's own starting size. */
constexpr int initialViewSize = 300;
/** Opacity of the curve's fill relative to its stroke. */
constexpr float fillOpacity = 0.125f;
constexpr float strokeWidth = 1.2f;
/** The image is drawn this far inside the view's edges. */
constexpr int imageInset = 2;
} // namespace

FFTGraphView::FFTGraphView (FFTProcessor* p)
    : processor (p),
      image (juce::Image::ARGB, initialImageWidth, initialImageHeight, true)
{
    context = std::make_unique<juce::Graphics> (image);
    startTimer (timerIntervalMs);
    setInterceptsMouseClicks (false, false);
    setWantsKeyboardFocus (false);
    setSize (initialViewSize, initialViewSize);
}

FFTGraphView::~FFTGraphView()
{
    stopTimer();
}

void FFTGraphView::timerCallback()
{
    if (isVisibleInWindow (*this))
        tick();
}

int FFTGraphView::paintsToFadeOut (float fadeFactor) noexcept
{
    // Each paint keeps this share of the trail's opacity: the last trace is gone once a full
    // alpha has fallen below half a step.
    if (! (fadeFactor > 0.0f))
        return 1;
    if (fadeFactor >= 1.0f)
        return std::numeric_limits<int>::max();
    return (int) std::ceil (std::log (0.5 / 255.0) / std::log ((double) fadeFactor));
}

void FFTGraphView::tick()
{
    const auto now = juce::Time::getMillisecondCounter();
    if (processor != nullptr && now - processor->lastBlockTime.load() <= activeWindowMs)
    {
        active = true;
        if (level < maximumLevel)
            level += riseStep;
    }
    else
    {
        active = false;
        if (level > 0.0f)
            level -= fallStep;
    }
    level = juce::jlimit (0.0f, maximumLevel, level);

    // Once the trail has faded out, a view without blocks shows nothing that moves.
    if (active || level > 0.0f)
        fadePaintsLeft = paintsToFadeOut (fadeFactor);
    else if (fadePaintsLeft > 0)
        --fadePaintsLeft;
    else
        return;
    // The trail moves on its own while it fades: the editor's tick stays at its full rate.
    UiActivity::note();
    repaint();
}

juce::Colour FFTGraphView::gradientBase (juce::Colour well)
{
    const float m = (float) juce::jmax (well.getRed(), well.getGreen(), well.getBlue());
    return juce::Colours::purple.withSaturation (0.7f).withBrightness (0.2f + 0.8f * std::fmod (0.6f + m / 255.0f, 1.0f));
}

juce::Point<int> FFTGraphView::trailShift (int width, int height) noexcept
{
    const int dx = width / 200 >= 3 ? width / 200 : 2;
    const int dy = 1 + (height / 100 >= 3 ? height / 100 : 2);
    return { dx, dy };
}

void FFTGraphView::resized()
{
    if (getWidth() >= minimumResizeSize && getHeight() >= minimumResizeSize)
    {
        context.reset();
        image = image.rescaled (getWidth(), getHeight());
        context = std::make_unique<juce::Graphics> (image);
    }

    const auto base = gradientBase (findColour (skinColour34));
    gradient = juce::ColourGradient (base.withAlpha (0.0f), 0.0f, 0.0f, base.withRotatedHue (0.95f), (float) image.getWidth(), 0.0f, false);
    for (float stop : { 0.2f, 0.4f, 0.6f, 0.8f })
        gradient.addColour (stop, base.withRotatedHue (stop));
    context->setGradientFill (gradient);
}

void FFTGraphView::buildCurve (int points)
{
    const float w = (float) image.getWidth(), h = (float) image.getHeight();
    curve.clear();
    curve.startNewSubPath (0.0f, 0.0f);
    curve.startNewSubPath (0.0f, h);
    float peak = 0.0f;
    if (processor->signalPresent.load())
    {
        for (int k = 0; k < points; ++k)
        {
            const float m = processor->magnitudes[(size_t) k];
            curve.lineTo ((float) k, (1.0f - m / topMagnitude) * h);
            peak = juce::jmax (peak, m);
        }
        curve.lineTo ((float) points, h);
    }

    const auto bounds = curve.getBounds();
    if (peak > 0.0f && bounds.getWidth() > 0.0f && bounds.getHeight() > 0.0f)
        curve.applyTransform (juce::RectanglePlacement (juce::RectanglePlacement::stretchToFit)
                                  .getTransformToFit (bounds, { 0.0f, 0.0f, w, h }));
}

void FFTGraphView::drawCurve()
{
    const float strength = level / maximumLevel;
    if (strength <= 0.0f)
        return;
    context->setGradientFill (gradient);
    if (processor->signalPresent.load())
    {
        context->setOpacity (fillOpacity * strength);
        context->fillPath (curve);
    }
    context->setOpacity (strength);
    context->strokePath (curve, juce::PathStrokeType (strokeWidth, juce::PathStrokeType::curved, juce::PathStrokeType::butt));
}

void FFTGraphView::paint (juce::Graphics& g)
{
    if (getWidth() < minimumViewSize || getHeight() < minimumViewSize || processor == nullptr)
        return;

    if (image.getWidth() >= minimumImageSize && image.getHeight() >= minimumImageSize)
    {
        const int points = SpectrumBands::pointsForWidth (getWidth());
        SpectrumBands::analyse (*processor, points);
        buildCurve (points);
    }

    image.multiplyAllAlphas (fadeFactor);
    drawCurve();
    if (! active)
        image.desaturate();

    // The trail drifts right and up; the strips it leaves behind start clear.
    const auto shift = trailShift (getWidth(), getHeight());
    const int iw = image.getWidth(), ih = image.getHeight();
    image.moveImageSection (shift.x, 0, 0, shift.y, iw - shift.x, ih - shift.y);
    image.clear ({ 0, 0, shift.x, ih });
    image.clear ({ 0, ih - shift.y, iw, shift.y });

    g.drawImage (image, imageInset, imageInset, getWidth() - 2 * imageInset, getHeight() - 2 * imageInset, 0, 0, iw, ih);
}
