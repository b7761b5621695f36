// The automation panel on a real unit: the add menu with its sections, switching automation on
// and off through the list, binding the sliders and the graph to the selected automator, the
// layout rules, and letting go of a unit that has been deleted (an overlay showing it closes).

#include "ui/editor/AutomationControl.h"
#include "framework/TestUnit.h"
#include "ui/editor/Screen.h"
#include "ui/style/SkinColours.h"
#include "support/OwnerGone.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

using namespace rondivo::test;

namespace
{
// Each test gets a fresh unit and panel, not yet linked, so it can set up parameters or automators
// before the link. The two helpers below state what being bound and being let go mean, and the
// tests move between these two states.
struct Automation : public ::testing::Test
{
    /** A unit of five parameters "P0".."P4": P0..P1 in section "Filter", P3..P4 in "LFO". */
    static std::unique_ptr<TestUnit> makeUnit()
    {
        auto unit = std::make_unique<TestUnit> (5);
        // The bounds are parameter indexes and both ends count. P2 lies between the sections and
        // belongs to neither, which gives the menu test a parameter without a header.
        unit->parameterSections.add ({ 0, 1, "Filter" });
        unit->parameterSections.add ({ 3, 4, "LFO" });
        return unit;
    }

    // Compares addresses, not values: two separate values could hold the same number, yet moving a
    // slider would then not reach the automator. The graph and the base slider are included,
    // because all of them must change over together.
    static bool boundTo (AutomationControl& panel, ParameterAutomator& a)
    {
        return panel.rangeParam.getSharedValue() == a.depthValue.get() && panel.freqParam.getSharedValue() == a.rateValue.get()
               && panel.skewParam.getSharedValue() == a.skewValue.get() && panel.phaseParam.getSharedValue() == a.phaseValue.get()
               && panel.waveGraph.generator == &a.waveGenerator && panel.baseSlider.getMidiParam() == a.owner;
    }

    // The unbound panel has to view its own four values. The check that ownRange is not null keeps
    // a panel with nothing behind its slider from passing, as two null pointers would compare
    // equal.
    static bool unbound (AutomationControl& panel)
    {
        return panel.rangeParam.getSharedValue() == panel.ownRange.get() && panel.freqParam.getSharedValue() == panel.ownFreq.get()
               && panel.skewParam.getSharedValue() == panel.ownSkew.get() && panel.phaseParam.getSharedValue() == panel.ownPhase.get()
               && panel.ownRange != nullptr && panel.waveGraph.generator == nullptr && panel.waveGraph.rateParam == nullptr;
    }

    /** Chooses the unit's parameter index in the add menu and lets the panel follow. */
    void pick (int index)
    {
        // Menu ids are the parameter's index plus one, because a popup menu reports 0 when it is
        // dismissed. The messages are pumped afterwards so that posted updates have arrived before
        // the caller looks.
        AutomationList::myMenuCallback (index + 1, &panel.automationList);
        pumpMessages (20);
    }

    juce::SharedResourcePointer<MySharedData> shared;
    std::unique_ptr<TestUnit> unit = makeUnit();
    // Declared last, so it is destroyed before the unit and the shared data that it may still
    // refer to.
    AutomationControl panel;
};
} // namespace

TEST_F (Automation, AFreshPanelIsNamedSizedAndViewsValuesOfItsOwn)
{
    EXPECT_EQ (panel.getName(), "Automation");
    EXPECT_EQ (panel.getWidth(), 620);
    EXPECT_EQ (panel.getHeight(), 320);
    EXPECT_TRUE (unbound (panel));
    EXPECT_EQ (panel.getTooltip(), "Automation Control\nAutomate this parameter");
    EXPECT_EQ (panel.rangeParam.getName (0), "Spectrum");

    // An empty list: the add button just above the list's centre.
    auto& list = panel.automationList;
    EXPECT_EQ (list.getNumRows(), 0);
    EXPECT_EQ (list.addButton.getBounds(), juce::Rectangle<int> (list.getWidth() / 2 - 7, list.getHeight() / 2 - 23, 15, 15));

    // The requested height of 300 is more than the width allows: 0.66 of 300 is 198.
    panel.setSize (300, 300);
    EXPECT_EQ (panel.getHeight(), 198) << "never taller than 0.66 of its width";
    panel.linkToAP (nullptr);
    EXPECT_TRUE (unbound (panel));
    // Nothing is compared here; the panel just has to get through a paint without a unit behind
    // it.
    panel.createComponentSnapshot (panel.getLocalBounds());
}

