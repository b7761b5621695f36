// The focused unit's rows side by side: rebuilding on focus and slot-count changes, layout, the
// UI state kept in the chain, reordering by dragging, drops and the add button.

#include "ui/deck/CollapsingRow.h"

#include "framework/ChainTestHelpers.h"
#include "support/TestSupport.h"
#include "ui/deck/ControlsContainer.h"
#include "ui/deck/PluginRow.h"
#include "ui/deck/RowTestChain.h"
#include "ui/style/StyleSheet.h"

#include <gtest/gtest.h>

using namespace rondivo::test;

namespace
{
/** A collapsing row that records the drags it would start instead of starting them. */
struct RecordingRow : public CollapsingRowUI
{
    using CollapsingRowUI::CollapsingRowUI;
    // Replaces the real start of a drag, so that tests can send mouse events and check the
    // distance rule without a drag session running.
    void startRowDrag (juce::Component* source) override { dragged.add (source); }
    juce::Array<juce::Component*> dragged;
};

/** A chain of three slots followed by a row inside a 600-pixel-wide viewport stand-in. */
struct RowOnChain : public ::testing::Test
{
    // The chain gets its three slots and becomes the referencer's host before the row exists, so
    // the row's first build already finds one output row and three slot rows.
    void SetUp() override
    {
        StyleSheet::installIfNeeded();
        chain.addEffect();
        chain.addEffect();
        referencer = new EffectsReferencer();
        referencer->setEffectsHost (&chain);
        row = std::make_unique<RecordingRow> (referencer);
        holder.setSize (600, 150);
        holder.addAndMakeVisible (*row);
        row->setBounds (0, 0, 100, 150);
    }

    // The row goes first, while the chain and the referencer it follows are still alive. Settling
    // then delivers what is still queued before the other members are destroyed.
    void TearDown() override
    {
        row.reset();
        settle();
    }

    // Item 0 is the output row, so slot n is shown by item n + 1.
    juce::Component* item (int i) const { return row->getItems()[i]; }
    // Returns a copy of the pointers, which can be compared with a later list. After a rebuild the
    // pointers in an old copy may dangle, so compare them but don't follow them.
    juce::Array<juce::Component*> itemList() const
    {
        return juce::Array<juce::Component*> (row->getItems().begin(), row->getItems().size());
    }

    // Declared ahead of the chain so that it is built earlier and destroyed later than the chain.
    SharedWithNativeEffects shared;
    RowTestChain chain;
    EffectsReferencer::Ptr referencer;
    juce::Component holder;
    std::unique_ptr<RecordingRow> row;
};
} // namespace

TEST_F (RowOnChain, BuildsTheChainsItemsAndKeepsThemWhileTheSlotCountStays)
{
    ASSERT_EQ (row->getItems().size(), 4);
    EXPECT_EQ (row->getBuiltChain(), &chain);
    EXPECT_EQ (item (0)->getName(), "Output");
    EXPECT_NE (dynamic_cast<PluginRow*> (item (3)), nullptr);
    for (auto* i : itemList())
        EXPECT_EQ (i->getParentComponent(), row.get());

    const auto before = itemList();
    // A safe pointer shows that the old row was deleted. Comparing addresses would not prove it,
    // since a new row may be given the same memory.
    juce::Component::SafePointer<juce::Component> firstRow (before[1]);
    chain.sendChangeMessage(); // the chain changed, its slots did not
    settle();
    // Even a direct call keeps the items, as the chain and its slot count are the ones already
    // built.
    row->rebuildRowItems();
    EXPECT_EQ (itemList(), before);

    chain.addEffect();
    settle();
    ASSERT_EQ (row->getItems().size(), 5) << "a new slot rebuilds";
    EXPECT_EQ (firstRow, nullptr);

    // A new chain has one slot, which makes two items with the output row.
    RowTestChain other;
    referencer->setEffectsHost (&other);
    settle();
    EXPECT_EQ (row->getBuiltChain(), &other);
    EXPECT_EQ (row->getItems().size(), 2);
}

