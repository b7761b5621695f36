// The wave graph: scrolling by the values drained from the generator's display queue, the
// depth-scaled trace, the shape selector reaching the generator, the handle's clamped drags and
// letting go of a generator whose owner has gone.

#include "ui/style/WaveGeneratorGraph.h"
#include "ui/style/SkinColours.h"
#include "support/PaintProbe.h"
#include "support/TestSupport.h"
#include "support/WidgetEvents.h"

#include <gtest/gtest.h>

using namespace rondivo::test;

namespace
{
// Gives each test a prepared generator plus rate and depth parameters, which a graph sees only
// after setParams. Members are destroyed in reverse order, so the shared data outlives the
// generator and the parameters.
struct WaveGraph : public ::testing::Test
{
    WaveGraph()
    {
        generator.prepare (44100.0);  // a display queue with room for more than 512 values
        rate.setValueNotifyingHost (0.5f);
        depth.setValueNotifyingHost (1.0f);
    }

    // A full queue fails the assertion, but a fatal assertion in a helper returns only from the
    // helper: the calling test runs on with fewer values queued.
    void queue (int count, float value)
    {
        for (int i = 0; i < count; ++i)
            ASSERT_TRUE (generator.displayQueue.push (value));
    }

    juce::Image paintGraph (WaveGeneratorGraph& graph)
    {
        return paintInto (graph.getWidth(), graph.getHeight(), [&graph] (juce::Graphics& g) { graph.paint (g); });
    }

    /** Rows of the wave image between y0 and y1 that hold anything but the background. */
    static int pixelsOffBackground (const juce::Image& image, juce::Colour background, int y0, int y1)
    {
        // The result counts pixels, not rows, with y0 included and y1 excluded: on a 512 wide
        // image, rows 48 to 53 can give at most 5 * 512 = 2560.
        int n = 0;
        for (int y = y0; y < y1; ++y)
            for (int x = 0; x < image.getWidth(); ++x)
                n += image.getPixelAt (x, y) != background ? 1 : 0;
        return n;
    }

    juce::SharedResourcePointer<MySharedData> shared;
    WaveGenerator generator;
    MidiParam rate { "Rate", { 0.0f, 1.0f } };
    MidiParam depth { "Depth", { 0.0f, 1.0f } };
};
} // namespace

TEST_F (WaveGraph, ScrollsOnlyForMoreThanTenValuesAndByTheirShareOfTheWidth)
{
    WaveGeneratorGraph graph (&generator);
    graph.setParams (&rate, &depth);
    graph.setSize (512, 100);
    const auto background = graph.findColour (skinColour34);
    EXPECT_EQ (graph.waveImage.getBounds(), graph.getLocalBounds());

    queue (100, 1.0f);  // a trace along the top
    paintGraph (graph);
    EXPECT_GT (pixelsOffBackground (graph.waveImage, background, 0, 30), 0);
    EXPECT_EQ (graph.writePos, 100);
    // A plain juce::Image copy shares its pixels with the original, so comparing against one later
    // would hold whatever had been drawn. The deep copy freezes this state.
    const auto traced = graph.waveImage.createCopy();

    // Ten is the largest count that must not scroll. The image stays as it was and the values stay
    // queued, so they count towards the next paint.
    queue (10, -1.0f);
    paintGraph (graph);
    EXPECT_TRUE (samePixels (graph.waveImage, traced)) << "ten values wait for the next paint";
    EXPECT_EQ (generator.displayQueue.getNumReady(), 10);

    queue (502, 0.0f);  // 512 in all: the whole width is new
    paintGraph (graph);
    EXPECT_EQ (generator.displayQueue.getNumReady(), 0);
    // The write position wraps at the history length, and the ten values held back are counted
    // once, together with the 502 that followed.
    EXPECT_EQ (graph.writePos, (100 + 512) % WaveGeneratorGraph::historyLength);
    EXPECT_EQ (pixelsOffBackground (graph.waveImage, background, 0, 30), 0) << "the old trace scrolled out";
}

TEST_F (WaveGraph, DepthScalesTheTraceAndZeroDepthIsAFlatLineAtHalfHeight)
{
    WaveGeneratorGraph graph (&generator);
    graph.setParams (&rate, &depth);
    graph.setSize (512, 100);
    const auto background = graph.findColour (skinColour34);

    depth.setValueNotifyingHost (0.0f);
    // The signs alternate so that a depth wrongly ignored would show at once, as a trace swinging
    // to both sides of the centre.
    for (int i = 0; i < 512; ++i)
        queue (1, i % 2 == 0 ? 1.0f : -1.0f);
    paintGraph (graph);
    // On a height of 100 the line belongs around row 50. Rows 47 and 53 are in none of the three
    // ranges, which leaves a little room for the line's soft edges.
    EXPECT_EQ (pixelsOffBackground (graph.waveImage, background, 0, 47), 0);
    EXPECT_EQ (pixelsOffBackground (graph.waveImage, background, 54, 100), 0);
    EXPECT_GT (pixelsOffBackground (graph.waveImage, background, 48, 53), 400);

    depth.setValueNotifyingHost (1.0f);
    // As many values as the graph is wide, so nothing of the flat line remains to disturb the
    // counts below.
    queue (512, 1.0f);
    paintGraph (graph);
    // Full depth: a wave at 1 is drawn a quarter of the way down, filled down to the centre line.
    EXPECT_EQ (pixelsOffBackground (graph.waveImage, background, 0, 22), 0);
    EXPECT_GT (pixelsOffBackground (graph.waveImage, background, 23, 27), 400);
}