// Parameter rows carry the index plus one and headers carry 0. P2 has no section, so it follows P1
// without a header of its own, and LFO begins at the row with id 4.
TEST_F (Automation, TheAddMenuListsEveryParameterUnderItsSection)
{
    panel.linkToAP (unit.get());

    struct Row { int id; juce::String text; bool header; };
    std::vector<Row> rows;
    std::vector<juce::Colour> colours;
    const auto menu = panel.automationList.buildAddMenu();
    // The iterator walks the menu's own items, so the menu is kept in a variable that outlives the
    // loop.
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
    {
        const auto& item = it.getItem();
        rows.push_back ({ item.itemID, item.text, item.isSectionHeader });
        // Ids 1 and 4 are P0 and P3, the first parameter of each section, so the two colours
        // collected stand for the two sections.
        if (item.itemID == 1 || item.itemID == 4)
            colours.push_back (item.colour);
    }

    const std::vector<std::pair<int, juce::String>> expected {
        { 0, "Filter" }, { 1, "P0" }, { 2, "P1" }, { 3, "P2" }, { 0, "LFO" }, { 4, "P3" }, { 5, "P4" } };
    ASSERT_EQ (rows.size(), expected.size());
    for (size_t i = 0; i < rows.size(); ++i)
    {
        EXPECT_EQ (rows[i].id, expected[i].first) << i;
        EXPECT_EQ (rows[i].text, expected[i].second) << i;
        EXPECT_EQ (rows[i].header, expected[i].first == 0) << i;
    }
    ASSERT_EQ (colours.size(), 2u);
    EXPECT_NE (colours[0], colours[1]) << "each section in a hue of its own";
    EXPECT_NE (colours[0], juce::Colour());
}

TEST_F (Automation, ChoosingAParameterAutomatesSelectsAndBindsIt)
{
    panel.linkToAP (unit.get());
    auto& list = panel.automationList;

    pick (2);
    auto* p2 = unit->getControlParameter (2);
    ASSERT_NE (p2->automator, nullptr);
    EXPECT_TRUE (p2->isAutomating());
    EXPECT_EQ (list.automatedNames, juce::StringArray ("P2"));
    EXPECT_EQ (list.getSelectedRow(), 0);
    EXPECT_TRUE (boundTo (panel, *p2->automator));
    // With one row the add button leaves the centre and sits at the right, 4 pixels below that
    // row, where the next one will appear.
    EXPECT_EQ (list.addButton.getBounds(), juce::Rectangle<int> (list.getWidth() - 19, list.getRowHeight() + 4, 15, 15));

    // The sliders edit the automator itself.
    panel.rangeParam.setValueNotifyingHost (0.25f);
    // The slider works on the normalised range and the automator on its own: 0.25 arrives as 25.
    // That it arrives at all shows that both share one value.
    EXPECT_FLOAT_EQ (p2->automator->depthValue->value, 25.0f);

    pick (4);  // appended, selected, bound
    EXPECT_EQ (list.automatedNames, juce::StringArray ("P2", "P4"));
    EXPECT_EQ (list.getSelectedRow(), 1);
    EXPECT_TRUE (boundTo (panel, *unit->getControlParameter (4)->automator));

    AutomationList::myMenuCallback (0, &list);  // dismissed
    EXPECT_EQ (list.getNumRows(), 2);
}

TEST_F (Automation, DeleteStopsTheAutomationAndRemovesItsRow)
{
    panel.linkToAP (unit.get());
    auto& list = panel.automationList;
    pick (1);
    // The reference stays usable after the row is deleted, because stopping an automation leaves
    // its automator in place. The panel depends on this, as its sliders stay bound to it.
    auto& automator = *unit->getControlParameter (1)->automator;

    list.deleteKeyPressed (0);
    pumpMessages (20);
    EXPECT_FALSE (automator.isAutomating());
    EXPECT_EQ (list.getNumRows(), 0);
    EXPECT_EQ (list.selectedRow, -1);
    EXPECT_TRUE (boundTo (panel, automator)) << "the sliders stay on the stopped automator until another pick";

    list.deleteKeyPressed (-1);  // nothing selected: nothing happens
    EXPECT_EQ (list.getNumRows(), 0);
}

TEST_F (Automation, LinkingListsAutomatedParametersInParameterOrder)
{
    // Switched on in the order 3, 1, so a list kept in order of activation would differ from the
    // expected one.
    for (int i : { 3, 1 })
        unit->getControlParameter (i)->getOrCreateAutomator().setAutomating (true);

    panel.linkToAP (unit.get());
    pumpMessages (20);
    EXPECT_EQ (panel.automationList.automatedNames, juce::StringArray ("P1", "P3"));
    // Linking also gives the other parameters an automator, but a stopped one, so they do not
    // appear in the list.
    for (int i : { 0, 2, 4 })
    {
        auto* p = unit->getControlParameter (i);
        ASSERT_NE (p->automator, nullptr) << i;
        EXPECT_FALSE (p->isAutomating()) << i;
    }

    // The unit tells of a switch made elsewhere; the list follows.
    unit->getControlParameter (1)->automator->setAutomating (false);
    // Sent synchronously, so the list has already been rebuilt when the next line reads it and no
    // messages need pumping.
    unit->sendSynchronousChangeMessage();
    EXPECT_EQ (panel.automationList.automatedNames, juce::StringArray ("P3"));
}

