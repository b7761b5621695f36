#include "ui/editor/FittingConstrainer.h"

#include <cmath>

juce::Point<int> FittingConstrainer::fittedSize (int width, int height) const
{
    const double ratio = getFixedAspectRatio();
    int w = juce::jlimit (getMinimumWidth(), getMaximumWidth(), width);
    int h = juce::jlimit (getMinimumHeight(), getMaximumHeight(), height);
    if (ratio <= 0.0 || w <= 0 || h <= 0)
        return { w, h };

    // Whichever side binds takes its full length; the other follows the ratio, rounded down so
    // the box never pokes out of the asked size.
    if ((double) w > (double) h * ratio)
        w = (int) std::floor ((double) h * ratio);
    else
        h = (int) std::floor ((double) w / ratio);

    // Below the minimum the limits win, still at the ratio.
    if (w < getMinimumWidth() || h < getMinimumHeight())
    {
        w = juce::jmax (w, getMinimumWidth(), (int) std::ceil (getMinimumHeight() * ratio));
        h = (int) std::ceil ((double) w / ratio);
    }
    return { w, h };
}

bool FittingConstrainer::isNearTheRatio (int width, int height) const
{
    const double ratio = getFixedAspectRatio();
    if (nearRatioHeight <= 0 || ratio <= 0.0 || width < getMinimumWidth() || width > getMaximumWidth()
        || height < getMinimumHeight() || height > getMaximumHeight())
        return false;
    // A manager told the ratio as a range a pixel wide at the smallest height keeps a height up
    // to height / shapeHeight pixels off it, and rounds down by one more.
    const double slack = 2.0 * height / nearRatioHeight + 1.0;
    return std::abs ((double) height - (double) width / ratio) <= slack;
}

void FittingConstrainer::checkBounds (juce::Rectangle<int>& bounds, const juce::Rectangle<int>& previousBounds,
                                      const juce::Rectangle<int>& limits, bool isStretchingTop, bool isStretchingLeft,
                                      bool isStretchingBottom, bool isStretchingRight)
{
    const bool vertical = isStretchingTop || isStretchingBottom;
    const bool horizontal = isStretchingLeft || isStretchingRight;
    if (vertical == horizontal && isNearTheRatio (bounds.getWidth(), bounds.getHeight())
        && (limits.isEmpty() || (bounds.getWidth() <= limits.getWidth() && bounds.getHeight() <= limits.getHeight())))
        return;
    if (getFixedAspectRatio() > 0.0 && vertical == horizontal)
    {
        // Both sides at once: fit inside, anchored at the edges that do not move.
        const auto size = fittedSize (bounds.getWidth(), bounds.getHeight());
        const int x = isStretchingLeft ? bounds.getRight() - size.x : bounds.getX();
        const int y = isStretchingTop ? bounds.getBottom() - size.y : bounds.getY();
        bounds = { x, y, size.x, size.y };
    }
    else
    {
        juce::ComponentBoundsConstrainer::checkBounds (bounds, previousBounds, limits, isStretchingTop,
                                                       isStretchingLeft, isStretchingBottom, isStretchingRight);
    }

    // The limits are the parent's area (a host's window) or the screen: a side derived from the
    // other never takes the editor out of them.
    if (limits.getWidth() <= 0 || limits.getHeight() <= 0)
        return;
    if (bounds.getWidth() > limits.getWidth() || bounds.getHeight() > limits.getHeight())
    {
        const auto size = fittedSize (juce::jmin (bounds.getWidth(), limits.getWidth()),
                                      juce::jmin (bounds.getHeight(), limits.getHeight()));
        bounds = bounds.withSize (size.x, size.y);
    }
    if (bounds.getWidth() <= limits.getWidth() && bounds.getHeight() <= limits.getHeight())
        bounds = bounds.constrainedWithin (limits);
}