TEST_F (WaveGraph, TheShapeSelectorSetsTheGeneratorsShapeAndDropsItsPendingSteps)
{
    WaveGeneratorGraph graph (&generator);
    graph.setSize (200, 100);  // the selector's icons are drawn at its first real size
    generator.setWaveType (WaveGenerator::sine);
    graph.refreshUI();
    pumpMessages (20);
    // Planted after the first refresh has settled, so that the selector's change alone can account
    // for the queue being empty afterwards.
    generator.blepGenerator.addBlep ({ -1.0f, 0.0f, 2.0f, 0.0f });
    ASSERT_EQ (generator.blepGenerator.getNumPending(), 1);

    QV_IconComboBox::myMenuCallback (WaveGenerator::square + 1, &graph.shapeSelector);  // item id = index + 1
    pumpMessages (20);
    EXPECT_EQ (generator.waveType.load(), (int) WaveGenerator::square);
    EXPECT_EQ (generator.blepGenerator.getNumPending(), 0);

    // The other way: a generator's shape set elsewhere reaches the selector.
    generator.setWaveType (WaveGenerator::triangle);
    graph.refreshUI();
    EXPECT_EQ (graph.shapeSelector.selectedIndex, (int) WaveGenerator::triangle);
}

TEST_F (WaveGraph, DragsSetRateAndDepthClampedToTheirRange)
{
    WaveGeneratorGraph graph (&generator);
    graph.setParams (&rate, &depth);
    graph.setSize (200, 100);

    // Rate runs left to right and depth bottom to top: 50 / 200 = 0.25 and 1 - 25 / 100 = 0.75.
    graph.mouseDown (mouseAt (graph, { 50.0f, 25.0f }));
    EXPECT_FLOAT_EQ (rate.getValue(), 0.25f);
    EXPECT_FLOAT_EQ (depth.getValue(), 0.75f);

    struct Case { juce::Point<float> at; float rate, depth; };
    // The first two points lie outside the graph on both axes. Unclamped, (-30, 180) would give
    // -0.15 and -0.8, and (450, -60) would give 2.25 and 1.6.
    const Case cases[] = { { { -30.0f, 180.0f }, 0.0f, 0.0f }, { { 450.0f, -60.0f }, 1.0f, 1.0f }, { { 100.0f, 50.0f }, 0.5f, 0.5f } };
    for (const auto& c : cases)
    {
        graph.mouseDrag (mouseAt (graph, c.at, leftButton(), { 50.0f, 25.0f }));
        EXPECT_FLOAT_EQ (rate.getValue(), c.rate) << c.at.toString();
        EXPECT_FLOAT_EQ (depth.getValue(), c.depth) << c.at.toString();
    }
    graph.mouseUp (mouseAt (graph, { 100.0f, 50.0f }));
}

TEST_F (WaveGraph, WithoutAGeneratorAPlainFieldWithTheHandleOnlyFromTenPixels)
{
    rate.setValueNotifyingHost (0.5f);
    depth.setValueNotifyingHost (0.5f);
    struct Case { int width; bool handle; };
    for (const auto c : { Case { 100, true }, Case { 10, true }, Case { 9, false } })
    {
        // The two graphs differ only in having parameters, so any difference between their
        // pictures is the handle.
        WaveGeneratorGraph bare (nullptr), handled (nullptr);
        handled.setParams (&rate, &depth);
        bare.setSize (c.width, 60);
        handled.setSize (c.width, 60);
        const auto withHandle = paintGraph (handled), without = paintGraph (bare);
        EXPECT_EQ (! samePixels (withHandle, without), c.handle) << c.width;
        if (c.width == 100)
        {
            EXPECT_EQ (without.getPixelAt (50, 30), bare.findColour (skinColour34));
            EXPECT_NE (withHandle.getPixelAt (50, 30), without.getPixelAt (50, 30)) << "the disc at (0.5 w, h - 0.5 h)";
        }
        // Width 10 is in both groups: the handle is already drawn there, while the wave image
        // still keeps its earlier width.
        if (c.width <= 10)
            EXPECT_EQ (handled.waveImage.getWidth(), 400) << "a graph this small keeps its image";
    }
}

TEST_F (WaveGraph, LetsGoOfAGeneratorWhoseOwnerHasGone)
{
    // Declared before the graph because the graph's callback holds a reference to it, and so it
    // must be destroyed later.
    bool ownerAlive = true;
    WaveGeneratorGraph graph (nullptr);
    graph.setGenerator (&generator, [&ownerAlive] { return ownerAlive; });
    graph.setParams (&rate, &depth);
    graph.setSize (100, 60);

    // Called by hand, so the check for the owner runs at a known moment and needs no message loop.
    // The generator itself lives on in the fixture; only the callback's answer changes.
    graph.timerCallback();
    EXPECT_EQ (graph.generator, &generator);
    ownerAlive = false;
    graph.timerCallback();
    EXPECT_EQ (graph.generator, nullptr);
    // The parameters go together with the generator, so the paint below has to cope with all three
    // being null.
    EXPECT_EQ (graph.rateParam, nullptr);
    EXPECT_EQ (graph.depthParam, nullptr);
    paintGraph (graph);  // a plain field now
}
