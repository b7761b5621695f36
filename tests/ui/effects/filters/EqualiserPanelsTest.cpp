// The graphic and crossover band equalisers' panels: layout, bindings, mouse drawing, curve.

#include "effects/filters/FFTGraphView.h"
#include "effects/filters/GraphicEQProcessor.h"
#include "effects/filters/GraphicEQUI.h"
#include "effects/filters/MultiBandEQProcessor.h"
#include "effects/filters/MultiBandEQ_UI.h"
#include "framework/TestUnit.h"
#include "support/PaintProbe.h"
#include "support/WidgetEvents.h"

#include <gtest/gtest.h>

using namespace rondivo::test;

namespace
{
// Runs stereo silence through the unit. The buffer is cleared on each pass because processBlock
// leaves its output in it.
template <typename Unit>
void runSilence (Unit& unit, int blocks)
{
    juce::AudioBuffer<float> block (2, 256);
    juce::MidiBuffer midi;
    for (int b = 0; b < blocks; ++b)
    {
        block.clear();
        unit.processBlock (block, midi);
    }
}

// Hands the panel an event whose position is relative to another component, as happens when it
// listens to the mouse on its children. The panel has to convert the position itself.
void press (juce::Component& panel, juce::Component& on, juce::Point<float> at)
{
    panel.mouseDown (mouseAt (on, at));
}
} // namespace

TEST (MultiBandEQPanelTest, ThreeBandEQWithSlidersOnTheBandGains)
{
    MultiBandEQProcessor eq;
    std::unique_ptr<juce::Component> made (eq.createNativeUI());
    // A cast to a reference throws when the type is wrong, so the test fails there without a null
    // check; the component stays owned by made.
    auto& panel = dynamic_cast<MultiBandEQ_UI&> (*made);
    EXPECT_EQ (panel.getName(), "Three Band EQ");
    EXPECT_EQ (panel.getBounds(), juce::Rectangle<int> (0, 0, 450, 150));

    // The sliders' index order is not their order on screen: index 0 is the rightmost column and
    // index 3 the leftmost.
    const int params[] { 4, 2, 3, 1 };
    for (int m = 0; m < 4; ++m)
        EXPECT_EQ (panel.getSlider (m).getMidiParam(), eq.getControlParameter (params[m])) << m;

    // The spectrum over the top 60 %, then Low, Mid, Mid Hi, Hi from left to right.
    EXPECT_EQ (panel.getSpectrumView().getBounds(), juce::Rectangle<int> (0, 0, 450, 90));
    // Each column is 450 / 4 = 112.5 pixels wide. The left edges are cut to 0, 112, 225 and 337
    // and the widths rounded up to 113, so neighbours may share a pixel.
    const juce::Rectangle<int> columns[] { { 337, 90, 113, 60 }, { 112, 90, 113, 60 }, { 225, 90, 113, 60 }, { 0, 90, 113, 60 } };
    for (int m = 0; m < 4; ++m)
        EXPECT_EQ (panel.getSlider (m).getBounds(), columns[m]) << m;
    EXPECT_EQ (panel.getChildComponent (0), &panel.getSpectrumView());
    EXPECT_EQ (panel.getChildComponent (1), &panel.getSlider (3)) << "Low is added first";
}

TEST (MultiBandEQPanelTest, CurveAppearsOncePreparedAndFillsTheUpperHalf)
{
    MultiBandEQProcessor eq;
    MultiBandEQ_UI panel (eq);
    EXPECT_TRUE (panel.curvePath().isEmpty()) << "no curve before the unit is prepared";
    EXPECT_GT (paintedPixels (panel.createComponentSnapshot (panel.getLocalBounds())), 0);

    // Prepared but silent: a flat curve still spans the mapped height.
    FixedPlayHead head;
    eq.prepareToPlay (48000.0, 256);
    eq.setPlayHead (&head);
    // The path keeps 10 pixels clear at the left, right and top, and its lowest point is at 75,
    // half of the panel's 150 pixels.
    auto flat = panel.curvePath().getBounds();
    EXPECT_NEAR (flat.getX(), 10.0f, 1.0e-3f);
    EXPECT_NEAR (flat.getRight(), 440.0f, 1.0e-3f);
    EXPECT_NEAR (flat.getY(), 10.0f, 1.0e-3f);
    EXPECT_NEAR (flat.getBottom(), 75.0f, 1.0e-3f);

    runSilence (eq, 10);
    const auto before = panel.createComponentSnapshot (panel.getLocalBounds());
    eq.getControlParameter (MultiBandEQProcessor::lowIndex)->setParamValue (-80.0f);
    // The changed gain needs blocks to pass through the unit before the second picture is taken.
    runSilence (eq, 10);
    EXPECT_FALSE (samePixels (before, panel.createComponentSnapshot (panel.getLocalBounds()))) << "the curve follows the bands";
}

