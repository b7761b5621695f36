// The base panel of the focused unit's row: size, folding inside a collapsing row, the corner
// handle, Delete and the focus request of a press.

#include "ui/deck/DynamicControl.h"

#include "support/TestSupport.h"
#include "ui/deck/CollapsingRow.h"
#include "ui/deck/RowTestChain.h"
#include "ui/style/SkinColours.h"
#include "ui/style/StyleSheet.h"

#include <gtest/gtest.h>

using namespace rondivo::test;

namespace
{
/** A collapsing row following nothing, with one control placed in it by hand. */
struct ControlInRow : public ::testing::Test
{
    // The control is placed 400 wide at x = 30, so a fold that moved its left edge would show up
    // as a changed x in the animation targets the tests compare.
    void SetUp() override
    {
        StyleSheet::installIfNeeded();
        row = std::make_unique<CollapsingRowUI> (new EffectsReferencer());
        row->setBounds (0, 0, 1000, 150);
        control = std::make_unique<DynamicControl> ("Probe");
        row->addAndMakeVisible (*control);
        control->setBounds (30, 0, 400, 150);
    }

    void TearDown() override
    {
        // The animation is dropped with false, which leaves the control where it stands, and the
        // control goes before the row: its destructor detaches it from a parent that must still
        // exist.
        control->animator.cancelAllAnimations (false);
        control.reset();
        row.reset();
    }

    /** A release on the control itself after a press `travel` pixels to its left. */
    void clickAt (float x, float travel = 0.0f)
    {
        // Only mouseUp is sent, so the fold has to be decided at the release, from the position
        // and the press point the event itself carries. With x = 10 and travel = 15 the press lies
        // at -5.
        control->mouseUp (eventFor (*control, *control, { x, 50.0f }, { x - travel, 50.0f }));
    }

    /** Ends a running fold or unfold at once, as the animator's last frame would. */
    void finishAnimation() { control->animator.cancelAnimation (control.get(), true); }

    // Declared before the control, so that it also outlives it when the members are destroyed in
    // reverse order.
    std::unique_ptr<CollapsingRowUI> row;
    std::unique_ptr<DynamicControl> control;
};
} // namespace

TEST (DynamicControl, NewControlHasItsSizeLimitsAndFollowsNothing)
{
    StyleSheet::installIfNeeded();
    DynamicControl control ("Probe");
    EXPECT_EQ (control.getBounds(), juce::Rectangle<int> (0, 0, 400, 100));
    EXPECT_EQ (control.getName(), "Probe");
    EXPECT_EQ (control.getComponentID(), "Probe");
    // These limits bind only resizes that go through the constrainer. The tests below set a width
    // of 20 directly, and a fold goes there too.
    EXPECT_EQ (control.constrainer.getMinimumWidth(), 200);
    EXPECT_EQ (control.constrainer.getMinimumHeight(), 100);
    EXPECT_EQ (control.constrainer.getMaximumWidth(), 500);
    EXPECT_EQ (control.constrainer.getMaximumHeight(), 300);
    EXPECT_TRUE (control.resizer.isVisible());
    // The 12 px handle sits in the bottom right corner: 400 - 12 = 388 and 100 - 12 = 88.
    EXPECT_EQ (control.resizer.getBounds(), juce::Rectangle<int> (388, 88, 12, 12));
    EXPECT_EQ (control.storedWidth, 400);
    // A new control already has a referencer, but one without a host, so following a chain later
    // means setting the host and not replacing the object.
    ASSERT_NE (control.referencer, nullptr);
    EXPECT_EQ (control.referencer->getEffectsHost(), nullptr);
    EXPECT_EQ (control.referencer->name.toString(), "dynamic item");
    EXPECT_EQ (control.getTooltip(), "Dynamic Control\n select a control to view");
    EXPECT_TRUE (control.getWantsKeyboardFocus());
}

TEST_F (ControlInRow, ClickOnTheLeftEdgeFoldsAndClickOnTheStripUnfolds)
{
    clickAt (10.0f);
    ASSERT_TRUE (control->isAnimating());
    EXPECT_EQ (control->getAnimationTarget(), juce::Rectangle<int> (30, 0, 20, 150));
    // This click lands on the strip as well, but must neither reverse the running fold nor start a
    // second one, so the target stays at 20 wide.
    clickAt (10.0f);
    EXPECT_EQ (control->getAnimationTarget(), juce::Rectangle<int> (30, 0, 20, 150)) << "a click while folding only repaints";

    finishAnimation();
    EXPECT_EQ (control->getWidth(), 20);
    EXPECT_EQ (control->storedWidth, 400) << "folding keeps the unfolded size";
    EXPECT_FALSE (control->resizer.isVisible());

    // The control is now 20 wide, so x = 15 is still on it, and the width to return to can only
    // come from the stored size.
    clickAt (15.0f);
    ASSERT_TRUE (control->isAnimating());
    EXPECT_EQ (control->getAnimationTarget(), juce::Rectangle<int> (30, 0, 400, 150));
    finishAnimation();
    EXPECT_EQ (control->getWidth(), 400);
}

