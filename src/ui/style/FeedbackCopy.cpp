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

namespace
{
/** One row of PixelARGB::multiplyAlpha (float): every channel times (255 * fade + 1) / 256,
    written to into (which may be from). */
void fadeRow (const juce::uint8* from, juce::uint8* into, int width, float fade) noexcept
{
    const int multiplier = (int) (juce::jlimit (0.0f, 1.0f, fade) * 255.0f);
    int x = 0;
   #if defined (__SSE2__)
    const auto zero = _mm_setzero_si128();
    const auto factor = _mm_set1_epi16 ((short) (multiplier + 1));
    for (; x + 4 <= width; x += 4)
    {
        const auto pixels = _mm_loadu_si128 (reinterpret_cast<const __m128i*> (from + 4 * x));
        const auto low = _mm_srli_epi16 (_mm_mullo_epi16 (_mm_unpacklo_epi8 (pixels, zero), factor), 8);
        const auto high = _mm_srli_epi16 (_mm_mullo_epi16 (_mm_unpackhi_epi8 (pixels, zero), factor), 8);
        _mm_storeu_si128 (reinterpret_cast<__m128i*> (into + 4 * x), _mm_packus_epi16 (low, high));
    }
   #endif
    for (; x < width; ++x)
    {
        juce::PixelARGB p (*reinterpret_cast<const juce::PixelARGB*> (from + 4 * x));
        p.multiplyAlpha (multiplier);
        *reinterpret_cast<juce::PixelARGB*> (into + 4 * x) = p;
    }
}
} // namespace

void fade (juce::Image& image, float amount)
{
    juce::Image::BitmapData pixels (image, juce::Image::BitmapData::readWrite);
    jassert (pixels.pixelFormat == juce::Image::ARGB);
    for (int y = 0; y < pixels.height; ++y)
        fadeRow (pixels.getLinePointer (y), pixels.getLinePointer (y), pixels.width, amount);
}