TEST_F (RowOnChain, ItemsStandTwoPixelsApartWithTheAddButtonAfterThem)
{
    holder.setSize (200, 150);
    item (0)->setSize (100, 10);
    item (1)->setSize (20, 10);
    item (2)->setSize (50, 10);
    item (3)->setSize (30, 10);
    row->resized();

    // The first item starts 2 px lower but is 2 px shorter: 2 + 140 = 142, the bottom edge of the
    // others, which is 150 - 8.
    EXPECT_EQ (item (0)->getBounds(), juce::Rectangle<int> (0, 2, 100, 140)) << "wider than its parent: 8 px for the scroll bar; the first ends with the others";
    EXPECT_EQ (item (1)->getBounds(), juce::Rectangle<int> (102, 0, 20, 142));
    EXPECT_EQ (item (2)->getBounds(), juce::Rectangle<int> (124, 0, 50, 142));
    EXPECT_EQ (item (3)->getBounds(), juce::Rectangle<int> (176, 0, 30, 142));
    // The last item ends at 176 + 30 = 206 and the button follows 14 px later at 220. Its y of 65
    // centres 20 px in the full height of 150.
    EXPECT_EQ (row->addButton.getBounds(), juce::Rectangle<int> (220, 65, 20, 20));
    // The button's right edge at 240 plus another 14 px gives 254.
    EXPECT_EQ (row->getWidth(), 254);

    // Resizing an item is enough to lay out the row again; resized() is not called here.
    item (0)->setSize (1000, 10);
    EXPECT_EQ (row->getWidth(), 1000 + 2 + 20 + 2 + 50 + 2 + 30 + 14 + 20 + 14);
    EXPECT_EQ (item (1)->getHeight(), 142);
    holder.setSize (2000, 150);
    // Called by hand because widening the holder leaves the row's own bounds alone. The row is
    // 1154 wide, now less than its parent's 2000, so the 8 px are given back.
    row->resized();
    EXPECT_EQ (item (1)->getHeight(), 150) << "narrower than its parent: full height";

    row->setSize (0, 150);
    EXPECT_EQ (item (3)->getRight(), 1000 + 2 + 20 + 2 + 50 + 2 + 30) << "a row of size 0 lays out nothing";
}

TEST_F (RowOnChain, WidthsAreKeptInTheChainAndComeBackAfterARebuild)
{
    // Nothing is saved explicitly: the resize alone has to write the width. The key's number is
    // the item's index with the output row counted, so slot 1 is stored as "width2".
    item (2)->setSize (250, 150);
    EXPECT_EQ ((int) chain.uiState.getProperty ("width2"), 250);
    item (1)->setSize (20, 150);
    EXPECT_EQ ((int) chain.uiState.getProperty ("width1"), 20);
    // The output row's width is stored too, although the test never resized that row.
    EXPECT_EQ ((int) chain.uiState.getProperty ("width0"), item (0)->getWidth());

    // The new slot goes to the end, so the earlier rows keep their indices and find their own
    // widths again.
    chain.addEffect();
    settle();
    ASSERT_EQ (row->getItems().size(), 5);
    EXPECT_EQ (item (1)->getWidth(), 20);
    EXPECT_EQ (item (2)->getWidth(), 250);
}

