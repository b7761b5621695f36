// The deck screen driven by a pointer through its desktop window: presses and drags reach
// whichever control lies under the pixel, as a user's would.

#include "ui/editor/RondivoEditor.h"

#include "processor/TurntableManager.h"
#include "support/Pointer.h"
#include "ui/deck/PlayerScreenFixture.h"
#include "ui/deck/PlaySpeedControl.h"
#include "ui/style/QV_Slider.h"
#include "ui/style/StyleSheet.h"
#include "support/TestSupport.h"

#include "support/KeptUnitSettings.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

using namespace rondivo::test;

namespace
{
// Puts a whole editor into a real desktop window and works it with a simulated pointer, so each
// event has to find its control by position. Tests name a spot as a share of a control's size,
// at() turns it into a window pixel, and the result is read from the parameter behind the fader.
// The base fixture supplies the processor, so it is set up before the editor and torn down after
// it. One test also rebuilds the shared skin and has to put the default colours back.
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
        // The editor was built on the base fixture's processor, so it goes first, while the window
        // and the processor are still there.
        editor.reset();
        window.removeFromDesktop();
        PlayerScreenFixture::TearDown();
    }

    /** The window pixel at a share of a control's width and height. */
    juce::Point<int> at (juce::Component& c, float xShare, float yShare)
    {
        // Shares outside 0 to 1 are allowed and give pixels beyond the control: 1.6 of a 200 pixel
        // width is x = 320.
        return pointer.pixelOf (c, { (int) std::round (xShare * (float) c.getWidth()), (int) std::round (yShare * (float) c.getHeight()) });
    }

    KeptUnitSettings kept;
    juce::Component window;
    std::unique_ptr<RondivoEditor> editor;
    // Declared after `window` because members are initialised in order and the pointer is built on
    // it.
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

    // A pixel and a half as a share of the travel: 0.005 on a fader 300 pixels wide.
    const float tolerance = 1.5f / (float) fader.getWidth();
    for (float share : { 0.25f, 0.75f })
    {
        pointer.press (at (fader, share, 0.5f));
        EXPECT_NEAR (value.getValue(), share, tolerance) << "a press at " << share << " of the width";
        pointer.release (at (fader, share, 0.5f));
    }

    // A drag across moves it step by step with the hand; up and down does nothing.
    pointer.press (at (fader, 0.1f, 0.5f));
    // The press at 0.1 has already moved the value there, so the first step to 0.15 must show a
    // rise as well.
    float last = value.getValue();
    for (float share = 0.15f; share <= 0.9f; share += 0.05f)
    {
        pointer.dragTo (at (fader, share, 0.5f));
        EXPECT_NEAR (value.getValue(), share, tolerance);
        EXPECT_GT (value.getValue(), last);
        last = value.getValue();
    }
    // Two heights above the fader. JUCE keeps sending a drag to the component that took the press,
    // so the fader still hears it.
    pointer.dragTo (at (fader, 0.9f, -2.0f));
    EXPECT_NEAR (value.getValue(), 0.9f, tolerance) << "leaving upwards keeps the position across";

    // Leaving either end stops at that end.
    pointer.dragTo (at (fader, 1.6f, 0.5f));
    // Compared without the pixel tolerance: past the end the value must be the limit itself.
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
    // Height is measured from the top, so a quarter of the way down is 0.75. At 0.6 down the hand
    // asks for 0.4, which is 9.6 of 24 steps; the nearest whole step, 10, gives 0.417, inside the
    // half step allowed.
    EXPECT_NEAR (value.getValue(), 0.75f, tolerance);
    pointer.dragTo (at (fader, 0.9f, 0.6f));
    EXPECT_NEAR (value.getValue(), 0.4f, tolerance);
    pointer.release (at (fader, 0.9f, 0.6f));
}

TEST_F (DeckScreenPointerTest, PressesWithTwoButtonsLeaveNoFaderHeld)
{
    constexpr int both = juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::rightButtonModifier;
    ASSERT_NE (editor->playSpeed, nullptr);
    // The cast gives both entries one type, which the braced list needs.
    for (QV_Slider* fader : { editor->crossfader.get(), (QV_Slider*) editor->playSpeed.get() })
    {
        auto& value = *fader->getMidiParam();
        pointer.press (at (*fader, 0.3f, 0.3f), both);
        pointer.dragTo (at (*fader, 0.6f, 0.6f));
        pointer.release (at (*fader, 0.6f, 0.6f));
        // The right button can open the slider's menu, which would otherwise take the next press.
        // Pumping afterwards lets the dismissal finish.
        juce::PopupMenu::dismissAllActiveMenus();
        pumpMessages (30);
        EXPECT_TRUE (std::isfinite (value.getValue()) && value.getValue() >= 0.0f && value.getValue() <= 1.0f) << fader->getName();

        // The next plain press takes the fader as usual: nothing was left half-held.
        // Across, a press at three quarters of the width; upright, at a quarter of the height.
        pointer.press (at (*fader, 0.75f, 0.25f));
        const float expected = 0.75f;
        // One tolerance serves both faders: half a semitone, a pixel and a half on the shorter
        // side, and 0.02 to spare. With a shorter side of 30 pixels that is 0.021 + 0.05 + 0.02 =
        // 0.091.
        const float tolerance = 0.5f / 24.0f + 1.5f / (float) juce::jmin (fader->getWidth(), fader->getHeight()) + 0.02f;
        EXPECT_NEAR (value.getValue(), expected, tolerance) << fader->getName();
        pointer.release (at (*fader, 0.75f, 0.25f));
    }
}

