// The MIDI platter set-up on a real deck: device choice, tracking modes, learning, the touch
// button holding the deck, and "Advanced" growing the panel inside its window.

#include "processor/ProcessorFixture.h"
#include "processor/TurntableMidiAdaptor.h"
#include "support/OwnerGone.h"
#include "support/PaintProbe.h"
#include "support/WidgetEvents.h"
#include "ui/ClippedControls.h"
#include "ui/deck/TT_MidiAdaptorUI.h"
#include "ui/deck/TurntableDebugView.h"
#include "ui/editor/Screen.h"
#include "ui/editor/SettingsWindow.h"
#include "ui/style/DisplayInfo.h"
#include "ui/style/StyleSheet.h"

namespace
{
using rondivo::test::mouseAt;

// Opens the MIDI set-up panel for the fixture's deck and checks that its controls and the deck's
// MIDI adaptor stay in step. Tests call the row's handlers directly, then read the adaptor's
// fields, the deck's parameters and the layout. The panel is either held by the fixture, through
// open(), or shown in a window by MidiControlUI::show, in which case the test deletes the
// enclosing overlay or the deck's end closes it. The default look and feel, the notice handler and
// the user data are shared state, so TearDown resets them.
class MidiPanelTest : public rondivo::test::ProcessorFixture
{
protected:
    void SetUp() override
    {
        ProcessorFixture::SetUp();
        juce::LookAndFeel::setDefaultLookAndFeel (&skin);
        // Notices are collected in a list, so a test can compare their texts.
        MidiLearner::setNoticeHandler ([this] (const juce::String& text) { notices.add (text); });
    }

    void TearDown() override
    {
        // The panel refers to the deck and draws with skin, so it goes before either is taken
        // away.
        panel.reset();
        // The handler captures this fixture and would otherwise outlive it.
        MidiLearner::setNoticeHandler ({});
        juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
        // A test may have signed in a staff address; left in the shared tree, it would change what
        // later tests see.
        shared->userTree.removeProperty ("email", nullptr);
        ProcessorFixture::TearDown();
    }

    TurntableMidiAdaptor& platter() { return *deck().midiAdaptor; }

    TT_MidiAdaptorUI& open()
    {
        // On a second call the new panel is built before the old one is deleted, so references
        // into the earlier panel end here and must be fetched again.
        panel = std::make_unique<MidiControlUI> (&deck());
        return row();
    }
    // Needs a panel built on a deck, since one without a deck has no rows.
    TT_MidiAdaptorUI& row() { return *panel->rows[0]; }

    // Hands the row an event whose component is the given control, so the row's own reaction is
    // tested without the control handling the mouse.
    void press (juce::Component& c) { row().mouseDown (mouseAt (c, c.getLocalBounds().getCentre().toFloat())); }
    void release (juce::Component& c) { row().mouseUp (mouseAt (c, c.getLocalBounds().getCentre().toFloat())); }

    DisplayInfo::ScopedOverride display { juce::Array<juce::Rectangle<int>> { juce::Rectangle<int> (0, 0, 1920, 1080) } };
    StyleSheet skin;
    juce::StringArray notices;
    std::unique_ptr<MidiControlUI> panel;
};
} // namespace

TEST_F (MidiPanelTest, DeviceBoxOffersAllNoneAndEveryInputWithAllSelectedForAnAbsentDevice)
{
    const auto inputs = juce::MidiInput::getAvailableDevices();
    // The second name stands for a controller that was chosen earlier and is not connected now.
    for (const juce::String stored : { "all", "Absent Controller" })
    {
        platter().preferredDevice = stored;
        open();
        auto& box = panel->deviceBox;
        ASSERT_EQ (box.getNumItems(), 2 + inputs.size());
        EXPECT_EQ (box.getItemText (0), "all inputs");
        EXPECT_EQ (box.getItemText (1), "no input");
        // Ids 1 and 2 belong to the two fixed entries, so input i has index i + 2 and id i + 3.
        // Ids start at 1 because a ComboBox uses 0 for no selection.
        for (int i = 0; i < inputs.size(); ++i)
            EXPECT_EQ (box.getItemId (i + 2), i + 3);
        EXPECT_EQ (box.getSelectedId(), 1) << stored;
        EXPECT_EQ (platter().preferredDevice, stored) << "opening keeps the stored name";
    }

    // The synchronous notification runs the change handler before the call returns, so the name
    // can be checked at once.
    panel->deviceBox.setSelectedId (2, juce::sendNotificationSync);
    EXPECT_EQ (platter().preferredDevice, "no input");
}