TEST_F (RowOnChain, DraggingAnEffectRowPastANeighbourSwapsTheSlots)
{
    // Rows: output 0..400, slot rows of 100 each, 2 px apart.
    for (int i = 1; i < 4; ++i)
        item (i)->setSize (100, 150);
    const auto slots = chain.getSlots();
    auto* dragged = item (3); // slot 2 at x 606
    ASSERT_EQ (dragged->getX(), 606);

    // The press fixes the thresholds for the whole drag. The slot rows stand at 402 to 502, 504 to
    // 604 and 606 to 706; the output row gives no threshold, so nothing can be dragged in front of
    // it.
    row->mouseDown (eventFor (*dragged, *dragged, { 10.0f, 10.0f }, { 10.0f, 10.0f }));
    EXPECT_EQ (CollapsingRowUI::swapPoints(), juce::Array<float> ({ 502.0f, 604.0f })) << "right edges of the left neighbours";

    auto moveTo = [&] (int x)
    {
        row->itemDragMove (juce::DragAndDropTarget::SourceDetails ("component", dragged, { x, 50 }));
    };
    moveTo (605);
    EXPECT_EQ (row->getItems().indexOf (dragged), 3) << "not yet past the neighbour's right edge";
    // The threshold itself counts: 604 swaps where 605 did not. Only the neighbour at 504 to 604
    // is passed, so the row moves one place.
    moveTo (604);
    EXPECT_EQ (row->getItems().indexOf (dragged), 2);
    // The slots are swapped in the chain along with the rows, so the order of processing and the
    // order on screen stay the same.
    EXPECT_EQ (chain.getSlot (1), slots[2]);
    EXPECT_EQ (chain.getSlot (2), slots[1]);
    EXPECT_EQ (dragged->getX(), 504) << "laid out at once";

    // Dragging back to the right: the threshold of the first right neighbour is its left edge.
    row->mouseDown (eventFor (*dragged, *dragged, { 10.0f, 10.0f }, { 10.0f, 10.0f }));
    // The dragged row now stands at 504 to 604. Its left neighbour still ends at 502, and the row
    // it swapped with starts at 606. A new press is needed to work these out.
    EXPECT_EQ (CollapsingRowUI::swapPoints(), juce::Array<float> ({ 502.0f, 606.0f }));
    moveTo (605);
    EXPECT_EQ (row->getItems().indexOf (dragged), 2);
    moveTo (606);
    EXPECT_EQ (row->getItems().indexOf (dragged), 3);
    EXPECT_EQ (chain.getSlot (2), slots[2]);

    // The drag ending outside every window leaves the row as it was.
    const auto order = itemList();
    row->dragOperationEnded (juce::DragAndDropTarget::SourceDetails ("component", dragged, { 5000, 5000 }));
    EXPECT_EQ (itemList(), order);

    // Not a row of the list, or no chain: nothing moves.
    DynamicControl stranger ("Stranger");
    row->itemDragMove (juce::DragAndDropTarget::SourceDetails ("component", &stranger, { 0, 50 }));
    // The row still holds its items here, so it is the missing chain that has to stop the move. An
    // x of 0 would otherwise lie beyond the thresholds on the left.
    referencer->setEffectsHost (nullptr);
    moveTo (0);
    EXPECT_EQ (row->getItems().indexOf (dragged), 3);
    EXPECT_EQ (chain.getSlot (2), slots[2]);
}

TEST_F (RowOnChain, RowRebuiltMidDragIgnoresTheGoneSource)
{
    auto* dragged = item (3);
    row->mouseDown (eventFor (*dragged, *dragged, { 10.0f, 10.0f }, { 10.0f, 10.0f }));
    // Made while the row is alive. JUCE keeps the source as a weak reference, so it turns null
    // once the rebuild deletes that row.
    const juce::DragAndDropTarget::SourceDetails details ("component", dragged, { 0, 50 });
    const auto slots = chain.getSlots();

    chain.addEffect(); // the focus or the slot count changes while the drag runs
    settle();
    // At x 0 a living source would have been moved left, so unchanged slots show that the null
    // source was noticed.
    row->itemDragMove (details);
    EXPECT_EQ (chain.getSlot (2), slots[2]);
    EXPECT_EQ (chain.getSlot (0), slots[0]);
}

