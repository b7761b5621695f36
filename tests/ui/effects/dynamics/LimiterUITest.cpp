// The limiter's editor: layout, knob colours, the panel face and both graph views.

#include "effects/dynamics/LimiterProcessor.h"
#include "effects/dynamics/LimiterUI.h"
#include "support/PaintProbe.h"
#include "ui/style/PanelPainting.h"
#include "ui/style/SkinColours.h"
#include "ui/style/StyleSheet.h"

#include <gtest/gtest.h>

#include <memory>

using namespace rondivo::test;

namespace
{
// Holds one limiter and the editor opened on it, with the skin as default look and feel for both.
struct LimiterEditor : public ::testing::Test
{
    LimiterEditor() { juce::LookAndFeel::setDefaultLookAndFeel (&skin); }
    ~LimiterEditor() override
    {
        // The editor goes first, while the limiter it shows and the default skin are still in
        // place. Left to member destruction it would outlive the default set in the constructor.
        editor.reset();
        juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
    }

    // Returns null when the limiter makes some other component, which is then deleted here;
    // otherwise ownership passes to the caller.
    std::unique_ptr<LimiterUI> open()
    {
        std::unique_ptr<juce::Component> made (limiter.createNativeUI());
        auto* ui = dynamic_cast<LimiterUI*> (made.get());
        if (ui != nullptr)
            made.release();
        return std::unique_ptr<LimiterUI> (ui);
    }

    StyleSheet skin;
    LimiterProcessor limiter;
    std::unique_ptr<LimiterUI> editor;
};

bool differs (juce::Colour a, juce::Colour b) { return a.getARGB() != b.getARGB(); }
} // namespace

TEST_F (LimiterEditor, LaysOutTheGraphBehindThreeRowsOfKnobs)
{
    editor = open();
    ASSERT_NE (editor, nullptr);
    EXPECT_EQ (editor->getWidth(), 650);
    EXPECT_EQ (editor->getHeight(), 350);
    // A third of the editor leaves the knobs' names too little room: the panel reaches further left.
    EXPECT_EQ (editor->controls.getBounds(), juce::Rectangle<int> (344, 10, 296, 340));
    EXPECT_EQ (editor->graph.getBounds(), juce::Rectangle<int> (20, 10, 620, 330));
    EXPECT_EQ (editor->getIndexOfChildComponent (&editor->graph), 0) << "the graph lies behind the knobs";

    // Slider i edits parameter i, but only 1 to 12 are laid out. The first and last exist with
    // empty bounds.
    auto& sliders = editor->controls.sliders;
    ASSERT_EQ (sliders.size(), 14);
    for (int i = 1; i <= 12; ++i)
    {
        const auto b = sliders[i]->getBounds();
        // Four columns of 74 pixels and three stages of 340 / 3. Knob 7 is in column 2 of stage 1:
        // x = 2 * 74 + 4 = 152 and y = 113 + 25 = 138.
        EXPECT_EQ (b, juce::Rectangle<int> ((i - 1) % 4 * 74 + 4, (i - 1) / 4 * 340 / 3 + 25, 66, 50)) << i;
        EXPECT_TRUE (sliders[i]->alwaysKnob);
        EXPECT_EQ (sliders[i]->getTooltip(), juce::String()) << "name cut short: " << sliders[i]->getName();
        EXPECT_EQ (sliders[i]->getMidiParam(), limiter.getControlParameter (i));
    }
    EXPECT_EQ (sliders[1]->findColour (skinColour20), juce::Colours::cadetblue);
    EXPECT_EQ (sliders[5]->findColour (skinColour20), juce::Colours::goldenrod);
    EXPECT_EQ (sliders[12]->findColour (skinColour20), juce::Colours::darkmagenta);
    EXPECT_TRUE (sliders[0]->getBounds().isEmpty()) << "Pregain has no place";
    EXPECT_TRUE (sliders[13]->getBounds().isEmpty()) << "Post Gain has no place";

    // A graph too small keeps its layout.
    const auto toggle = editor->graph.timeGraph.getBounds();
    EXPECT_EQ (toggle, juce::Rectangle<int> (5, 5, 20, 20));
    editor->graph.setBounds (0, 0, 25, 200);
    EXPECT_EQ (editor->graph.timeGraph.getBounds(), toggle);

    // The sampled heights 60 and 290 lie in the first and the third stage, as each is about 113
    // pixels tall.
    const auto panel = paintInto (206, 340, [&] (juce::Graphics& g) { editor->controls.paint (g); });
    EXPECT_GT (panel.getPixelAt (100, 60).getAlpha(), 0) << "the Compress panel is tinted";
    EXPECT_TRUE (differs (panel.getPixelAt (100, 60), panel.getPixelAt (100, 290))) << "each stage has its own tint";
}

