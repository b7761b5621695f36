#include "ui/style/FeedbackCopy.h"

#include <cmath>
#include <cstring>

#if defined (__SSE2__)
 #include <emmintrin.h>
#endif

namespace FeedbackCopy
{
void copyPixels (const juce::Image& from, juce::Image& to)
{
    jassert (from.getBounds() == to.getBounds());
    const juce::Image::BitmapData src (from, juce::Image::BitmapData::readOnly);
    juce::Image::BitmapData dst (to, juce::Image::BitmapData::writeOnly);
    const int rows = juce::jmin (src.height, dst.height);
    const auto bytes = (size_t) (juce::jmin (src.width, dst.width) * src.pixelStride);
    for (int y = 0; y < rows; ++y)
        std::memcpy (dst.getLinePointer (y), src.getLinePointer (y), bytes);
}

void fadeAndCopy (juce::Image& image, float fade, juce::Image& copy)
{
    jassert (image.getBounds() == copy.getBounds());
    juce::Image::BitmapData pixels (image, juce::Image::BitmapData::readWrite);
    juce::Image::BitmapData to (copy, juce::Image::BitmapData::writeOnly);
    const int rows = juce::jmin (pixels.height, to.height), width = juce::jmin (pixels.width, to.width);
    for (int y = 0; y < rows; ++y)
    {
        auto* from = reinterpret_cast<juce::PixelARGB*> (pixels.getLinePointer (y));
        auto* into = reinterpret_cast<juce::PixelARGB*> (to.getLinePointer (y));
        for (int x = 0; x < width; ++x)
        {
            from[x].multiplyAlpha (fade);
            into[x] = from[x];
        }
    }
}

namespace
{
/** 16.16 fixed point, enough for any image side this is used on. */
constexpr double one = 65536.0;

#if ! defined (__SSE2__)
/** Two pixels mixed by weight (0..256 of the second), both channel pairs at once. */
inline juce::uint32 lerp (juce::uint32 a, juce::uint32 b, juce::uint32 weight) noexcept
{
    const juce::uint32 keep = 256 - weight;
    const juce::uint32 rb = (((a & 0x00ff00ffu) * keep + (b & 0x00ff00ffu) * weight) >> 8) & 0x00ff00ffu;
    const juce::uint32 ag = ((((a >> 8) & 0x00ff00ffu) * keep + ((b >> 8) & 0x00ff00ffu) * weight)) & 0xff00ff00u;
    return rb | ag;
}
#endif

/** The four neighbours around a sample point weighted by its sub-pixel place (0..255 each way). */
inline juce::uint32 bilinear (juce::uint32 p00, juce::uint32 p10, juce::uint32 p01, juce::uint32 p11,
                              juce::uint32 subX, juce::uint32 subY) noexcept
{
   #if defined (__SSE2__)
    // All four channels of both rows at once, in 16-bit lanes; the same sums as below.
    const auto zero = _mm_setzero_si128();
    const auto top = _mm_unpacklo_epi8 (_mm_set_epi32 (0, 0, (int) p10, (int) p00), zero);
    const auto bottom = _mm_unpacklo_epi8 (_mm_set_epi32 (0, 0, (int) p11, (int) p01), zero);
    const auto keepX = (short) (256 - subX), takeX = (short) subX;
    const auto weightsX = _mm_set_epi16 (takeX, takeX, takeX, takeX, keepX, keepX, keepX, keepX);
    auto t = _mm_mullo_epi16 (top, weightsX);
    auto b = _mm_mullo_epi16 (bottom, weightsX);
    t = _mm_srli_epi16 (_mm_add_epi16 (t, _mm_srli_si128 (t, 8)), 8);
    b = _mm_srli_epi16 (_mm_add_epi16 (b, _mm_srli_si128 (b, 8)), 8);
    const auto keepY = (short) (256 - subY), takeY = (short) subY;
    const auto weightsY = _mm_set_epi16 (takeY, takeY, takeY, takeY, keepY, keepY, keepY, keepY);
    auto v = _mm_mullo_epi16 (_mm_unpacklo_epi64 (t, b), weightsY);
    v = _mm_srli_epi16 (_mm_add_epi16 (v, _mm_srli_si128 (v, 8)), 8);
    return (juce::uint32) _mm_cvtsi128_si32 (_mm_packus_epi16 (v, zero));
   #else
    return lerp (lerp (p00, p10, subX), lerp (p01, p11, subX), subY);
   #endif
}
} // namespace

void blendTransformed (juce::Image& destination, const juce::Image& source, const juce::AffineTransform& transform)
{
    if (transform.isSingularity() || ! source.isValid() || ! destination.isValid())
        return;
    jassert (source != destination);

    const juce::Image::BitmapData src (source, juce::Image::BitmapData::readOnly);
    juce::Image::BitmapData dst (destination, juce::Image::BitmapData::readWrite);
    const auto inverse = transform.inverted();
    const int sw = src.width, sh = src.height;
    const auto limitX = (juce::int64) sw << 16, limitY = (juce::int64) sh << 16;
    const auto pixelAt = [&src] (int x, int y) noexcept
    {
        return *reinterpret_cast<const juce::uint32*> (src.getPixelPointer (x, y));
    };
    const auto lineStride = (size_t) src.lineStride / sizeof (juce::uint32);

    // Moving one pixel right moves the source point by (mat00, mat10).
    const auto stepX = (juce::int64) std::llround (inverse.mat00 * one);
    const auto stepY = (juce::int64) std::llround (inverse.mat10 * one);

    for (int y = 0; y < dst.height; ++y)
    {
        // Pixel centres map to source points; a source pixel's centre is its index + 0.5.
        float fx = 0.5f, fy = (float) y + 0.5f;
        inverse.transformPoint (fx, fy);
        auto px = (juce::int64) std::llround ((double) fx * one);
        auto py = (juce::int64) std::llround ((double) fy * one);
        auto* line = reinterpret_cast<juce::PixelARGB*> (dst.getLinePointer (y));

        for (int x = 0; x < dst.width; ++x, px += stepX, py += stepY, ++line)
        {
            if (px < 0 || py < 0 || px >= limitX || py >= limitY)
                continue;

            // Sample place relative to the pixel centres, in 1/256 of a pixel.
            const auto sx = (int) ((px >> 8) - 128), sy = (int) ((py >> 8) - 128);
            const int ix = sx >> 8, iy = sy >> 8;
            juce::uint32 a, b, c, d;
            if ((unsigned) ix < (unsigned) (sw - 1) && (unsigned) iy < (unsigned) (sh - 1))
            {
                const auto* p = reinterpret_cast<const juce::uint32*> (src.getLinePointer (iy)) + ix;
                a = p[0];
                b = p[1];
                c = p[lineStride];
                d = p[lineStride + 1];
            }
            else
            {
                // At the rim the nearest row or column stands in for the missing one.
                const int x0 = juce::jlimit (0, sw - 1, ix), x1 = juce::jlimit (0, sw - 1, ix + 1);
                const int y0 = juce::jlimit (0, sh - 1, iy), y1 = juce::jlimit (0, sh - 1, iy + 1);
                a = pixelAt (x0, y0);
                b = pixelAt (x1, y0);
                c = pixelAt (x0, y1);
                d = pixelAt (x1, y1);
            }
            // Transparent everywhere around: nothing to add (most of a fading trail).
            if ((a | b | c | d) == 0)
                continue;
            const auto mixed = bilinear (a, b, c, d, (juce::uint32) (sx & 255), (juce::uint32) (sy & 255));
            line->blend (*reinterpret_cast<const juce::PixelARGB*> (&mixed));
        }
    }
}
} // namespace FeedbackCopy
