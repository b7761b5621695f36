/*
 * Paints a polyline into an image in two passes, so that a line which overlaps itself at joints or
 * crossings is not blended twice. The first pass writes the coverage of each moving segment into a
 * byte mask the size of the image, and the second blends a radial gradient's colours through that
 * mask. The passes share the mask and the box of pixels touched so far, so segments must all be
 * covered before the blend runs. The mask is all zero between draws, because the blend clears what
 * it reads.
 */
#include "ui/style/TraceStroke.h"

#include <cmath>
#include <cstring>

#if defined (__SSE2__)
 #include <emmintrin.h>
#endif

namespace
{
inline float clamp01 (float v) noexcept { return v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v); }
} // namespace

// Points are in the image's own pixels, with pixel centres at half coordinates. With roundEnds
// false, only the outer ends of the first and last moving segments are cut square.
void TraceStroke::draw (juce::Image& image, const juce::Array<juce::Point<float>>& points, float width,
                        const juce::ColourGradient& radialFill, bool roundEnds)
{
    if (! image.isValid())
        return;
    // The mask is kept from draw to draw and refilled only when the size changes.
    if (maskWidth != image.getWidth() || maskHeight != image.getHeight())
    {
        maskWidth = image.getWidth();
        maskHeight = image.getHeight();
        mask.assign ((size_t) (maskWidth * maskHeight), 0);
    }
    // The box starts inside out, so the first segment sets it outright; if none lands on the
    // image, the blend sees it is empty and returns.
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
    // Repeats inside the line are skipped here too, since a segment without length has no
    // direction. For points A, A, B, B only i = 2 moves, so it is both first and last.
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
    // Coverage falls from full to none across one pixel centred on the edge: at width 3 the reach
    // is 2, giving 1 at distance 1, a half at 1.5 and 0 at 2.
    const float reach = halfWidth + 0.5f;

    // Clipping to the image keeps the mask writes in bounds; a segment wholly outside leaves an
    // empty range.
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

    // Between the caps a pixel's coverage depends only on its distance from the segment, the
    // same sum for a round joint as along the side; cut ends are the line's first and last only.
    const bool cut = buttStart || buttEnd;
    // On a nearly level segment the division by uy would blow up, so each row scans the whole box
    // width instead.
    const bool steep = std::abs (uy) > 1.0e-3f;
    const float slope = steep ? ux / uy : 0.0f, half = steep ? reach / std::abs (uy) : 0.0f;

    const auto coverage = [&] (float along, float across) noexcept
    {
        float distance, cap = 1.0f;
        if (! cut)
        {
            const float over = along - juce::jlimit (0.0f, length, along);
            distance = std::sqrt (across * across + over * over);
        }
        else
        {
            distance = std::abs (across);
            if (along < 0.0f)
            {
                // A pixel centre 0.25 before a cut start keeps a quarter of its coverage, and one
                // half a pixel or more before it gets none.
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
        }
        return (juce::uint8) (clamp01 (reach - distance) * cap * 255.0f + 0.5f);
    };

    for (int py = y0; py <= y1; ++py)
    {
        const float cy = (float) py + 0.5f;
        int xs = x0, xe = x1;
        if (steep)
        {
            // Along a row the distance from the line grows by |uy| per pixel.
            const float xc = from.x + (cy - from.y) * slope;
            // The span bounds the endless line, which is never farther from a pixel than the
            // segment is, so round caps fit in it too.
            xs = juce::jmax (x0, (int) std::floor (xc - half - 0.5f));
            xe = juce::jmin (x1, (int) std::ceil (xc + half - 0.5f));
        }

        auto* row = mask.data() + (size_t) py * (size_t) maskWidth;
        // Both distances move by a fixed amount per pixel along the row.
        const float vy = cy - from.y;
        // Position along the segment and signed offset across it, both measured from its start.
        float along = ((float) xs + 0.5f - from.x) * ux + vy * uy;
        float across = ((float) xs + 0.5f - from.x) * uy - vy * ux;
        int px = xs;
       #if defined (__SSE2__)
        if (! cut)
        {
            // Four pixels at a time; a group may run past the row's span but never past the
            // segment's box, where the coverage is 0 or what it truly is.
            const auto lanes = _mm_set_ps (3.0f, 2.0f, 1.0f, 0.0f);
            auto alongs = _mm_add_ps (_mm_set1_ps (along), _mm_mul_ps (lanes, _mm_set1_ps (ux)));
            auto acrosses = _mm_add_ps (_mm_set1_ps (across), _mm_mul_ps (lanes, _mm_set1_ps (uy)));
            const auto stepAlong = _mm_set1_ps (4.0f * ux), stepAcross = _mm_set1_ps (4.0f * uy);
            const auto zero = _mm_setzero_ps(), one = _mm_set1_ps (1.0f), end = _mm_set1_ps (length);
            const auto edges = _mm_set1_ps (reach), full = _mm_set1_ps (255.0f), rounding = _mm_set1_ps (0.5f);
            // Testing px + 3 against x1 keeps the four-byte write inside the box. With xs 0, xe 9
            // and x1 10, groups start at 0 and 4, and the loop below finishes 8 and 9.
            for (; px <= xe && px + 3 <= x1; px += 4)
            {
                const auto over = _mm_sub_ps (alongs, _mm_min_ps (_mm_max_ps (alongs, zero), end));
                const auto distance = _mm_sqrt_ps (_mm_add_ps (_mm_mul_ps (acrosses, acrosses), _mm_mul_ps (over, over)));
                const auto amount = _mm_min_ps (_mm_max_ps (_mm_sub_ps (edges, distance), zero), one);
                const auto levels = _mm_cvttps_epi32 (_mm_add_ps (_mm_mul_ps (amount, full), rounding));
                const auto bytes = _mm_packus_epi16 (_mm_packs_epi32 (levels, levels), levels);
                juce::uint32 kept;
                std::memcpy (&kept, row + px, 4);
                const auto merged = _mm_max_epu8 (_mm_cvtsi32_si128 ((int) kept), bytes);
                kept = (juce::uint32) _mm_cvtsi128_si32 (merged);
                std::memcpy (row + px, &kept, 4);
                alongs = _mm_add_ps (alongs, stepAlong);
                acrosses = _mm_add_ps (acrosses, stepAcross);
            }
            // The lowest lane belongs to pixel px, where the single-pixel loop carries on.
            along = _mm_cvtss_f32 (alongs);
            across = _mm_cvtss_f32 (acrosses);
        }
       #endif
        for (; px <= xe; ++px, along += ux, across += uy)
        {
            const auto level = coverage (along, across);
            // Keeping the larger level instead of adding stops joints from growing heavier: 128
            // over 128 stays 128.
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
    // The floor of 1 avoids dividing by zero when the gradient's two points coincide; distances
    // past the radius take the last colour.
    const float radius = juce::jmax (1.0f, centre.getDistanceFrom (radialFill.point2));
    const float scale = (float) (lookupSize - 1) / radius;

    juce::Image::BitmapData pixels (image, juce::Image::BitmapData::readWrite);
    for (int y = top; y <= bottom; ++y)
    {
        auto* row = mask.data() + (size_t) y * (size_t) maskWidth;
        // Pixels are addressed as PixelARGB, so the image has to be in that format.
        auto* line = reinterpret_cast<juce::PixelARGB*> (pixels.getLinePointer (y));
        const float dy = (float) y + 0.5f - centre.y;
        for (int x = left; x <= right; ++x)
        {
            const auto level = row[x];
            if (level == 0)
                continue;
            // Clearing here leaves the mask ready for the next draw without a full wipe.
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
