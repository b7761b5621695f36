/*
 * Creates the chorus, flanger and vibrato editors from live units and checks where their parts sit
 * and which parameters, generators and queues they point to. The chorus test also goes from the
 * editor back to the unit by changing the LFO shape, and renders a snapshot to look at single
 * pixels. The other two editors share one set of slider indices and one layout rule, checked at
 * two sizes.
 */
#include "effects/modulation/Chorus.h"
#include "effects/modulation/ChorusUI.h"
#include "effects/modulation/Flanger.h"
#include "effects/modulation/FlangerUI.h"
#include "effects/modulation/Vibrato.h"
#include "effects/modulation/VibratoUI.h"

#include "effects/modulation/ModulationRig.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <memory>

using rondivo::test::ModulationRig;

TEST (ModulationEditorsTest, TheChorusEditorHasTheGraphOverFourKnobs)
{
    ModulationRig<ChorusProcessor> rig;
    std::unique_ptr<juce::Component> editor (rig.unit.createNativeUI());
    auto* ui = dynamic_cast<ChorusUI*> (editor.get());
    ASSERT_NE (ui, nullptr);
    EXPECT_EQ (ui->getBounds(), juce::Rectangle<int> (0, 0, 250, 150));
    EXPECT_EQ (ui->graph.getBounds(), juce::Rectangle<int> (0, 0, 250, 75));
    EXPECT_EQ (ui->graph.generator, &rig.unit.lfo.generator);
    EXPECT_EQ (ui->graph.rateParam, rig.unit.lfo.getControlParameter (WaveGenProcessor::freqIndex));
    EXPECT_EQ (ui->graph.depthParam, rig.unit.lfo.getControlParameter (WaveGenProcessor::ampIndex));

    ASSERT_EQ (ui->sliders.size(), 5);
    for (int i = 0; i < 4; ++i)
    {
        // Multiplying before the integer division puts the knobs at x = 0, 62, 125 and 187, so the
        // rounding does not add up across the row.
        EXPECT_EQ (ui->sliders[i]->getBounds(), juce::Rectangle<int> (i * 250 / 4, 71, 62, 71)) << i;
        EXPECT_TRUE (ui->sliders[i]->isVisible());
    }
    EXPECT_FALSE (ui->sliders[ChorusProcessor::stereoIndex]->isVisible()) << "\"Stereo\" has no area";

    // The graph's shape selector changes the LFO's wave.
    ui->graph.shapeSelector.selectedIndex = WaveGenerator::square;
    // Delivers the change before returning, so the generator's wave can be read on the next line.
    ui->graph.shapeSelector.sendSynchronousChangeMessage();
    EXPECT_EQ (rig.unit.lfo.generator.waveType, WaveGenerator::square);

    // Marks: the centre delay 20x its share of the ring from the middle.
    EXPECT_EQ (ChorusUI::markX (250, 44100, 1102.0f), 249);
    // For offset -78 the shift is 20 * 78 / 44100 * 250, about 8.8 pixels left of the middle at
    // 125, giving 116. For 1102 it is about 124.9 to the right, cut to 249.
    EXPECT_EQ (ChorusUI::markX (250, 44100, -78.0f), 116);
    rig.runSilence (2048);
    const auto image = ui->createComponentSnapshot (ui->getLocalBounds());
    EXPECT_EQ (image.getPixelAt (249, 20), juce::Colours::red);
    // No audio runs between the snapshot and this load, so the offset read here is the one that
    // was drawn.
    EXPECT_EQ (image.getPixelAt (ChorusUI::markX (250, 44100, rig.unit.shownLeftOffset.load()), 20), juce::Colours::yellowgreen);
    // Row 60 is below the marks but still inside the 75-pixel graph, so a mark drawn at full
    // height would be caught.
    EXPECT_NE (image.getPixelAt (249, 60), juce::Colours::red) << "the marks are 40 pixels high";
}

