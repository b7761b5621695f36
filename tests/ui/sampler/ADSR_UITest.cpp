// The envelope editor: the graph's segment layout, drags on slopes and sustain, the glow that
// follows the running envelope, and the panel with its knobs.

#include "params/ADSR_Generator.h"
#include "sampler/ADSR_UI.h"
#include "support/PaintProbe.h"
#include "support/TestSupport.h"
#include "support/WidgetEvents.h"
#include "ui/style/SkinColours.h"
#include "ui/style/StyleSheet.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace rondivo::test;

namespace
{
struct EnvelopeGraph : public ::testing::Test
{
    EnvelopeGraph()
    {
        juce::LookAndFeel::setDefaultLookAndFeel (&skin);
        graph.setBounds (0, 0, 300, 100);
    }
    ~EnvelopeGraph() override { juce::LookAndFeel::setDefaultLookAndFeel (nullptr); }

    void times (float a, float d, float r)
    {
        env.attackParam.setParamValue (a);
        env.decayParam.setParamValue (d);
        env.releaseParam.setParamValue (r);
    }

    juce::Image paint() { return paintInto (graph.getWidth(), graph.getHeight(), [this] (juce::Graphics& g) { graph.paint (g); }); }

    /** Moves over x to grab a segment, then drags vertically by dy from the middle height. */
    void dragAt (float x, float dy)
    {
        const juce::Point<float> start (x, 50.0f);
        graph.mouseMove (mouseAt (graph, start, juce::ModifierKeys()));
        graph.mouseDown (mouseAt (graph, start));
        graph.mouseDrag (mouseAt (graph, start + juce::Point<float> (0.0f, dy), leftButton(), start));
        graph.mouseUp (mouseAt (graph, start + juce::Point<float> (0.0f, dy), leftButton(), start));
    }

    StyleSheet skin;
    ADSR_Generator env;
    ADSR_GenGraph graph { &env };
};
} // namespace

TEST_F (EnvelopeGraph, SegmentsTakeWidthsInProportionToTheirTimes)
{
    struct Case { float a, d, r; bool decay; float attack, decayWidth, sustain, release; };
    const Case cases[] = {
        { 200.0f, 200.0f, 200.0f, true, 0.8f / 3.0f, 0.8f / 3.0f, 0.2f, 0.8f / 3.0f },
        { 100.0f, 50.0f, 300.0f, false, 0.25f, 0.0f, 0.0f, 0.75f },
        { 100.0f, 300.0f, 400.0f, true, 0.1f, 0.3f, 0.2f, 0.4f },
    };
    for (const auto& c : cases)
    {
        times (c.a, c.d, c.r);
        env.decayEnabled = c.decay;
        paint();
        SCOPED_TRACE (juce::String (c.a) + " " + juce::String (c.d) + " " + juce::String (c.r));
        EXPECT_NEAR (graph.segmentWidths[0], c.attack, 1e-5f);
        EXPECT_NEAR (graph.segmentWidths[1], c.decayWidth, 1e-5f);
        EXPECT_NEAR (graph.segmentWidths[2], c.sustain, 1e-5f);
        EXPECT_NEAR (graph.segmentWidths[3], c.release, 1e-5f);
    }

    // Without decay the left quarter is the attack and the rest the release.
    times (100.0f, 50.0f, 300.0f);
    env.decayEnabled = false;
    paint();
    const struct { float x; int segment; } picks[] = { { 10.0f, 1 }, { 74.0f, 1 }, { 76.0f, 4 }, { 299.0f, 4 } };
    for (const auto& p : picks)
    {
        graph.mouseMove (mouseAt (graph, { p.x, 50.0f }, juce::ModifierKeys()));
        EXPECT_EQ (graph.grabbedSegment, p.segment) << p.x;
    }
    // Beyond the width nothing new is picked.
    graph.mouseMove (mouseAt (graph, { 320.0f, 50.0f }, juce::ModifierKeys()));
    EXPECT_EQ (graph.grabbedSegment, 4);
}

TEST_F (EnvelopeGraph, VerticalDragsBendSlopesAndMoveTheSustain)
{
    times (200.0f, 200.0f, 200.0f);
    paint();   // lays the segments out: attack 0..80, decay 80..160, sustain 160..220, release 220..300

    // Down from slope 0 % (the middle): 50 px reach +100 %, and further stays there.
    dragAt (40.0f, 50.0f);
    EXPECT_FLOAT_EQ (env.attackSlope.getPlainValue(), 100.0f);
    dragAt (40.0f, 30.0f);
    EXPECT_FLOAT_EQ (env.attackSlope.getValue(), 1.0f);

    dragAt (120.0f, -30.0f);
    EXPECT_NEAR (env.decaySlope.getPlainValue(), -60.0f, 1e-3f);

    dragAt (260.0f, -200.0f);
    EXPECT_FLOAT_EQ (env.releaseSlope.getValue(), 0.0f) << "clamped at the bottom of the range";

    // Up on the sustain raises it: 20 px are a fifth of its range.
    env.sustainParam.setParamValue (-6.0f);
    const float before = env.sustainParam.getValue();
    EXPECT_NEAR (before, 0.5f, 1e-3f);
    dragAt (190.0f, -20.0f);
    EXPECT_NEAR (env.sustainParam.getValue(), before + 0.2f, 1e-4f);

    // A drag without a move over a segment first changes nothing.
    ADSR_GenGraph fresh (&env);
    fresh.setBounds (0, 0, 300, 100);
    const float slope = env.attackSlope.getValue();
    fresh.mouseDown (mouseAt (fresh, { 40.0f, 50.0f }));
    fresh.mouseDrag (mouseAt (fresh, { 40.0f, 10.0f }, leftButton(), { 40.0f, 50.0f }));
    EXPECT_EQ (env.attackSlope.getValue(), slope);
}

