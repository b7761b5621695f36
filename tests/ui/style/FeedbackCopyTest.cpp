// The scopes' own self-copy and trace stroking, held against the framework's drawing of the same
// picture: they must look the same, only cheaper.

#include "ui/style/FeedbackCopy.h"
#include "ui/style/TraceStroke.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
/** A fading-trail-like picture: soft blobs of several colours on transparency. */
juce::Image trailPicture (int w, int h)
{
    juce::Image image (juce::Image::ARGB, w, h, true);
    juce::Graphics g (image);
    juce::Random random (11);
    for (int i = 0; i < 40; ++i)
    {
        g.setColour (juce::Colour (random.nextInt (256) << 16 | random.nextInt (256) << 8 | random.nextInt (256))
                         .withAlpha (0.2f + 0.8f * random.nextFloat()));
        g.fillEllipse ((float) random.nextInt (w), (float) random.nextInt (h), 5.0f + 40.0f * random.nextFloat(),
                       5.0f + 40.0f * random.nextFloat());
    }
    return image;
}

/** Largest difference of the stored (premultiplied) channels: what is blended on. */
int channelDifference (juce::Colour a, juce::Colour b)
{
    const auto p = a.getPixelARGB(), q = b.getPixelARGB();
    return juce::jmax (std::abs (p.getAlpha() - q.getAlpha()), std::abs (p.getRed() - q.getRed()),
                       std::abs (p.getGreen() - q.getGreen()), std::abs (p.getBlue() - q.getBlue()));
}

int alphaSum (const juce::Image& image)
{
    int sum = 0;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            sum += image.getPixelAt (x, y).getAlpha();
    return sum;
}
} // namespace

TEST (FeedbackCopy, TurnedZoomedCopyMatchesTheFrameworksDrawingAndLeavesUncoveredPixels)
{
    // 161 wide: the copy goes two pixels at a time and leaves one over on every row.
    const int w = 161, h = 120;
    const auto picture = trailPicture (w, h);

    struct Case { float turn, zoom; };
    for (const auto c : { Case { 0.03f, 1.05f }, Case { -0.05f, 0.95f }, Case { 0.0f, 1.5f }, Case { 0.2f, 0.8f } })
    {
        const auto transform = juce::AffineTransform::rotation (c.turn, w / 2.0f, h / 2.0f).scaled (c.zoom, c.zoom, w / 2.0f, h / 2.0f);
        auto ours = picture.createCopy(), theirs = picture.createCopy();
        const auto source = picture.createCopy();

        FeedbackCopy::blendTransformed (ours, source, transform);
        {
            juce::Graphics g (theirs);
            g.drawImageTransformed (source, transform);
        }

        const auto inverse = transform.inverted();
        int compared = 0;
        long total = 0;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
            {
                auto p = juce::Point<float> ((float) x + 0.5f, (float) y + 0.5f).transformedBy (inverse);
                // The framework smooths the copy's rim over a pixel; compare away from it.
                const bool inside = p.x >= 1.5f && p.y >= 1.5f && p.x < (float) w - 1.5f && p.y < (float) h - 1.5f;
                const bool outside = p.x < -1.5f || p.y < -1.5f || p.x > (float) w + 1.5f || p.y > (float) h + 1.5f;
                if (inside)
                {
                    // Sub-pixel places are rounded a little differently: a few levels at most on
                    // the sharpest edges, next to none on average. Half a pixel off would be far more.
                    ++compared;
                    const int difference = channelDifference (ours.getPixelAt (x, y), theirs.getPixelAt (x, y));
                    total += difference;
                    EXPECT_LE (difference, 4) << "turn " << c.turn << " zoom " << c.zoom << " at " << x << "," << y;
                }
                else if (outside)
                {
                    ASSERT_EQ (ours.getPixelAt (x, y), picture.getPixelAt (x, y)) << "uncovered pixels keep their value";
                }
            }
        EXPECT_GT (compared, w * h / 3);
        EXPECT_LT ((double) total / compared, 0.5) << "turn " << c.turn << " zoom " << c.zoom;
    }
}

