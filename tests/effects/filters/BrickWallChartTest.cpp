/*
 * Drives the response chart with made-up mouse events and checks the parameters, the curve and the
 * pixels that result. Horizontal position sets the cutoff and height the resonance, and the filter
 * then picks the new values up through its listener, which takes a pump of the message loop.
 * Painting is checked on images rather than on screen. The mapping between selector entries and
 * filter types is tested without a chart, as it is static.
 */
#include "effects/filters/AutoFilter.h"
#include "effects/filters/BrickWallChart.h"

#include "support/TestSupport.h"
#include "ui/style/SkinColours.h"

#include <gtest/gtest.h>

namespace
{
// A filter with a chart on it, at the size the chart has in the editor. The filter must be
// declared first, because the chart is built with its address.
struct ChartFixture : ::testing::Test
{
    AutoFilterProcessor filter;
    BrickWallChart chart { &filter };

    ChartFixture() { chart.setSize (313, 297); }

    // A single click without modifiers or movement. The chart is both the event's target and its
    // origin, so x and y are chart pixels.
    juce::MouseEvent at (float x, float y)
    {
        auto source = juce::Desktop::getInstance().getMainMouseSource();
        return { source, { x, y }, {}, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, &chart, &chart, juce::Time::getCurrentTime(),
                 { x, y }, juce::Time::getCurrentTime(), 1, false };
    }

    juce::Image snapshot() { return chart.createComponentSnapshot (chart.getLocalBounds(), false); }

    MidiParam& param (int index) { return *filter.getControlParameter (index); }
};
} // namespace

TEST (BrickWallChartTest, SelectorEntriesMapToFilterTypes)
{
    struct Case { int entry, type; };
    // Type 3 has no entry, which shifts the later ones: entry 1 is type 2, but entry 2 is type 4
    // and entry 6 is type 8.
    for (auto c : { Case { 0, 1 }, Case { 1, 2 }, Case { 2, 4 }, Case { 3, 5 }, Case { 4, 6 }, Case { 5, 7 }, Case { 6, 8 } })
    {
        EXPECT_EQ (BrickWallChart::typeForEntry (c.entry), c.type);
        EXPECT_EQ (BrickWallChart::entryForType (c.type), c.entry);
    }
    EXPECT_EQ (BrickWallChart::entryForType (9), 7); // no icon of its own
    EXPECT_EQ (BrickWallChart::entryForType (3), -1); // never shown as (nor turned into) another type
    EXPECT_EQ (BrickWallChart::entryForType (0), -1);
}

TEST_F (ChartFixture, PressesAndDragsSetCutoffAndResonance)
{
    chart.mouseDown (at (313.0f, 0.0f)); // right edge, top
    EXPECT_NEAR (param (AutoFilterProcessor::freqIndex).getPlainValue(), 20000.0f, 0.01f);
    EXPECT_FLOAT_EQ (param (AutoFilterProcessor::resIndex).getPlainValue(), 2.0f);
    // Positions outside the chart are held at its edges: x -50 gives the lowest cutoff, 20 Hz, and
    // y 5000 the lowest resonance, 0.1.
    chart.mouseDrag (at (-50.0f, 5000.0f)); // far left and below
    EXPECT_NEAR (param (AutoFilterProcessor::freqIndex).getPlainValue(), 20.0f, 0.01f);
    EXPECT_FLOAT_EQ (param (AutoFilterProcessor::resIndex).getPlainValue(), 0.1f);
    chart.mouseUp (at (0.0f, 0.0f));

    // The filter follows through its parameter listener.
    ASSERT_TRUE (rondivo::test::pumpUntil ([&] { return std::abs (filter.getDesignCopy().getParam (1) - 20.0) < 0.02; }));
}

TEST_F (ChartFixture, ResponseSpansTheChartAndSmallChartsDrawNothing)
{
    // The all-pass is flat: its curve lies on magnitude 1, the middle of the 0.5 .. 1.5 scale.
    filter.createFilter (FilterType::allPass);
    // The argument is the width in pixels, yet the path comes back in its own units: built for 313
    // pixels, it still ends at x = 1.
    const auto flat = chart.buildResponse (chart.getWidth());
    const auto bounds = flat.getBounds();
    EXPECT_NEAR (bounds.getY(), 0.5f, 1e-4f);
    EXPECT_NEAR (bounds.getBottom(), 1.5f, 1e-4f);
    EXPECT_NEAR (bounds.getRight(), 1.0f, 1e-6f);

    // The handle's ring sits around cutoff and resonance, in the accent colour.
    const auto image = snapshot();
    const float cx = param (AutoFilterProcessor::freqIndex).getValue() * 313.0f;
    // Pixel rows count downwards while resonance grows upwards, hence the subtraction from the
    // height.
    const float cy = 297.0f - param (AutoFilterProcessor::resIndex).getValue() * 297.0f;
    // Five pixels right of the centre lies on the ring itself. The tolerance of 40 per channel
    // leaves room for blending with what is beneath.
    const auto ring = image.getPixelAt ((int) std::round (cx + 5.0f), (int) std::round (cy));
    const auto accent = chart.findColour (skinColour05);
    EXPECT_NEAR (ring.getRed(), accent.getRed(), 40);
    EXPECT_NEAR (ring.getGreen(), accent.getGreen(), 40);
    EXPECT_NEAR (ring.getBlue(), accent.getBlue(), 40);

    // A chart below 20 pixels draws nothing of its own.
    chart.setSize (19, 100);
    // Cleared to transparent, so a pixel with any alpha would show that paint had drawn something.
    juce::Image small (juce::Image::ARGB, 19, 100, true);
    {
        juce::Graphics g (small);
        chart.paint (g);
    }
    for (int y = 0; y < 100; y += 5)
        for (int x = 0; x < 19; x += 3)
            ASSERT_EQ (small.getPixelAt (x, y).getAlpha(), 0);
}

TEST_F (ChartFixture, SelectorShowsOnEnteringAndHidesWhileDraggingWhenAsked)
{
    EXPECT_FALSE (chart.typeSelector.isVisible());
    chart.mouseEnter (at (100.0f, 100.0f));
    EXPECT_TRUE (chart.typeSelector.isVisible());
    // 271 + 40 ends at 311, two pixels short of the chart's right edge at 313.
    EXPECT_EQ (chart.typeSelector.getBounds(), juce::Rectangle<int> (271, 2, 40, 20));

    chart.mouseDown (at (100.0f, 100.0f)); // charts of other editors keep it during a drag
    EXPECT_TRUE (chart.typeSelector.isVisible());
    chart.mouseUp (at (100.0f, 100.0f));

    chart.hideSelectorWhileDragging = true;
    chart.mouseDown (at (100.0f, 100.0f));
    EXPECT_FALSE (chart.typeSelector.isVisible());
    chart.mouseUp (at (100.0f, 100.0f));
    // Releasing the button brings the selector back without a new mouseEnter.
    EXPECT_TRUE (chart.typeSelector.isVisible());
}
