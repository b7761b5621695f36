/*
 * Drives a stereo scope by hand and checks its plotting, drift, level, mouse pad and drawing.
 * Sample pairs go into two queues, a timer tick drains them into a fading trail image, and
 * painting shows that image with the caption or pad ring. ScopeRig stops the timer so that each
 * tick comes from a test, and sets the host position through a play head shared with other code. A
 * tick needs at least twenty waiting samples, so tests feed the queues before calling it.
 */
#include "effects/distortion/Goniometer.h"

#include "support/PaintProbe.h"
#include "support/TestSupport.h"
#include "support/WidgetEvents.h"
#include "ui/style/SkinColours.h"
#include "ui/style/StyleSheet.h"
#include "ui/style/TextContrast.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
/** A scope on two queues of its own, laid out at a size, on a host position the test sets. */
struct ScopeRig
{
    explicit ScopeRig (int w = 200, int h = 200)
    {
        // Room for the largest feed here, 500 samples, which all has to fit before a single tick
        // reads it.
        left.setTotalSize (1000);
        right.setTotalSize (1000);
        scope.setBounds (0, 0, w, h);
        scope.stopTimer(); // the test ticks it
    }

    // The play head belongs to an object shared by every holder in the process, so a position left
    // behind would reach later tests.
    ~ScopeRig() { shared->playHead.setPosition (saved); }

    // Pushes one sample to each queue per index, which keeps left and right the same length and
    // paired.
    void feed (int n, const std::function<std::pair<float, float> (int)>& f)
    {
        for (int i = 0; i < n; ++i)
        {
            const auto [l, r] = f (i);
            left.push (l);
            right.push (r);
        }
    }

    // A numerator of zero or less leaves the time signature out, for a host that does not report
    // one.
    void hostAt (double ppq, int numerator)
    {
        juce::AudioPlayHead::PositionInfo p;
        p.setPpqPosition (ppq);
        p.setIsPlaying (true);
        p.setBpm (120.0);
        if (numerator > 0)
            p.setTimeSignature (juce::AudioPlayHead::TimeSignature { numerator, 4 });
        shared->playHead.setPosition (p);
    }

    juce::SharedResourcePointer<MySharedData> shared;
    // Must be declared after shared, since members are initialised in that order and this reads
    // the play head before a test can change it.
    const juce::AudioPlayHead::PositionInfo saved = shared->playHead.getStoredPosition();
    LockFreeQueue left, right;
    // Keeps pointers to the queues, so it is declared after them: it is built when they exist and
    // destroyed before they go.
    Goniometer scope { &left, &right };
};

// With a range of 0 to 1 the parameter's value equals the fraction of the pad's width or height.
MidiParam unitParam (const char* id)
{
    return MidiParam (id, juce::NormalisableRange<float> (0.0f, 1.0f));
}
} // namespace

TEST (GoniometerTest, PointsPlotLeftAcrossAndRightDown)
{
    struct Case { float l, r; juce::Point<int> expected; };
    const Case cases[] {
        { 0.0f, 0.0f, { 200, 100 } },
        { 1.0f, 1.0f, { 300, 150 } },    // L = R: down the descending diagonal
        { -1.0f, -1.0f, { 100, 50 } },
        { 0.5f, 0.0f, { 250, 100 } },    // left only: across
        { 0.0f, -1.0f, { 200, 50 } },    // right only: up and down
        { std::nanf (""), 1.0f, { 200, 150 } },
    };
    // The centre is half the size and full scale reaches a quarter of it from there. For 400 x
    // 200, l = 0.5 gives x = 200 + 0.5 * 100 = 250, and r = -1 gives y = 100 - 50 = 50. A NaN
    // counts as zero on its own axis and leaves the other alone.
    for (const auto& c : cases)
        EXPECT_EQ (Goniometer::pointFor (c.l, c.r, 400, 200), c.expected) << c.l << ", " << c.r;

    EXPECT_FLOAT_EQ (Goniometer::levelOf (0.0f, 0.0f), 0.0f);
    EXPECT_FLOAT_EQ (Goniometer::levelOf (1.0f, 1.0f), 1.0f);
    // The scale is not linear: a tenth of full scale already reads as 0.8.
    EXPECT_NEAR (Goniometer::levelOf (0.1f, 0.1f), 0.8f, 1.0e-5f);
}