TEST_F (RowOnChain, RowDragsStartAfter15PixelsFromADynamicControlOnly)
{
    auto* effectRow = item (2);
    row->mouseDown (eventFor (*effectRow, *effectRow, { 10.0f, 10.0f }, { 10.0f, 10.0f }));
    EXPECT_EQ (row->getPressedChild(), effectRow);
    row->mouseDrag (eventFor (*effectRow, *effectRow, { 24.0f, 10.0f }, { 10.0f, 10.0f }));
    EXPECT_TRUE (row->dragged.isEmpty()) << "14 px";
    // The position is recorded in screen coordinates from the first movement, even while the
    // distance is too short to start a drag.
    EXPECT_EQ (row->getDragPosition(), effectRow->localPointToGlobal (juce::Point<int> (24, 10)));
    // 25 - 10 is exactly 15 px, so the limit itself already starts the drag.
    row->mouseDrag (eventFor (*effectRow, *effectRow, { 25.0f, 10.0f }, { 10.0f, 10.0f }));
    EXPECT_EQ (row->dragged, juce::Array<juce::Component*> ({ effectRow }));

    // A knob on a row is pressed, not the row: no thresholds, no row drag.
    juce::Slider knob;
    effectRow->addAndMakeVisible (knob);
    // The thresholds are static and shared by all rows, so they still hold values from the press
    // above. The marker value shows whether the next press writes to them.
    CollapsingRowUI::swapPoints() = { -1.0f };
    row->mouseDown (eventFor (knob, knob, { 1.0f, 1.0f }, { 1.0f, 1.0f }));
    EXPECT_EQ (CollapsingRowUI::swapPoints(), juce::Array<float> ({ -1.0f }));
    EXPECT_EQ (row->getPressedChild(), nullptr);
    row->mouseDrag (eventFor (knob, knob, { 40.0f, 1.0f }, { 1.0f, 1.0f }));
    // Still the one entry from the earlier drag, although the mouse moved 39 px on the knob.
    EXPECT_EQ (row->dragged.size(), 1);
}

TEST_F (RowOnChain, DroppedPluginIdentifiersLoadIntoTheChain)
{
    juce::String gain;
    // The identifier is looked up in the list of known plug-ins, so the drop carries a string
    // which that list can resolve.
    for (auto& type : shared.shared->knownPlugins.getTypes())
        if (type.uniqueId == gainTypeCode)
            gain = type.createIdentifierString();
    ASSERT_TRUE (gain.isNotEmpty());
    auto drop = [&] (const juce::String& text)
    {
        row->itemDropped (juce::DragAndDropTarget::SourceDetails (text, nullptr, { 10, 10 }));
    };

    // "component" is the description the row drags above use. Such a drop has to be ignored here,
    // as must text that names no known plug-in.
    drop ("component");
    drop ("not a plug-in");
    EXPECT_EQ (chain.getNumSlots(), 3);
    EXPECT_FALSE (chain.getSlot (0)->effect->hasInstance());

    drop (gain);
    // Loading doesn't finish within the drop, so the test waits for it before looking at the
    // slots.
    ASSERT_TRUE (waitUntilLoaded (*chain.getSlot (0)));
    EXPECT_EQ (chain.getNumSlots(), 3) << "the first empty slot";

    referencer->setEffectsHost (nullptr);
    drop (gain);
    settle();
    EXPECT_FALSE (chain.getSlot (1)->effect->hasInstance()) << "no chain followed";
}

TEST_F (RowOnChain, AddButtonAppendsASlotAndItsRow)
{
    row->buttonClicked (&row->addButton);
    EXPECT_EQ (chain.getNumSlots(), 4);
    // Checked without settling first: the button rebuilds the row itself rather than waiting for
    // the chain's change message.
    ASSERT_EQ (row->getItems().size(), 5);
    auto* added = dynamic_cast<PluginRow*> (item (4));
    ASSERT_NE (added, nullptr);
    EXPECT_EQ (added->slot, chain.getSlot (3));
    EXPECT_EQ (row->addButton.getX(), added->getRight() + 14);

    referencer->setEffectsHost (nullptr);
    row->buttonClicked (&row->addButton);
    EXPECT_EQ (chain.getNumSlots(), 4);
}

