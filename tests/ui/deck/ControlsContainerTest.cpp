// The control picker: group buttons laid out in columns, a group's panel swapped in and out, the
// "FXmeta" parameters and Delete; and the chain keeping the group on show across rebuilds.

#include "ui/deck/ControlsContainer.h"

#include "support/TestSupport.h"
#include "ui/deck/CollapsingRow.h"
#include "ui/deck/RowTestChain.h"
#include "ui/style/StyleSheet.h"

#include <gtest/gtest.h>

using namespace rondivo::test;

namespace
{
// Nine names are more than one column of six can hold, so the last three have to start a second.
juce::StringArray nineGroups()
{
    return { "Mixing", "Transport", "Tempo & Key", "Cues", "Loop Roll", "Turntable", "Effects Rack", "Automation", "ADSR" };
}
} // namespace

TEST (ControlsContainer, NineGroupsStandInTwoColumnsOfSix)
{
    StyleSheet::installIfNeeded();
    RowTestChain chain;
    // Set before the container is built, since its buttons are checked straight after
    // construction.
    chain.controls = nineGroups();
    ControlsContainer container (&chain);

    EXPECT_EQ (container.getName(), "Control");
    EXPECT_EQ (container.getComponentID(), "Controls");
    ASSERT_EQ (container.groupButtons.size(), 9);
    EXPECT_EQ (container.getHeight(), 150);
    // Two columns of 70 plus 20 on either side. Six buttons of 21 below a top margin of 20 end at
    // 146; a seventh would end at 167, outside the 150.
    EXPECT_EQ (container.getWidth(), 180);
    for (int i = 0; i < 9; ++i)
    {
        auto* b = container.groupButtons[i];
        EXPECT_EQ (b->getButtonText(), chain.controls[i]);
        // Columns fill from top to bottom. Button 7, for instance, is second in the second column:
        // x 90, y 20 + 21 = 41.
        EXPECT_EQ (b->getBounds(), juce::Rectangle<int> (i < 6 ? 20 : 90, 20 + (i % 6) * 21, 70, 21)) << i;
        EXPECT_TRUE (b->isVisible());
        EXPECT_FALSE (b->getWantsKeyboardFocus());
    }
    // With no panel on show there is nothing to close, so the button takes no room.
    EXPECT_EQ (container.closeButton.getWidth(), 0);

    // Sizes where a column would hold no button, and a folded container.
    container.setSize (120, 10);
    // A height of 10 has room for no button at all. Counting 0 per column would leave no usable
    // column number, so each button gets its own column and the ninth stands at 580.
    EXPECT_EQ (container.groupButtons[8]->getX(), 8 * 70 + 20) << "at least one button per column";
    container.setSize (20, 150);
    for (auto* b : container.groupButtons)
        EXPECT_FALSE (b->isVisible());
    EXPECT_EQ (container.getWidth(), 20);
}

TEST (ControlsContainer, GroupButtonShowsItsPanelAndCloseBringsTheButtonsBack)
{
    StyleSheet::installIfNeeded();
    RowTestChain chain;
    ControlsContainer container (&chain);

    container.buttonClicked (container.groupButtons[1]);
    ASSERT_NE (container.getView(), nullptr);
    EXPECT_EQ (container.getView()->getName(), "Loop Roll");
    EXPECT_EQ (container.getName(), "Loop Roll");
    EXPECT_EQ (container.getComponentID(), "Loop Roll");
    EXPECT_EQ (container.getWidth(), 150 + 25);
    const int w = container.getWidth();
    EXPECT_EQ (container.closeButton.getBounds(), juce::Rectangle<int> (w - 14, 2, 12, 12));
    // The panel leaves 20 px on the left and at the top, 10 on the right and 5 at the bottom. At
    // 175 wide that makes it 145.
    EXPECT_EQ (container.getView()->getBounds(), juce::Rectangle<int> (20, 20, w - 30, container.getHeight() - 25));
    for (auto* b : container.groupButtons)
        EXPECT_FALSE (b->isVisible());

    // Goes from one group straight to another without closing, so the container itself has to
    // delete the panel it replaces.
    container.buttonClicked (container.groupButtons[2]);
    EXPECT_EQ (chain.livePanels, 1) << "the earlier panel is deleted";
    EXPECT_EQ (container.getName(), "Effects Rack");

    container.buttonClicked (&container.closeButton);
    EXPECT_EQ (container.getView(), nullptr);
    EXPECT_EQ (chain.livePanels, 0);
    EXPECT_EQ (container.getName(), "Control");
    EXPECT_TRUE (container.groupButtons[0]->isVisible());

    // Null with nothing on show is the same as closing twice and has to leave the picker as it
    // was.
    container.setControlToView (nullptr);
    EXPECT_EQ (container.getName(), "Control");
}

