// The editor's panel for the focused item: follows the focus unless locked, takes dropped
// plug-ins, drags itself after 20 pixels, and is never folded or deleted by the user.

#include "ui/deck/PadDetailsRow.h"

#include "framework/ChainTestHelpers.h"
#include "support/TestSupport.h"
#include "ui/deck/RowTestChain.h"
#include "ui/style/StyleSheet.h"

#include <gtest/gtest.h>

using namespace rondivo::test;

namespace
{
// Counts calls to startPanelDrag() instead of starting a drag, so the threshold in mouseDrag() can
// be checked without a real drag and drop.
struct RecordingDetailsRow : public PadDetailsRow
{
    using PadDetailsRow::PadDetailsRow;
    void startPanelDrag() override { ++drags; }
    int drags = 0;
};

// Both chains and the panel share one focus referencer, so calling focus() on either chain makes
// it the one an unlocked panel follows.
struct DetailsRow : public ::testing::Test
{
    void SetUp() override
    {
        StyleSheet::installIfNeeded();
        focus = new EffectsReferencer();
        deck.focusReferencer = focus;
        player.focusReferencer = focus;
        panel = std::make_unique<RecordingDetailsRow> (focus);
    }

    void TearDown() override
    {
        panel.reset();
        settle();
    }

    SharedWithNativeEffects shared;
    RowTestChain deck, player;
    EffectsReferencer::Ptr focus;
    std::unique_ptr<RecordingDetailsRow> panel;
};
} // namespace

TEST_F (DetailsRow, NamesItselfAfterTheFocusAndLaysOutItsParts)
{
    EXPECT_EQ (panel->getName(), "details row ");
    EXPECT_EQ (panel->getComponentID(), "dynamicitemPadDetailsRow");
    EXPECT_EQ (panel->getBounds(), juce::Rectangle<int> (0, 0, 400, 120));
    // The left 20 pixels hold the lock button (2 + 18), and a 2-pixel edge runs around the rest:
    // 400 - 20 - 2 = 378 wide, 120 - 4 = 116 high. The row inside has the same 116, so nothing
    // scrolls vertically.
    EXPECT_EQ (panel->viewport.getBounds(), juce::Rectangle<int> (20, 2, 378, 116));
    EXPECT_EQ (panel->lockButton.getBounds(), juce::Rectangle<int> (2, 4, 18, 18));
    EXPECT_EQ (panel->viewport.getViewedComponent(), &panel->collapsingRow);
    EXPECT_EQ (panel->collapsingRow.getHeight(), 116);
    EXPECT_FALSE (panel->viewport.isVerticalScrollBarShown());
    EXPECT_EQ (panel->lockButton.getTooltip(), "Lock\nDon't change focus, continue viewing this item");

    PadDetailsRow empty (nullptr);
    EXPECT_EQ (empty.getComponentID(), "details row");
    EXPECT_EQ (empty.getEffectsHost(), nullptr);
    empty.setSize (0, 0);
    juce::Image image (juce::Image::ARGB, 1, 1, true);
    juce::Graphics g (image);
    // A snapshot of an empty component would paint nothing, so the paint code is run directly on a
    // 1 x 1 image while the row is 0 x 0.
    empty.paintEntireComponent (g, true);
}

TEST_F (DetailsRow, FollowsTheFocusUnlessLocked)
{
    deck.focus();
    settle();
    EXPECT_EQ (panel->getEffectsHost(), &deck);
    EXPECT_EQ (panel->collapsingRow.getBuiltChain(), &deck);

    // sendNotificationSync runs the button's listeners before the call returns, so the lock is in
    // force when the focus moves.
    panel->lockButton.setToggleState (true, juce::sendNotificationSync);
    player.focus();
    settle();
    EXPECT_EQ (panel->collapsingRow.getBuiltChain(), &deck) << "locked";

    panel->lockButton.setToggleState (false, juce::sendNotificationSync);
    settle();
    EXPECT_EQ (panel->collapsingRow.getBuiltChain(), &deck) << "unlocking alone changes nothing";
    // The player was already focused while the panel was locked. The panel did not catch up on
    // unlocking, so it takes a new focus() call to bring it over.
    player.focus();
    settle();
    EXPECT_EQ (panel->collapsingRow.getBuiltChain(), &player);

    // A press brings the panel forward but moves no focus.
    juce::Component parent;
    juce::Component other;
    parent.addAndMakeVisible (*panel);
    parent.addAndMakeVisible (other);
    const int focusCallsBefore = deck.focusCalls + player.focusCalls;
    panel->mouseDown (eventFor (*panel, *panel, { 5.0f, 50.0f }, { 5.0f, 50.0f }));
    // The panel was added first, at index 0. Index 1 of 2 is the front, so the press has raised it
    // above its sibling.
    EXPECT_EQ (parent.getIndexOfChildComponent (panel.get()), 1);
    EXPECT_EQ (deck.focusCalls + player.focusCalls, focusCallsBefore);
    parent.removeChildComponent (panel.get());
}

