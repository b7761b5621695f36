// The row of one effect slot: empty, with an internal effect's editor inline, with a hosted
// plug-in's knobs; its load menu, sort order, automation toggle and Delete.

#include "ui/deck/effectRow.h"
#include "library/PresetSavePanel.h"
#include "ui/editor/OpenScreens.h"

#include "framework/ChainTestHelpers.h"
#include "framework/InternalPlugin.h"
#include "framework/TestPlugins.h"
#include "support/TestSupport.h"
#include "ui/MenuInspection.h"
#include "ui/editor/DisplayWindow.h"
#include "ui/style/StyleSheet.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

using namespace rondivo::test;

namespace
{
/** Type code of an internal effect that brings its own editor. */
constexpr int limiterTypeCode = 16;

// Each test gets its own effects host, slot 0 of that host and the row the slot makes for itself.
// Tests act on the slot or on the row's handlers, run the message loop until the row has caught
// up, then read its children directly. Loads and unloads finish later than the call that starts
// them, so a check made too early would see the previous state.
struct EffectRow : public ::testing::Test
{
    void SetUp() override
    {
        StyleSheet::installIfNeeded();
        slot = chain.getSlot (0);
        row.reset (static_cast<EffectRowUI*> (slot->getEffectRowItem()));
    }

    void TearDown() override
    {
        // Menus go first, then the row, and only then does the loop run, so pending messages are
        // delivered while slot and chain still exist but no row is left.
        juce::PopupMenu::dismissAllActiveMenus();
        row.reset();
        settle();
    }

    /** Loads into the slot and lets the row hear of it. */
    void load (const juce::PluginDescription& description)
    {
        slot->loadPlugin (description, true);
        // A failed ASSERT leaves only this helper, not the calling test, which is why tests check
        // inlineEditor again before they use it.
        ASSERT_TRUE (waitUntilLoaded (*slot));
        settle();
    }

    /** The menu id of an effect-menu entry, or 0. */
    static int idOf (const juce::PopupMenu& menu, const juce::String& text)
    {
        // The true makes the iterator descend into sub-menus, so an effect is found whatever group
        // it sits in; the first match wins. Zero can mean "not found" because JUCE reserves it for
        // a menu dismissed without a choice.
        for (juce::PopupMenu::MenuItemIterator it (menu, true); it.next();)
            if (it.getItem().text == text)
                return it.getItem().itemID;
        return 0;
    }

    // Members are destroyed in reverse order, so this shared state outlives the host, the slot and
    // the row.
    SharedWithNativeEffects shared;
    EffectsHost chain;
    PluginReferencer::Ptr slot;
    std::unique_ptr<EffectRowUI> row;
};
} // namespace

TEST_F (EffectRow, NewRowIsFoldedAndShowsAnEmptySlot)
{
    EXPECT_EQ (row->getBounds(), juce::Rectangle<int> (0, 0, 20, 150));
    EXPECT_EQ (row->storedWidth, 250);
    EXPECT_EQ (row->getName(), "Effect");
    EXPECT_EQ (row->getTooltip(), "Effect Control\nAdd an effect here");
    EXPECT_EQ (row->getEffectsHost(), &chain);
    ASSERT_NE (row->getEnableButton(), nullptr);
    EXPECT_EQ (row->getEnableButton()->getMidiParam(), &slot->effect->enabledParam);
    EXPECT_FALSE (row->getEnableButton()->isEnabled()) << "an empty slot has nothing to switch on";
    EXPECT_TRUE (activeEffectRows().contains (row.get()));

    row->setSize (250, 150);
    // Centred across the row, (250 - 30) / 2 = 110, but 2 px above the vertical centre of 60.
    EXPECT_EQ (row->loadButton.getBounds(), juce::Rectangle<int> (110, 58, 30, 30));
    EXPECT_TRUE (row->loadButton.isVisible());
    EXPECT_FALSE (row->viewButton.isVisible());
    EXPECT_FALSE (row->presets.isVisible());
    EXPECT_EQ (row->getEnableButton()->getBounds(), juce::Rectangle<int> (2, 2, 16, 16));
    EXPECT_EQ (row->levelMeter.getBounds(), juce::Rectangle<int> (235, 100, 10, 40));

    row->setSize (40, 150);
    EXPECT_FALSE (row->loadButton.isVisible());
}