TEST_F (MidiPanelTest, ModeButtonsSwapTheTickRowsAndTheScratchRowInPlace)
{
    // Set before the panel opens, to show that the buttons take their first state from the
    // adaptor.
    platter().midiTouchMode = 1;
    auto& r = open();
    EXPECT_TRUE (r.positionButton.getToggleState());
    EXPECT_FALSE (r.velocityButton.getToggleState());

    struct Case { juce::Button* button; int mode; bool ticks; };
    // Starts with the mode that is not active, so the first click is already a change, and comes
    // back to it to test both directions.
    for (const auto& c : { Case { &r.velocityButton, 0, false }, Case { &r.positionButton, 1, true }, Case { &r.velocityButton, 0, false } })
    {
        // Any value other than zero would do; it makes the reset by the click visible.
        platter().lastControllerValue = 77.0f;
        r.buttonClicked (c.button);
        EXPECT_EQ (platter().midiTouchMode.load(), c.mode);
        EXPECT_EQ (platter().lastControllerValue.load(), 0.0f) << "the jog reference restarts";
        EXPECT_EQ (r.positionButton.getToggleState(), c.ticks);
        EXPECT_EQ (r.velocityButton.getToggleState(), ! c.ticks);
        for (juce::Component* tickRow : { (juce::Component*) &r.tickForwardButton, (juce::Component*) &r.learnForwardButton,
                                          (juce::Component*) &r.tickBackButton, (juce::Component*) &r.learnBackButton })
            EXPECT_EQ (tickRow->isVisible(), c.ticks) << c.mode;
        EXPECT_EQ (r.scratchSlider.isVisible(), ! c.ticks);
        EXPECT_EQ (r.learnScratchButton.isVisible(), ! c.ticks);
        // Holds in both modes: the hidden controls keep their place, so switching modes moves
        // nothing else in the row.
        EXPECT_EQ (r.scratchSlider.getBounds(), r.tickForwardButton.getBounds());
        EXPECT_EQ (r.learnScratchButton.getBounds(), r.learnForwardButton.getBounds());
    }
}

TEST_F (MidiPanelTest, RowLayoutAtThePanelsSize)
{
    auto& r = open();
    EXPECT_EQ (panel->getWidth(), 465);
    EXPECT_EQ (panel->getHeight(), 400);
    // The row ends at 20 + 430 = 450, which is 50 pixels below the panel's normal height and level
    // with its height when grown.
    EXPECT_EQ (r.getBounds(), juce::Rectangle<int> (8, 20, 216, 430));
    EXPECT_EQ (r.getComponentID(), "Scratch0");
    // half = 102, third = 68
    EXPECT_EQ (r.positionButton.getBounds(), juce::Rectangle<int> (12, 20, 102, 20));
    EXPECT_EQ (r.velocityButton.getBounds(), juce::Rectangle<int> (114, 20, 102, 20));
    // Two thirds less a gap of 4: 2 * 68 - 4 = 132, and the learn button starts at 12 + 132 + 4 =
    // 148.
    EXPECT_EQ (r.touchButton.getBounds(), juce::Rectangle<int> (12, 48, 132, 20));
    EXPECT_EQ (r.learnTouchButton.getBounds(), juce::Rectangle<int> (148, 48, 68, 20));
    EXPECT_EQ (r.discUI->getBounds(), juce::Rectangle<int> (12, 137, 144, 211));
    EXPECT_EQ (r.frictionSlider.getBounds(), juce::Rectangle<int> (152, 137, 60, 105));
    EXPECT_EQ (r.sensitivitySlider.getBounds(), juce::Rectangle<int> (152, 242, 60, 105));
    EXPECT_EQ (r.freqGraph.getBounds(), juce::Rectangle<int> (12, 338, 208, 40));
    // With the row's offset of 20 this lies at 420 to 440 in the panel, out of view until
    // "Advanced" grows it.
    EXPECT_EQ (r.controlFilterButton.getBounds(), juce::Rectangle<int> (12, 400, 70, 20));
    EXPECT_EQ (r.bwSlider.getBounds(), juce::Rectangle<int> (117, 380, 35, 50));
    EXPECT_EQ (panel->deviceBox.getBounds(), juce::Rectangle<int> (242, 343, 218, 20));
    EXPECT_EQ (panel->levelIndicator.getBounds(), juce::Rectangle<int> (451, 367, 5, 20));
}