TEST (GoniometerTest, DrawsAMonoSignalOnTheDiagonalOnlyWithTwentySamplesWaiting)
{
    ScopeRig rig;
    rig.hostAt (1.5, 4); // the drift holds: the picture only fades
    rig.feed (19, [] (int i) { return std::make_pair (0.02f * (float) i, 0.02f * (float) i); });
    rig.scope.timerCallback();
    EXPECT_EQ (rig.left.getNumReady(), 19) << "fewer than twenty: left for the next tick";
    // This is where L = R = 0.2 lands (100 + 0.2 * 50), and the eleventh of the waiting samples
    // has that value. A tick that drew too early would light it.
    EXPECT_EQ (rig.scope.trail.getPixelAt (110, 110).getAlpha(), 0);

    // Makes 40 waiting samples in all, and the tick must take every one, including the 19 left
    // over.
    rig.feed (21, [] (int i) { return std::make_pair (0.4f + 0.02f * (float) i, 0.4f + 0.02f * (float) i); });
    rig.scope.timerCallback();
    EXPECT_EQ (rig.left.getNumReady(), 0);
    EXPECT_EQ (rig.right.getNumReady(), 0);

    // (L, R) = (0.4, 0.4) lands at (120, 120) on a 200 x 200 image: lit; its mirror (120, 80) is not.
    EXPECT_GT (rig.scope.trail.getPixelAt (120, 120).getAlpha(), 0);
    EXPECT_EQ (rig.scope.trail.getPixelAt (120, 80).getAlpha(), 0);
    EXPECT_EQ (rig.scope.trail.getPixelAt (80, 120).getAlpha(), 0);
}

TEST (GoniometerTest, DriftMovesOnlyInABarsFirstBeat)
{
    ScopeRig rig;
    // Tells whether a tick at this position changed any of the three drift values. It feeds
    // exactly twenty samples, because a tick with fewer would leave them waiting and say nothing
    // about the drift.
    auto tickAt = [&rig] (double ppq)
    {
        rig.hostAt (ppq, 4);
        // make_tuple copies the values, so the comparison after the tick is against the old ones.
        const auto before = std::make_tuple (rig.scope.rotation, rig.scope.zoom, rig.scope.fade);
        rig.feed (20, [] (int) { return std::make_pair (0.1f, -0.1f); });
        rig.scope.timerCallback();
        return before != std::make_tuple (rig.scope.rotation, rig.scope.zoom, rig.scope.fade);
    };

    // In 4/4 these fall in beats two to four of the first or second bar, with 3.99 just short of
    // the bar line.
    for (double ppq : { 1.0, 2.5, 3.99, 5.0, 7.2 })
        EXPECT_FALSE (tickAt (ppq)) << ppq;
    int moved = 0;
    // Positions 4.0 to 4.4 lie in the first beat of the second bar, and every one of the five
    // ticks must move something.
    for (int k = 0; k < 5; ++k)
        moved += tickAt (4.0 + 0.1 * k) ? 1 : 0;
    EXPECT_EQ (moved, 5);

    // Many ticks inside a first beat give the drift time to run into its limits, which the checks
    // below then hold.
    for (int k = 0; k < 200; ++k)
        tickAt (0.5);
    EXPECT_LE (std::abs (rig.scope.rotation), 0.05f);
    EXPECT_GE (rig.scope.zoom, 0.95f);
    EXPECT_LE (rig.scope.zoom, 1.5f);
    EXPECT_GE (rig.scope.fade, 0.5f);
    EXPECT_LE (rig.scope.fade, 0.99f);
}

TEST (GoniometerTest, SilenceLetsTheAverageLevelDecay)
{
    ScopeRig rig;
    rig.hostAt (1.0, 4);
    rig.scope.averageLevel = 0.5f;
    rig.feed (40, [] (int) { return std::make_pair (0.0f, 0.0f); });
    rig.scope.timerCallback();
    // The level falls by a factor of 0.996 per sample, not per tick: 40 silent samples take 0.5 to
    // about 0.426.
    EXPECT_NEAR (rig.scope.averageLevel, 0.5f * std::pow (0.996f, 40.0f), 1.0e-5f);
    EXPECT_GT (rig.scope.trail.getPixelAt (100, 100).getAlpha(), 0) << "silence sits at the centre";
}

TEST (GoniometerTest, BoundParametersMakeItAPad)
{
    ScopeRig rig (200, 100);
    auto x = unitParam ("x"), y = unitParam ("y");

    // Unbound: the mouse does nothing.
    rig.scope.mouseDown (rondivo::test::mouseAt (rig.scope, { 50.0f, 25.0f }));
    EXPECT_EQ (x.getValue(), 0.0f);

    rig.scope.xParam = &x;
    rig.scope.yParam = &y;
    rig.scope.mouseDown (rondivo::test::mouseAt (rig.scope, { 50.0f, 25.0f }));
    // On a 200 x 100 scope, x is 50 / 200 = 0.25. The vertical axis is turned over so that up is
    // more: y = 1 - 25 / 100 = 0.75.
    EXPECT_FLOAT_EQ (x.getValue(), 0.25f);
    EXPECT_FLOAT_EQ (y.getValue(), 0.75f);
    // A drag may leave the scope. Positions beyond an edge are held at that edge, so right of and
    // above it gives 1 on both axes, and the next drag, left and below, gives 0.
    rig.scope.mouseDrag (rondivo::test::mouseAt (rig.scope, { 500.0f, -40.0f }, rondivo::test::leftButton(), { 50.0f, 25.0f }));
    EXPECT_FLOAT_EQ (x.getValue(), 1.0f);
    EXPECT_FLOAT_EQ (y.getValue(), 1.0f);
    rig.scope.mouseDrag (rondivo::test::mouseAt (rig.scope, { -5.0f, 400.0f }, rondivo::test::leftButton(), { 50.0f, 25.0f }));
    EXPECT_FLOAT_EQ (x.getValue(), 0.0f);
    EXPECT_FLOAT_EQ (y.getValue(), 0.0f);
    rig.scope.mouseUp (rondivo::test::mouseAt (rig.scope, { -5.0f, 400.0f }, juce::ModifierKeys(), { 50.0f, 25.0f }));
}

