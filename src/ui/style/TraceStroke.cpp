#include "ui/style/TraceStroke.h"

#include <cmath>

namespace
{
inline float clamp01 (float v) noexcept { return v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v); }
} // namespace

void TraceStroke::draw (juce::Image& image, const juce::Array<juce::Point<float>>& points, float width,
                        const juce::ColourGradient& radialFill, bool roundEnds)
{
    if (! image.isValid())
        return;
    if (maskWidth != image.getWidth() || maskHeight != image.getHeight())
    {
        maskWidth = image.getWidth();
        maskHeight = image.getHeight();
        mask.assign ((size_t) (maskWidth * maskHeight), 0);
    }
    left = maskWidth;
    top = maskHeight;
    right = bottom = -1;

    // Repeated points add nothing; the ends are the first and last points that move.
    int first = -1, last = -1;
    for (int i = 1; i < points.size(); ++i)
        if (points.getReference (i) != points.getReference (i - 1))
        {
            if (first < 0)
                first = i;
            last = i;
        }
    if (first < 0)
        return;

    const float halfWidth = width / 2.0f;
    for (int i = first; i <= last; ++i)
        if (points.getReference (i) != points.getReference (i - 1))
            cover (points.getReference (i - 1), points.getReference (i), halfWidth, i == first && ! roundEnds, i == last && ! roundEnds);

    blendThrough (image, radialFill);
}

void TraceStroke::cover (juce::Point<float> from, juce::Point<float> to, float halfWidth, bool buttStart, bool buttEnd)
{
    const auto delta = to - from;
    const float length = std::hypot (delta.x, delta.y);
    const float ux = delta.x / length, uy = delta.y / length;
    const float reach = halfWidth + 0.5f;

    const int x0 = juce::jmax (0, (int) std::floor (juce::jmin (from.x, to.x) - reach));
    const int x1 = juce::jmin (maskWidth - 1, (int) std::ceil (juce::jmax (from.x, to.x) + reach));
    const int y0 = juce::jmax (0, (int) std::floor (juce::jmin (from.y, to.y) - reach));
    const int y1 = juce::jmin (maskHeight - 1, (int) std::ceil (juce::jmax (from.y, to.y) + reach));
    if (x0 > x1 || y0 > y1)
        return;
    left = juce::jmin (left, x0);
    right = juce::jmax (right, x1);
    top = juce::jmin (top, y0);
    bottom = juce::jmax (bottom, y1);

    for (int py = y0; py <= y1; ++py)
    {
        const float cy = (float) py + 0.5f;
        int xs = x0, xe = x1;
        if (std::abs (uy) > 1.0e-3f)
        {
            // Along a row the distance from the line grows by |uy| per pixel.
            const float xc = from.x + (cy - from.y) * ux / uy;
            const float half = reach / std::abs (uy);
            xs = juce::jmax (x0, (int) std::floor (xc - half - 0.5f));
            xe = juce::jmin (x1, (int) std::ceil (xc + half - 0.5f));
        }

        auto* row = mask.data() + (size_t) py * (size_t) maskWidth;
        // Both distances move by a fixed amount per pixel along the row.
        const float vy = cy - from.y;
        float along = ((float) xs + 0.5f - from.x) * ux + vy * uy;
        float across = ((float) xs + 0.5f - from.x) * uy - vy * ux;
        for (int px = xs; px <= xe; ++px, along += ux, across += uy)
        {
            float distance = std::abs (across), cap = 1.0f;
            if (along < 0.0f)
            {
                if (buttStart)
                    cap = clamp01 (0.5f + along);
                else
                    distance = std::sqrt (across * across + along * along);
            }
            else if (along > length)
            {
                if (buttEnd)
                    cap = clamp01 (0.5f + length - along);
                else
                    distance = std::sqrt (across * across + (along - length) * (along - length));
            }
            const float amount = clamp01 (halfWidth + 0.5f - distance) * cap;
            const auto level = (juce::uint8) (amount * 255.0f + 0.5f);
            if (level > row[px])
                row[px] = level;
        }
    }
}

void TraceStroke::blendThrough (juce::Image& image, const juce::ColourGradient& radialFill)
{
    if (left > right || top > bottom)
        return;
    radialFill.createLookupTable (lookup, lookupSize);
    const auto centre = radialFill.point1;
    const float radius = juce::jmax (1.0f, centre.getDistanceFrom (radialFill.point2));
    const float scale = (float) (lookupSize - 1) / radius;

    juce::Image::BitmapData pixels (image, juce::Image::BitmapData::readWrite);
    for (int y = top; y <= bottom; ++y)
    {
        auto* row = mask.data() + (size_t) y * (size_t) maskWidth;
        auto* line = reinterpret_cast<juce::PixelARGB*> (pixels.getLinePointer (y));
        const float dy = (float) y + 0.5f - centre.y;
        for (int x = left; x <= right; ++x)
        {
            const auto level = row[x];
            if (level == 0)
                continue;
            row[x] = 0;
            const float dx = (float) x + 0.5f - centre.x;
            const int index = juce::jmin (lookupSize - 1, (int) (std::sqrt (dx * dx + dy * dy) * scale));
            if (level == 255)
                line[x].blend (lookup[index]);
            else
                line[x].blend (lookup[index], (juce::uint32) level);
        }
    }
}
