#include "effects/dynamics/ChanceSequenceGeometry.h"

#include <cmath>

namespace ChanceSequenceGeometry
{
namespace
{
/** The highest share of the width the step mapping uses, so x = W stays on the last step. */
constexpr float lastStepShare = 0.99f;
/** Room kept below a full bar and the thinnest bar drawn. */
constexpr float footRoom = 3.0f, thinnestBar = 1.0f;
} // namespace

std::optional<Edit> editAt (float x, float y, float width, float height, int numSteps)
{
    if (! (width > 0.0f) || ! (height > 0.0f) || numSteps <= 0 || ! (x >= 0.0f && x <= width) || ! std::isfinite (y))
        return std::nullopt;

    Edit edit;
    edit.step = (int) std::floor ((float) numSteps * juce::jlimit (0.0f, lastStepShare, x / width));
    edit.probability = juce::jlimit (0.0f, 1.0f, 1.0f - y / height);
    return edit;
}

juce::Rectangle<float> barFor (int index, float probability, float width, float height, int numSteps)
{
    if (numSteps <= 0)
        return {};

    const float p = std::isfinite (probability) ? juce::jlimit (0.0f, 1.0f, probability) : 0.0f;
    const float stepWidth = (width - 2.0f * barInset) / (float) numSteps;
    const float left = barInset + (float) index * stepWidth;
    const float top = juce::jmin ((1.0f - p) * height, height - footRoom);
    const float h = juce::jmax (height - 2.0f - top, thinnestBar);
    return { left + 1.0f, top + 1.0f, stepWidth - 2.0f, h };
}

float positionShare (double quarterNotes, int numerator)
{
    const int beats = numerator > 0 ? numerator : fallbackBeatsPerBar;
    if (! std::isfinite (quarterNotes))
        return 0.0f;

    const double share = std::fmod (quarterNotes / (double) beats, 1.0);
    // A position before the start sweeps backwards from the right edge.
    return (float) (share < 0.0 ? share + 1.0 : share);
}
} // namespace ChanceSequenceGeometry