TEST_F (EnvelopeGraph, GlowFollowsTheRunningPhaseAndGrowsWithTheLevel)
{
    times (200.0f, 200.0f, 200.0f);
    env.sustainParam.setParamValue (-6.0f);

    struct Case { int state; double value, phaseMs; float radius; };
    const Case cases[] = {
        { ADSR_Generator::release, 0.5, 100.0, 7.5f },
        { ADSR_Generator::attack, 1.0, 50.0, 11.0f },
        { ADSR_Generator::attack, 0.0, 50.0, 4.0f },
        { ADSR_Generator::sustain, 0.5, 100.0, 0.0f },   // holding: the trace but no glow
        { ADSR_Generator::idle, 0.0, 0.0, 0.0f },
        { ADSR_Generator::decay, 0.7, 0.0, 0.0f },       // no progress yet
    };
    for (const auto& c : cases)
    {
        env.state = c.state;
        env.currentValue = c.value;
        env.phaseTime = c.phaseMs;
        paint();
        EXPECT_FLOAT_EQ (graph.lastGlow.radius, c.radius) << "state " << c.state << " value " << c.value;
    }

    // Half way through a straight attack the glow sits half way up the attack line, which runs
    // from (4, 96) to (4 + 0.2667 x 292, 8) once fitted into the margins.
    env.attackSlope.setParamValue (0.0f);
    env.state = ADSR_Generator::attack;
    env.currentValue = 0.5;
    env.phaseTime = 100.0;
    const auto image = paint();
    EXPECT_NEAR (graph.lastGlow.centre.x, 4.0f + 0.5f * (0.8f / 3.0f) * 292.0f, 0.5f);
    EXPECT_NEAR (graph.lastGlow.centre.y, 52.0f, 0.5f);
    const auto centre = graph.lastGlow.centre.roundToInt();
    const auto lit = image.getPixelAt (centre.x, centre.y), outside = image.getPixelAt (centre.x + 12, centre.y - 12);
    EXPECT_GT (lit.getBrightness(), outside.getBrightness() + 0.2f) << "the glow brightens its centre";

    // Past the end of its phase the glow rests at the segment's end.
    env.phaseTime = 500.0;
    paint();
    EXPECT_NEAR (graph.lastGlow.centre.y, 8.0f, 0.5f);
}

TEST_F (EnvelopeGraph, AnEnvelopeWithoutLengthDrawsOnlyTheBackground)
{
    // Times outside what the parameters allow, written straight into their values.
    for (float bad : { 0.0f, std::numeric_limits<float>::quiet_NaN(), -5.0f })
    {
        for (auto* p : { &env.attackParam, &env.decayParam, &env.releaseParam })
            p->getSharedValue()->value = bad;
        env.state = ADSR_Generator::release;
        env.phaseTime = 10.0;
        const auto image = paint();
        const auto background = graph.findColour (skinColour34);
        int others = 0;
        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
                others += image.getPixelAt (x, y) != background ? 1 : 0;
        EXPECT_EQ (others, 0) << bad;
        EXPECT_EQ (graph.lastGlow.radius, 0.0f);

        graph.mouseMove (mouseAt (graph, { 100.0f, 50.0f }, juce::ModifierKeys()));
        EXPECT_EQ (graph.grabbedSegment, ADSR_GenGraph::none) << "no segment to grab";
    }
}

TEST (EnvelopePanel, LaysOutGraphAndKnobsAndFollowsTheDecaySwitch)
{
    StyleSheet skin;
    juce::LookAndFeel::setDefaultLookAndFeel (&skin);
    {
        ADSR_Generator env;
        ADSR_ControlUI panel (&env);
        panel.resized();

        EXPECT_EQ (panel.getName(), "Envelope");
        EXPECT_EQ (panel.getBounds(), juce::Rectangle<int> (0, 0, 150, 200));
        EXPECT_EQ (panel.graph.getBounds(), juce::Rectangle<int> (0, 0, 150, 100));
        ASSERT_EQ (panel.knobs.size(), 4);
        const int xs[] = { 4, 39, 75, 110 };
        const MidiParam* params[] = { &env.attackParam, &env.decayParam, &env.sustainParam, &env.releaseParam };
        for (int i = 0; i < 4; ++i)
        {
            EXPECT_EQ (panel.knobs[i]->getBounds(), juce::Rectangle<int> (xs[i], 104, 35, 96)) << i;
            EXPECT_EQ (panel.knobs[i]->getMidiParam(), params[i]);
            EXPECT_TRUE (panel.knobs[i]->alwaysKnob);
        }

        // The panel does not look at the decay switch until the envelope next speaks.
        env.decayEnabled = false;
        for (auto* knob : panel.knobs)
            EXPECT_TRUE (knob->isEnabled());
        env.sendChangeMessage();
        pumpMessages (30);
        const bool expected[] = { true, false, false, true };
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ (panel.knobs[i]->isEnabled(), expected[i]) << i;

        env.decayEnabled = true;
        env.sendChangeMessage();
        pumpMessages (30);
        for (auto* knob : panel.knobs)
            EXPECT_TRUE (knob->isEnabled());
    }
    juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
}
