/*
 * Opens the editor that the auto filter makes for itself and checks that editor and processor
 * agree in both directions. The first test pins the pixel layout, then picks types through the two
 * selectors and changes the type on the processor to see the selectors follow. The second does the
 * same for the LFO's shape, rate and depth through the graph. The last opens an editor on a type
 * the selectors cannot show and expects it to stay untouched. Changes that travel by message need
 * a pump of the message loop before they are read.
 */
#include "effects/filters/AutoFilter.h"
#include "effects/filters/AutoFilterUI.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <memory>

TEST (AutoFilterUITest, LaysOutChartAndSlidersAndFollowsTheTypeSelectors)
{
    // Declared before the editor so that it is destroyed after it: the editor's graph keeps
    // pointers into this filter's LFO.
    AutoFilterProcessor filter;
    std::unique_ptr<juce::Component> editor (filter.createNativeUI());
    auto* ui = dynamic_cast<AutoFilterUI*> (editor.get());
    ASSERT_NE (ui, nullptr);
    EXPECT_EQ (ui->getName(), "tt filter control");
    EXPECT_EQ (ui->getWidth(), 500);
    EXPECT_EQ (ui->getHeight(), 312);
    ASSERT_EQ ((int) ui->sliders.size(), 8);

    EXPECT_EQ (ui->chart->getBounds(), juce::Rectangle<int> (15, 0, 313, 297));
    // The parts meet without gaps on this side: the resonance slider fills x 0 to 15, the chart 15
    // to 328, and the cutoff slider lies under the chart from y 297 to 312, the editor's bottom
    // edge.
    EXPECT_EQ (ui->sliders[AutoFilterProcessor::resIndex]->getBounds(), juce::Rectangle<int> (0, 0, 15, 297));
    EXPECT_EQ (ui->sliders[AutoFilterProcessor::freqIndex]->getBounds(), juce::Rectangle<int> (15, 297, 313, 15));
    EXPECT_EQ (ui->getLfoArea(), juce::Rectangle<int> (347, 0, 153, 104));
    ASSERT_NE (ui->lfoGraph, nullptr);
    EXPECT_EQ (ui->lfoGraph->getBounds(), ui->getLfoArea());
    EXPECT_EQ (ui->lfoGraph->generator, &filter.lfo.generator);
    EXPECT_EQ (ui->lfoGraph->rateParam, filter.lfo.getControlParameter (WaveGenProcessor::freqIndex));
    EXPECT_EQ (ui->lfoGraph->depthParam, filter.lfo.getControlParameter (WaveGenProcessor::ampIndex));
    EXPECT_TRUE (ui->lfoGraph->shapeSelector.isVisible());
    EXPECT_TRUE (ui->lfoGraph->hideSelectorWhilePressed);
    // The right column starts at 332: this slider ends at 347, where the LFO area begins, and 347
    // + 153 reaches the full width of 500.
    EXPECT_EQ (ui->sliders[AutoFilterProcessor::lfoAmpIndex]->getBounds(), juce::Rectangle<int> (332, 0, 15, 104));
    EXPECT_EQ (ui->sliders[AutoFilterProcessor::lfoWarpIndex]->getBounds(), juce::Rectangle<int> (347, 119, 76, 15));
    EXPECT_EQ (ui->sliders[AutoFilterProcessor::mixIndex]->getBounds(), juce::Rectangle<int> (332, 297, 168, 15));
    // The switch counts among the eight sliders but gets no room in the layout.
    EXPECT_TRUE (ui->sliders[AutoFilterProcessor::enabledIndex]->getBounds().isEmpty());
    EXPECT_TRUE (ui->chart->typeSelector.isVisible());
    EXPECT_FALSE (ui->typeSelector.isVisible());
    EXPECT_EQ (ui->chart->typeSelector.getNumIcons(), 7);

    // The third icon selects the constant-peak band-pass (type 4), the fourth the band stop.
    ui->chart->typeSelector.selectedIndex = 2;
    // The synchronous message runs the listeners before it returns, so the type can be read at
    // once without pumping.
    ui->chart->typeSelector.sendSynchronousChangeMessage();
    EXPECT_EQ (filter.filterType.load(), 4);
    ui->typeSelector.selectedIndex = 3;
    ui->typeSelector.sendSynchronousChangeMessage();
    EXPECT_EQ (filter.filterType.load(), 5);

    // The all-pass has no icon: the selectors show entry 7 and choose it again.
    filter.createFilter (FilterType::allPass);
    rondivo::test::pumpMessages (50);
    EXPECT_EQ (ui->chart->typeSelector.selectedIndex, 7);
    // Showing entry 7 must not write another type back to the filter.
    EXPECT_EQ (filter.filterType.load(), FilterType::allPass);
}

TEST (AutoFilterUITest, TheLfoGraphShowsAndSetsTheFiltersLfo)
{
    AutoFilterProcessor filter;
    // Set before the editor exists, so the check below proves that the graph reads the current
    // shape on opening.
    filter.lfo.generator.setWaveType (WaveGenerator::triangle);
    std::unique_ptr<juce::Component> editor (filter.createNativeUI());
    auto* ui = dynamic_cast<AutoFilterUI*> (editor.get());
    ASSERT_NE (ui, nullptr);
    auto& graph = *ui->lfoGraph;
    EXPECT_EQ (graph.shapeSelector.selectedIndex, (int) WaveGenerator::triangle);

    // A shape picked in the graph reaches the LFO; its handle drags the LFO's rate and depth,
    // which the filter's own "LFO Freq" and "LFO %" show.
    QV_IconComboBox::myMenuCallback (WaveGenerator::square + 1, &graph.shapeSelector);
    rondivo::test::pumpMessages (20);
    EXPECT_EQ (filter.lfo.generator.waveType.load(), (int) WaveGenerator::square);

    // The graph is 153 by 104, so this press lands on its top right corner, where rate and depth
    // both reach their normalised maximum of 1.
    graph.mouseDown (juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), { 153.0f, 0.0f },
                                       juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier), 0.0f, 0.0f, 0.0f, 0.0f, 0.0f,
                                       &graph, &graph, juce::Time(), { 153.0f, 0.0f }, juce::Time(), 1, false));
    EXPECT_FLOAT_EQ (filter.getControlParameter (AutoFilterProcessor::lfoFreqIndex)->getValue(), 1.0f);
    EXPECT_FLOAT_EQ (filter.getControlParameter (AutoFilterProcessor::lfoAmpIndex)->getValue(), 1.0f);
}

TEST (AutoFilterUITest, OpeningAnEditorNeverRewritesTypeThree)
{
    AutoFilterProcessor filter;
    filter.createFilter (FilterType::bandPass1);
    std::unique_ptr<juce::Component> editor (filter.createNativeUI());
    rondivo::test::pumpMessages (100);
    EXPECT_EQ (filter.filterType.load(), FilterType::bandPass1);
    // The type number and the running design are checked separately, since either could be
    // rewritten alone.
    EXPECT_EQ (filter.getDesignCopy().getSpec().type, FilterType::bandPass1);
}
