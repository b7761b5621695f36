// The crossfader's curve graph: drawn from the three crossfader parameters, reshaped by dragging.

#include "processor/ProcessorFixture.h"
#include "processor/TurntableManager.h"
#include "support/PaintProbe.h"
#include "support/WidgetEvents.h"
#include "ui/deck/CrossfaderCurveGraph.h"
#include "ui/style/DisplayInfo.h"
#include "ui/style/StyleSheet.h"

namespace
{
class CurveGraphTest : public rondivo::test::ProcessorFixture
{
protected:
    void SetUp() override
    {
        ProcessorFixture::SetUp();
        root.setLookAndFeel (&skin);
        root.setBounds (0, 0, 800, 600);
        graph = std::make_unique<CrossfaderCurveGraph> (fade(), curve(), cut());
        root.addAndMakeVisible (*graph);
        graph->setBounds (100, 100, 200, 100);
    }
    void TearDown() override
    {
        graph.reset();
        root.setLookAndFeel (nullptr);
        ProcessorFixture::TearDown();
    }

    MidiParam* fade() { return manager().crossfade.get(); }
    MidiParam* curve() { return manager().crossfadeCurve.get(); }
    MidiParam* cut() { return manager().crossfadeOffset.get(); }

    void dragBy (float dx, float dy)
    {
        const juce::Point<float> start (100.0f, 50.0f);
        graph->mouseDown (rondivo::test::mouseAt (*graph, start));
        graph->mouseDrag (rondivo::test::mouseAt (*graph, start + juce::Point<float> (dx, dy), rondivo::test::leftButton(), start));
    }

    juce::Image snapshot() { return rondivo::test::paintInto (200, 100, [this] (juce::Graphics& g) { graph->paint (g); }); }

    DisplayInfo::ScopedOverride display { juce::Array<juce::Rectangle<int>> { juce::Rectangle<int> (0, 0, 1920, 1080) } };
    StyleSheet skin;
    juce::Component root;
    std::unique_ptr<CrossfaderCurveGraph> graph;
};
} // namespace

TEST_F (CurveGraphTest, DragDistancesSetPowerAndCut)
{
    struct Case { float dx, dy, power, cut; };
    const Case cases[] = {
        { 0.0f, 300.0f, 6.0f, 0.0f },    // far down: the steepest curve, no cut
        { 250.0f, 10.0f, 6.0f, 0.5f },   // short vertical moves leave the power alone
        { -250.0f, -100.0f, 2.0f, 0.5f },// distances count either way
        { 900.0f, 19.0f, 2.0f, 1.0f },   // the cut stops at the whole travel
        { 0.0f, 20.0f, 1.0f, 0.0f },     // the parameter's range keeps the power at 1 or more
    };
    for (const auto& c : cases)
    {
        dragBy (c.dx, c.dy);
        EXPECT_FLOAT_EQ (curve()->getPlainValue(), c.power) << c.dx << ", " << c.dy;
        EXPECT_FLOAT_EQ (cut()->getPlainValue(), c.cut) << c.dx << ", " << c.dy;
    }
}

TEST_F (CurveGraphTest, CurvesFollowCutAndPower)
{
    fade()->setParamValue (0.5f);
    cut()->setParamValue (0.0f);
    curve()->setParamValue (1.0f);
    const auto straight = snapshot();
    // Power 1 and no cut: the first side runs from the top-left corner straight down to the
    // bottom-right, filled below; the mirrored side's fill lies below its own diagonal, so the
    // left middle shows only the first side and the right middle only the second.
    const auto sideA = straight.getPixelAt (10, 50), sideB = straight.getPixelAt (190, 50);
    EXPECT_GT (sideA.getAlpha(), 0);
    EXPECT_GT (sideB.getAlpha(), 0);
    EXPECT_NE (sideA, sideB);
    EXPECT_EQ (straight.getPixelAt (10, 3).getAlpha(), 0) << "above both curves";

    // The default cut keeps the first side at the top for 60 % of the width.
    cut()->setParamValue (0.6f);
    curve()->setParamValue (4.5f);
    const auto withCut = snapshot();
    for (int x : { 20, 60, 110 })
        EXPECT_GT (withCut.getPixelAt (x, 50).getAlpha(), 0) << "first side filled under the top at " << x;

    // Inverting the fader swaps the sides' colours.
    cut()->setParamValue (0.0f);
    curve()->setParamValue (1.0f);
    fade()->invertedFlag = true;
    const auto inverted = snapshot();
    fade()->invertedFlag = false;
    EXPECT_EQ (inverted.getPixelAt (10, 50), sideB);
    EXPECT_EQ (inverted.getPixelAt (190, 50), sideA);
}

TEST_F (CurveGraphTest, PositionBandFollowsTheFaderAndItsInversion)
{
    cut()->setParamValue (0.0f);
    curve()->setParamValue (1.0f);
    /** Brightness of the band along the top row, where no curve is filled. */
    auto bandAt = [this] (int x) { return snapshot().getPixelAt (x, 3).getAlpha(); };

    fade()->setParamValue (0.2f);
    EXPECT_GT (bandAt (40), 0x80);
    EXPECT_EQ (bandAt (160), 0);
    fade()->invertedFlag = true;
    EXPECT_EQ (bandAt (40), 0);
    EXPECT_GT (bandAt (160), 0x80);
    fade()->invertedFlag = false;

    fade()->setParamValue (1.0f);
    EXPECT_GT (bandAt (196), 0x70) << "the far end's band peaks at 0.99 of the width";
    EXPECT_EQ (bandAt (178), 0) << "and fades in from 0.9";
}