TEST_F (MidiPanelTest, PresetBoxGetsASizeOnlyForStaff)
{
    auto& r = open();
    EXPECT_TRUE (r.presetBox.getBounds().isEmpty());
    EXPECT_TRUE (r.presetBox.isVisible()) << "shown, but with no room";

    // Staff are recognised by the end of their address, so both the stored list and the user's
    // address are needed.
    shared->settingsFile->setValue (MySharedData::staffListKey, "@quorvel.com");
    shared->userTree.setProperty ("email", "tester@quorvel.com", nullptr);
    ASSERT_TRUE (shared->isUserAdmin());
    // The box gets its size during layout, so the change of user shows after another resized().
    r.resized();
    EXPECT_EQ (r.presetBox.getBounds(), juce::Rectangle<int> (114, 0, 100, 20));
    // The first preset selects touch mode 2, a value that neither of the two mode buttons sets.
    r.presetBox.setSelectedId (1, juce::sendNotificationSync);
    EXPECT_EQ (platter().midiTouchMode.load(), 2);
    // The settings are shared, so the list is removed here; TearDown takes care of the address.
    shared->settingsFile->removeValue (MySharedData::staffListKey);
}

TEST_F (MidiPanelTest, TouchButtonHoldsTheDeckStillUntilReleased)
{
    auto& r = open();
    auto& scratch = deckParam (Turntable::scratchIndex);
    auto& touch = deckParam (Turntable::touchIndex);
    // A scratch value other than zero shows that the press stops the platter and that the release
    // brings the former value back.
    scratch.setParamValue (1.0f);

    press (r.touchButton);
    EXPECT_TRUE (deck().mouseHold.load());
    EXPECT_EQ (touch.getPlainValue(), 1.0f);
    EXPECT_EQ (scratch.getPlainValue(), 0.0f);

    release (r.touchButton);
    EXPECT_FALSE (deck().mouseHold.load());
    EXPECT_EQ (touch.getPlainValue(), 0.0f);
    EXPECT_EQ (scratch.getPlainValue(), 1.0f);

    // Pressing the scratch slider (velocity mode) puts a hand on the platter too.
    r.buttonClicked (&r.velocityButton);
    press (r.scratchSlider);
    EXPECT_EQ (touch.getPlainValue(), 1.0f);
    release (r.scratchSlider);
    EXPECT_EQ (touch.getPlainValue(), 0.0f);
}

TEST_F (MidiPanelTest, LearnButtonsArmTheRightMessages)
{
    auto& r = open();
    // A clock that stands still makes the recorded start time an exact number.
    platter().milliseconds = [] { return (juce::int64) 4242; };

    r.buttonClicked (&r.learnForwardButton);
    EXPECT_TRUE (platter().learnForward.load());
    EXPECT_FALSE (platter().learnBack.load());
    EXPECT_EQ (platter().learnStartTime.load(), 4242);
    r.buttonClicked (&r.learnBackButton);
    EXPECT_TRUE (platter().learnBack.load());
    EXPECT_FALSE (platter().learnForward.load()) << "one kind at a time";
    // One notice per click: the second is not dropped although learning was already under way.
    EXPECT_EQ (notices, juce::StringArray ({ "Waiting for Midi", "Waiting for Midi" }));

    auto& touch = deckParam (Turntable::touchIndex);
    // Gives the touch parameter a mapping to lose; learning clears it at once, before a new
    // message has arrived.
    MidiMessageParsed old (juce::MidiMessage::controllerEvent (1, 20, 1), {});
    touch.mapMidiCommand (old);
    r.buttonClicked (&r.learnTouchButton);
    EXPECT_EQ (touch.getNumMappings(), 0);
    EXPECT_TRUE (touch.learnArmed.load());
    r.buttonClicked (&r.learnScratchButton);
    EXPECT_TRUE (deckParam (Turntable::scratchIndex).learnArmed.load());
}

