/*
 * Feeds tones to the analyser and steps its graph by hand, calling tick and paint directly so that
 * the results do not depend on a timer. Arriving blocks raise the view's level and their absence
 * lowers it; painting adds the newest curve to an image kept in the view, where older curves fade
 * as a trail. The tests check the level, the pixels of that image and the number of repaints
 * requested, down to the point where the trail has gone and repainting stops. Disabling the
 * analyser stands for a host that has stopped sending blocks.
 */
#include "effects/filters/FFTGraphView.h"
#include "effects/filters/FFTProcessor.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace
{
void feedTone (FFTProcessor& analyser, int samples, float amplitude = 0.5f)
{
    juce::AudioBuffer<float> block (2, samples);
    for (int i = 0; i < samples; ++i)
    {
        const float x = amplitude * std::sin (0.13f * (float) i);
        block.setSample (0, i, x);
        block.setSample (1, i, x);
    }
    juce::MidiBuffer midi;
    analyser.processBlock (block, midi);
}

// Counts any alpha above zero, so even the faintest remains of the trail are included.
int opaquePixels (const juce::Image& image)
{
    int n = 0;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            n += image.getPixelAt (x, y).getAlpha() > 0 ? 1 : 0;
    return n;
}

struct ViewFixture : ::testing::Test
{
    FFTProcessor analyser;
    ViewFixture()
    {
        analyser.setPlayHead (&analyser.sharedData->playHead);
        analyser.prepareToPlay (48000.0, 512);
        analyser.setResolution (1024);
    }

    // Painting also updates the view's own image, which is why some tests call this and ignore the
    // picture returned.
    juce::Image paintView (FFTGraphView& view)
    {
        juce::Image out (juce::Image::ARGB, view.getWidth(), view.getHeight(), true);
        juce::Graphics g (out);
        view.paint (g);
        return out;
    }
};
} // namespace

TEST_F (ViewFixture, LevelRisesWhileBlocksArriveAndFallsWhenTheyStop)
{
    FFTGraphView view (&analyser);
    EXPECT_EQ (view.getWidth(), 300);
    EXPECT_EQ (view.level, 0.0f);
    feedTone (analyser, 256);
    // Ten ticks at 10 each reach 100; the two extra ones show that the level stops there.
    for (int i = 0; i < 12; ++i)
        view.tick();
    EXPECT_TRUE (view.active);
    EXPECT_EQ (view.level, 100.0f); // full strength after ten ticks, no further

    analyser.enabledParam.setParamValue (0.0f); // the time stamp stops
    rondivo::test::pumpMessages (150);
    feedTone (analyser, 256);
    view.tick();
    EXPECT_FALSE (view.active);
    EXPECT_EQ (view.level, 95.0f);
    // From 95 the level needs 19 ticks at 5 each; the others show that it does not go below zero.
    for (int i = 0; i < 30; ++i)
        view.tick();
    EXPECT_EQ (view.level, 0.0f);
}

TEST_F (ViewFixture, PaintDrawsTheCurveAndSmallViewsNothing)
{
    FFTGraphView view (&analyser);
    view.setSize (400, 200);
    feedTone (analyser, 2048);
    feedTone (analyser, 2048);
    for (int i = 0; i < 10; ++i)
        view.tick();

    paintView (view);
    EXPECT_GT (opaquePixels (view.image), 100);

    // Without a trail only the newest curve is there; with the default fade the trail keeps more.
    feedTone (analyser, 2048);
    paintView (view);
    const int withTrail = opaquePixels (view.image);
    // With a factor of zero nothing of the earlier curves survives the next paint.
    view.fadeFactor = 0.0f;
    feedTone (analyser, 2048);
    paintView (view);
    EXPECT_LT (opaquePixels (view.image), withTrail);

    // A view 49 pixels high paints nothing at all and leaves its image alone.
    view.setSize (400, 49);
    // A real copy is needed: assigning a juce::Image shares its pixels, so the comparison would
    // then be of the image with itself.
    const auto before = view.image.createCopy();
    const auto out = paintView (view);
    EXPECT_EQ (opaquePixels (out), 0);
    for (int y = 0; y < before.getHeight(); y += 7)
        for (int x = 0; x < before.getWidth(); x += 7)
            ASSERT_EQ (view.image.getPixelAt (x, y), before.getPixelAt (x, y));
}

