#pragma once

#include "ui/style/TextContrast.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace rondivo::test
{
/** Paints into a fresh transparent ARGB image of the given size and returns it. */
inline juce::Image paintInto (int width, int height, const std::function<void (juce::Graphics&)>& painter)
{
    juce::Image image (juce::Image::ARGB, juce::jmax (1, width), juce::jmax (1, height), true);
    juce::Graphics g (image);
    painter (g);
    return image;
}

/** Number of pixels that are not fully transparent. */
inline int paintedPixels (const juce::Image& image)
{
    int n = 0;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            n += image.getPixelAt (x, y).getAlpha() != 0 ? 1 : 0;
    return n;
}

/** True when both images have the same size and the same pixels. */
inline bool samePixels (const juce::Image& a, const juce::Image& b)
{
    if (a.getBounds() != b.getBounds())
        return false;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                return false;
    return true;
}

/** How far text stands out where it was drawn: over the pixels inside area, the best WCAG
    contrast of a pixel of an image with the text against the same pixel of one painted the same
    way without it (1 when nothing differs). The best pixel is the text's core, where the glyph
    covers the ground fully. */
inline double textContrast (const juce::Image& withText, const juce::Image& without, juce::Rectangle<int> area)
{
    double best = 1.0;
    area = area.getIntersection (withText.getBounds()).getIntersection (without.getBounds());
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            best = juce::jmax (best, contrastRatio (withText.getPixelAt (x, y), without.getPixelAt (x, y)));
    return best;
}

} // namespace rondivo::test