TEST_F (EffectRow, InternalEffectShowsItsEditorInlineAndTheAutomationToggleWidensTheRow)
{
    load (nativeDescription (limiterTypeCode, "Limiter"));
    ASSERT_NE (row->inlineEditor, nullptr);
    EXPECT_TRUE (row->getEnableButton()->isEnabled());

    // A second editor from the same unit supplies the natural size, independent of what the row
    // did to its own.
    std::unique_ptr<juce::Component> reference (unitIn (*slot)->createNativeUI());
    const int ew = reference->getWidth(), eh = reference->getHeight();
    reference.reset();

    // The row opens with room for the whole editor at its own size, and for a scroll bar.
    const int bar = row->editorView.getScrollBarThickness();
    // The 40 px are 20 on either side of the view; the 30 px are 22 above it and 8 below. A 200 x
    // 100 editor with a 10 px bar thus needs a 250 x 130 row and a 210 x 100 view.
    EXPECT_EQ (row->getWidth(), ew + 40 + bar);
    EXPECT_EQ (row->getHeight(), eh + 30);
    EXPECT_EQ (row->storedWidth, ew + 40 + bar);
    EXPECT_EQ (row->editorView.getBounds(), juce::Rectangle<int> (20, 22, ew + bar, eh));
    EXPECT_EQ (row->editorView.getViewedComponent(), row->inlineEditor.get());
    EXPECT_GE (row->inlineEditor->getWidth(), ew);
    EXPECT_EQ (row->inlineEditor->getHeight(), eh);
    EXPECT_EQ (row->constrainer.getMinimumWidth(), juce::roundToInt (ew * 0.7));
    EXPECT_EQ (row->constrainer.getMaximumHeight(), eh * 2);
    EXPECT_EQ (row->getName(), unitIn (*slot)->getName());
    EXPECT_EQ (row->getComponentID(), "Effect0");
    EXPECT_TRUE (row->presets.isVisible());
    EXPECT_TRUE (row->automationButton.isVisible());
    const int w = row->getWidth();
    // The 15 px buttons abut from right to left, the first ending 2 px from the edge. With w = 250
    // they start at 233, 218 and 203, while the picker spans 75 to 175 and Save follows at 175.
    EXPECT_EQ (row->loadButton.getBounds(), juce::Rectangle<int> (w - 17, 2, 15, 15));
    EXPECT_EQ (row->viewButton.getBounds(), juce::Rectangle<int> (w - 32, 2, 15, 15));
    EXPECT_EQ (row->automationButton.getBounds(), juce::Rectangle<int> (w - 47, 2, 15, 15));
    EXPECT_EQ (row->presets.getBounds(), juce::Rectangle<int> (w / 2 - 50, 3, 100, 17));
    EXPECT_EQ (row->saveButton.getBounds(), juce::Rectangle<int> (w / 2 + 50, 3, 17, 17));

    // Narrow rows: the picker keeps clear of the top-right buttons and of the name, which reads
    // whole; below 141 px it stays put.
    const int nameWidth = juce::roundToInt (std::ceil (DynamicControl::titleFont().getStringWidthFloat (row->getName())));
    row->setSize (250, row->getHeight());
    EXPECT_LE (row->browseButton.getRight(), row->automationButton.getX());
    EXPECT_GE (row->presets.getX(), row->titleArea().getRight());
    EXPECT_GE (row->titleArea().getWidth(), nameWidth);
    EXPECT_GE (row->presets.getWidth(), 90);
    const int narrowX = row->presets.getX();
    row->setSize (140, row->getHeight());
    EXPECT_EQ (row->presets.getX(), narrowX);
    row->setSize (w, row->getHeight());

    // The synchronous notification runs the row's listener before the call returns, so the layout
    // can be read without pumping messages. The added 250 px all go to the panel: the view stays w
    // - 40 wide, and the panel starts at w - 17 and ends 17 px before the new right edge.
    row->automationButton.setToggleState (true, juce::sendNotificationSync);
    EXPECT_EQ (row->getWidth(), w + 250);
    EXPECT_EQ (row->automationPanel.getPosition(), juce::Point<int> (w + 250 - 250 - 17, 20));
    EXPECT_EQ (row->automationPanel.getWidth(), 250);
    EXPECT_LE (row->automationPanel.getHeight(), row->getHeight() - 30) << "the panel may keep itself flatter";
    EXPECT_TRUE (row->automationPanel.isVisible());
    EXPECT_EQ (row->editorView.getWidth(), w + 250 - 250 - 40);
    EXPECT_GE (row->inlineEditor->getWidth(), ew) << "never narrower than its own size";
    row->automationButton.setToggleState (false, juce::sendNotificationSync);
    EXPECT_EQ (row->getWidth(), w);
    EXPECT_EQ (row->automationPanel.getWidth(), 0);
}