TEST (FFTGraphViewTest, GradientAndTrailFollowTheirRules)
{
    // Black is brightened and pure red darkened to the same brightness, so the curve does not
    // depend on how light the base colour is.
    EXPECT_NEAR (FFTGraphView::gradientBase (juce::Colours::black).getBrightness(), 0.68f, 0.01f);
    EXPECT_NEAR (FFTGraphView::gradientBase (juce::Colour (255, 0, 0)).getBrightness(), 0.68f, 0.01f);

    struct Case { int w, h, dx, dy; };
    for (auto c : { Case { 300, 300, 2, 4 }, Case { 600, 300, 3, 4 }, Case { 1000, 50, 5, 3 } })
    {
        const auto shift = FFTGraphView::trailShift (c.w, c.h);
        EXPECT_EQ (shift.x, c.dx) << c.w;
        EXPECT_EQ (shift.y, c.dy) << c.h;
    }
}

TEST_F (ViewFixture, RepaintsStopOnceTheTrailHasFadedOutAndStartAgainWithTheNextBlocks)
{
    /** Counts the view's repaint requests in place of a cached image. */
    struct RepaintCounter : juce::CachedComponentImage
    {
        void paint (juce::Graphics&) override {}
        bool invalidateAll() override { ++count; return true; }
        bool invalidate (const juce::Rectangle<int>&) override { ++count; return true; }
        void releaseResources() override {}
        int count = 0;
    };
    FFTGraphView view (&analyser);
    view.setSize (400, 200);
    view.setVisible (true);
    auto* repaints = new RepaintCounter();
    // The view takes ownership of the counter and deletes it, so the raw pointer is valid for as
    // long as the view lives.
    view.setCachedComponentImage (repaints);

    // Each tick repaints, and the repaint fades the trail, as the view's paint does.
    auto tick = [&]
    {
        // Reports whether the tick asked for a repaint, and paints only then, so the trail fades
        // exactly as often as it was asked to.
        const int before = repaints->count;
        view.tick();
        if (repaints->count == before)
            return false;
        paintView (view);
        return true;
    };

    feedTone (analyser, 2048);
    for (int i = 0; i < 10; ++i)
        ASSERT_TRUE (tick()) << "blocks arrive, tick " << i;
    ASSERT_GT (opaquePixels (view.image), 100);

    analyser.enabledParam.setParamValue (0.0f); // the time stamp stops
    rondivo::test::pumpMessages (150);
    int falling = 0;
    // 100 falling by 5 makes 20 ticks; the limit of 100 ends the loop if the level should stick.
    while (view.level > 0.0f && falling < 100)
        falling += tick() ? 1 : 0;
    EXPECT_EQ (falling, 20) << "the level falls in 20 repainted ticks";
    const int fade = FFTGraphView::paintsToFadeOut (view.fadeFactor);
    EXPECT_EQ (fade, 39);
    int fading = 0;
    // 117 ticks, well beyond the 38 repaints expected, so any request after the trail has gone
    // would be counted too.
    for (int i = 0; i < 3 * fade; ++i)
        fading += tick() ? 1 : 0;
    // The tick the level reached nothing on was the first of the fade's repaints.
    EXPECT_EQ (fading, fade - 1) << "then repaints until the trail has gone, and none after";
    EXPECT_EQ (opaquePixels (view.image), 0) << "the last repaint left nothing to show";

    analyser.enabledParam.setParamValue (1.0f);
    feedTone (analyser, 2048);
    EXPECT_TRUE (tick()) << "the first block after the rest is shown on the next tick";

    // The counts fit 255 * factor^n falling below half a step of 8-bit alpha: 0.5 leaves 0.996
    // after 8 paints and 0.498 after 9, and 0.85 leaves about 0.53 after 38 and 0.45 after 39.
    struct Case { float factor; int paints; };
    for (const auto& c : { Case { 0.0f, 1 }, Case { 0.5f, 9 }, Case { 0.85f, 39 } })
        EXPECT_EQ (FFTGraphView::paintsToFadeOut (c.factor), c.paints) << c.factor;
    EXPECT_EQ (FFTGraphView::paintsToFadeOut (1.0f), std::numeric_limits<int>::max()) << "a trail that never fades";
}
