// The face of one effect slot: its three layouts, the empty and switched-off looks, the selector
// and its effect menu (choices made after the slot moved, reloaded or went), the XY pad, the
// view and presets buttons, and plug-ins dropped on it.

#include "ui/deck/EffectsPanel.h"

#include "framework/ChainTestHelpers.h"
#include "framework/InternalPlugin.h"
#include "framework/PluginWindow.h"
#include "framework/TestPlugins.h"
#include "support/PaintProbe.h"
#include "support/TestSupport.h"
#include "support/WidgetEvents.h"
#include "ui/deck/EffectsRack.h"
#include "ui/deck/effectRow.h"
#include "ui/editor/Screen.h"
#include "ui/editor/SettingsWindow.h"
#include "ui/style/SkinColours.h"
#include "ui/style/StyleSheet.h"

#include <gtest/gtest.h>

using namespace rondivo::test;

namespace
{
// Fixture for one panel bound to slot 0 of its own chain. Members go in reverse order of
// declaration, so the slot reference is dropped before the chain and the shared effects list goes
// last. The chain is held by pointer because one test deletes it early.
struct EffectPanelTest : public ::testing::Test
{
    void SetUp() override
    {
        StyleSheet::installIfNeeded();
        slot = chain->getSlot (0);
        panel = std::make_unique<EffectPanel> (slot);
    }

    void TearDown() override
    {
        juce::PopupMenu::dismissAllActiveMenus();
        // The sort method is static and so outlives the fixture. One test sets it to 2, and
        // another expects the manufacturer order without setting it first.
        EffectRowUI::plugSortMethod = juce::KnownPluginList::sortByManufacturer;
        // The panel goes first, and pending messages are handled while the chain and the shared
        // list still exist.
        panel.reset();
        settle();
    }

    // Loading finishes later, so the helper waits for it and then lets pending messages reach the
    // panel. A failed ASSERT here returns from this helper only; the calling test runs on.
    void load (PluginReferencer& s, const juce::PluginDescription& description)
    {
        s.loadPlugin (description, true);
        ASSERT_TRUE (waitUntilLoaded (s));
        settle();
    }

    /** Menu id of the internal Gain effect in the shared effects list. */
    int gainMenuId() const
    {
        // The id is the effect's position in the shared list added to menuIdBase, so the menu's
        // sort order plays no part in it. Gain at index 3 would give menuIdBase + 3.
        const auto list = shared.shared->getEffectsList();
        for (int i = 0; i < list.size(); ++i)
            if (list.getReference (i).name == "Gain")
                return PluginReferencer::menuIdBase + i;
        return 0;
    }

    SharedWithNativeEffects shared;
    std::unique_ptr<EffectsHost> chain = std::make_unique<EffectsHost>();
    PluginReferencer::Ptr slot;
    std::unique_ptr<EffectPanel> panel;
};

juce::DragAndDropTarget::SourceDetails dragOf (const juce::String& description)
{
    return { juce::var (description), nullptr, { 10, 10 } };
}

int visibleSliders (const EffectPanel& p)
{
    int n = 0;
    for (auto* s : p.sliders)
        n += s->isVisible() ? 1 : 0;
    return n;
}
} // namespace

// The starting size of 50 x 200 has a ratio of 0.25, below the 0.5 where the XY layout begins, so
// the slider layout is expected.
TEST_F (EffectPanelTest, NewPanelIsBoundToItsSlotAndStartsInTheSliderLayout)
{
    EXPECT_EQ (panel->getName(), "Effects");
    EXPECT_EQ (panel->getBounds(), juce::Rectangle<int> (0, 0, 50, 200));
    EXPECT_EQ (panel->getLayout(), EffectPanel::Layout::sliders);
    ASSERT_EQ (panel->sliders.size(), 3);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ (panel->sliders[i]->getMidiParam(), slot->getControlParameter (i)) << i;
    EXPECT_EQ (panel->selector->plugRef, slot);
    EXPECT_EQ (panel->enableButton->getMidiParam(), &slot->effect->enabledParam);
    EXPECT_EQ (panel->xyPad->paramX, slot->getControlParameter (0));
    EXPECT_EQ (panel->xyPad->paramY, slot->getControlParameter (1));
    EXPECT_EQ (panel->viewButton->getName(), "viewPlugin");
    EXPECT_EQ (panel->viewButton->getTooltip(), "View plugin controls and UI");
    EXPECT_TRUE (panel->viewButton->isAlwaysOnTop());
    EXPECT_EQ (panel->presetsButton->getName(), "browse presets");
    EXPECT_EQ (panel->presetsButton->getTooltip(), "browse presets");
}