TEST_F (EffectRow, AnEditorLargerThanItsRowScrollsAtItsOwnSizeOrLaysOutALittleLower)
{
    load (nativeDescription (limiterTypeCode, "Limiter"));
    ASSERT_NE (row->inlineEditor, nullptr);
    const auto own = row->inlineEditorSize;
    const int w = row->getWidth();

    // A little lower than the editor: it lays out for the row, whole, and nothing scrolls.
    row->setSize (w, own.getHeight() + 30 - 20);
    // The loaded row spends 30 px of height around the view, so a 100 px editor now has a 110 px
    // row and an 80 px view. That shortfall is small enough for a new layout instead of scrolling.
    EXPECT_EQ (row->inlineEditor->getHeight(), row->editorView.getHeight());
    EXPECT_FALSE (row->editorView.canScrollVertically());

    // Much lower: the editor keeps its own size and scrolls; it is never drawn smaller.
    row->setSize (w, own.getHeight() / 2);
    EXPECT_EQ (row->inlineEditor->getHeight(), own.getHeight());
    EXPECT_GE (row->inlineEditor->getWidth(), own.getWidth());
    EXPECT_TRUE (row->editorView.canScrollVertically());
    // The vertical bar takes its width out of the view, but the row still has its opening width,
    // which counted the bar in.
    EXPECT_FALSE (row->editorView.canScrollHorizontally()) << "the row leaves room for the scroll bar";
    EXPECT_TRUE (row->inlineEditor->getTransform().isIdentity());

    // Higher: it fills the row.
    row->setSize (w, own.getHeight() * 2);
    EXPECT_EQ (row->inlineEditor->getBounds().getBottomRight(), row->editorView.getLocalBounds().getBottomRight());
}

TEST_F (EffectRow, UnloadingTakesTheEditorDownBeforeTheEffectGoes)
{
    load (nativeDescription (limiterTypeCode, "Limiter"));
    ASSERT_NE (row->inlineEditor, nullptr);
    juce::Component::SafePointer<juce::Component> editor (row->inlineEditor.get());

    // The effect's own removal, as a slot replacing or dropping its instance does it.
    slot->effect->removePlugin();
    // Checked before any message runs: the editor has to go within removePlugin itself. The
    // SafePointer turns null when its component is deleted.
    EXPECT_EQ (editor, nullptr) << "gone before the instance";
    settle();

    load (nativeDescription (limiterTypeCode, "Limiter"));
    ASSERT_NE (row->inlineEditor, nullptr) << "a later load shows the editor again";

    // Load on a loaded slot unloads without a menu.
    row->buttonClicked (&row->loadButton);
    // The call reports whether a menu was open, so false shows that the click unloaded directly.
    // The editor is already gone here, while the slot empties only by the end of the wait below.
    EXPECT_FALSE (juce::PopupMenu::dismissAllActiveMenus());
    EXPECT_EQ (row->inlineEditor, nullptr);
    EXPECT_FALSE (row->loadButton.getToggleState());
    ASSERT_TRUE (waitUntilLoaded (*slot, false));
    settle();
    EXPECT_EQ (row->getName(), "Effect");
    EXPECT_FALSE (row->presets.isVisible());
    EXPECT_FALSE (row->getEnableButton()->isEnabled()) << "an emptied slot's switch goes dark again";
}

TEST_F (EffectRow, LoadMenuListsTheEffectsAndSortOrderIsSharedByEveryRow)
{
    // The sort method is one static value for all rows, so the test puts back this 3 further down
    // by choosing 1003.
    EXPECT_EQ (EffectRowUI::plugSortMethod, 3);
    auto menu = EffectRowUI::createLoadMenu();
    const int gainId = idOf (menu, "Gain");
    EXPECT_GE (gainId, PluginReferencer::menuIdBase);
    EXPECT_EQ (idOf (menu, "Manage Plugins"), 204);
    auto* sortBy = subMenuOf (menu, "Sort By");
    ASSERT_NE (sortBy, nullptr);
    struct Case { const char* text; int id; };
    // A sort entry's id is 1000 plus the method it sets, so choosing 1005 stores 5.
    for (auto c : { Case { "ABC", 1001 }, Case { "Category", 1002 }, Case { "Manufacturer", 1003 }, Case { "Folder", 1005 } })
        EXPECT_EQ (idOf (*sortBy, c.text), c.id) << c.text;

    auto other = chain.getSlot (0);
    EffectRowUI::myMenuCallback (1005, other);
    EXPECT_EQ (EffectRowUI::plugSortMethod, 5);
    const auto resorted = EffectRowUI::createLoadMenu();
    for (juce::PopupMenu::MenuItemIterator it (*subMenuOf (resorted, "Sort By")); it.next();)
        EXPECT_EQ (it.getItem().isTicked, it.getItem().text == "Folder") << it.getItem().text;
    EffectRowUI::myMenuCallback (1003, other);

    // Zero is JUCE's result for a dismissed menu and 204 is a command; neither may be taken for an
    // effect to load.
    EffectRowUI::myMenuCallback (0, slot);
    EffectRowUI::myMenuCallback (204, slot);
    settle();
    EXPECT_FALSE (slot->effect->hasInstance());
    EffectRowUI::myMenuCallback (gainId, slot);
    ASSERT_TRUE (waitUntilLoaded (*slot));
    EXPECT_EQ (slot->effect->getInstance()->getName(), unitIn (*slot)->getName());

    // A menu result for a slot whose row is gone still lands on the slot.
    slot->removePlugin();
    // The slot must be seen empty first, or the last wait could be met by the instance loaded
    // before.
    ASSERT_TRUE (waitUntilLoaded (*slot, false));
    row.reset();
    EffectRowUI::myMenuCallback (gainId, slot);
    EXPECT_TRUE (waitUntilLoaded (*slot));
}

