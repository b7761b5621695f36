// The output stage row: its 100-px layout at several sizes, the solo button only for stages that
// offer it, the pan reset to the centre and the one-off colour settle.

#include "ui/deck/AudioNodeRow.h"

#include "support/TestSupport.h"
#include "support/WidgetEvents.h"
#include "ui/style/SkinColours.h"
#include "ui/style/StyleSheet.h"

#include <gtest/gtest.h>

using namespace rondivo::test;

namespace
{
// Each test gets a fresh stage. The rows are locals of the test bodies, so they are destroyed
// before the node whose parameters their controls hold.
struct AudioNodeRowTest : public ::testing::Test
{
    void SetUp() override { StyleSheet::installIfNeeded(); }

    AudioNode node;
};
} // namespace

TEST_F (AudioNodeRowTest, KeepsItsWidthAndLaysOutTheStage)
{
    AudioNodeUI row (&node, "Deck A FX");
    EXPECT_EQ (row.getName(), "Deck A FX");
    EXPECT_EQ (row.nameLabel.getText(), "Deck A FX");
    EXPECT_EQ (row.nameLabel.getName(), "node label");
    EXPECT_EQ (row.getTooltip(), "Mixing Control\nThe typical mixing controls for an audio node, see the mixer for more");
    EXPECT_EQ (row.meter->getFader()->getMidiParam(), node.volumeParam.get());
    EXPECT_EQ (row.panKnob->getMidiParam(), node.panParam.get());
    EXPECT_EQ (row.muteButton->getMidiParam(), node.muteParam.get());
    EXPECT_EQ (row.soloButton->getMidiParam(), node.soloParam.get());
    EXPECT_EQ (row.getBounds(), juce::Rectangle<int> (0, 0, 100, 100));

    using R = juce::Rectangle<int>;
    row.setBounds (10, 20, 300, 150);
    EXPECT_EQ (row.getBounds(), R (10, 20, 100, 150)) << "given 300, it stays 100 wide";
    EXPECT_EQ (row.nameLabel.getBounds(), R (4, 4, 92, 17));
    EXPECT_TRUE (row.nameLabel.isVisible());
    // The meter runs from y 25 to 4 px above the row's bottom: 150 - 25 - 4 = 121.
    EXPECT_EQ (row.meter->getBounds(), R (5, 25, 40, 121));
    EXPECT_EQ (row.panKnob->getBounds(), R (46, 25, 52, 52));
    // The controls stack without gaps: the knob ends at 25 + 52 = 77, where mute starts, and mute
    // ends at 77 + 27 = 104, where solo starts.
    EXPECT_EQ (row.muteButton->getBounds(), R (58, 77, 27, 27));
    EXPECT_EQ (row.soloButton->getBounds(), R (58, 104, 27, 27));
    EXPECT_FALSE (row.soloButton->isVisible()) << "stages offer no solo by default";

    // Short: the knob and the buttons share the room and end inside the row.
    row.setSize (100, 60);
    EXPECT_EQ (row.meter->getHeight(), 31);
    // 56 is the height of 60 less the same 4 px bottom margin that the meter keeps.
    EXPECT_LE (row.muteButton->getBottom(), 56);
    EXPECT_LE (row.panKnob->getBottom(), row.muteButton->getY());

    // Narrow: the meter covers the controls and the name goes.
    row.setSize (60, 150);
    // The row is 100 wide again although 60 was asked for, yet the narrow layout stays in place.
    // It is therefore chosen by the width requested, not by the width the row ends up with.
    EXPECT_EQ (row.getWidth(), 100);
    EXPECT_EQ (row.meter->getBounds(), R (2, 30, 96, 100));
    EXPECT_FALSE (row.nameLabel.isVisible());
    // The height has to change as well: the width is already 100, and JUCE calls resized() only
    // when the size really differs.
    row.setSize (100, 140); // the next layout at the normal width brings the controls back
    EXPECT_TRUE (row.nameLabel.isVisible());
    EXPECT_EQ (row.meter->getBounds(), R (5, 25, 40, 111));

    row.setSize (100, 10);
    // 10 - 25 - 4 would be negative, so the height has to stop at 0. The snapshot then paints the
    // row at that size.
    EXPECT_EQ (row.meter->getHeight(), 0);
    EXPECT_TRUE (row.createComponentSnapshot (row.getLocalBounds()).isValid());
}