TEST_F (LimiterEditor, SqueezedEditorKeepsEveryKnobInsideItsStagePanel)
{
    // An effect row gives the editor whatever height the row has, down to about a hundred pixels.
    editor = open();
    ASSERT_NE (editor, nullptr);
    for (int height : { 350, 260, 200, 150, 120, 100 })
    {
        editor->setSize (650, height);
        const auto& controls = editor->controls;
        const int third = controls.getHeight() / 3;
        for (int i = 1; i <= 12; ++i)
        {
            const auto knob = controls.sliders[i]->getBounds();
            // The multiplication comes before the division, as in the layout check above. At full
            // height knob 5 belongs to the stage from 113 to 226, so it must start at 123 or lower
            // down and end by 226; it covers 138 to 188.
            const int stageTop = (i - 1) / 4 * controls.getHeight() / 3;
            EXPECT_GE (knob.getY(), stageTop + 10) << "height " << height << ", knob " << i << " covers its stage's caption";
            EXPECT_LE (knob.getBottom(), stageTop + third) << "height " << height << ", knob " << i << " runs out of its stage";
            EXPECT_GE (knob.getHeight(), QV_Slider::minKnobHeight) << "height " << height << ", knob " << i;
        }
    }
}

TEST_F (LimiterEditor, PanelFillsInsideAndOutlinesWithinItsArea)
{
    // The area covers x 10 to 50 and y 10 to 30, which leaves a clear margin on each side to show
    // that nothing spills out.
    const auto image = paintInto (60, 40, [] (juce::Graphics& g) { paintAsPanel (g, { 10.0f, 10.0f, 40.0f, 20.0f }, juce::Colours::red); });
    EXPECT_EQ (image.getPixelAt (30, 20), juce::Colours::red);
    EXPECT_EQ (image.getPixelAt (5, 5).getAlpha(), 0);
    EXPECT_EQ (image.getPixelAt (55, 35).getAlpha(), 0);
    EXPECT_GT (image.getPixelAt (11, 20).getAlpha(), 0) << "the outline";
}

TEST_F (LimiterEditor, BothViewsDrainTheStageHistories)
{
    editor = open();
    auto& graph = editor->graph;
    EXPECT_FALSE (graph.showsBands()) << "the trail view comes first";

    // Counts the values still waiting in one queue. A new limiter starts with 500 there, before
    // any audio has run.
    auto pending = [&] { return limiter.compressorStage.outputHistory[0].getNumReady(); };
    ASSERT_EQ (pending(), 500);
    // Painting empties the queues. The history is a ring of 300, so keeping the newest 300 values
    // is one full turn and the write position comes back to 0.
    const auto trail = paintInto (graph.getWidth(), graph.getHeight(), [&] (juce::Graphics& g) { graph.paint (g); });
    EXPECT_EQ (pending(), 0);
    EXPECT_EQ (limiter.gateStage.inputHistory[0].getNumReady(), 0);
    EXPECT_EQ (graph.writePositions[0], 0) << "only the newest 300 of 500 values are kept";
    EXPECT_EQ (trail.getPixelAt (graph.getWidth() / 2, graph.getHeight() / 2).getAlpha(), 255) << "opaque";

    // The banded view: loud compressor levels show in the top band.
    for (int i = 0; i < 300; ++i)
    {
        // Another 300 values make one more full turn, so the position is 0 again and the older
        // entries are all replaced. Input and output get different levels, which shows that
        // history 0 holds the input.
        limiter.compressorStage.inputHistory[0].push (-3.0f);
        limiter.compressorStage.outputHistory[0].push (-6.0f);
    }
    // The button's listeners are not told, yet the next paint has to use the view its state
    // selects.
    graph.timeGraph.setToggleState (true, juce::dontSendNotification);
    const auto bands = paintInto (graph.getWidth(), graph.getHeight(), [&] (juce::Graphics& g) { graph.paint (g); });
    EXPECT_TRUE (graph.showsBands());
    EXPECT_EQ (graph.writePositions[0], 0);
    EXPECT_EQ (graph.histories[0][199], -3.0f);
    EXPECT_GT (paintedPixels (bands), 0);
}
