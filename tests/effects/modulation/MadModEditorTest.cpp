/*
 * Opens the MadMod editor on a real unit and compares it with that unit. Parameter checks compare
 * pointers, so a graph bound to a different parameter object with equal values would fail. Layout
 * checks use fixed areas for the outer pieces and relative positions for the graphs.
 */
#include "effects/modulation/MadMod.h"
#include "effects/modulation/MadModUI.h"

#include "effects/modulation/ModulationRig.h"

#include <gtest/gtest.h>

#include <memory>

using rondivo::test::ModulationRig;
using P = MadModProcessor;

TEST (MadModEditorTest, TheEditorBindsItsGraphsAndHidesWhatTheButtonShows)
{
    // Declared before the editor, so the editor is destroyed first, while the unit's parameters it
    // points to still exist.
    ModulationRig<P> rig;
    std::unique_ptr<juce::Component> editor (rig.unit.createNativeUI());
    auto* ui = dynamic_cast<MadModUI*> (editor.get());
    ASSERT_NE (ui, nullptr);
    EXPECT_EQ (ui->getBounds(), juce::Rectangle<int> (0, 0, 400, 250));
    ASSERT_EQ (ui->sliders.size(), 20);

    for (int hidden : { (int) P::modeIndex, (int) P::attackSlopeIndex, (int) P::releaseSlopeIndex })
        EXPECT_FALSE (ui->sliders[hidden]->isVisible()) << hidden;
    // Walks an inclusive index range, so the depth parameters must stay contiguous from mix to LFO
    // amp.
    for (int i = P::mixModIndex; i <= P::lfoAmpModIndex; ++i)
    {
        EXPECT_TRUE (ui->sliders[i]->alwaysKnob) << i;
        EXPECT_FALSE (ui->sliders[i]->getBounds().isEmpty()) << i;
    }
    EXPECT_EQ (ui->sliders[P::attackIndex]->getName(), "A");
    EXPECT_EQ (ui->sliders[P::releaseIndex]->getName(), "R");
    EXPECT_EQ (ui->sliders[P::mixIndex]->getBounds(), juce::Rectangle<int> (385, 0, 15, 250));

    EXPECT_EQ (ui->chart.freqParam, rig.unit.getControlParameter (P::baseIndex));
    EXPECT_EQ (ui->chart.resParam, rig.unit.getControlParameter (P::resIndex));
    EXPECT_EQ (ui->modeButton.getMidiParam(), rig.unit.getControlParameter (P::modeIndex));
    EXPECT_TRUE (ui->modeButton.getTooltip().startsWith ("Mode\n"));
    // The rate comes from the LFO nested in the filter, not from MadMod's own parameter list.
    EXPECT_EQ (ui->lfoGraph.rateParam, rig.unit.filter.lfo.getControlParameter (WaveGenProcessor::freqIndex));

    // Graphs and strips stay inside the editor and clear of each other's columns.
    for (juce::Component* c : { (juce::Component*) &ui->envGraph, (juce::Component*) &ui->chart, (juce::Component*) &ui->adsrGraph,
                                (juce::Component*) &ui->lfoGraph })
    {
        EXPECT_TRUE (ui->getLocalBounds().contains (c->getBounds())) << c->getBounds().toString();
        EXPECT_FALSE (c->getBounds().isEmpty());
    }
    // getRight() is one past the last pixel, so the strict comparison demands a gap of at least
    // one pixel.
    EXPECT_LT (ui->envGraph.getRight(), ui->sliders[P::mixModIndex]->getX());
    EXPECT_LT (ui->sliders[P::mixModIndex]->getRight(), ui->chart.getX());
}