TEST (GoniometerTest, ThePadsRingStandsOutFromTheWellInBothSkins)
{
    StyleSheet skin;
    for (auto seed : { StyleSheet::defaultSeed(), juce::Colours::skyblue.withBrightness (0.7f) })
    {
        skin.buildColors (seed, StyleSheet::defaultSat, StyleSheet::defaultContrast);
        ScopeRig rig (200, 100);
        auto& scope = rig.scope;
        scope.setLookAndFeel (&skin);
        scope.refreshColors();
        auto x = unitParam ("x"), y = unitParam ("y");
        // Half on both axes puts the ring in the middle of the scope, at (100, 50), where the
        // pixels are read.
        x.setValue (0.5f);
        y.setValue (0.5f);
        scope.xParam = &x;
        scope.yParam = &y;
        const auto image = rondivo::test::paintInto (200, 100, [&] (juce::Graphics& g) { scope.paintEntireComponent (g, false); });
        // The ring's band, 1.2 px wide, between diameters 8.8 and 11.2 around the middle, and the
        // well inside it.
        const auto well = image.getPixelAt (100, 50), ring = image.getPixelAt (100, 45);
        EXPECT_GE (contrastRatio (ring, well), 3.0) << (skin.isDark() ? "dark" : "light") << ": " << ring.toDisplayString (false)
                                                    << " on " << well.toDisplayString (false);
        // A component does not own its look and feel, so the scope lets go of the skin before the
        // next round builds new colours in it.
        scope.setLookAndFeel (nullptr);
    }
}

TEST (GoniometerTest, ResizesItsImageOnlyFromAHundredPixels)
{
    ScopeRig rig (50, 50);
    EXPECT_EQ (rig.scope.trail.getWidth(), 400) << "a small scope keeps the 400 x 400 image";
    rig.scope.setBounds (0, 0, 2000, 2000);
    EXPECT_EQ (rig.scope.trail.getWidth(), 2000);
    // Fewer samples than the queues hold, drawn as a circle across the enlarged image to exercise
    // plotting and painting at the new size.
    rig.feed (500, [] (int i) { return std::make_pair (std::sin (0.1f * (float) i), std::cos (0.1f * (float) i)); });
    rig.scope.timerCallback();
    const auto image = rig.scope.createComponentSnapshot (rig.scope.getLocalBounds());
    EXPECT_EQ (image.getWidth(), 2000);
}

TEST (GoniometerTest, TheCaptionReadsOnTheTraceUnderItInBothSkins)
{
    StyleSheet skin;
    for (auto seed : { StyleSheet::defaultSeed(), juce::Colours::skyblue.withBrightness (0.7f) })
    {
        skin.buildColors (seed, StyleSheet::defaultSat, StyleSheet::defaultContrast);
        ScopeRig rig;
        auto& scope = rig.scope;
        scope.setLookAndFeel (&skin);
        scope.refreshColors();
        // The trace left under the caption has the very colour the caption takes on the bare well.
        const auto onWell = readableOn (scope.findColour (skinColour20), scope.findColour (skinColour34), scope).withAlpha (1.0f);
        // The hardest background for the caption: a text colour chosen for the bare well alone
        // would vanish here. No tick follows, so the trail cannot fade before it is painted.
        scope.trail.clear (scope.trail.getBounds(), onWell);
        const auto image = rondivo::test::paintInto (200, 200, [&] (juce::Graphics& g) { scope.paintEntireComponent (g, false); });
        // The same background without the caption, so the contrast measured is that of the text
        // against what lies under it.
        const auto plain = rondivo::test::paintInto (200, 200, [&] (juce::Graphics& g) { g.fillAll (onWell); });
        // Below the bevel's band and right of it: the caption "stereo" from (7, 7), 12 pixels high.
        EXPECT_GE (rondivo::test::textContrast (image, plain, { 9, 10, 30, 9 }), minTextContrast) << (skin.isDark() ? "dark" : "light");
        scope.setLookAndFeel (nullptr);
    }
}