TEST_F (ControlInRow, WhatDoesNotCountAsAFoldingClick)
{
    // The release at x = 10 would fold by its position, as in the test above, so it is the travel
    // alone that rules this one out.
    clickAt (10.0f, 15.0f);
    EXPECT_FALSE (control->isAnimating()) << "15 px of travel is a drag";
    clickAt (20.0f);
    EXPECT_FALSE (control->isAnimating()) << "right of the strip";

    juce::Component child;
    control->addAndMakeVisible (child);
    child.setBounds (0, 0, 20, 20);
    // The point (5, 5) of the child is also (5, 5) of the control, inside the strip, so only the
    // component the event came from can make the difference.
    control->mouseUp (eventFor (*control, child, { 5.0f, 5.0f }, { 5.0f, 5.0f }));
    EXPECT_FALSE (control->isAnimating()) << "a click on a child";

    juce::Component plainParent;
    // Adding the control to another component takes it out of the row. It must go back below
    // before plainParent goes out of scope and the last click is tried.
    plainParent.addAndMakeVisible (*control);
    clickAt (5.0f);
    EXPECT_FALSE (control->isAnimating()) << "outside a collapsing row";
    EXPECT_EQ (control->getWidth(), 400);

    row->addAndMakeVisible (*control);
    // Press at -4, release at 10. Together with the 15 px case this fixes the limit between 14 and
    // 15 px.
    clickAt (10.0f, 14.0f);
    EXPECT_TRUE (control->isAnimating()) << "14 px is still a click";
}

TEST_F (ControlInRow, NeverResizedControlUnfoldsTo400)
{
    DynamicControl fresh ("Fresh");
    row->addAndMakeVisible (fresh);
    // A width of 20 makes it look folded without any earlier unfolded size having been set, so the
    // 400 comes from the size stored at construction.
    fresh.setBounds (0, 0, 20, 150);
    fresh.mouseUp (eventFor (fresh, fresh, { 5.0f, 40.0f }, { 5.0f, 40.0f }));
    EXPECT_EQ (fresh.getAnimationTarget().getWidth(), 400);
    // The control lives on the stack, so its unfold is stopped before it is destroyed at the end
    // of the test.
    fresh.animator.cancelAllAnimations (false);
}

TEST (DynamicControl, SmallSizesHideTheHandleAndKeepTheStoredSize)
{
    StyleSheet::installIfNeeded();
    DynamicControl control ("Probe");
    control.setSize (300, 150);
    EXPECT_EQ (control.storedWidth, 300);
    EXPECT_EQ (control.storedHeight, 150);

    struct Case { int w, h; };
    // Either side below 50 is enough: first the width alone, then the height alone, then both.
    // None of these sizes may overwrite the stored 300 x 150.
    for (auto c : { Case { 49, 150 }, Case { 300, 49 }, Case { 0, 0 } })
    {
        control.setSize (c.w, c.h);
        EXPECT_FALSE (control.resizer.isVisible()) << c.w << "x" << c.h;
        EXPECT_EQ (control.storedWidth, 300);
        EXPECT_EQ (control.storedHeight, 150);
    }
    // 50 is the smallest side that still shows the handle, now at 50 - 12 = 38.
    control.setSize (50, 50);
    EXPECT_TRUE (control.resizer.isVisible());
    EXPECT_EQ (control.resizer.getBounds(), juce::Rectangle<int> (38, 38, 12, 12));
}