TEST (ModulationEditorsTest, FlangerAndVibratoShareTheSweepAndScopeLayout)
{
    ModulationRig<FlangerProcessor> flanger;
    std::unique_ptr<juce::Component> f (flanger.unit.createNativeUI());
    auto* fui = dynamic_cast<FlangerUI*> (f.get());
    ASSERT_NE (fui, nullptr);
    EXPECT_EQ (fui->getBounds(), juce::Rectangle<int> (0, 0, 400, 250));
    EXPECT_EQ (fui->getTooltip(),
               "Flanger\nA flanger creates a subtle audio doubling effect.  We use stereo spreading and feedback to heighten the effect.");

    using S = SweepAndScopeUI;
    // Across, 20 + 175 on the left, a gap of 10 and 20 + 175 on the right fill 400. Down, 20 + 205
    // + 20 with two gaps of 5 fill 250.
    const std::pair<int, juce::Rectangle<int>> flangerLayout[] {
        { S::warpSlider, { 20, 0, 175, 20 } },   { S::mixSlider, { 225, 0, 175, 20 } },
        { S::depthSlider, { 0, 25, 20, 205 } },  { S::freqSlider, { 20, 230, 175, 20 } },
        { S::spreadSlider, { 205, 25, 20, 205 } }, { S::feedbackSlider, { 225, 230, 175, 20 } },
    };
    for (auto [index, area] : flangerLayout)
        EXPECT_EQ (fui->sliders[index]->getBounds(), area) << index;
    EXPECT_EQ (fui->graph.getBounds(), juce::Rectangle<int> (20, 25, 175, 205));
    EXPECT_EQ (fui->goniometer.getBounds(), juce::Rectangle<int> (225, 25, 175, 205));
    EXPECT_EQ (fui->graph.rateParam, flanger.unit.getControlParameter (FlangerProcessor::freqIndex));
    EXPECT_EQ (fui->graph.depthParam, flanger.unit.getControlParameter (FlangerProcessor::depthIndex));
    EXPECT_EQ (fui->goniometer.xParam, flanger.unit.getControlParameter (FlangerProcessor::feedbackIndex));
    EXPECT_EQ (fui->goniometer.yParam, flanger.unit.getControlParameter (FlangerProcessor::spreadIndex));
    EXPECT_EQ (fui->goniometer.leftQueue, &flanger.unit.scope.left);

    ModulationRig<VibratoProcessor> vibrato;
    std::unique_ptr<juce::Component> v (vibrato.unit.createNativeUI());
    auto* vui = dynamic_cast<VibratoUI*> (v.get());
    ASSERT_NE (vui, nullptr);
    EXPECT_EQ (vui->getBounds(), juce::Rectangle<int> (0, 0, 250, 150));
    // The flanger's editor offers a tooltip; this one must not implement the interface at all.
    EXPECT_EQ (dynamic_cast<juce::TooltipClient*> (vui), nullptr);
    EXPECT_EQ (vui->sliders[S::depthSlider]->getBounds(), juce::Rectangle<int> (0, 25, 20, 105));
    // The same rule at the smaller size: (250 - 50) / 2 = 100 wide and 150 - 45 = 105 high, ending
    // at the right edge.
    EXPECT_EQ (vui->goniometer.getBounds(), juce::Rectangle<int> (150, 25, 100, 105));
    // The vibrato's graph is bound to its nested LFO, while the flanger's above uses the unit's
    // own parameters.
    EXPECT_EQ (vui->graph.rateParam, vibrato.unit.lfo.getControlParameter (WaveGenProcessor::freqIndex));
    EXPECT_EQ (vui->graph.depthParam, vibrato.unit.lfo.getControlParameter (WaveGenProcessor::ampIndex));
    EXPECT_EQ (vui->goniometer.xParam, vibrato.unit.getControlParameter (VibratoProcessor::feedbackIndex));
}
