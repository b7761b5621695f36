// The bit crusher's editor: layout around the goniometer, the filter chart and its LFO, the
// "Noise Mode" header and button, and the button following scene loads.

#include "effects/distortion/BitCrusher.h"
#include "effects/distortion/BitCrusherUI.h"
#include "effects/distortion/Goniometer.h"
#include "effects/filters/BrickWallChart.h"
#include "support/PaintProbe.h"
#include "support/TestSupport.h"
#include "ui/style/SkinColours.h"
#include "ui/style/StyleSheet.h"
#include "ui/style/WaveGeneratorGraph.h"

#include <gtest/gtest.h>

#include <memory>

using namespace rondivo::test;

namespace
{
struct BitCrusherEditor : public ::testing::Test
{
    BitCrusherEditor() { juce::LookAndFeel::setDefaultLookAndFeel (&skin); }
    ~BitCrusherEditor() override { juce::LookAndFeel::setDefaultLookAndFeel (nullptr); }

    std::unique_ptr<BitCrusherUI> open()
    {
        std::unique_ptr<juce::Component> made (crusher.createNativeUI());
        auto* ui = dynamic_cast<BitCrusherUI*> (made.get());
        if (ui != nullptr)
            made.release();
        return std::unique_ptr<BitCrusherUI> (ui);
    }

    StyleSheet skin;
    BitCrusherProcessor crusher;
};
using P = BitCrusherProcessor;
} // namespace

TEST_F (BitCrusherEditor, LaysOutTheScopeBetweenTheCrushKnobsAndTheNoiseFilter)
{
    auto ui = open();
    ASSERT_NE (ui, nullptr);
    EXPECT_EQ (ui->getWidth(), 450);
    EXPECT_EQ (ui->getHeight(), 250);
    ASSERT_EQ (ui->sliders.size(), 15);

    auto bounds = [&] (int i) { return ui->sliders[i]->getBounds(); };
    EXPECT_EQ (bounds (P::bitsIndex), juce::Rectangle<int> (0, 20, 83, 83));
    EXPECT_EQ (bounds (P::rateReductionIndex), juce::Rectangle<int> (0, 145, 83, 83));
    // The scope gives up height so that the filter column keeps room for its read-outs.
    EXPECT_EQ (bounds (P::spreadIndex), juce::Rectangle<int> (93, 0, 15, 122));
    EXPECT_EQ (ui->scope->getBounds(), juce::Rectangle<int> (108, 0, 122, 122));
    EXPECT_EQ (bounds (P::noiseIndex), juce::Rectangle<int> (108, 122, 122, 15));
    EXPECT_EQ (ui->noiseButton.getBounds(), juce::Rectangle<int> (380, 0, 40, 25));
    EXPECT_EQ (bounds (P::mixIndex), juce::Rectangle<int> (430, 0, 20, 235));
    EXPECT_EQ (ui->filterChart->getBounds().getHorizontalRange(), juce::Range<int> (270, 420));
    for (int i : { (int) P::filterLfoFreqIndex, (int) P::filterWarpIndex, (int) P::filterPhaseIndex })
        EXPECT_EQ (bounds (i).getWidth(), 50) << i;
    EXPECT_EQ (ui->filterChart->getY(), 27);
    EXPECT_EQ (ui->filterChart->getHeight(), 135);
    EXPECT_EQ (bounds (P::filterResIndex).getRight(), ui->filterChart->getX());
    EXPECT_EQ (bounds (P::filterFreqIndex).getY(), ui->filterChart->getBottom());
    EXPECT_EQ (ui->lfoGraph->getBottom(), 235);
    for (int i : { 0, 5, 6, 7 })
        EXPECT_TRUE (bounds (i).isEmpty()) << i;

    // Much taller (an effect row in a very large window): the knobs and the scope stop growing
    // where the filter column would lose its room.
    ui->setSize (450, 966);
    EXPECT_GE (ui->filterChart->getWidth(), 150);
    EXPECT_LE (bounds (P::bitsIndex).getRight(), bounds (P::spreadIndex).getX());
    ui->setSize (450, 250);

    // The scope is a pad on "Noise" and "Spread".
    EXPECT_EQ (ui->scope->xParam, crusher.getControlParameter (P::noiseIndex));
    EXPECT_EQ (ui->scope->yParam, crusher.getControlParameter (P::spreadIndex));
    EXPECT_EQ (ui->sliders[P::rateReductionIndex]->getName(), "Rate Redux");
    EXPECT_EQ (ui->sliders[P::filterLfoAmpIndex]->getName(), "%");
}

TEST_F (BitCrusherEditor, NoiseButtonSetsTheModeAndFollowsLoads)
{
    auto ui = open();
    ASSERT_NE (ui, nullptr);
    auto* mode = crusher.getControlParameter (P::noiseModeIndex);
    EXPECT_TRUE (ui->noiseButton.getToggleState());

    ui->noiseButton.setToggleState (false, juce::sendNotificationSync);
    EXPECT_EQ (mode->getPlainValue(), 0.0f);
    ui->noiseButton.setToggleState (true, juce::sendNotificationSync);
    EXPECT_EQ (mode->getPlainValue(), 1.0f);

    // A scene load with the mode off: the unit's change message brings the button along.
    mode->setParamValue (0.0f);
    crusher.loadScene (juce::ValueTree ("BitCrusher"));
    EXPECT_TRUE (pumpUntil ([&] { return ! ui->noiseButton.getToggleState(); }));
}

TEST_F (BitCrusherEditor, HeaderIsDrawnOnlyWhenTheChartHasRoom)
{
    auto ui = open();
    ASSERT_NE (ui, nullptr);
    // Squeezed until the chart is narrower than the button plus 50 pixels: no header.
    ui->setSize (160, 250);
    ASSERT_LT (ui->filterChart->getWidth(), 90);
    EXPECT_EQ (paintedPixels (paintInto (160, 250, [&] (juce::Graphics& g) { ui->paint (g); })), 0);

    // At its own size the header is drawn.
    ui->setSize (450, 250);
    ASSERT_GE (ui->filterChart->getWidth(), 90);
    EXPECT_GT (paintedPixels (paintInto (450, 250, [&] (juce::Graphics& g) { ui->paint (g); })), 0);

    ui->setSize (700, 250);
    ASSERT_GE (ui->filterChart->getWidth(), 90);
    const auto image = paintInto (700, 250, [&] (juce::Graphics& g) { ui->paint (g); });
    const auto header = ui->headerArea();
    EXPECT_EQ (header, juce::Rectangle<int> (ui->scope->getRight() + 25, 0, 630 - ui->scope->getRight() - 25, 25));
    EXPECT_EQ (image.getPixelAt (header.getX() + 2, 2), ui->findColour (skinColour01));
}