TEST_F (AudioNodeRowTest, SoloShowsOnlyForAStageThatOffersIt)
{
    // The flag is set before the row is built. The button's place is the same as when it is
    // hidden, so offering solo moves nothing else.
    node.offersSolo = true;
    AudioNodeUI row (&node, "Player 1");
    row.setSize (100, 150);
    EXPECT_TRUE (row.soloButton->isVisible());
    EXPECT_EQ (row.soloButton->getBounds(), juce::Rectangle<int> (58, 104, 27, 27));
}

TEST_F (AudioNodeRowTest, PanResetReturnsToTheCentre)
{
    AudioNodeUI row (&node, "Player 1");
    row.setSize (100, 150);
    // Pan is moved away from the centre and checked first, otherwise the reset could pass without
    // doing anything.
    node.panParam->setParamValue (60.0f);
    ASSERT_NEAR (node.panParam->getPlainValue(), 60.0f, 1e-3f);
    row.panKnob->mouseDoubleClick (mouseAt (*row.panKnob, { 20.0f, 20.0f }));
    EXPECT_NEAR (node.panParam->getPlainValue(), 0.0f, 1e-3f);
}

TEST_F (AudioNodeRowTest, LabelEditsOnASingleClickAndTheRowLeavesClicksToItsControls)
{
    AudioNodeUI row (&node, "Player 1");
    EXPECT_TRUE (row.nameLabel.isEditableOnSingleClick());
    EXPECT_FALSE (row.nameLabel.isEditableOnDoubleClick());
    EXPECT_FALSE (row.nameLabel.doesLossOfFocusDiscardChanges());
    EXPECT_FALSE (row.nameLabel.getWantsKeyboardFocus());
    // Both flags start as the opposite of what is expected, so the checks hold only if the call
    // really writes them.
    bool self = true, children = false;
    row.getInterceptsMouseClicks (self, children);
    EXPECT_FALSE (self) << "the row leaves clicks to its controls";
    EXPECT_TRUE (children);
}

TEST_F (AudioNodeRowTest, TextColourSettlesOnceToADarkerShade)
{
    AudioNodeUI row (&node, "Player 1");
    EXPECT_TRUE (row.isTimerRunning());
    // Read from the look and feel rather than from the row, because the row's own colour hides the
    // skin's once it has settled.
    const auto skin = row.getLookAndFeel().findColour (skinColour06);
    // Called directly instead of waiting for the timer. One call has to both set the colour and
    // stop the timer.
    row.timerCallback();
    EXPECT_FALSE (row.isTimerRunning()) << "the hue is already right after one step";
    const auto settled = row.findColour (skinColour06);
    EXPECT_TRUE (row.isColourSpecified (skinColour06));
    // A black skin colour cannot get any darker, so the strict comparison would fail for it.
    if (skin.getBrightness() > 0.0f)
    {
        EXPECT_LT (settled.getBrightness(), skin.getBrightness());
    }
    // The factor is 1 - 0.2 / 7, about 0.971: a red of 200 becomes about 194. The tolerance of two
    // 8-bit steps covers rounding in the colour conversions.
    EXPECT_NEAR (settled.getFloatRed(), skin.getFloatRed() * (1.0f - 0.1f * 2.0f / 7.0f), 2.0f / 255.0f);
}

TEST_F (AudioNodeRowTest, RowWithoutAStageStillBuilds)
{
    // With no stage there are no parameters to attach, so building, layout and painting all have
    // to cope with a null node.
    AudioNodeUI row (nullptr, "none");
    row.setSize (100, 150);
    EXPECT_FALSE (row.soloButton->isVisible());
    EXPECT_TRUE (row.createComponentSnapshot (row.getLocalBounds()).isValid());
}