TEST (GraphicEQPanelTest, BarsOnTheBandGainsUnderTheSpectrum)
{
    GraphicEQProcessor eq;
    std::unique_ptr<juce::Component> made (eq.createNativeUI());
    auto& panel = dynamic_cast<GraphicEQUI&> (*made);
    EXPECT_EQ (panel.getBounds(), juce::Rectangle<int> (0, 0, 450, 150));
    EXPECT_EQ (panel.getSpectrumView().getBounds(), juce::Rectangle<int> (4, 4, 442, 142));
    EXPECT_EQ (panel.getSpectrumView().fadeFactor, 0.0f);
    EXPECT_EQ (panel.getChildComponent (GraphicEQProcessor::numBands), &panel.getSpectrumView()) << "above the bars";

    // The step stays fractional, 442 / 31 = 14.26, and is cut only after multiplying, so the error
    // does not add up: bar 30 starts at 431, where whole steps of 14 would put it at 424.
    const float step = 442.0f / 31.0f;
    for (int k = 0; k < GraphicEQProcessor::numBands; ++k)
    {
        EXPECT_EQ (panel.getBar (k).getMidiParam(), eq.getControlParameter (GraphicEQProcessor::firstBandIndex + k));
        EXPECT_EQ (panel.getBar (k).getBounds(), juce::Rectangle<int> ((int) ((float) k * step + 4.0f), 4, (int) step, 142)) << k;
    }
}

TEST (GraphicEQPanelTest, PressesAndDragsDrawTheCurve)
{
    GraphicEQProcessor eq;
    GraphicEQUI panel (eq);
    auto gainOf = [&eq] (int band) { return eq.getControlParameter (GraphicEQProcessor::firstBandIndex + band)->getPlainValue(); };

    // The travel is not linear in dB. It runs from -100 at the bottom to 20 at the top, whose
    // plain midpoint would be -40, yet half height means 0 dB.
    struct Case { juce::Point<float> at; int band; float db; };
    const Case cases[] {
        { { 1.0f, 0.0f }, 0, 20.0f },       // left of the first bar, at the top
        { { 449.0f, 150.0f }, 30, -100.0f }, // right of the last bar, at the bottom
        { { 225.0f, 75.0f }, 15, 0.0f },     // the middle: 0 dB sits at mid travel
    };
    for (const auto& c : cases)
    {
        press (panel, panel, c.at);
        EXPECT_NEAR (gainOf (c.band), c.db, 0.05f) << c.band;
    }

    // A press that lands on a bar is the panel's too, at the bar's place in the panel (4 px down).
    auto& bar = panel.getBar (7);
    press (panel, bar, { 3.0f, 0.0f });
    // The bar's top edge is 4 pixels down in a panel 150 pixels high, so the normalised value is 1
    // - 4 / 150, about 0.973. Taken in the bar's own coordinates it would be 1.
    EXPECT_NEAR (eq.getControlParameter (GraphicEQProcessor::firstBandIndex + 7)->getValue(), 1.0f - 4.0f / 150.0f, 1.0e-4f);

    // A drag sweeps every band it crosses.
    for (float x = 60.0f; x <= 160.0f; x += 5.0f)
        panel.mouseDrag (mouseAt (panel, { x, 150.0f }, leftButton(), { 60.0f, 150.0f }));
    // The drag moved in steps of 5 pixels, less than a bar's 14, so no band was jumped over. The
    // panel's own bandAt supplies both ends of the range.
    for (int k = panel.bandAt (60.0f); k <= panel.bandAt (160.0f); ++k)
        EXPECT_NEAR (gainOf (k), -100.0f, 0.05f) << k;
}

TEST (GraphicEQPanelTest, NarrowBarsAreNotDrawnButTheMouseStillWorks)
{
    GraphicEQProcessor eq;
    GraphicEQUI panel (eq);
    auto& bar = panel.getBar (10);
    // Shows that the bar does paint at its normal width, so that the empty image further down
    // means something.
    EXPECT_GT (paintedPixels (paintInto (bar.getWidth(), bar.getHeight(), [&bar] (juce::Graphics& g) { bar.paint (g); })), 0);

    // The bars share 317 - 8 = 309 pixels, and 309 / 31 is cut to 9.
    panel.setSize (317, 150); // bars 9 px wide
    ASSERT_LT (bar.getWidth(), GraphicEQUI::EQSlider::minimumSize);
    EXPECT_EQ (paintedPixels (paintInto (bar.getWidth(), bar.getHeight(), [&bar] (juce::Graphics& g) { bar.paint (g); })), 0);

    // Near the right edge the press still picks the last band, so choosing a band does not depend
    // on its bar being drawn.
    press (panel, panel, { 316.0f, 0.0f });
    EXPECT_NEAR (eq.getControlParameter (GraphicEQProcessor::firstBandIndex + 30)->getPlainValue(), 20.0f, 0.05f);
}
