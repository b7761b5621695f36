#include "ui/deck/TT_FreqGraph.h"

#include "ui/style/SkinColours.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{
/** The line is the skin's widget colour, turned a little towards green and at half brightness. */
constexpr float lineHue = -0.04f, lineBrightness = 0.5f;
constexpr float lineThickness = 1.1f;
constexpr juce::uint8 tintAlpha = 0x80;
/** The tint is strongest at these shares of the height and fades out at the middle. */
constexpr float upperTintAt = 0.2f, lowerTintAt = 0.8f;

float drawable (float speed)
{
    if (! std::isfinite (speed))
        return 0.0f; // a damaged value reads as a stopped deck rather than breaking the scale
    return juce::jlimit (-TT_FreqGraph::largestSpeedDrawn, TT_FreqGraph::largestSpeedDrawn, speed);
}
} // namespace

TT_FreqGraph::TT_FreqGraph (Turntable* deckToShow) : deck (deckToShow)
{
    takeHistory();
    startTimer (repaintMs);
}

TT_FreqGraph::~TT_FreqGraph()
{
    stopTimer();
}

void TT_FreqGraph::timerCallback()
{
    if (takeHistory())
        repaint();
}

bool TT_FreqGraph::takeHistory() noexcept
{
    const int n = deck != nullptr ? deck->historyCopy (latest) : 0;
    if (n == historyLength && std::memcmp (latest.data(), history.data(), (size_t) n * sizeof (float)) == 0)
        return false;
    std::copy (latest.begin(), latest.begin() + n, history.begin());
    historyLength = n;
    return true;
}

void TT_FreqGraph::paint (juce::Graphics& g)
{
    refreshColors();
    takeHistory(); // the freshest, whatever asked for this paint
    const int n = historyLength;
    if (n == 0)
        return;

    line.clear();
    line.startNewSubPath (0.0f, -minimumSpan); // empty sub-paths: they only widen the bounds
    line.startNewSubPath (0.0f, minimumSpan);
    line.startNewSubPath (0.0f, -drawable (history[0]));
    for (int i = 1; i < n; ++i)
        line.lineTo ((float) i, -drawable (history[(size_t) i]));

    area = line;
    area.lineTo ((float) (n - 1), 0.0f);
    area.lineTo (0.0f, 0.0f);
    area.closeSubPath();

    // A single value has no width: it is drawn over one unit so the scale stays finite.
    const auto bounds = line.getBounds();
    const float spanX = juce::jmax (1.0f, bounds.getWidth());
    const auto fit = juce::AffineTransform::translation (-bounds.getX(), -bounds.getY())
                         .scaled ((float) getWidth() / spanX, (float) getHeight() / bounds.getHeight());
    line.applyTransform (fit);
    area.applyTransform (fit);

    const auto k = findColour (skinColour20).withRotatedHue (lineHue).withBrightness (lineBrightness);
    g.setColour (k);
    g.strokePath (line, juce::PathStrokeType (lineThickness, juce::PathStrokeType::curved, juce::PathStrokeType::butt));

    const float h = (float) getHeight(), middle = (float) (getHeight() / 2);
    for (const float strongest : { upperTintAt * h, lowerTintAt * h })
    {
        g.setGradientFill (juce::ColourGradient (k.withAlpha (tintAlpha), 0.0f, strongest, k.withAlpha ((juce::uint8) 0), 0.0f, middle, false));
        g.fillPath (area);
    }
}