TEST_F (EffectRow, EveryEffectMenuEntryMakesTheEffectItNamesAndOnlyThoseAreOffered)
{
    // A list restored from disk may still hold an internal entry of an effect this build lacks.
    const auto stale = nativeDescription (48, "Never Built");
    shared.shared->knownPlugins.addType (stale);
    AddNativePlugs (&shared.shared->knownPlugins);

    // List and menu are taken together because an effect's item id is its index in this list plus
    // menuIdBase: base + 3 means list[3]. A list changed in between would pair entries with the
    // wrong effects.
    const auto list = shared.shared->getEffectsList();
    const auto menu = EffectRowUI::createLoadMenu();
    juce::Array<int> offered;
    for (juce::PopupMenu::MenuItemIterator it (menu, true); it.next();)
    {
        const int index = it.getItem().itemID - PluginReferencer::menuIdBase;
        if (! juce::isPositiveAndBelow (index, list.size()) || list[index].category != "Native")
            continue;
        const auto wanted = list[index];
        offered.add (wanted.uniqueId);
        EXPECT_EQ (it.getItem().text, wanted.name);

        EffectRowUI::myMenuCallback (it.getItem().itemID, slot);
        ASSERT_TRUE (waitUntilLoaded (*slot)) << "\"" << wanted.name << "\" makes nothing";
        auto* unit = unitIn (*slot);
        ASSERT_NE (unit, nullptr) << wanted.name;
        EXPECT_EQ (unit->getPluginDescription().uniqueId, wanted.uniqueId) << wanted.name;
        // Emptied in each round so that the next wait cannot succeed on this round's effect.
        slot->removePlugin();
        ASSERT_TRUE (waitUntilLoaded (*slot, false));
        settle();
    }

    // The effects users may pick, in the order they are offered; each is in the menu exactly when
    // the factory makes it, so the menu grows as effects are built.
    const int pickable[] { 2, 5, 37, 10, 8, 34, 35, 36, 17, 15, 16, 4, 20, 11, 32, 18, 40, 39, 38, 49 };
    for (int code : pickable)
    {
        // The factory is asked directly and its product deleted at once. The comparison catches
        // both errors: an effect that exists but is not offered, and one that is offered but
        // cannot be built.
        const bool made = std::unique_ptr<InternalPlugin> (InternalPlugin::CreatePluginInstance (code)) != nullptr;
        EXPECT_EQ (offered.contains (code), made) << "type " << code;
        EXPECT_LE (std::count (offered.begin(), offered.end(), code), 1) << "type " << code << " offered once";
    }
    EXPECT_FALSE (offered.contains (stale.uniqueId)) << "a stale entry is dropped";
    // A lower bound is needed because an empty menu and a factory that makes nothing would agree
    // with each other above.
    EXPECT_GE (offered.size(), 6);
}

TEST_F (EffectRow, AnEffectThatCannotBeMadeSaysSo)
{
    // Drained first so that a message still queued cannot appear later and pass for the one
    // expected here.
    MessageWindowQueue::drainNow();
    const auto before = DisplayWindow::getLiveWindows().size();
    slot->loadPlugin (nativeDescription (48, "Never Built"), true);
    ASSERT_TRUE (pumpUntil ([&] { return DisplayWindow::getLiveWindows().size() > before; }, 3000));
    bool named = false;
    for (auto* w : DisplayWindow::getLiveWindows())
        named = named || w->getText().contains ("Never Built");
    EXPECT_TRUE (named);
    EXPECT_FALSE (slot->effect->hasInstance()) << "the slot keeps what it held";
    // The loop runs over a copy because deleting a window can alter the list of live ones.
    for (auto* w : juce::Array<DisplayWindow*> (DisplayWindow::getLiveWindows()))
        delete w;
}

