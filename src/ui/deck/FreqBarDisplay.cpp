#include "ui/deck/FreqBarDisplay.h"

#include "params/MidiParam.h"

#include <cmath>

namespace
{
/** Speeds away from normal are drawn on a square-root scale, so scratching fast stays on screen. */
constexpr float speedCompression = 0.25f;
/** The bar's hue drifts with the speed by this many turns per unit. */
constexpr float huePerSpeed = 0.01f;
} // namespace

FreqBarDisplay::FreqBarDisplay (MidiParam* speedParameter) : speed (speedParameter)
{
    startTimer (repaintMs);
}

FreqBarDisplay::~FreqBarDisplay()
{
    stopTimer();
}

float FreqBarDisplay::barFactor (float s) noexcept
{
    if (s > 1.0f)
        return std::sqrt ((s - 1.0f) * speedCompression);
    if (s < 0.0f)
        return -1.0f - std::sqrt (std::abs (s) * speedCompression);
    return s - 1.0f;
}

void FreqBarDisplay::timerCallback()
{
    if (shown.update ({ speed != nullptr ? (double) speed->getPlainValue() : 0.0 }))
        repaint();
}

void FreqBarDisplay::paint (juce::Graphics& g)
{
    const float s = speed != nullptr ? speed->getPlainValue() : 0.0f;
    if (! std::isfinite (s))
        return;

    const float b = speed != nullptr ? barFactor (s) : -1.0f;
    if (b == 0.0f)
        return;

    const int w = getWidth(), h = getHeight();
    const juce::Point<float> centre ((float) (w / 2), (float) (h / 2));
    g.setColour (juce::Colours::darkgoldenrod.withRotatedHue (s * huePerSpeed));
    g.drawLine ({ centre, centre.translated ((float) (w / 6) * b, 0.0f) }, barThickness);
}