TEST_F (DeckScreenPointerTest, EveryControlPaintsAtZeroWidthOrHeightAndLaysOutAgainAfterwards)
{
    // Some panels rebuild their children as they are laid out: those are followed by safe pointers.
    juce::Array<juce::Component::SafePointer<juce::Component>> all;
    // A std::function, because the lambda calls itself and an `auto` variable cannot be used in
    // its own initialiser.
    std::function<void (juce::Component&)> collect = [&] (juce::Component& c)
    {
        for (auto* child : c.getChildren())
        {
            all.add (child);
            collect (*child);
        }
    };
    collect (*editor);
    ASSERT_GT (all.size(), 20);

    for (auto& c : all)
    {
        // Squeezing a parent earlier in the list may have made it delete and rebuild this child.
        if (c == nullptr)
            continue;
        const auto before = c->getBounds();
        for (auto size : { juce::Point<int> (0, before.getHeight()), { before.getWidth(), 0 }, { 0, 0 } })
        {
            if (c == nullptr)
                break;
            c->setSize (size.x, size.y);
            // setSize can itself lead to the control's deletion, hence another look before asking
            // for the parent. The parent is painted because a control without area has no picture
            // of its own.
            if (auto* parent = c != nullptr ? c->getParentComponent() : nullptr)
                parent->createComponentSnapshot (parent->getLocalBounds());
        }
        if (c != nullptr)
            c->setBounds (before);
    }

    // Laid out afresh, the screen puts its own controls back where they were.
    juce::Array<juce::Component*> own;
    juce::Array<juce::Rectangle<int>> placed;
    for (auto* c : editor->getChildren())
    {
        own.add (c);
        placed.add (c->getBounds());
    }
    // JUCE lays a component out again only when its size really changes, so the height goes up by
    // one and back.
    editor->setSize (editor->getWidth(), editor->getHeight() + 1);
    editor->setSize (editor->getWidth(), editor->getHeight() - 1);
    for (int i = 0; i < own.size(); ++i)
        EXPECT_EQ (own[i]->getBounds(), placed[i]) << own[i]->getName();
}

TEST_F (DeckScreenPointerTest, ASkinSwitchWhileMenusAreOpenLeavesThemWorking)
{
    auto& desktop = juce::Desktop::getInstance();
    // Desktop components from this index upwards are taken to be the menus, and the count must
    // return to this number once they close.
    const int windowsBefore = desktop.getNumComponents();
    pointer.press (at (*editor->crossfader, 0.5f, 0.5f), juce::ModifierKeys::rightButtonModifier);
    pointer.release (at (*editor->crossfader, 0.5f, 0.5f));
    ASSERT_TRUE (pumpUntil ([&] { return desktop.getNumComponents() > windowsBefore; }, 5000)) << "the slider menu opens";

    auto* skin = dynamic_cast<StyleSheet*> (&juce::LookAndFeel::getDefaultLookAndFeel());
    ASSERT_NE (skin, nullptr);
    skin->buildColors (juce::Colours::seagreen, 0.6f, 0.4f);
    // This reaches the editor's window and its children. The open menus are desktop windows of
    // their own, and the loop below paints them under the new colours.
    window.sendLookAndFeelChange();
    pumpMessages (50);
    for (int i = windowsBefore; i < desktop.getNumComponents(); ++i)
    {
        auto* menu = desktop.getComponent (i);
        ASSERT_NE (menu, nullptr);
        EXPECT_TRUE (menu->isVisible());
        const auto image = menu->createComponentSnapshot (menu->getLocalBounds());
        EXPECT_EQ (image.getWidth(), menu->getWidth());
    }

    juce::PopupMenu::dismissAllActiveMenus();
    EXPECT_TRUE (pumpUntil ([&] { return desktop.getNumComponents() == windowsBefore; }, 5000)) << "the menus close";
    // The skin is shared by the process, so the seagreen colours would carry over into later
    // tests.
    skin->buildColors (StyleSheet::defaultSeed(), StyleSheet::defaultSat, StyleSheet::defaultContrast);
    window.sendLookAndFeelChange();

    // The screen's controls still answer the hand after the switch.
    auto& value = *manager().crossfade;
    pointer.press (at (*editor->crossfader, 0.25f, 0.5f));
    EXPECT_NEAR (value.getValue(), 0.25f, 1.5f / (float) editor->crossfader->getWidth());
    pointer.release (at (*editor->crossfader, 0.25f, 0.5f));
}