TEST_F (EffectRow, EmptySlotsLoadButtonOpensTheMenu)
{
    row->setSize (250, 150);
    row->buttonClicked (&row->loadButton);
    EXPECT_TRUE (juce::PopupMenu::dismissAllActiveMenus());
}

TEST_F (EffectRow, DeleteOnTheFocusedRowUnloadsTheSlot)
{
    // Keyboard focus needs a component on the desktop, so the row gets a real window as parent.
    // The fixture still owns the row, which outlives this local window and is therefore detached
    // at the end.
    juce::Component window;
    window.setBounds (100, 100, 400, 200);
    window.addAndMakeVisible (*row);
    row->setBounds (0, 0, 250, 150);
    window.addToDesktop (0);
    window.setVisible (true);
    const juce::KeyPress del (juce::KeyPress::deleteKey);

    EXPECT_FALSE (row->keyPressed (del, row.get())) << "not focused";
    row->grabKeyboardFocus();
    ASSERT_TRUE (pumpUntil ([&] { return row->hasKeyboardFocus (false); }, 2000));

    EXPECT_TRUE (row->keyPressed (del, row.get())) << "an empty slot only refreshes";
    EXPECT_EQ (row->getParentComponent(), &window);

    load (gainDescription());
    // A KeyPress compares its modifiers too, so Shift+Delete is a different key and has to leave
    // the slot loaded for the plain Delete that follows.
    EXPECT_FALSE (row->keyPressed (juce::KeyPress (juce::KeyPress::deleteKey, juce::ModifierKeys::shiftModifier, 0), row.get()));
    EXPECT_TRUE (row->keyPressed (del, row.get()));
    EXPECT_TRUE (waitUntilLoaded (*slot, false));
    EXPECT_EQ (row->getParentComponent(), &window) << "the row itself stays";
    window.removeChildComponent (row.get());
}

TEST_F (EffectRow, HostedPluginGetsKnobsInTwoRows)
{
    juce::VST3PluginFormat format;
    auto found = describePassThrough (format);
    ASSERT_NE (found, nullptr);
    shared.shared->knownPlugins.addType (*found);
    load (*found);
    // One parameter more than the 14 knobs of the two rows, so the case of a plug-in that does not
    // fit completely is covered.
    ASSERT_EQ (slot->effect->getInstance()->getParameters().size(), 15);

    row->setSize (400, 150);
    ASSERT_GE (row->knobs.size(), 14);
    for (int i = 0; i < 14; ++i)
    {
        auto* knob = row->knobs[i];
        EXPECT_TRUE (knob->isVisible()) << i;
        const int column = i % 7;
        // Columns are 50 px apart and rows 60, with 5 px extra from the fifth column on. Knob 3
        // sits at x = 175, knob 4 at 200 + 5 + 25 = 230, and knob 11, below it, at y = 95. The
        // last column ends at 375, inside the 400 px row.
        EXPECT_EQ (knob->getBounds(), juce::Rectangle<int> (column * 50 + (column / 4) * 5 + 25, (i / 7) * 60 + 35, 45, 35)) << i;
        EXPECT_EQ (knob->getMidiParam(), slot->effect->getControlParameter (i));
    }
    for (int i = 0; i < 14; ++i)
        EXPECT_EQ (row->knobs[i]->getName(), slot->effect->getControlParameter (i)->getName (10).substring (0, 10));
    for (int i = 14; i < row->knobs.size(); ++i)
        EXPECT_FALSE (row->knobs[i]->isVisible());
    EXPECT_FALSE (row->automationButton.isVisible());
    EXPECT_TRUE (row->viewButton.isVisible());
    EXPECT_EQ (row->automationPanel.getWidth(), 0);

    // Nothing is checked after these calls; the layout just has to get through them. At 40 px high
    // the first knob, starting at 35, would have 5 px left.
    row->setSize (400, 40); // no room for a knob
    row->setSize (0, 0);
}

TEST_F (EffectRow, SaveButtonOpensTheSavePanelForTheLoadedEffect)
{
    row->setSize (250, 150);
    load (gainDescription());
    row->buttonClicked (&row->saveButton);
    // Fetched right after the click, so that the newest screen is the one the click opened.
    const auto opened = closeNewestScreen<PresetSavePanel>();
    EXPECT_EQ (opened.title, "Save Preset");
    EXPECT_TRUE (opened.contentMatches);
}