// One panel runs through all the sizes in turn, so a case also tests the change from the layout
// before it. The ratio w / h decides: 100 / 300 = 0.33 gives sliders, 150 / 150 = 1 gives XY and
// 100 / 60 = 1.67 gives compact.
TEST_F (EffectPanelTest, SizeChoosesTheLayoutAndPlacesEveryChild)
{
    using R = juce::Rectangle<int>;
    struct Case
    {
        int w, h;
        EffectPanel::Layout layout;
        int sliders;
        R selector, slider0;
        bool buttons, pad;
    };
    // Bounds are cut to whole pixels, not rounded. In the narrow case the sliders start at 29 and
    // get (200 - 29 - 16) / 4 = 38.75, which shows as 38; their width is 20 less 8 on each side,
    // so 4.
    const Case cases[] = {
        // 100 x 300: top 49, pitch 49, m = 5 capped to 4, each (300 - 49 - 16) / 4 = 58.75 high.
        { 100, 300, EffectPanel::Layout::sliders, 4, R (2, 4, 96, 15), R (8, 49, 84, 58), true, false },
        { 150, 150, EffectPanel::Layout::xy, 2, R (21, 0, 75, 17), R (19, 135, 127, 15), true, true },
        // Compact: the knob keeps to the height the selector leaves.
        { 100, 60, EffectPanel::Layout::compact, 1, R (2, 0, 96, 15), R (0, 15, 100, 45), false, false },
        // Exactly 0.5 and 1.5 are the XY layout.
        { 50, 100, EffectPanel::Layout::xy, 2, R (21, 0, 25, 17), R (19, 85, 27, 15), true, true },
        { 150, 100, EffectPanel::Layout::xy, 2, R (21, 0, 75, 17), R (19, 85, 127, 15), true, true },
        // Narrow: 0.75 w below 20 gives a pitch of 24.
        { 20, 200, EffectPanel::Layout::sliders, 4, R (2, 4, 16, 15), R (8, 29, 4, 38), true, false },
    };
    for (const auto& c : cases)
    {
        const auto where = juce::String (c.w) + " x " + juce::String (c.h);
        panel->setSize (c.w, c.h);
        EXPECT_EQ (panel->getLayout(), c.layout) << where;
        EXPECT_EQ (visibleSliders (*panel), c.sliders) << where;
        EXPECT_EQ (panel->selector->getBounds(), c.selector) << where;
        EXPECT_EQ (panel->sliders[0]->getBounds(), c.slider0) << where;
        for (juce::Component* b : { (juce::Component*) panel->enableButton.get(), (juce::Component*) panel->viewButton.get(),
                                    (juce::Component*) panel->presetsButton.get() })
            EXPECT_EQ (b->isVisible(), c.buttons) << where;
        EXPECT_EQ (panel->xyPad->isVisible(), c.pad) << where;
    }

    panel->setSize (100, 300);
    // The three buttons share the width inside 4-pixel margins: (100 - 8) / 3 = 30.67 each, so
    // they start at 4, 34.67 and 65.33, cut to 4, 34 and 65. They end at y = 45, and the sliders
    // follow 4 below at 49.
    EXPECT_EQ (panel->enableButton->getBounds(), R (4, 21, 30, 24));
    EXPECT_EQ (panel->presetsButton->getBounds(), R (34, 21, 30, 24));
    EXPECT_EQ (panel->viewButton->getBounds(), R (65, 21, 30, 24));
    // The fourth slider comes after three of 58.75 and three gaps of 4: 49 + 3 x 62.75 = 237.25,
    // cut to 237.
    EXPECT_EQ (panel->sliders[3]->getBounds(), R (8, 237, 84, 58));

    panel->setSize (150, 150);
    EXPECT_EQ (panel->xyPad->getBounds(), R (19, 22, 127, 109));
    EXPECT_EQ (panel->sliders[1]->getBounds(), R (0, 22, 15, 109));
    EXPECT_EQ (panel->enableButton->getBounds(), R (0, 0, 17, 17));
    EXPECT_EQ (panel->viewButton->getBounds(), R (133, 0, 17, 17));
    EXPECT_EQ (panel->presetsButton->getBounds(), R (116, 0, 17, 17));
    EXPECT_FALSE (panel->sliders[3]->isVisible()) << "sliders of the older layout are hidden";
}