// A row keeps the name its parameter had when it was listed, and a click looks the parameter up by
// that name. After the renaming nothing answers to P0, so the click must leave the selection on
// row 1 and not fall through to another parameter.
TEST_F (Automation, ARowWhoseParameterWasRenamedPicksNothing)
{
    panel.linkToAP (unit.get());
    auto& list = panel.automationList;
    pick (0);
    pick (3);  // now selected
    auto* selected = list.getSelectedAutomator();

    unit->getControlParameter (0)->setName ("Cutoff");
    list.listBoxItemClicked (0, juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), {}, {}, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f,
                                                  &list, &list, juce::Time(), {}, juce::Time(), 1, false));
    EXPECT_EQ (list.getSelectedAutomator(), selected);
    EXPECT_EQ (list.selectedRow, 1);
}

TEST_F (Automation, LetsGoOfADeletedUnitBeforeTheNextPaintOrTick)
{
    panel.linkToAP (unit.get());
    pick (3);
    ASSERT_EQ (panel.baseSlider.getMidiParam(), unit->getControlParameter (3));

    // The unit goes while its parameter is bound. The callbacks are then called by hand, in place
    // of the ticks that would follow, and the base slider must end on the panel's own parameter
    // instead of the deleted one.
    unit.reset();
    panel.baseSlider.timerCallback();
    EXPECT_EQ (panel.baseSlider.getMidiParam(), &panel.baseParam);
    EXPECT_TRUE (unbound (panel));
    panel.waveGraph.timerCallback();
    EXPECT_EQ (panel.waveGraph.generator, nullptr);

    // Painting and the add button are harmless now; the next switch empties the list.
    panel.createComponentSnapshot (panel.getLocalBounds());
    panel.automationList.buttonClicked (&panel.automationList.addButton);
    panel.automationList.setAutomating (0, true);
    EXPECT_EQ (panel.automationList.getNumRows(), 0);
}

// Two panels show the same unit: one in an overlay, one held by the fixture. The unit is deleted
// once on each thread in the list, and both panels must have let go when the deletion returns,
// without waiting for a tick.
TEST_F (Automation, TheOverlayClosesWithItsUnitAndAPanelHeldElsewhereShowsNothingOfIt)
{
    for (auto goneOn : everyThreadOwnersGoOn)
    {
        const auto what = goneOnText ("unit", goneOn);
        if (unit == nullptr)
            unit = makeUnit();
        // The same panel is linked again in each round, so letting go must also leave it fit for a
        // new unit.
        panel.linkToAP (unit.get());
        pick (3);
        ASSERT_EQ (panel.automationList.getNumRows(), 1) << what;

        // As the main menu's "Automation" shows it.
        const int screensBefore = Screen::liveCount();
        // The safe pointer turns null when the component is deleted, which is how the test can see
        // that the overlay has gone without touching it. The count of screens is compared with the
        // one taken before, so screens already open do not matter.
        juce::Component::SafePointer<AutomationControl> overlay (new AutomationControl());
        overlay->linkToAP (unit.get());
        overlay->drawFrame = false;
        Screen::show (overlay.getComponent(), "Automation");
        ASSERT_EQ (Screen::liveCount(), screensBefore + 1) << what;
        ASSERT_EQ (overlay->automationList.getNumRows(), 1) << what;

        EXPECT_TRUE (tearDownOn (goneOn, [&] { unit.reset(); })) << what;

        // The overlay went with the unit, at once.
        EXPECT_EQ (overlay, nullptr) << what;
        EXPECT_EQ (Screen::liveCount(), screensBefore) << what;

        // The panel held elsewhere lists nothing of the unit any more, and its ticks, paint,
        // add button, a row's click and the delete key reach nothing.
        auto& list = panel.automationList;
        // Read before any message is pumped or timer called, so the list must have been emptied by
        // the deletion itself.
        EXPECT_EQ (list.getNumRows(), 0) << what << ": a row of a unit that has gone";
        EXPECT_TRUE (unbound (panel)) << what;
        EXPECT_EQ (panel.baseSlider.getMidiParam(), &panel.baseParam) << what;
        panel.baseSlider.timerCallback();
        panel.waveGraph.timerCallback();
        EXPECT_TRUE (panel.createComponentSnapshot (panel.getLocalBounds()).isValid()) << what;
        list.buttonClicked (&list.addButton);
        // With no unit there are no parameters to offer, so the menu has no entries and no section
        // headers either.
        EXPECT_EQ (list.buildAddMenu().getNumItems(), 0) << what;
        list.listBoxItemClicked (0, juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), {}, {}, 0.0f, 0.0f, 0.0f, 0.0f,
                                                      0.0f, &list, &list, juce::Time(), {}, juce::Time(), 1, false));
        list.deleteKeyPressed (0);
        EXPECT_EQ (list.getSelectedAutomator(), nullptr) << what;
        EXPECT_EQ (list.getNumRows(), 0) << what;
        // Lets anything still posted for the deleted unit arrive now, before the next round links
        // the panel to a new one.
        pumpMessages (50);
    }
}
