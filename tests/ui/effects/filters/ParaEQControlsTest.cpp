// The parametric equaliser's editor: layout, the band graph's curve, rings, hit test and drag,
// the band selector, and knobs that follow the picked band.

#include "effects/filters/FFTGraphView.h"
#include "effects/filters/ParaEQControls.h"
#include "effects/filters/ParaFreqGraphGeometry.h"
#include "effects/filters/ParametricEQProcessor.h"
#include "support/PaintProbe.h"
#include "support/TestSupport.h"
#include "support/WidgetEvents.h"
#include "ui/style/SkinColours.h"
#include "ui/style/StyleSheet.h"

#include <gtest/gtest.h>

#include <memory>

using namespace rondivo::test;
using Peq = ParametricEQProcessor;
using Dyn = DynFilterProcessor;

namespace
{
struct ParaEQEditor : public ::testing::Test
{
    ParaEQEditor()
    {
        juce::LookAndFeel::setDefaultLookAndFeel (&skin);
        std::unique_ptr<juce::Component> made (eq.createNativeUI());
        if (auto* ui = dynamic_cast<ParaEQControls*> (made.get()))
        {
            made.release();
            panel.reset (ui);
        }
    }
    ~ParaEQEditor() override
    {
        panel.reset();
        juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
    }

    /** Puts a band's ring at normalised Freq x and Gain y. */
    void placeBand (int band, float x, float y)
    {
        eq.getControlParameter (Peq::paramsPerBand * band)->updateValue (x, false, 0.0);
        eq.getControlParameter (Peq::paramsPerBand * band + 1)->updateValue (y, false, 0.0);
    }

    void pressGraph (juce::Point<float> at)
    {
        panel->graph.mouseDown (mouseAt (panel->graph, at));
        pumpMessages (30);
    }

    void pressSelector (int y)
    {
        panel->selector.mouseDown (mouseAt (panel->selector, { 10.0f, (float) y }));
        pumpMessages (30);
    }

    /** True when the knobs edit that band's Freq, Gain and Res copies. */
    bool knobsOn (int band)
    {
        for (int k = 0; k < Peq::paramsPerBand; ++k)
            if (panel->sliders[k]->getMidiParam() != eq.getControlParameter (Peq::paramsPerBand * band + k))
                return false;
        return true;
    }

    StyleSheet skin;
    Peq eq;
    std::unique_ptr<ParaEQControls> panel;
};

/** Pixels of a saturated orange to gold hue: the enabled curve and the rings. */
int orangePixels (const juce::Image& image)
{
    int n = 0;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
        {
            const auto c = image.getPixelAt (x, y);
            n += c.getSaturation() > 0.6f && c.getBrightness() > 0.5f && c.getHue() > 0.0f && c.getHue() < 0.14f ? 1 : 0;
        }
    return n;
}

int pixelsOf (const juce::Image& image, juce::Colour colour)
{
    int n = 0;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            n += image.getPixelAt (x, y) == colour ? 1 : 0;
    return n;
}

std::vector<juce::Point<float>> pointsOf (const juce::Path& path)
{
    std::vector<juce::Point<float>> points;
    for (juce::Path::Iterator it (path); it.next();)
        points.push_back ({ it.x1, it.y1 });
    return points;
}
} // namespace

TEST_F (ParaEQEditor, LaysOutSelectorKnobsAndGraphWithTheKnobsOnTheFirstBand)
{
    ASSERT_NE (panel, nullptr);
    EXPECT_EQ (panel->getName(), "tt filter control");
    EXPECT_EQ (panel->getBounds(), juce::Rectangle<int> (0, 0, 300, 200));
    EXPECT_EQ (panel->selector.getBounds(), juce::Rectangle<int> (0, 10, 25, 180));
    EXPECT_EQ (panel->graph.getBounds(), juce::Rectangle<int> (100, 10, 200, 185));
    EXPECT_EQ (panel->graph.getSpectrumView().getBounds(), panel->graph.getLocalBounds());
    ASSERT_EQ (panel->sliders.size(), 3);
    for (int k = 0; k < 3; ++k)
        EXPECT_EQ (panel->sliders[k]->getBounds(), juce::Rectangle<int> (35, 58 * k + 20, 35, 51)) << k;

    EXPECT_EQ (panel->selector.items, juce::StringArray ({ "1", "2", "3", "4" }));
    EXPECT_EQ (panel->selector.selectedIndex, -1);
    EXPECT_EQ (panel->graph.getSelectedBand(), -1);
    EXPECT_TRUE (knobsOn (0));
    EXPECT_EQ (panel->sliders[0]->getName(), "1 Fc");
    // A low shelf has no width: its Res knob would move nothing.
    EXPECT_FALSE (panel->sliders[2]->isVisible());
}