TEST_F (DetailsRow, NeverFoldsAndDeleteNeverRemovesIt)
{
    CollapsingRowUI row (nullptr);
    row.addAndMakeVisible (*panel);
    panel->setBounds (0, 0, 500, 150);
    // Press and release at the same point make a plain click. Width and animation are both
    // checked, since a fold could still be on its way.
    panel->mouseUp (eventFor (*panel, *panel, { 5.0f, 50.0f }, { 5.0f, 50.0f }));
    EXPECT_FALSE (panel->isAnimating());
    EXPECT_EQ (panel->getWidth(), 500);

    // The keys must be reported as used, so that JUCE does not pass them on to the parent row.
    // Settling afterwards allows for a removal that would come later by message.
    for (auto key : { juce::KeyPress (juce::KeyPress::deleteKey), juce::KeyPress (juce::KeyPress::backspaceKey) })
        EXPECT_TRUE (panel->keyPressed (key, panel.get()));
    settle();
    EXPECT_EQ (panel->getParentComponent(), &row);
    row.removeChildComponent (panel.get());
}

TEST_F (DetailsRow, DragsItselfOnlyPast20PixelsFromItselfOrItsRow)
{
    // Sends a drag from x = 30 to 30 + travel at the same height, so the distance equals travel.
    // The limit itself is not enough: 20 does nothing, 21 starts the drag. `origin` is the
    // component that was pressed.
    auto drag = [&] (juce::Component& origin, float travel)
    {
        panel->mouseDrag (eventFor (*panel, origin, { 30.0f + travel, 50.0f }, { 30.0f, 50.0f }));
    };
    drag (*panel, 20.0f);
    EXPECT_EQ (panel->drags, 0);
    drag (*panel, 21.0f);
    EXPECT_EQ (panel->drags, 1);
    drag (panel->collapsingRow, 21.0f);
    EXPECT_EQ (panel->drags, 2);
    drag (panel->lockButton, 40.0f);
    EXPECT_EQ (panel->drags, 2) << "a press on a child widget";
}

TEST_F (DetailsRow, DroppedPluginLoadsIntoTheFocusedChainOnly)
{
    juce::String gain;
    for (auto& type : shared.shared->knownPlugins.getTypes())
        if (type.uniqueId == gainTypeCode)
            gain = type.createIdentifierString();
    const juce::DragAndDropTarget::SourceDetails dropped (gain, nullptr, { 10, 10 });

    panel->itemDropped (dropped);
    settle();
    EXPECT_FALSE (deck.getSlot (0)->effect->hasInstance()) << "no chain followed";

    deck.focus();
    settle();
    // A description that is not a plug-in identifier goes in first and must not disturb the real
    // drop after it.
    panel->itemDropped (juce::DragAndDropTarget::SourceDetails ("component", nullptr, { 10, 10 }));
    panel->itemDropped (dropped);
    EXPECT_TRUE (waitUntilLoaded (*deck.getSlot (0)));
    EXPECT_EQ (deck.getNumSlots(), 1);
}

