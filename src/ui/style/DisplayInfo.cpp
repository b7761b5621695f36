/*
 * Works out which screen areas windows may use and whether they may be translucent. The area
 * queries run through one list, taken from a test's override, else from JUCE, else from the fixed
 * fallback, so callers can take its first entry without a check. Two function-local statics hold
 * the test settings. The scoped objects save, replace and restore them, so nested scopes must end
 * in the reverse of the order they began.
 */
#include "ui/style/DisplayInfo.h"

namespace DisplayInfo
{
namespace
{
struct OverrideState
{
    bool active = false;
    juce::Array<juce::Rectangle<int>> areas;
};

/** canBlendWindows as set by a test: -1 none, else 0 or 1. */
int& blendingOverride()
{
    static int value = -1;
    return value;
}

OverrideState& overrideState()
{
    static OverrideState state;
    return state;
}

juce::Array<juce::Rectangle<int>> juceUserAreas()
{
    juce::Array<juce::Rectangle<int>> areas;
    const auto& displays = juce::Desktop::getInstance().getDisplays();
    if (auto* main = displays.getPrimaryDisplay())
        areas.add (main->userArea);
    // The main display is already at the front of the list, so it is skipped here rather than
    // listed twice.
    for (const auto& d : displays.displays)
        if (! d.isMain)
            areas.add (d.userArea);
    return areas;
}

/** Screen distance between a rectangle and a display: 0 inside, else to its nearest edge. */
int distanceTo (juce::Rectangle<int> area, juce::Point<int> p)
{
    const auto nearest = area.getConstrainedPoint (p);
    return (int) nearest.getDistanceFrom (p);
}
} // namespace

juce::Array<juce::Rectangle<int>> getUserAreas()
{
    // An override without areas is passed over, which keeps the result non-empty.
    if (overrideState().active && ! overrideState().areas.isEmpty())
        return overrideState().areas;

    auto areas = juceUserAreas();
    if (areas.isEmpty())
        areas.add (fallbackArea);
    return areas;
}

// Picks the largest overlap in square pixels. For displays 1920 wide side by side, a 100 x 100
// rectangle at x = 1900 covers 20 x 100 = 2000 on the first and 80 x 100 = 8000 on the second, so
// the second wins. Equal overlaps keep the earlier display. An empty rectangle overlaps nothing
// and goes by distance.
juce::Rectangle<int> getUserAreaFor (juce::Rectangle<int> screenArea)
{
    const auto areas = getUserAreas();
    juce::Rectangle<int> best = areas.getFirst();
    int bestOverlap = -1;
    for (const auto& a : areas)
    {
        const auto overlap = a.getIntersection (screenArea);
        const int size = overlap.getWidth() * overlap.getHeight();
        if (size > bestOverlap)
        {
            bestOverlap = size;
            best = a;
        }
    }
    if (bestOverlap > 0)
        return best;

    // On no display at all: the one nearest to its centre.
    int bestDistance = std::numeric_limits<int>::max();
    for (const auto& a : areas)
    {
        const int d = distanceTo (a, screenArea.getCentre());
        if (d < bestDistance)
        {
            bestDistance = d;
            best = a;
        }
    }
    return best;
}

juce::Rectangle<int> getUserAreaFor (const juce::Component& component)
{
    return getUserAreaFor (component.getScreenBounds());
}

juce::Rectangle<int> getMainUserArea()
{
    return getUserAreas().getFirst();
}

juce::Point<int> getScreenCentre (const juce::Component& component)
{
    return component.getScreenPosition() + juce::Point<int> (component.getWidth() / 2, component.getHeight() / 2);
}

void centreWithSize (juce::Component& component, int width, int height)
{
    const auto* parent = component.getParentComponent();
    // Bounds are relative to the parent when there is one and to the screen otherwise, so the area
    // is taken in the matching coordinates.
    const auto area = parent != nullptr ? parent->getLocalBounds() : getUserAreaFor (component);
    component.setBounds (area.withSizeKeepingCentre (width, height));
}

void settleFrameRates()
{
    // JUCE keeps the displays it read in an object it hands out read-only; it is not itself const,
    // and JUCE writes to it the same way when it reads the displays again.
    auto& displays = const_cast<juce::Displays&> (juce::Desktop::getInstance().getDisplays());
    // A missing rate counts as 0. The negated comparison also catches a NaN, which a plain "less
    // than 1" would let through.
    for (auto& display : displays.displays)
        if (! (display.verticalFrequencyHz.value_or (0.0) >= 1.0))
            display.verticalFrequencyHz = fallbackFrameRateHz;
}

bool hasRealDisplays()
{
    // Asks JUCE's own list, since getUserAreas() falls back to a made-up display and could not
    // show that none exists.
    return ! overrideState().active && ! juceUserAreas().isEmpty();
}

bool canBlendWindows()
{
    if (blendingOverride() >= 0)
        return blendingOverride() != 0;
    return hasRealDisplays() && juce::Desktop::canUseSemiTransparentWindows();
}

ScopedBlending::ScopedBlending (bool canBlend) : previous (blendingOverride())
{
    blendingOverride() = canBlend ? 1 : 0;
}

ScopedBlending::~ScopedBlending()
{
    blendingOverride() = previous;
}

// The initialisers save the list and the flag before the body overwrites them.
ScopedOverride::ScopedOverride (juce::Array<juce::Rectangle<int>> userAreas)
    : previous (overrideState().areas), hadPrevious (overrideState().active)
{
    overrideState().active = true;
    overrideState().areas = std::move (userAreas);
}

ScopedOverride::~ScopedOverride()
{
    overrideState().active = hadPrevious;
    overrideState().areas = previous;
}
} // namespace DisplayInfo
