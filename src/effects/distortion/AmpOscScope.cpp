/*
 * Draws the overdrive's recent output as a trace over its own fading trail. Timer and paint both
 * empty the processor's queue into one ring of values, so whichever runs first takes the new
 * samples. The timer compares the ring with its last look at it and, until the picture has
 * settled, nudges drift and glow and asks for a repaint. Paint then fades and shifts the trail
 * image, strokes the new trace into it and copies it to the screen.
 */
#include "effects/distortion/AmpOscScope.h"

#include "effects/distortion/Overdrive.h"
#include "ui/style/PaintHelpers.h"
#include "ui/style/SectionPainting.h"
#include "ui/style/SkinColours.h"

#include <algorithm>

namespace
{
/** The trace keeps this vertical extent whatever it holds (values beyond it still draw). */
constexpr float traceExtent = 1.1f;
/** The trace spans this share of the image's height, centred. */
constexpr float topMargin = 0.05f, traceSpan = 0.9f;
constexpr float traceWidth = 1.5f;
/** Loudness (the largest value shown) counts up to this. */
constexpr float maxLevel = 2.0f;
} // namespace

AmpOscScope::AmpOscScope (OverdriveProcessor* p)
    : processor (p), random (juce::Time::currentTimeMillis())
{
    driftX = 3.0f * (random.nextFloat() - 0.5f);
    driftY = 10.0f * (random.nextFloat() - 0.5f);
    wander = 10.0f * random.nextFloat();
    trailContext = std::make_unique<juce::Graphics> (trail);
    trace.preallocateSpace (3 * (historyLength + 4));
    setOpaque (true);
    startTimer (tickMs);
}

AmpOscScope::~AmpOscScope()
{
    stopTimer();
}

float AmpOscScope::fadeFor (float glowAmount, float level) noexcept
{
    return 0.7f + 0.2f * glowAmount - 0.2f * level;
}

void AmpOscScope::timerCallback()
{
    drainQueue();
    const bool changed = history != shownHistory;
    shownHistory = history;
    if (settling.stillAfter (changed))
        return;

    driftX += wander * (random.nextFloat() - 0.5f) / 30.0f;
    driftY += wander * (random.nextFloat() - 0.5f) / 20.0f;
    glow = juce::jlimit (0.0f, 1.0f, glow + wander * (random.nextFloat() - 0.5f) / 20.0f);
    repaint();
}

void AmpOscScope::resized()
{
    if (getWidth() < minImageSide || getHeight() < minImageSide)
        return;
    // The context draws into the image it was made for, so it is dropped before the image is
    // replaced and made anew for the new one.
    trailContext.reset();
    trail = trail.rescaled (getWidth(), getHeight());
    trailContext = std::make_unique<juce::Graphics> (trail);
}

void AmpOscScope::drainQueue()
{
    auto& queue = processor->scopeQueue;
    for (int ready = queue.getNumReady(); ready > 0; ready = queue.getNumReady())
    {
        // A read must not run past the array's end, so a wrap takes two passes: at index 290 with
        // 25 values ready, 10 go to the end and 15 to the start.
        const int room = historyLength - writeIndex;
        const int got = queue.readFrom (history.data() + writeIndex, std::min (ready, room));
        if (got <= 0)
            break;
        writeIndex = (writeIndex + got) % historyLength;
    }
}

void AmpOscScope::paint (juce::Graphics& g)
{
    g.fillAll (findColour (skinColour34));
    if (processor == nullptr)
        return;

    drainQueue();

    trace.clear();
    // Two lone points widen the path's bounds to -1.1..1.1 without drawing a line. Without them a
    // quiet signal would be stretched to the full height.
    trace.startNewSubPath (0.0f, traceExtent);
    trace.startNewSubPath (0.0f, -traceExtent);
    trace.startNewSubPath (0.0f, history[0]);
    for (int i = 1; i < historyLength; ++i)
        trace.lineTo ((float) i, history[(size_t) i]);

    const float level = juce::jlimit (0.0f, maxLevel, *std::max_element (history.begin(), history.end()));

    const auto bounds = trace.getBounds();
    if (bounds.getWidth() >= 0.01f)
    {
        const float w = (float) trail.getWidth(), h = (float) trail.getHeight();
        // Maps the bounds onto the image with larger values lower down: at a height of 100, 0
        // lands at 50 and 1.0 at about 90.9.
        trace.applyTransform (juce::AffineTransform::fromTargetPoints (
            bounds.getTopLeft(), { 0.0f, topMargin * h },
            bounds.getTopRight(), { w, topMargin * h },
            bounds.getBottomLeft(), { 0.0f, (topMargin + traceSpan) * h }));

        trail.multiplyAllAlphas (juce::jmax (0.0f, fadeFor (glow, level)));
        // The casts drop the fraction, so a drift between -1 and 1 moves nothing. The shift comes
        // before the stroke, so the new trace is drawn unshifted and unfaded.
        trail.moveImageSection ((int) driftX, (int) driftY, 0, 0, trail.getWidth(), trail.getHeight());

        const auto centre = findColour (skinColour06).withRotatedHue (0.35f * level)
                                .withBrightness (0.5f + 0.5f * level)
                                .withSaturation (0.1f + 0.9f * level);
        const auto outer = findColour (skinColour00).withMultipliedBrightness (0.5f + 0.5f * level)
                               .withSaturation (0.1f + 0.9f * level);
        trailContext->setGradientFill (juce::ColourGradient (centre, w * 0.5f, h * 0.5f, outer, 0.0f, h * 0.5f, true));
        trailContext->strokePath (trace, juce::PathStrokeType (traceWidth));
    }

    g.drawImageAt (trail, 0, 0);
    paintShine (g, this);
    paintInsetFrame (g, *this);
}