TEST_F (EffectPanelTest, OddSizesPaintWithoutFault)
{
    for (auto size : { juce::Point<int> (0, 0), juce::Point<int> (5, 50), juce::Point<int> (19, 100),
                       juce::Point<int> (10, 300), juce::Point<int> (100, 99), juce::Point<int> (3, 1000) })
    {
        panel->setSize (size.x, size.y);
        // A snapshot of an empty area is a null image, so 0 x 0 checks only that the resize itself
        // gets through.
        if (size.x > 0 && size.y > 0)
        {
            EXPECT_TRUE (panel->createComponentSnapshot (panel->getLocalBounds()).isValid());
        }
        EXPECT_GE (visibleSliders (*panel), 0);
    }
    // At 10 wide the 8-pixel margins on both sides would leave 10 - 16 = -6, so the width has to
    // stop at 0.
    panel->setSize (10, 300);
    EXPECT_EQ (panel->getLayout(), EffectPanel::Layout::sliders);
    for (auto* s : panel->sliders)
        EXPECT_GE (s->getWidth(), 0);
}

// Three brightness steps of the same skin colour are checked: half for an empty slot, three
// quarters for an effect switched off and full for one switched on.
TEST_F (EffectPanelTest, EmptySlotIsGreyedAndASwitchedOffEffectDimmed)
{
    panel->setSize (100, 300);
    EXPECT_EQ (panel->selector->getShownText(), "Effect");
    EXPECT_TRUE (panel->selector->showsEffectName());
    EXPECT_FALSE (panel->enableButton->isEnabled());
    EXPECT_FALSE (panel->viewButton->isEnabled());
    EXPECT_FALSE (panel->presetsButton->isEnabled());
    for (auto* s : panel->sliders)
        EXPECT_EQ (s->getName(), "-");

    // The face shows at the panel's free left margin.
    auto faceAt = [this]
    {
        const auto image = panel->createComponentSnapshot (panel->getLocalBounds());
        // Sliders start at x = 8 and this height lies beside the second one, so x = 4 hits the
        // bare face. If the margins change, this point has to move too.
        return image.getPixelAt (4, 150);
    };
    ASSERT_TRUE (panel->paintsFace());
    const auto base = panel->findColour (skinColour01);
    EXPECT_EQ (panel->faceColour(), base.withMultipliedBrightness (0.5f));
    const auto emptyFace = faceAt();
    EXPECT_EQ (emptyFace, panel->faceColour());

    load (*slot, gainDescription());
    EXPECT_EQ (panel->selector->getShownText(), "Gain");
    EXPECT_TRUE (panel->enableButton->isEnabled());
    EXPECT_TRUE (panel->viewButton->isEnabled());
    EXPECT_TRUE (panel->presetsButton->isEnabled());
    EXPECT_EQ (panel->sliders[0]->getName(), "Gain");
    EXPECT_EQ (panel->faceColour(), panel->findColour (skinColour01));
    const auto onFace = faceAt();

    slot->effect->enabledParam.updateValue (0.0f, true, 0.0);
    settle();
    EXPECT_EQ (panel->faceColour(), panel->findColour (skinColour01).withMultipliedBrightness (0.75f));
    const auto offFace = faceAt();
    EXPECT_LT (emptyFace.getBrightness(), offFace.getBrightness());
    EXPECT_LT (offFace.getBrightness(), onFace.getBrightness());

    panel->setSize (150, 150);
    EXPECT_FALSE (panel->paintsFace()) << "no face in the XY layout";
}

// Three states are covered: no slot, a slot without an effect object, and the fixture's slot,
// whose effect object has no plug-in loaded. The first two have texts of their own, and all three
// must paint.
TEST_F (EffectPanelTest, SelectorTextFollowsTheSlot)
{
    EffectSelector none (nullptr);
    EXPECT_EQ (none.getShownText(), " - ");
    EXPECT_FALSE (none.showsEffectName());

    PluginReferencer::Ptr bare (new PluginReferencer (chain.get(), 5, "bare"));
    bare->effect = nullptr;
    EffectSelector noEffect (bare);
    EXPECT_EQ (noEffect.getShownText(), "<load>");
    for (auto* s : { &none, &noEffect, panel->selector.get() })
    {
        s->setSize (120, 17);
        EXPECT_GT (paintedPixels (s->createComponentSnapshot (s->getLocalBounds())), 0);
    }
}