TEST_F (MidiPanelTest, ControlFilterButtonWritesTheAdaptorsFlag)
{
    auto& r = open();
    // The flag must start on, because setToggleState sends no notification when the state does not
    // change.
    ASSERT_TRUE (platter().useControl.load());
    r.controlFilterButton.setToggleState (false, juce::sendNotificationSync);
    EXPECT_FALSE (platter().useControl.load());
    r.controlFilterButton.setToggleState (true, juce::sendNotificationSync);
    EXPECT_TRUE (platter().useControl.load());
}

TEST_F (MidiPanelTest, AdvancedRecentresThePanelAndItsWindow)
{
    auto* p = MidiControlUI::show (&deck());
    // The panel's direct parent is the window and the window's parent is the overlay, which the
    // last line of this test relies on.
    auto* window = dynamic_cast<SettingsWindow*> (p->getParentComponent());
    ASSERT_NE (window, nullptr);
    EXPECT_EQ (window->getTitle(), "Midi Control");

    struct Step { bool on; int h; };
    // Grows first and then shrinks, so the second step also proves that the original size comes
    // back.
    for (const auto& s : { Step { true, 450 }, Step { false, 400 } })
    {
        p->advancedButton.setToggleState (s.on, juce::sendNotificationSync);
        EXPECT_EQ (p->getBounds(), juce::Rectangle<int> (10, 30, 465, s.h)) << s.on;
        // The panel sits 30 pixels below the window's top with 10 left under it, hence 40 more
        // than the panel's own height.
        EXPECT_EQ (window->getHeight(), s.h + 40) << s.on;
        EXPECT_EQ (p->advancedButton.getBounds(), juce::Rectangle<int> (20, 376, 70, 20)) << s.on;
        // The device box follows the bottom edge, at 343 or 393, while the "Advanced" button above
        // stays at 376.
        EXPECT_EQ (p->deviceBox.getY(), s.h - 57) << s.on;
    }
    // Deleting the overlay also deletes the window and the panel in it, so p must not be used
    // afterwards.
    delete window->getParentComponent();
}

TEST_F (MidiPanelTest, EveryControlShowsWholeOrNotAtAll)
{
    // The control filter shows while the panel is grown and hides while the panel would cut it off,
    // whichever tracking mode the row shows.
    auto* p = MidiControlUI::show (&deck());
    ASSERT_EQ (p->rows.size(), 1);
    auto& row = *p->rows[0];
    // Ends in "Velocity", the deck's own default, which the processor's saved settings keep for later tests.
    for (auto* mode : { &row.positionButton, &row.velocityButton })
    {
        row.buttonClicked (mode);
        // Ends with false after true, so hiding the filter controls again is tested and not just
        // their state at the start.
        for (const bool advanced : { false, true, false })
        {
            p->advancedButton.setToggleState (advanced, juce::sendNotificationSync);
            EXPECT_EQ (rondivo::test::clippedControls (*p), juce::StringArray()) << advanced << " " << mode->getButtonText();
            for (auto* c : std::initializer_list<juce::Component*> { &row.controlFilterButton, &row.freqSlider, &row.bwSlider })
                EXPECT_EQ (c->isVisible(), advanced) << advanced << " " << c->getName();
            EXPECT_TRUE (row.touchButton.isVisible());
            EXPECT_TRUE (row.sensitivitySlider.isVisible());
        }
    }
    delete p->getParentComponent()->getParentComponent(); // the overlay, with its window and panel
}

