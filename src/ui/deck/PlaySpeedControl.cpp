/*
 * Polls the deck's speed on a timer and repaints only when it or an automated value has moved;
 * painting lays the glow down first so that the standard slider stays on top.
 */
#include "ui/deck/PlaySpeedControl.h"

#include "processor/Turntable.h"

#include <cmath>

namespace
{
/** The glow stops this far from the top when stopped and from the bottom at double speed. */
constexpr int glowMargin = 10;
/** The glow is this much narrower than the slider. */
constexpr float glowInset = 5.0f;
constexpr float huePerSpeed = 0.1f;
constexpr float baseBrightness = 0.5f, brightnessPerSpeed = 0.1f;
constexpr float minBrightness = 0.3f, maxBrightness = 1.0f;
} // namespace

PlaySpeedControl::PlaySpeedControl (Turntable& deckToShow)
    : QV_Slider (deckToShow.param (Turntable::playSpeedIndex)), deck (deckToShow)
{
    startTimer (repaintMs);
}

void PlaySpeedControl::timerCallback()
{
    // Updated outside the || so that moved automation cannot short-circuit it and leave an old
    // speed stored.
    const bool speedChanged = speedShown.update ({ (double) deck.FreqShift.getPlainValue() });
    if (automationMoved() || speedChanged)
        repaint();
}

void PlaySpeedControl::paint (juce::Graphics& g)
{
    paintGlow (g);
    QV_Slider::paint (g);
}

void PlaySpeedControl::paintGlow (juce::Graphics& g)
{
    const float a = deck.FreqShift.getPlainValue() - 1.0f;
    if (! std::isfinite (a) || a == 0.0f)
        return;

    const int w = getWidth(), h = getHeight();
    const auto colour = juce::Colours::violet.withRotatedHue (huePerSpeed * a)
                            .withBrightness (juce::jlimit (minBrightness, maxBrightness, baseBrightness + brightnessPerSpeed * a));
    const float middle = (float) h / 2.0f;
    // At h = 120 the middle is 60: double speed (a = 1) ends at 110 and standstill (a = -1) at 10;
    // normal speed has already returned above.
    const float end = (float) (int) ((float) (h - 2 * glowMargin) * 0.5f * a + middle);

    g.setGradientFill (juce::ColourGradient (colour.withAlpha (0.0f), 0.0f, middle, colour, 0.0f, end, false));
    g.drawLine ((float) w / 2.0f, middle, (float) w / 2.0f, end, (float) w - glowInset);
}