TEST_F (EffectPanelTest, MenuChoicesSortLoadOrDoNothing)
{
    panel->setSize (100, 300);
    // The menu is only opened and dismissed here. Choices are then made by calling the handler
    // with an item id, so no click on a menu is needed.
    panel->selector->mouseDown (mouseAt (*panel->selector, { 5.0f, 5.0f }));
    EXPECT_TRUE (juce::PopupMenu::dismissAllActiveMenus()) << "a press opens the effect menu";

    const auto choose = panel->selector->menuResultHandler();
    // The method is the id less 1000, so 1002 sets method 2. That differs from the manufacturer
    // order the test starts with, so the change can be seen.
    choose (1002);
    EXPECT_EQ (EffectRowUI::plugSortMethod, 2);
    const auto resorted = EffectRowUI::createLoadMenu();
    for (juce::PopupMenu::MenuItemIterator it (resorted, true); it.next();)
    {
        if (it.getItem().itemID > 1000 && it.getItem().itemID < 1100)
        {
            EXPECT_EQ (it.getItem().isTicked, it.getItem().itemID == 1002) << it.getItem().text;
        }
    }

    choose (0);
    choose (204);
    settle();
    EXPECT_FALSE (slot->effect->hasInstance());
    EXPECT_EQ (EffectRowUI::plugSortMethod, 2);

    // A choice starts from defaults: saved state cleared, the slot switched on.
    slot->effect->savedTree = juce::ValueTree ("plugEffectNode").setProperty ("marker", 1, nullptr);
    slot->effect->enabledParam.updateValue (0.0f, true, 0.0);
    // Without Gain in the list the id would be 0, which a menu reports when closed without a
    // choice, and the wait below would fail for the wrong reason.
    ASSERT_NE (gainMenuId(), 0);
    choose (gainMenuId());
    ASSERT_TRUE (waitUntilLoaded (*slot));
    settle();
    EXPECT_EQ (panel->selector->getShownText(), "Gain");
    EXPECT_FALSE (slot->effect->savedTree.hasProperty ("marker"));
    EXPECT_EQ (slot->effect->enabledParam.getValue(), 1.0f);
}

TEST_F (EffectPanelTest, MenuChoiceAfterAPresetReloadLandsOnTheSlotShown)
{
    load (*slot, gainDescription());
    juce::ValueTree record ("record");
    chain->saveEffectsChain (record);
    const auto choose = panel->selector->menuResultHandler();

    slot->removePlugin();
    ASSERT_TRUE (waitUntilLoaded (*slot, false));
    chain->loadEffectsChain (record); // the reload keeps the slot objects
    ASSERT_TRUE (waitUntilLoaded (*slot));
    settle();
    // The reload brought Gain back, so it is removed again; otherwise the wait after the choice
    // would pass without the choice doing anything.
    slot->removePlugin();
    ASSERT_TRUE (waitUntilLoaded (*slot, false));

    choose (gainMenuId());
    ASSERT_TRUE (waitUntilLoaded (*slot));
    EXPECT_EQ (chain->getSlot (0), slot);
    EXPECT_EQ (panel->plugRef, slot);
}

// A handler belongs to the slot, not to the panel that opened the menu. After the swap panel 0
// shows the second slot, yet the choice goes to the first, which panel 1 now shows.
TEST_F (EffectPanelTest, MenuChoiceAfterTheRackRebindsGoesToTheSlotItWasOpenedFor)
{
    panel.reset();
    // The rack has to be made before slot 1 is asked for, since building it grows the chain to
    // four slots.
    EffectsRack rack (chain.get());
    auto first = chain->getSlot (0), second = chain->getSlot (1);
    const auto choose = rack.panels[0]->selector->menuResultHandler();

    chain->swapEffects (0, 1);
    settle();
    ASSERT_EQ (rack.panels[0]->plugRef, second);
    choose (gainMenuId());
    ASSERT_TRUE (waitUntilLoaded (*first));
    settle();
    EXPECT_FALSE (second->effect->hasInstance());
    EXPECT_EQ (rack.panels[1]->selector->getShownText(), "Gain");
    EXPECT_EQ (rack.panels[0]->selector->getShownText(), "Effect");
}