namespace
{
/** The visible controls (components without visible children of their own) under a component.
    A scrolling view counts as one control, and what it scrolls goes to `scrolled`. */
void collectControls (juce::Component& c, juce::Array<juce::Component*>& out, juce::Array<juce::Viewport*>& scrolled)
{
    // A viewport is a leaf here, because its content may rightly be larger than itself. The caller
    // checks that content separately, in the content's own coordinates.
    if (auto* view = dynamic_cast<juce::Viewport*> (&c); view != nullptr && view->getViewedComponent() != nullptr)
    {
        out.add (view);
        scrolled.add (view);
        return;
    }
    bool hasVisibleChild = false;
    // Hidden and zero-sized children are passed over. If none remain, the component counts as a
    // control itself, so a bare component passed in gives a list of one.
    for (auto* child : c.getChildren())
        if (child->isVisible() && ! child->getBounds().isEmpty())
        {
            hasVisibleChild = true;
            collectControls (*child, out, scrolled);
        }
    if (! hasVisibleChild)
        out.add (&c);
}
} // namespace

TEST_F (DetailsRow, EveryControlOfEveryRowLiesInsideItsRowAboveTheScrollBar)
{
    // The details row scrolls sideways; upwards and downwards nothing may be hidden, neither
    // under the scroll bar a wide chain brings nor outside the row that owns it. An editor larger
    // than its row scrolls inside it: its view lies in the row, and all of it in what the view scrolls.
    deck.withPicker = true;
    deck.focus();
    settle();
    auto& slot = *deck.getSlot (0);

    // The screen's own details row (half of its 900 x 300), the row's limits, and a wide one.
    const juce::Rectangle<int> sizes[] { { 900, 150 }, { 400, 120 }, { 2000, 260 }, { 2000, 300 } };
    // Counts the times an effect's row showed more than 4 controls. Without it the test would pass
    // even if no editor were ever built.
    int editorsSeen = 0;
    for (auto& type : shared.shared->knownPlugins.getTypes())
    {
        slot.loadPlugin (type, true);
        ASSERT_TRUE (waitUntilLoaded (slot));
        settle();
        for (auto size : sizes)
        {
            panel->setSize (size.getWidth(), size.getHeight());
            settle();
            SCOPED_TRACE (type.name + " at " + size.toString());
            // Every row unfolded as a user would, to the width it asks for.
            for (auto* item : panel->collapsingRow.getItems())
                if (auto* row = dynamic_cast<DynamicControl*> (item))
                    row->setSize (row->storedWidth, row->getHeight());
            settle();

            // A wide chain may bring the scroll bar, which makes the view lower, so the view area
            // is read only after the rows have their final widths.
            const auto shown = panel->viewport.getViewArea();
            for (auto* item : panel->collapsingRow.getItems())
            {
                juce::Array<juce::Component*> controls;
                juce::Array<juce::Viewport*> views;
                collectControls (*item, controls, views);
                for (auto* view : views)
                {
                    auto& content = *view->getViewedComponent();
                    juce::Array<juce::Component*> inside;
                    juce::Array<juce::Viewport*> nested;
                    collectControls (content, inside, nested);
                    editorsSeen += item->getName() == type.name && inside.size() > 4 ? 1 : 0;
                    for (auto* control : inside)
                        EXPECT_TRUE (content.getLocalBounds().contains (content.getLocalArea (control, control->getLocalBounds())))
                            << control->getName() << " (" << typeid (*control).name() << ") beyond the scrolled "
                            << content.getLocalBounds().toString();
                }
                editorsSeen += item->getName() == type.name && controls.size() > 4 ? 1 : 0;
                for (auto* control : controls)
                {
                    // Two frames are needed: the whole control must lie in its row, but against
                    // the view only top and bottom count, since sideways scrolling may rightly
                    // hide its left or right part.
                    const auto inRow = item->getLocalArea (control, control->getLocalBounds());
                    const auto inView = panel->collapsingRow.getLocalArea (control, control->getLocalBounds());
                    EXPECT_TRUE (item->getLocalBounds().contains (inRow) && inView.getY() >= shown.getY()
                                 && inView.getBottom() <= shown.getBottom())
                        << control->getName() << " (" << typeid (*control).name() << ") at " << inRow.toString()
                        << " in " << item->getName() << " " << item->getLocalBounds().toString() << "; the view shows "
                        << shown.toString() << ", it lies at " << inView.toString();
                }
            }
        }
    }
    EXPECT_GT (editorsSeen, 0) << "no effect showed its controls";
}