TEST (DynamicControl, PlainDeleteRemovesTheControlAndHandsItToItsOwner)
{
    StyleSheet::installIfNeeded();
    juce::Component parent;
    auto owned = std::make_unique<DynamicControl> ("Probe");
    // A raw pointer is kept for the calls below because the callback empties owned. It dangles
    // once the callback has run.
    auto* control = owned.get();
    parent.addAndMakeVisible (*control);
    int handedBack = 0;
    control->onRemoveRequest = [&] (DynamicControl* c)
    {
        ++handedBack;
        EXPECT_EQ (c, owned.get());
        owned.reset();
    };

    struct Case { juce::KeyPress key; const char* what; };
    const Case ignored[] = {
        { juce::KeyPress (juce::KeyPress::deleteKey, juce::ModifierKeys::shiftModifier, 0), "Shift+Delete" },
        { juce::KeyPress (juce::KeyPress::backspaceKey, juce::ModifierKeys::commandModifier, 0), "Command+Backspace" },
        { juce::KeyPress (juce::KeyPress::deleteKey, juce::ModifierKeys::altModifier, 0), "Alt+Delete" },
        { juce::KeyPress ('x'), "a letter" },
    };
    for (auto& c : ignored)
        EXPECT_FALSE (control->keyPressed (c.key, control)) << c.what;
    // The second argument is the component the key came from. A plain Delete counts only when that
    // is the control itself.
    EXPECT_FALSE (control->keyPressed (juce::KeyPress (juce::KeyPress::deleteKey), &parent)) << "from another component";
    EXPECT_EQ (control->getParentComponent(), &parent);

    EXPECT_TRUE (control->keyPressed (juce::KeyPress (juce::KeyPress::backspaceKey), control));
    // Removal has two steps: the control leaves its parent within the key press, while the
    // callback that destroys it runs only once messages are pumped.
    EXPECT_EQ (parent.getNumChildComponents(), 0);
    EXPECT_NE (owned, nullptr) << "deletion is posted, never done under the key handler";
    ASSERT_TRUE (pumpUntil ([&] { return handedBack == 1; }, 2000));
    EXPECT_EQ (owned, nullptr);
}

TEST (DynamicControl, ControlWithoutOwnerDeletesItselfAndAGoneControlIsLeftAlone)
{
    StyleSheet::installIfNeeded();
    juce::Component parent;
    // Nothing owns this control and no onRemoveRequest is set, so it must delete itself. The
    // SafePointer turns null when that happens, which the wait below relies on.
    juce::Component::SafePointer<DynamicControl> orphan (new DynamicControl ("Orphan"));
    parent.addAndMakeVisible (*orphan);
    EXPECT_TRUE (orphan->keyPressed (juce::KeyPress (juce::KeyPress::deleteKey), orphan.getComponent()));
    ASSERT_TRUE (pumpUntil ([&] { return orphan == nullptr; }, 2000));

    int calls = 0;
    auto owned = std::make_unique<DynamicControl> ("Owned");
    owned->onRemoveRequest = [&] (DynamicControl*) { ++calls; };
    owned->removeAndDelete();
    owned.reset(); // the owner drops it before the post runs
    // The posted call gets its chance to run here. It must notice that the control is gone and
    // skip the callback, otherwise calls would be 1.
    pumpMessages (50);
    EXPECT_EQ (calls, 0);
}

TEST (DynamicControl, PressAnywhereFocusesTheFollowedChain)
{
    StyleSheet::installIfNeeded();
    // Declared before the control, so the chain is still there when the control that follows it is
    // destroyed.
    RowTestChain chain;
    DynamicControl control ("Probe");
    juce::Component child;
    control.addAndMakeVisible (child);

    control.mouseDown (eventFor (control, control, { 50.0f, 50.0f }, { 50.0f, 50.0f }));
    EXPECT_EQ (chain.focusCalls, 0) << "following nothing";

    control.referencer->setEffectsHost (&chain);
    control.mouseDown (eventFor (control, control, { 50.0f, 50.0f }, { 50.0f, 50.0f }));
    // A press that began on a child reaches the same handler and counts too: one call for the
    // control, one for the child, two in all.
    control.mouseDown (eventFor (control, child, { 5.0f, 5.0f }, { 5.0f, 5.0f }));
    EXPECT_EQ (chain.focusCalls, 2);
}

TEST_F (ControlInRow, PaintShowsTheNameUnlessAnimatingAndDrawsEveryShape)
{
    auto nameArea = [] (const juce::Image& image)
    {
        // Counts the distinct colours in a 40 x 15 px patch where the name is written. Smoothed
        // letter edges add many shades, a bare background few, so the test needs no exact pixels.
        juce::Array<juce::Colour> colours;
        for (int y = 4; y < 19; ++y)
            for (int x = 20; x < 60; ++x)
                colours.addIfNotAlreadyThere (image.getPixelAt (x, y));
        return colours.size();
    };

    const auto still = control->createComponentSnapshot (control->getLocalBounds());
    clickAt (5.0f);
    ASSERT_TRUE (control->isAnimating());
    // No messages are pumped since the click, so the animator's timer has not moved the control
    // yet and both images show it at the same size.
    const auto moving = control->createComponentSnapshot (control->getLocalBounds());
    EXPECT_GT (nameArea (still), nameArea (moving) + 5) << "the name is written only while still";

    // Folded, tall and short: the name stands in the strip and nothing breaks.
    finishAnimation();
    // Height 0 is only set, not drawn, because a snapshot of an empty area is a null image and
    // would fail the check.
    for (int h : { 150, 20, 0 })
    {
        control->setSize (20, h);
        if (h > 0)
            EXPECT_FALSE (control->createComponentSnapshot (control->getLocalBounds()).isNull());
    }
}