TEST_F (EffectPanelTest, MenuChoiceAfterTheUnitIsDeletedDoesNothing)
{
    panel.reset();
    slot = nullptr;
    auto rack = std::make_unique<EffectsRack> (chain.get());
    // This reference keeps slot 2 readable after the chain is deleted, so the test can look at its
    // effect. The test itself holds no reference to slot 3.
    auto kept = chain->getSlot (2);
    const auto whileRackStays = rack->panels[2]->selector->menuResultHandler();
    const auto withEverythingGone = rack->panels[3]->selector->menuResultHandler();

    chain.reset();
    settle();
    whileRackStays (gainMenuId());
    whileRackStays (1001);
    settle();
    EXPECT_FALSE (kept->effect->hasInstance()) << "no effect is made for a slot of a deleted chain";
    EXPECT_EQ (EffectRowUI::plugSortMethod, juce::KnownPluginList::sortByManufacturer);

    // Now the rack, its panels and the test's last slot reference are gone too, so the handler
    // must find out that it has nothing to act on without reading any of them.
    rack.reset();
    kept = nullptr;
    withEverythingGone (gainMenuId());
    withEverythingGone (1002);
    settle();
    EXPECT_EQ (EffectRowUI::plugSortMethod, juce::KnownPluginList::sortByManufacturer);
}

TEST_F (EffectPanelTest, XYPadDragsItsTwoParametersAndClampsOutsideThePad)
{
    panel->setSize (150, 150);
    auto& pad = *panel->xyPad;
    auto* x = slot->getControlParameter (0);
    auto* y = slot->getControlParameter (1);

    // x is the position over the width. y is turned over, since screen coordinates grow downwards:
    // a quarter down from the top gives 1 - 0.25 = 0.75.
    pad.mouseDown (mouseAt (pad, { 0.25f * (float) pad.getWidth(), 0.25f * (float) pad.getHeight() }));
    EXPECT_NEAR (x->getValue(), 0.25f, 1e-3f);
    EXPECT_NEAR (y->getValue(), 0.75f, 1e-3f);
    pad.mouseDrag (mouseAt (pad, { -30.0f, -40.0f }));
    EXPECT_FLOAT_EQ (x->getValue(), 0.0f);
    EXPECT_FLOAT_EQ (y->getValue(), 1.0f);
    pad.mouseDrag (mouseAt (pad, { 500.0f, 500.0f }));
    EXPECT_FLOAT_EQ (x->getValue(), 1.0f);
    EXPECT_FLOAT_EQ (y->getValue(), 0.0f);
    pad.mouseUp (mouseAt (pad, { 500.0f, 500.0f }));

    // The point moves with the values: painted frames differ.
    const auto before = pad.createComponentSnapshot (pad.getLocalBounds());
    // The last drag left the point in the bottom right corner. A press at 10, 10 in the 127 x 109
    // pad gives about x = 0.08 and y = 0.91, so the frames must differ.
    pad.mouseDown (mouseAt (pad, { 10.0f, 10.0f }));
    pad.mouseUp (mouseAt (pad, { 10.0f, 10.0f }));
    EXPECT_FALSE (samePixels (before, pad.createComponentSnapshot (pad.getLocalBounds())));
}

TEST_F (EffectPanelTest, PadWithoutAxesNeitherMovesNorFails)
{
    // The parameter lives outside the loop so its value can be checked after the pads are gone.
    // The drag ends at 90 of 100, hence 0.9.
    MidiParam onlyX ("x", { 0.0f, 1.0f });
    for (auto axes : { std::pair<MidiParam*, MidiParam*> { nullptr, nullptr }, { &onlyX, nullptr } })
    {
        XY_EffectPad pad (axes.first, axes.second);
        pad.setSize (100, 100);
        pad.mouseDown (mouseAt (pad, { 80.0f, 20.0f }));
        pad.mouseDrag (mouseAt (pad, { 90.0f, 10.0f }));
        pad.mouseUp (mouseAt (pad, { 90.0f, 10.0f }));
        EXPECT_GT (paintedPixels (pad.createComponentSnapshot (pad.getLocalBounds())), 0);
    }
    EXPECT_NEAR (onlyX.getValue(), 0.9f, 1e-3f);

    XY_EffectPad empty (&onlyX, nullptr); // no size: a press changes nothing
    // With a width of 0, dividing the position by it would give 0 / 0, so the 0.9 from before must
    // survive the press.
    empty.mouseDown (mouseAt (empty, { 0.0f, 0.0f }));
    EXPECT_NEAR (onlyX.getValue(), 0.9f, 1e-3f);
}