TEST_F (ParaEQEditor, CurveMapsTheBandsLevelsFromPlusTwentyAtTheTopToMinusTwentyAtTheBottom)
{
    eq.prepareToPlay (44100.0, 256);
    auto& graph = panel->graph;
    const float h = (float) graph.getHeight(), w = (float) graph.getWidth();

    graph.update();
    auto flat = pointsOf (graph.getResponsePath());
    ASSERT_EQ ((int) flat.size(), graph.getWidth() - 8 + 1) << "a point per column, then the empty sub-path";
    for (size_t i = 0; i + 1 < flat.size(); ++i)
        EXPECT_NEAR (flat[i].y, h / 2.0f, 0.05f * h / 40.0f) << i;
    EXPECT_FLOAT_EQ (flat.front().x, 0.0f);
    EXPECT_NEAR (flat[flat.size() - 2].x, w * (w - 9.0f) / (w - 8.0f), 1.0e-3f);

    // Band 0's low shelf at +12 dB: the curve's low end at (20 - 12) / 40 of the height.
    auto& gain = *eq.getBand (0).getControlParameter (Dyn::gainIndex);
    gain.setParamValue (12.0f);
    eq.getBand (0).applyControl (Dyn::gainIndex);
    graph.update();
    const auto levels = ParaFreqGraphGeometry::responseLevels (eq, graph.getWidth());
    const auto boosted = pointsOf (graph.getResponsePath());
    EXPECT_NEAR (boosted.front().y, h * 8.0f / 40.0f, 0.2f);
    for (size_t i = 0; i < levels.size(); ++i)
        EXPECT_FLOAT_EQ (boosted[i].y, h * (20.0f - levels[i]) / 40.0f) << i;

    // The ring sits at the band's Freq and Gain, on the curve's own axis.
    const auto ring = graph.handleCentre (0);
    EXPECT_NEAR (ring.x, w * eq.getControlParameter (0)->getValue(), 1.0e-3f);
    EXPECT_NEAR (ring.y, h * (1.0f - eq.getControlParameter (1)->getValue()), 1.0e-3f);
    EXPECT_NEAR (graph.xForFrequency (10.0), 0.0f, 1.0e-3f);

    graph.setSize (8, 100);
    EXPECT_TRUE (graph.getResponsePath().isEmpty()) << "resizing rebuilds the curve";
}

TEST_F (ParaEQEditor, PressesPickTheRingTheyHitAndTheLaterBandWins)
{
    auto& graph = panel->graph;
    const float w = (float) graph.getWidth(), h = (float) graph.getHeight();
    placeBand (0, 0.2f, 0.5f);
    placeBand (1, 0.4f, 0.5f);
    placeBand (2, 0.4f, 0.55f); // overlaps band 1's reach
    placeBand (3, 0.8f, 0.5f);

    struct Case { float x, y; int band; };
    const Case cases[] {
        { 0.2f, 0.5f, 0 },
        { 0.2f + 0.045f, 0.5f - 0.09f, 0 },  // just inside the reach
        { 0.2f + 0.055f, 0.5f, -1 },         // just outside across
        { 0.2f, 0.5f + 0.11f, -1 },          // just outside up
        { 0.4f, 0.5f, 2 },                   // both bands 1 and 2 are hit: the later one
        { 0.4f, 0.44f, 1 },                  // only band 1
        { 0.8f, 0.5f, 3 },
    };
    for (const auto& c : cases)
    {
        pressGraph ({ c.x * w, (1.0f - c.y) * h });
        EXPECT_EQ (graph.getSelectedBand(), c.band) << c.x << "," << c.y;
    }
}