TEST_F (MidiPanelTest, PanelWithoutADeckBuildsNoRowsAndPaints)
{
    MidiControlUI bare (nullptr);
    EXPECT_TRUE (bare.rows.isEmpty());
    EXPECT_EQ (bare.getBounds().getWidth(), 465);
    // paintEntireComponent draws the child components as well, so the count covers the device
    // group's controls.
    const auto image = rondivo::test::paintInto (bare.getWidth(), bare.getHeight(), [&] (juce::Graphics& g) { bare.paintEntireComponent (g, true); });
    EXPECT_GT (rondivo::test::paintedPixels (image), 1000) << "help text and the device group";
    bare.deviceBox.setSelectedId (2, juce::sendNotificationSync); // nothing to tell
}

TEST_F (MidiPanelTest, ADecksPanelsCloseOrLetGoWhenTheDeckGoes)
{
    for (auto goneOn : rondivo::test::everyThreadOwnersGoOn)
    {
        const auto what = rondivo::test::goneOnText ("deck", goneOn);
        // The first pass uses the fixture's processor. Every pass destroys it, so later passes
        // build their own and wait for loading to finish before opening anything.
        if (processor == nullptr)
        {
            processor = std::make_unique<RondivoProcessor>();
            processor->setAsMasterProcessor();
            processor->initParams();
            ASSERT_TRUE (processor->waitForLoadSaveIdle (5000)) << what;
        }
        // Counted anew in each pass, so the checks compare with the state just before the overlays
        // open.
        const int screensBefore = Screen::liveCount();
        // A SafePointer turns null when its component is deleted, which lets the test ask
        // afterwards whether the window's panel is gone.
        juce::Component::SafePointer<MidiControlUI> shown (MidiControlUI::show (&deck()));
        // The staff's view of the deck, on an overlay as the menu's "Debug" shows it.
        juce::Component::SafePointer<juce::Component> debugView (processor->getDebugView());
        ASSERT_NE (debugView, nullptr) << what;
        Screen::show (debugView.getComponent(), "DEBUG");
        // One overlay for the MIDI panel and one for the debug view.
        ASSERT_EQ (Screen::liveCount(), screensBefore + 2) << what;
        open();   // a panel held outside any window
        auto heldView = std::make_unique<TurntableDebugView> (&deck());

        // The whole processor goes, and its deck with it, on the thread that goneOn selects.
        EXPECT_TRUE (rondivo::test::tearDownOn (goneOn, [&] { processor.reset(); })) << what;

        // The panels in their windows went with the deck, at once.
        EXPECT_EQ (shown, nullptr) << what;
        EXPECT_EQ (debugView, nullptr) << what;
        EXPECT_EQ (Screen::liveCount(), screensBefore) << what;

        // The other one holds nothing of the deck: it paints, its light and buttons do nothing.
        EXPECT_TRUE (panel->rows.isEmpty()) << what;
        EXPECT_EQ (panel->deck, nullptr) << what;
        // The timer callback and the two notifications run the handlers that would normally reach
        // the deck, now that the panel's pointer to it is null.
        panel->levelIndicator.timerCallback();
        panel->advancedButton.setToggleState (true, juce::sendNotificationSync);
        panel->deviceBox.setSelectedId (MidiControlUI::noInputId, juce::sendNotificationSync);
        const auto image = rondivo::test::paintInto (panel->getWidth(), panel->getHeight(),
                                                     [&] (juce::Graphics& g) { panel->paintEntireComponent (g, true); });
        EXPECT_GT (rondivo::test::paintedPixels (image), 1000) << what;
        panel.reset();

        // The debug view gets the same treatment: a timer tick and a full paint after its deck has
        // gone.
        heldView->timerCallback();
        const auto trace = rondivo::test::paintInto (heldView->getWidth(), heldView->getHeight(),
                                                     [&] (juce::Graphics& g) { heldView->paintEntireComponent (g, true); });
        EXPECT_GT (rondivo::test::paintedPixels (trace), 1000) << what << ": the frame";
        heldView.reset();
        // Delivers messages still queued from this pass before the next one builds a new
        // processor.
        rondivo::test::pumpMessages (100);
    }
}