TEST_F (EffectPanelTest, PresetsButtonOpensTheBrowserForAnInternalEffect)
{
    panel->setSize (100, 300);
    const int before = Screen::liveCount();
    // Calling buttonClicked() directly gets past the disabled state of the button, so the handler
    // itself must cope with the empty slot.
    panel->buttonClicked (panel->presetsButton.get()); // empty slot: nothing
    EXPECT_EQ (Screen::liveCount(), before);

    load (*slot, gainDescription());
    panel->buttonClicked (panel->presetsButton.get());
    ASSERT_EQ (Screen::liveCount(), before + 1);
    bool titled = false;
    auto& desktop = juce::Desktop::getInstance();
    for (int i = desktop.getNumComponents(); --i >= 0;)
        if (auto* screen = dynamic_cast<Screen*> (desktop.getComponent (i)))
            if (auto* window = dynamic_cast<SettingsWindow*> (screen->getContent()))
            {
                // The title is read before the screen that shows the window is deleted. The loop
                // then stops at once, because deleting the screen changes the desktop's list being
                // walked.
                titled = window->getTitle() == unitIn (*slot)->getName() + " Presets";
                delete screen;
                break;
            }
    EXPECT_TRUE (titled);
}

TEST_F (EffectPanelTest, HostedPluginGetsItsWindowButNoPresetBrowser)
{
    juce::VST3PluginFormat format;
    auto found = describePassThrough (format);
    ASSERT_NE (found, nullptr);
    shared.shared->knownPlugins.addType (*found);
    load (*slot, *found);

    panel->setSize (100, 300);
    EXPECT_EQ (panel->selector->getShownText(), slot->effect->getInstance()->getName());
    EXPECT_TRUE (panel->viewButton->isEnabled());
    EXPECT_FALSE (panel->presetsButton->isEnabled());

    panel->buttonClicked (panel->viewButton.get());
    ASSERT_EQ (PluginWindow::activePluginWindows.size(), 1);
    EXPECT_EQ (PluginWindow::activePluginWindows[0]->instance, slot->effect->getInstance());
    // The window refers to the slot's instance, so it is closed before TearDown() and the chain's
    // end take that instance away.
    PluginWindow::closeAllWindows();
}

TEST_F (EffectPanelTest, DropsTakeOnlyKnownPluginsAndKeepTheSlotsState)
{
    const auto unknown = dragOf ("not a plug-in");
    // Interest depends on the string being the identifier of a listed plug-in. Asking must not set
    // the dragActive mark; that waits until a drag enters the panel.
    EXPECT_FALSE (panel->isInterestedInDragSource (unknown));
    EXPECT_FALSE (panel->isInterestedInDragSource (dragOf ({})));
    EXPECT_FALSE (panel->getProperties().contains ("dragActive"));

    const auto gainId = gainDescription().createIdentifierString();
    ASSERT_NE (shared.shared->knownPlugins.getTypeForIdentifierString (gainId), nullptr);
    const auto known = dragOf (gainId);
    EXPECT_TRUE (panel->isInterestedInDragSource (known));

    panel->itemDragEnter (known);
    EXPECT_TRUE ((bool) panel->getProperties()["dragActive"]);
    panel->setSize (100, 300);
    EXPECT_GT (paintedPixels (panel->createComponentSnapshot (panel->getLocalBounds())), 0);
    panel->itemDragExit (known);
    EXPECT_FALSE ((bool) panel->getProperties()["dragActive"]);

    // Unlike a menu choice, a drop keeps what the slot had saved.
    slot->effect->savedTree = juce::ValueTree ("plugEffectNode").setProperty ("marker", 1, nullptr);
    panel->itemDragEnter (known);
    panel->itemDropped (known);
    // JUCE may not call itemDragExit() after a drop, so itemDropped() has to clear the mark
    // itself.
    EXPECT_FALSE ((bool) panel->getProperties()["dragActive"]);
    ASSERT_TRUE (waitUntilLoaded (*slot));
    settle();
    EXPECT_EQ (panel->selector->getShownText(), "Gain");
    EXPECT_TRUE (slot->effect->savedTree.hasProperty ("marker"));

    panel->itemDropped (unknown);
    EXPECT_FALSE ((bool) panel->getProperties()["dragActive"]);
}
