// The deck screen driven by a pointer through its desktop window: presses and drags reach
// whichever control lies under the pixel, as a user's would.

#include "ui/editor/RondivoEditor.h"

#include "processor/TurntableManager.h"
#include "support/Pointer.h"
#include "ui/deck/PlayerScreenFixture.h"
#include "ui/deck/PlaySpeedControl.h"
#include "ui/style/QV_Slider.h"

#include "support/KeptUnitSettings.h"

#include <gtest/gtest.h>

using namespace rondivo::test;

namespace
{
class DeckScreenPointerTest : public PlayerScreenFixture
{
protected:
    void SetUp() override
    {
        PlayerScreenFixture::SetUp();
        window.setBounds (50, 50, 900, 300);
        window.addToDesktop (juce::ComponentPeer::windowIsTemporary);
        window.setVisible (true);
        editor = std::make_unique<RondivoEditor> (processor.get());
        window.addAndMakeVisible (*editor);
    }
    void TearDown() override
    {
        editor.reset();
        window.removeFromDesktop();
        PlayerScreenFixture::TearDown();
    }

    /** The window pixel at a share of a control's width and height. */
    juce::Point<int> at (juce::Component& c, float xShare, float yShare)
    {
        return pointer.pixelOf (c, { (int) std::round (xShare * (float) c.getWidth()), (int) std::round (yShare * (float) c.getHeight()) });
    }

    KeptUnitSettings kept;
    juce::Component window;
    std::unique_ptr<RondivoEditor> editor;
    Pointer pointer { window };
};
} // namespace

TEST_F (DeckScreenPointerTest, TheCrossfaderFollowsTheHandAcrossItsWidth)
{
    auto& fader = *editor->crossfader;
    auto& value = *manager().crossfade;
    ASSERT_GT (fader.getWidth(), fader.getHeight()) << "the crossfader lies on its side";
    EXPECT_EQ (fader.getForm(), QV_Slider::Form::horizontalFader);
    EXPECT_TRUE (fader.getLabel() == nullptr || ! fader.getLabel()->isVisible()) << "the graph shows the value, no label covers it";

    const float tolerance = 1.5f / (float) fader.getWidth();
    for (float share : { 0.25f, 0.75f })
    {
        pointer.press (at (fader, share, 0.5f));
        EXPECT_NEAR (value.getValue(), share, tolerance) << "a press at " << share << " of the width";
        pointer.release (at (fader, share, 0.5f));
    }

    // A drag across moves it step by step with the hand; up and down does nothing.
    pointer.press (at (fader, 0.1f, 0.5f));
    float last = value.getValue();
    for (float share = 0.15f; share <= 0.9f; share += 0.05f)
    {
        pointer.dragTo (at (fader, share, 0.5f));
        EXPECT_NEAR (value.getValue(), share, tolerance);
        EXPECT_GT (value.getValue(), last);
        last = value.getValue();
    }
    pointer.dragTo (at (fader, 0.9f, -2.0f));
    EXPECT_NEAR (value.getValue(), 0.9f, tolerance) << "leaving upwards keeps the position across";

    // Leaving either end stops at that end.
    pointer.dragTo (at (fader, 1.6f, 0.5f));
    EXPECT_FLOAT_EQ (value.getValue(), 1.0f);
    pointer.dragTo (at (fader, -0.8f, 0.5f));
    EXPECT_FLOAT_EQ (value.getValue(), 0.0f);
    pointer.release (at (fader, -0.8f, 0.5f));
}

TEST_F (DeckScreenPointerTest, ThePlaySpeedFaderStandsAndFollowsTheHandUpwards)
{
    ASSERT_NE (editor->playSpeed, nullptr);
    auto& fader = *editor->playSpeed;
    auto& value = *fader.getMidiParam();
    ASSERT_GT (fader.getHeight(), fader.getWidth());
    EXPECT_TRUE (fader.getLabel() == nullptr || ! fader.getLabel()->isVisible());

    // "Play Speed" moves in whole semitones over its 24: half a step either way, and a pixel.
    const float tolerance = 0.5f / 24.0f + 1.5f / (float) fader.getHeight();
    pointer.press (at (fader, 0.5f, 0.25f));
    EXPECT_NEAR (value.getValue(), 0.75f, tolerance);
    pointer.dragTo (at (fader, 0.9f, 0.6f));
    EXPECT_NEAR (value.getValue(), 0.4f, tolerance);
    pointer.release (at (fader, 0.9f, 0.6f));
}