TEST (ControlsContainer, ReferencerFollowsTheHostWithTenMetaParameters)
{
    StyleSheet::installIfNeeded();
    RowTestChain chain;
    ControlsContainer container (&chain);
    EXPECT_EQ (container.referencer->getEffectsHost(), &chain);
    // At least ten, so the referencer may hold others, but the meta parameters have to come first,
    // at indices 0 to 9.
    ASSERT_GE (container.referencer->getNumParams(), 10);
    for (int i = 0; i < 10; ++i)
    {
        auto* p = container.referencer->getControlParameter (i);
        EXPECT_EQ (p->paramID, "FXmeta" + juce::String (i));
        EXPECT_EQ (p->getNormalisableRange().start, 0.0f);
        EXPECT_EQ (p->getNormalisableRange().end, 1.0f);
    }
    EXPECT_EQ (container.getTooltip(), "Dynamic Control\n select a control to view");

    ControlsContainer orphan (nullptr);
    EXPECT_TRUE (orphan.groupButtons.isEmpty());
    EXPECT_EQ (orphan.referencer->getEffectsHost(), nullptr);
    // Closing without a panel and laying out no buttons in no space are the emptiest cases, and
    // both have to pass quietly.
    orphan.buttonClicked (&orphan.closeButton);
    orphan.setSize (0, 0);
}

TEST (ControlsContainer, DeleteClearsThePanelAndStaysInARow)
{
    StyleSheet::installIfNeeded();
    RowTestChain chain;
    CollapsingRowUI row (nullptr);
    // Held by a plain pointer because the container deletes itself at the end of the test. Neither
    // parent owns it.
    auto* container = new ControlsContainer (&chain);
    row.addAndMakeVisible (container);
    const juce::KeyPress del (juce::KeyPress::deleteKey);

    container->buttonClicked (container->groupButtons[0]);
    EXPECT_TRUE (container->keyPressed (del, container));
    EXPECT_EQ (container->getView(), nullptr);
    // The first Delete only closed the panel. This one finds none, so it would remove the
    // container itself if its parent were not a collapsing row.
    EXPECT_TRUE (container->keyPressed (del, container));
    EXPECT_EQ (container->getParentComponent(), &row) << "inside a collapsing row Delete is swallowed";
    // Shift makes it a different key press, which is left for others to handle.
    EXPECT_FALSE (container->keyPressed (juce::KeyPress (juce::KeyPress::deleteKey, juce::ModifierKeys::shiftModifier, 0), container));

    juce::Component plain;
    // Adding it to a new parent takes it out of the collapsing row, so the same key now removes
    // it.
    plain.addAndMakeVisible (container);
    juce::Component::SafePointer<ControlsContainer> watch (container);
    EXPECT_TRUE (container->keyPressed (del, container));
    EXPECT_EQ (plain.getNumChildComponents(), 0);
    // It leaves its parent at once but is deleted later from the message loop, because its own key
    // handler is still running.
    EXPECT_TRUE (pumpUntil ([&] { return watch == nullptr; }, 2000));
}

TEST (ControlsContainer, ARowClosedAfterAPickComesBackEmpty)
{
    StyleSheet::installIfNeeded();
    RowTestChain chain;
    chain.withPicker = true;
    // Copies the pointers into a list that owns nothing, the form in which the chain saves and
    // reloads state. The owned array has to outlive the copy.
    auto rowsOf = [] (juce::OwnedArray<juce::Component>& owned) { return juce::Array<juce::Component*> (owned.begin(), owned.size()); };

    juce::OwnedArray<juce::Component> rows;
    rows.addArray (chain.buildUIArray());
    auto* picker = dynamic_cast<ControlsContainer*> (rows[1]);
    ASSERT_NE (picker, nullptr);
    picker->buttonClicked (picker->groupButtons[1]);
    EXPECT_EQ (picker->getShownGroup(), "Loop Roll");
    chain.saveUIState (rowsOf (rows));
    picker->buttonClicked (&picker->closeButton);
    EXPECT_TRUE (picker->getShownGroup().isEmpty());
    // The second save has to remove the recorded group, not merely skip an empty one. Otherwise
    // the next picker would open "Loop Roll" again.
    chain.saveUIState (rowsOf (rows));

    juce::OwnedArray<juce::Component> again;
    // A second set of rows stands in for a reopened row. Its picker has the same index and so
    // reads the same keys.
    again.addArray (chain.buildUIArray());
    chain.reloadUIState (rowsOf (again));
    auto* restored = dynamic_cast<ControlsContainer*> (again[1]);
    EXPECT_EQ (restored->getView(), nullptr) << "the group recorded before the close is gone";
    EXPECT_EQ (restored->getName(), "Control");
}