TEST (FeedbackCopy, FadeAndCopyIsTheFrameworksFadePlusAnExactCopy)
{
    // 63 wide: four pixels at a time leave three over on every row.
    const int w = 63, h = 48;
    for (const float fade : { 0.6f, 0.75f, 0.9f, 0.0f, 1.0f })
    {
        auto ours = trailPicture (w, h), theirs = ours.createCopy(), fadedAlone = ours.createCopy();
        juce::Image copy (juce::Image::ARGB, w, h, true);
        FeedbackCopy::fadeAndCopy (ours, fade, copy);
        FeedbackCopy::fade (fadedAlone, fade);
        theirs.multiplyAllAlphas (fade);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
            {
                ASSERT_EQ (ours.getPixelAt (x, y), theirs.getPixelAt (x, y)) << fade << " at " << x << "," << y;
                ASSERT_EQ (copy.getPixelAt (x, y), theirs.getPixelAt (x, y)) << fade << " at " << x << "," << y;
                ASSERT_EQ (fadedAlone.getPixelAt (x, y), theirs.getPixelAt (x, y)) << fade << " at " << x << "," << y;
            }
    }
}

TEST (TraceStroke, StrokesLikeAPathStrokeCoveringCrossingsOnce)
{
    const int w = 200, h = 200;
    juce::Array<juce::Point<float>> points;
    juce::Random random (7);
    for (int i = 0; i < 300; ++i)
        points.add ({ 100.0f + 60.0f * (random.nextFloat() - 0.5f) * 2.0f, 100.0f + 60.0f * (random.nextFloat() - 0.5f) * 2.0f });
    points.add (points.getFirst()); // closes over its own start: a crossing

    const juce::ColourGradient fill (juce::Colours::orange.withAlpha (0.5f), 100.0f, 100.0f,
                                     juce::Colours::cyan.withAlpha (0.1f), 0.0f, 0.0f, true);
    for (const bool round : { false, true })
    {
        juce::Image ours (juce::Image::ARGB, w, h, true), theirs (juce::Image::ARGB, w, h, true);
        TraceStroke stroke;
        stroke.draw (ours, points, 2.4f, fill, round);

        juce::Path path;
        path.startNewSubPath (points.getFirst());
        for (int i = 1; i < points.size(); ++i)
            path.lineTo (points[i]);
        juce::Graphics g (theirs);
        g.setGradientFill (fill);
        g.strokePath (path, juce::PathStrokeType (2.4f, juce::PathStrokeType::curved,
                                                  round ? juce::PathStrokeType::rounded : juce::PathStrokeType::butt));

        // Edges are anti-aliased a little differently; the covered area and its colours agree.
        const double ratio = (double) alphaSum (ours) / (double) alphaSum (theirs);
        EXPECT_NEAR (ratio, 1.0, 0.03) << round;
        int far = 0, pixels = 0;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
            {
                const auto a = ours.getPixelAt (x, y), b = theirs.getPixelAt (x, y);
                if (a.getAlpha() == 0 && b.getAlpha() == 0)
                    continue;
                ++pixels;
                EXPECT_LE (a.getAlpha(), 128) << "a crossing is covered once, never above the gradient's 50 %";
                if (channelDifference (a, b) > 32)
                    ++far;
            }
        EXPECT_LT (far, pixels / 20) << round;
    }

    // A line that never moves strokes nothing; nor do a single point and no points.
    juce::Image still (juce::Image::ARGB, 50, 50, true);
    TraceStroke stroke;
    using Line = juce::Array<juce::Point<float>>;
    const juce::Point<float> centre (25.0f, 25.0f);
    stroke.draw (still, Line { centre, centre, centre }, 2.4f, fill);
    stroke.draw (still, Line { centre }, 2.4f, fill);
    stroke.draw (still, Line(), 2.4f, fill);
    EXPECT_EQ (alphaSum (still), 0);

    // Points far outside the image are cut off, not written past it.
    stroke.draw (still, Line { juce::Point<float> (-1000.0f, 25.0f), juce::Point<float> (1000.0f, 25.5f), juce::Point<float> (25.0f, 5000.0f) }, 2.4f, fill);
    EXPECT_GT (alphaSum (still), 0);
}