void fadeAndCopy (juce::Image& image, float amount, juce::Image& copy)
{
    jassert (image.getBounds() == copy.getBounds());
    juce::Image::BitmapData pixels (image, juce::Image::BitmapData::readWrite);
    juce::Image::BitmapData to (copy, juce::Image::BitmapData::writeOnly);
    const int rows = juce::jmin (pixels.height, to.height), width = juce::jmin (pixels.width, to.width);
    for (int y = 0; y < rows; ++y)
    {
        fadeRow (pixels.getLinePointer (y), pixels.getLinePointer (y), width, amount);
        std::memcpy (to.getLinePointer (y), pixels.getLinePointer (y), (size_t) width * sizeof (juce::PixelARGB));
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
#if defined (__SSE2__)
/** The horizontal weights of one pixel's two neighbours in 16-bit lanes: 256 - w in the
    first four, w in the last four. */
inline __m128i pairWeights (juce::uint32 weight) noexcept
{
    const auto both = _mm_cvtsi32_si128 ((int) ((256u - weight) | (weight << 16)));
    const auto spread = _mm_shufflelo_epi16 (both, _MM_SHUFFLE (1, 1, 0, 0));
    return _mm_unpacklo_epi32 (spread, spread);
}
#endif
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

    // One destination pixel whose centre maps to (px, py) in 16.16 source pixels.
    const auto blendOne = [&] (juce::PixelARGB* out, juce::int64 px, juce::int64 py) noexcept
    {
        if (px < 0 || py < 0 || px >= limitX || py >= limitY)
            return;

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
            return;
        const auto mixed = bilinear (a, b, c, d, (juce::uint32) (sx & 255), (juce::uint32) (sy & 255));
        out->blend (*reinterpret_cast<const juce::PixelARGB*> (&mixed));
    };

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

        int x = 0;
       #if defined (__SSE2__)
        // Two pixels at a time where both sample points have all four neighbours inside: the
        // same sums as bilinear() and PixelARGB::blend, lane for lane.
        for (; x + 1 < dst.width; x += 2, px += 2 * stepX, py += 2 * stepY)
        {
            const auto sx0 = (int) ((px >> 8) - 128), sy0 = (int) ((py >> 8) - 128);
            const auto sx1 = (int) (((px + stepX) >> 8) - 128), sy1 = (int) (((py + stepY) >> 8) - 128);
            const int ix0 = sx0 >> 8, iy0 = sy0 >> 8, ix1 = sx1 >> 8, iy1 = sy1 >> 8;
            if (! ((unsigned) ix0 < (unsigned) (sw - 1) && (unsigned) iy0 < (unsigned) (sh - 1)
                   && (unsigned) ix1 < (unsigned) (sw - 1) && (unsigned) iy1 < (unsigned) (sh - 1)))
            {
                blendOne (line + x, px, py);
                blendOne (line + x + 1, px + stepX, py + stepY);
                continue;
            }
            const auto* p0 = reinterpret_cast<const juce::uint32*> (src.getLinePointer (iy0)) + ix0;
            const auto* p1 = reinterpret_cast<const juce::uint32*> (src.getLinePointer (iy1)) + ix1;
            const auto top0 = _mm_loadl_epi64 (reinterpret_cast<const __m128i*> (p0));
            const auto bottom0 = _mm_loadl_epi64 (reinterpret_cast<const __m128i*> (p0 + lineStride));
            const auto top1 = _mm_loadl_epi64 (reinterpret_cast<const __m128i*> (p1));
            const auto bottom1 = _mm_loadl_epi64 (reinterpret_cast<const __m128i*> (p1 + lineStride));
            const auto any = _mm_or_si128 (_mm_or_si128 (top0, bottom0), _mm_or_si128 (top1, bottom1));
            const auto zero = _mm_setzero_si128();
            if (_mm_movemask_epi8 (_mm_cmpeq_epi8 (any, zero)) == 0xffff)
                continue; // transparent all round: nothing to add

            const auto wx0 = pairWeights ((juce::uint32) (sx0 & 255)), wx1 = pairWeights ((juce::uint32) (sx1 & 255));
            const auto t0 = _mm_mullo_epi16 (_mm_unpacklo_epi8 (top0, zero), wx0);
            const auto t1 = _mm_mullo_epi16 (_mm_unpacklo_epi8 (top1, zero), wx1);
            const auto b0 = _mm_mullo_epi16 (_mm_unpacklo_epi8 (bottom0, zero), wx0);
            const auto b1 = _mm_mullo_epi16 (_mm_unpacklo_epi8 (bottom1, zero), wx1);
            const auto t = _mm_srli_epi16 (_mm_add_epi16 (_mm_unpacklo_epi64 (t0, t1), _mm_unpackhi_epi64 (t0, t1)), 8);
            const auto b = _mm_srli_epi16 (_mm_add_epi16 (_mm_unpacklo_epi64 (b0, b1), _mm_unpackhi_epi64 (b0, b1)), 8);

            // Lanes 0-3 weigh the first pixel's rows, 4-7 the second's.
            auto keepY = _mm_cvtsi32_si128 ((int) ((256u - (juce::uint32) (sy0 & 255)) | ((256u - (juce::uint32) (sy1 & 255)) << 16)));
            keepY = _mm_shufflelo_epi16 (keepY, _MM_SHUFFLE (1, 1, 0, 0));
            keepY = _mm_unpacklo_epi32 (keepY, keepY);
            const auto takeY = _mm_sub_epi16 (_mm_set1_epi16 (256), keepY);
            const auto mixed = _mm_srli_epi16 (_mm_add_epi16 (_mm_mullo_epi16 (t, keepY), _mm_mullo_epi16 (b, takeY)), 8);

            // Over: each destination channel times (256 - the mixed alpha) / 256, plus the mix.
            auto* out = reinterpret_cast<__m128i*> (line + x);
            const auto under = _mm_unpacklo_epi8 (_mm_loadl_epi64 (out), zero);
            const auto alpha = _mm_shufflehi_epi16 (_mm_shufflelo_epi16 (mixed, _MM_SHUFFLE (3, 3, 3, 3)), _MM_SHUFFLE (3, 3, 3, 3));
            const auto kept = _mm_srli_epi16 (_mm_mullo_epi16 (under, _mm_sub_epi16 (_mm_set1_epi16 (256), alpha)), 8);
            _mm_storel_epi64 (out, _mm_packus_epi16 (_mm_add_epi16 (mixed, kept), zero));
        }
       #endif
        for (; x < dst.width; ++x, px += stepX, py += stepY)
            blendOne (line + x, px, py);
    }
}
} // namespace FeedbackCopy