TEST_F (ParaEQEditor, SelectorAndGraphPickTheSameBandAndTheKnobsFollow)
{
    auto& graph = panel->graph;
    const float w = (float) graph.getWidth(), h = (float) graph.getHeight();
    placeBand (2, 0.6f, 0.3f);

    // A ring tells the selector and the knobs.
    pressGraph ({ 0.6f * w, 0.7f * h });
    EXPECT_EQ (panel->selector.selectedIndex, 2);
    EXPECT_TRUE (knobsOn (2));
    EXPECT_TRUE (panel->sliders[2]->isVisible()) << "a band shelf's width";

    // A press away from every ring lets go in the graph only.
    pressGraph ({ 2.0f, 2.0f });
    EXPECT_EQ (graph.getSelectedBand(), -1);
    EXPECT_EQ (panel->selector.selectedIndex, 2);
    EXPECT_TRUE (knobsOn (2));

    // A row picks its band; below the fourth row nothing is picked and the knobs stay.
    pressSelector (17 + 3);
    EXPECT_EQ (panel->selector.selectedIndex, 1);
    EXPECT_EQ (graph.getSelectedBand(), 1);
    EXPECT_TRUE (knobsOn (1));
    pressSelector (17 * 5 + 3);
    EXPECT_EQ (panel->selector.selectedIndex, 5);
    EXPECT_EQ (graph.getSelectedBand(), -1);
    EXPECT_TRUE (knobsOn (1));
}

TEST_F (ParaEQEditor, SelectorHighlightsOnlyARowThatExists)
{
    auto& selector = panel->selector;
    // The picked row's label is the only text in the accent colour (as tinted by the paint).
    auto highlighted = [&selector] {
        auto image = paintInto (selector.getWidth(), selector.getHeight(), [&selector] (juce::Graphics& g) { selector.paint (g); });
        return pixelsOf (image, selector.findColour (skinColour05)) > 0;
    };
    EXPECT_FALSE (highlighted());
    selector.selectedIndex = 3;
    EXPECT_TRUE (highlighted());
    selector.selectedIndex = 4;
    EXPECT_FALSE (highlighted());
}

TEST_F (ParaEQEditor, DraggingMovesThePickedBandsFreqAndGain)
{
    auto& graph = panel->graph;
    const float w = (float) graph.getWidth(), h = (float) graph.getHeight();
    placeBand (1, 0.5f, 0.5f);

    // Nothing picked: a drag moves nothing.
    graph.mouseDrag (mouseAt (graph, { 0.1f * w, 0.1f * h }));
    EXPECT_FLOAT_EQ (eq.getControlParameter (3)->getValue(), 0.5f);

    pressGraph ({ 0.5f * w, 0.5f * h });
    ASSERT_EQ (graph.getSelectedBand(), 1);
    graph.mouseDrag (mouseAt (graph, { 0.25f * w, 0.25f * h }, leftButton(), { 0.5f * w, 0.5f * h }));
    EXPECT_NEAR (eq.getControlParameter (3)->getValue(), 0.25f, 1.0e-4f);
    EXPECT_NEAR (eq.getControlParameter (4)->getValue(), 0.75f, 1.0e-4f);
    EXPECT_NEAR (eq.getBand (1).getControlParameter (Dyn::gainIndex)->getPlainValue(), 12.0f, 1.0e-3f) << "the band's own Gain";

    // Beyond the graph both pin at their ends.
    graph.mouseDrag (mouseAt (graph, { -30.0f, h + 30.0f }, leftButton(), { 0.5f * w, 0.5f * h }));
    EXPECT_FLOAT_EQ (eq.getControlParameter (3)->getValue(), 0.0f);
    EXPECT_FLOAT_EQ (eq.getControlParameter (4)->getValue(), 0.0f);

    // The band's design follows through its parameter listener.
    pumpMessages (50);
    const auto design = eq.getBand (1).getDesign();
    EXPECT_NEAR (design.getParam (design.findParamId (FilterParamKind::gain)), -24.0, 1.0e-6);
}

TEST_F (ParaEQEditor, SwitchedOffUnitDrawsCurveAndRingsInSkinColours)
{
    eq.prepareToPlay (48000.0, 256);
    auto& graph = panel->graph;
    graph.update();
    auto snap = [&graph] { return graph.createComponentSnapshot (graph.getLocalBounds()); };

    EXPECT_GT (orangePixels (snap()), 100) << "goldenrod curve and dark orange rings";
    eq.enabledParam.setParamValue (0.0f);
    EXPECT_EQ (orangePixels (snap()), 0);

    // The picked ring stays orangered.
    panel->selector.selectedIndex = 0;
    panel->changeListenerCallback (&panel->selector);
    EXPECT_GT (orangePixels (snap()), 10);
}