TEST (CollapsingRow, DeletedChainAndMissingReferencerAreHarmless)
{
    StyleSheet::installIfNeeded();
    EffectsReferencer::Ptr referencer = new EffectsReferencer();
    auto chain = std::make_unique<RowTestChain>();
    referencer->setEffectsHost (chain.get());
    CollapsingRowUI row (referencer);
    row.setSize (300, 150);
    EXPECT_EQ (row.getItems().size(), 2);

    chain.reset();
    // The row outlives the chain it was built from. The rebuild has to notice that the chain is
    // gone and drop the items instead of asking it for new ones.
    row.rebuildRowItems();
    EXPECT_TRUE (row.getItems().isEmpty()) << "rows of a deleted chain go";
    row.buttonClicked (&row.addButton);
    row.itemDragMove (juce::DragAndDropTarget::SourceDetails ("component", nullptr, { 0, 0 }));
    row.resized();

    // Without a referencer there is no chain to ask, so layout and the add button have nothing to
    // work on.
    CollapsingRowUI empty (nullptr);
    empty.setSize (100, 100);
    empty.buttonClicked (&empty.addButton);
    EXPECT_TRUE (empty.getItems().isEmpty());
}

TEST (CollapsingRow, GroupOnShowIsKeptThroughRebuildsAndRefocusing)
{
    StyleSheet::installIfNeeded();
    RowTestChain chain;
    // Set before the chain becomes the host, because the rows are built from it then. The picker
    // lands at index 1, between the output row and the slots.
    chain.withPicker = true;
    EffectsReferencer::Ptr referencer = new EffectsReferencer();
    referencer->setEffectsHost (&chain);
    CollapsingRowUI row (referencer);
    row.setSize (300, 150);
    auto* picker = dynamic_cast<ControlsContainer*> (row.getItems()[1]);
    ASSERT_NE (picker, nullptr);

    picker->buttonClicked (picker->groupButtons[1]);
    // The click alone stores the group, under the picker's item index just like the width.
    EXPECT_EQ (chain.uiState.getProperty ("controlName1").toString(), "Loop Roll");
    EXPECT_EQ ((int) chain.uiState.getProperty ("width1"), picker->getWidth());
    EXPECT_FALSE (chain.uiState.hasProperty ("controlName0")) << "only pickers keep a group";

    // Refocusing the same chain keeps the very same picker and its panel.
    juce::Component::SafePointer<juce::Component> panel (picker->getView());
    // The two changes follow each other without settling. When messages are delivered the host is
    // again the chain already built, with the same slot count, so there is no reason to rebuild.
    referencer->setEffectsHost (nullptr);
    referencer->setEffectsHost (&chain);
    settle();
    EXPECT_EQ (row.getItems()[1], picker);
    EXPECT_NE (panel, nullptr);

    // A new slot forces a real rebuild, so the picker is a new object and can know its group only
    // from the chain's state.
    chain.addEffect();
    settle();
    auto* rebuilt = dynamic_cast<ControlsContainer*> (row.getItems()[1]);
    ASSERT_NE (rebuilt, nullptr);
    ASSERT_NE (rebuilt->getView(), nullptr);
    EXPECT_EQ (rebuilt->getName(), "Loop Roll");

    // A group the chain no longer lists, or "Control", clears the picker on the next rebuild.
    chain.uiState.setProperty ("controlName1", "Gone", nullptr);
    chain.controls.set (1, "Renamed");
    // The order matters: the position in this array picks the key, so the picker has to be at
    // index 1 to read "controlName1".
    juce::Array<juce::Component*> rows { row.getItems()[0], rebuilt };
    chain.reloadUIState (rows);
    EXPECT_EQ (rebuilt->getView(), nullptr);
    EXPECT_EQ (rebuilt->getName(), "Control");
    chain.uiState.setProperty ("controlName1", "renamed", nullptr);
    chain.reloadUIState (rows);
    // The name shown is the spelling in the chain's list, not the lower-case one that was stored.
    EXPECT_EQ (rebuilt->getName(), "Renamed") << "names compare ignoring case";
}
