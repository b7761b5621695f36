// The LFO unit's editor and the Gain effect's knob editor, each framed by its unit's createEditor.

#include "effects/GainProcessor.h"
#include "effects/GainUI.h"
#include "effects/modulation/LFOUI.h"
#include "effects/modulation/WaveGenProcessor.h"
#include "ui/editor/AP_Editor.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

using namespace rondivo::test;

namespace
{
// Both tests run with one MySharedData held from construction of the fixture to its destruction,
// so an editor that is made or destroyed inside a test does not create or tear down the shared
// object itself.
struct UnitEditors : public ::testing::Test
{
    juce::SharedResourcePointer<MySharedData> shared;
};

// Gives null both when the editor is no AP_Editor and when the frame holds another type of
// content, or none. Callers therefore assert on the result before they use it.
template <typename Content>
Content* contentOf (juce::AudioProcessorEditor* editor)
{
    auto* frame = dynamic_cast<AP_Editor*> (editor);
    return frame != nullptr ? dynamic_cast<Content*> (frame->layout.getContent()) : nullptr;
}
} // namespace

TEST_F (UnitEditors, TheLfoEditorShowsTheGraphOverOneKnobPerParameter)
{
    WaveGenProcessor lfo;
    // Declared after the unit, so it is destroyed first, while the generator and parameters it
    // points to still exist.
    std::unique_ptr<juce::AudioProcessorEditor> editor (lfo.createEditor());
    auto* ui = contentOf<LFOUI> (editor.get());
    ASSERT_NE (ui, nullptr);

    EXPECT_EQ (ui->getWidth(), 300);
    EXPECT_EQ (ui->getHeight(), 200);
    EXPECT_EQ (ui->graph.getBounds(), juce::Rectangle<int> (0, 5, 300, 100));
    EXPECT_EQ (ui->graph.generator, &lfo.generator);
    EXPECT_EQ (ui->graph.rateParam, lfo.getControlParameter (WaveGenProcessor::freqIndex));
    EXPECT_EQ (ui->graph.depthParam, lfo.getControlParameter (WaveGenProcessor::ampIndex));
    EXPECT_TRUE (ui->graph.shapeSelector.isVisible());
    EXPECT_TRUE (ui->graph.hideSelectorWhilePressed);

    const int n = lfo.getNumRegisteredParams();
    ASSERT_EQ (ui->sliders.size(), n);
    for (int i = 0; i < n; ++i)
    {
        EXPECT_EQ (ui->sliders[i]->getMidiParam(), lfo.getControlParameter (i)) << i;
        // The left edge multiplies before it divides, which spreads the rounding over the row.
        // With seven knobs, say, each is 42 wide and the last starts at 6 * 300 / 7 = 257, not at
        // 252.
        EXPECT_EQ (ui->sliders[i]->getBounds(), juce::Rectangle<int> (i * 300 / n, 100, 300 / n, 100)) << i;
    }

    // A shape picked in the graph reaches the unit's generator.
    QV_IconComboBox::myMenuCallback (WaveGenerator::risingSaw + 1, &ui->graph.shapeSelector);
    // The menu result is the shape plus one, since JUCE keeps 0 for a dismissed menu, but the
    // generator must hold the plain shape. Messages are pumped first, in case the change travels
    // through the queue.
    pumpMessages (20);
    EXPECT_EQ (lfo.generator.waveType.load(), (int) WaveGenerator::risingSaw);
}

TEST_F (UnitEditors, TheGainEditorIsOneCentredKnob)
{
    std::unique_ptr<InternalPlugin> gain (InternalPlugin::CreatePluginInstance (GainProcessor::typeCode));
    ASSERT_NE (gain, nullptr);
    std::unique_ptr<juce::AudioProcessorEditor> editor (gain->createEditor());
    auto* ui = contentOf<GainUI> (editor.get());
    ASSERT_NE (ui, nullptr);

    EXPECT_EQ (ui->getWidth(), 150);
    EXPECT_EQ (ui->getHeight(), 150);
    ASSERT_EQ (ui->sliders.size(), 1);
    EXPECT_EQ (ui->sliders[0]->getBounds(), juce::Rectangle<int> (45, 45, 60, 60));
    EXPECT_TRUE (ui->sliders[0]->isVisible());
    EXPECT_EQ (ui->sliders[0]->getMidiParam(), gain->getControlParameter (0));
    EXPECT_EQ (ui->sliders[0]->getMidiParam()->getName (0), "Gain");

    ui->setSize (101, 80);
    // The knob stays 60 square and centred, with the odd pixel rounded down: (101 - 60) / 2 gives
    // 20, and (80 - 60) / 2 gives 10.
    EXPECT_EQ (ui->sliders[0]->getBounds(), juce::Rectangle<int> (20, 10, 60, 60));
}
