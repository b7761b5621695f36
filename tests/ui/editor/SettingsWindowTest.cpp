// Settings windows: layout around the panel, closing, tearing off onto the desktop and the list of
// torn-off windows that the master processor clears.

#include "ui/editor/Screen.h"
#include "ui/editor/SettingsWindow.h"
#include "framework/InternalPlugin.h"
#include "ui/editor/PressEvents.h"
#include "support/PaintProbe.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <thread>

using namespace rondivo::test;

namespace
{
// These tests put a SettingsWindow around a watched panel, usually inside a Screen, and follow who
// owns what as it is closed or torn off. Inside a screen, deleting the screen deletes window and
// panel; once torn off, the window stands alone in activeSettingsWindows until it is deleted.
// Closing by the X button and clearing from another thread go through the message queue, so those
// tests pump messages before checking; the other ways take effect at once.
struct FramedPanel : public ::testing::Test
{
    juce::SharedResourcePointer<MySharedData> shared;  // the skin
    const int screensBefore = Screen::liveCount();
    bool panelDeleted = false;

    ~FramedPanel() override
    {
        // Deleting a window takes it off activeSettingsWindows, so the loop runs over a copy. It
        // also runs before panelDeleted goes, which the panels still write to.
        for (auto* w : juce::Array<SettingsWindow*> (activeSettingsWindows))
            delete w;
    }

    /** A window around a watched 200 x 100 panel, inside a screen. */
    SettingsWindow* openInScreen (WatchedPanel*& panel)
    {
        panel = new WatchedPanel (panelDeleted, 200, 100);
        auto* window = new SettingsWindow ("Audio & Midi", panel);
        // The pointer is not kept: the screen deletes itself on closing, and until then it is the
        // window's parent.
        new Screen (window);
        return window;
    }
};

class MasterUnit : public InternalPlugin
{
public:
    // Being the master is what makes this unit's destruction clear the torn-off windows.
    MasterUnit() : InternalPlugin (stereoEffectBuses()) { setAsMasterProcessor(); }
    const juce::String getName() const override { return "WindowMaster"; }
    void prepareToPlay_internal (double, int) override {}
    void processBlock_internal (juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
    juce::Component* createNativeUI() override { return nullptr; }
};
} // namespace

TEST_F (FramedPanel, TheWindowIsThePanelPlusTitleBarAndMargins)
{
    WatchedPanel* panel = nullptr;
    auto* window = openInScreen (panel);

    // The panel's 200 plus a margin of 10 on each side; the height is 30 for the title bar, 100
    // for the panel and 10 below.
    EXPECT_EQ (window->getWidth(), 220);
    EXPECT_EQ (window->getHeight(), 140);
    EXPECT_EQ (panel->getBounds(), juce::Rectangle<int> (10, 30, 200, 100));
    // The button ends at 215, which leaves 5 to the window's right edge; the desktop button ends
    // at 193, 2 before this one.
    EXPECT_EQ (window->getCloseButton().getBounds(), juce::Rectangle<int> (195, 5, 20, 20));
    EXPECT_EQ (window->getCloseButton().getButtonText(), "X");
    EXPECT_EQ (window->getDesktopButton().getBounds(), juce::Rectangle<int> (173, 5, 20, 20));
    EXPECT_EQ (window->getDesktopButton().getName(), "Desktop");
    // JUCE paints children in index order, so a lower index lies further back.
    EXPECT_LT (window->getIndexOfChildComponent (panel), window->getIndexOfChildComponent (&window->getCloseButton()))
        << "the panel lies behind the buttons";

    // A panel that resizes itself takes its window along, centred in the screen.
    panel->setSize (300, 200);
    // The same margins apply to the new size: 300 + 20 and 200 + 40.
    EXPECT_EQ (window->getBounds(), window->getParentComponent()->getLocalBounds().withSizeKeepingCentre (320, 240));
    EXPECT_EQ (panel->getBounds(), juce::Rectangle<int> (10, 30, 300, 200));

    delete window->getParentComponent();
    EXPECT_TRUE (panelDeleted);
}

TEST_F (FramedPanel, XClosesTheWindowTheScreenAndThePanel)
{
    WatchedPanel* panel = nullptr;
    auto* window = openInScreen (panel);
    // A SafePointer turns null when its component is deleted, so the test can wait for that
    // without touching a dead window.
    juce::Component::SafePointer<SettingsWindow> watch (window);
    // triggerClick only posts the click, so nothing closes until messages are pumped.
    window->getCloseButton().triggerClick();

    ASSERT_TRUE (pumpUntil ([&] { return watch == nullptr; }));
    EXPECT_TRUE (panelDeleted);
    EXPECT_EQ (Screen::liveCount(), screensBefore);
}

TEST_F (FramedPanel, APanelThatHidesItselfClosesEverything)
{
    WatchedPanel* panel = nullptr;
    openInScreen (panel);
    // Hiding acts at once: the window and its screen are gone when this call returns, so no
    // pumping is needed.
    panel->setVisible (false);
    EXPECT_TRUE (panelDeleted);
    EXPECT_EQ (Screen::liveCount(), screensBefore);
}

TEST_F (FramedPanel, APressOnTheTitleBarTearsTheWindowOffOntoTheDesktop)
{
    WatchedPanel* panel = nullptr;
    auto* window = openInScreen (panel);
    // Taken while the window still has its parent, to show that changing to the desktop does not
    // move it.
    const auto onScreen = window->getScreenBounds();

    window->mouseDown (pressOn (*window, { 60.0f, 40.0f }));  // below the title bar: nothing
    EXPECT_FALSE (window->isPlacedOnDesktop());

    // A y of 10 is within the 30 pixel title bar, and an x of 60 is clear of both buttons.
    window->mouseDown (pressOn (*window, { 60.0f, 10.0f }));
    EXPECT_TRUE (window->isPlacedOnDesktop());
    EXPECT_TRUE (window->isOnDesktop());
    EXPECT_EQ (window->getParentComponent(), nullptr);
    EXPECT_EQ (window->getScreenBounds(), onScreen) << "it stays where it was";
    EXPECT_EQ (Screen::liveCount(), screensBefore) << "the overlay has gone";
    // Leaving the screen closes the screen alone; the window keeps its panel.
    EXPECT_FALSE (panelDeleted);
    EXPECT_FALSE (window->getDesktopButton().isVisible());
    EXPECT_EQ (activeSettingsWindows, juce::Array<SettingsWindow*> (window));

    window->placeOnDesktop();  // already there: nothing more
    EXPECT_EQ (activeSettingsWindows.size(), 1);

    // No screen owns the window any more, so the test deletes it; it takes its panel along and
    // leaves the list.
    delete window;
    EXPECT_TRUE (panelDeleted);
    EXPECT_TRUE (activeSettingsWindows.isEmpty());
}

TEST_F (FramedPanel, AWindowWithoutParentOrPanelStaysHarmless)
{
    auto* loose = new SettingsWindow ("Loose", nullptr);
    // Without a panel only the frame is left: 10 + 10 wide and 30 + 10 high.
    EXPECT_EQ (loose->getBounds().getWidth(), 20);
    EXPECT_EQ (loose->getBounds().getHeight(), 40);
    loose->placeOnDesktop();
    EXPECT_FALSE (loose->isPlacedOnDesktop()) << "without a parent there is nothing to tear off from";
    // This point is in the title bar, so the press takes the tear-off path again, still without a
    // parent.
    loose->mouseDown (pressOn (*loose, { 5.0f, 5.0f }));
    EXPECT_GT (paintedPixels (paintInto (20, 40, [&] (juce::Graphics& g) { loose->paint (g); })), 0);

    // The panel deleted by someone else closes its window rather than being deleted twice.
    bool deleted = false;
    auto* panel = new WatchedPanel (deleted, 50, 50);
    // This window never gets a parent, so it has to delete itself when its panel goes.
    juce::Component::SafePointer<SettingsWindow> framed (new SettingsWindow ("Gone", panel));
    delete panel;
    EXPECT_EQ (framed.getComponent(), nullptr);
    delete loose;
}

TEST_F (FramedPanel, TornOffWindowsGoWhenTheMasterProcessorGoes)
{
    // Returns a SafePointer because the windows are deleted behind the test's back.
    auto tearOff = [this]
    {
        WatchedPanel* panel = nullptr;
        auto* window = openInScreen (panel);
        window->placeOnDesktop();
        return juce::Component::SafePointer<SettingsWindow> (window);
    };

    // The master processor going on the message thread deletes them there and then.
    auto first = tearOff(), second = tearOff();
    ASSERT_EQ (activeSettingsWindows.size(), 2);
    // The unit is built and destroyed in one statement; its destruction is the step under test.
    delete new MasterUnit();
    EXPECT_EQ (first.getComponent(), nullptr);
    EXPECT_EQ (second.getComponent(), nullptr);
    EXPECT_TRUE (activeSettingsWindows.isEmpty());

    // From another thread the deletion is posted to the message thread.
    auto third = tearOff();
    std::thread closer ([] { closeActiveSettingsWindows(); });
    closer.join();
    // The test holds the message thread and has not pumped since the join, so the posted deletion
    // cannot have run yet.
    EXPECT_NE (third.getComponent(), nullptr);
    ASSERT_TRUE (pumpUntil ([&] { return third == nullptr; }));
    EXPECT_TRUE (activeSettingsWindows.isEmpty());
}

TEST_F (FramedPanel, ThePaintShowsAFramedSurfaceUnderATitleBar)
{
    WatchedPanel* panel = nullptr;
    auto* window = openInScreen (panel);
    const auto image = paintInto (window->getWidth(), window->getHeight(), [&] (juce::Graphics& g) { window->paint (g); });
    // Both points lie in the 10 pixel left margin, one beside the title and one beside the panel,
    // where the window's own painting shows.
    const auto titleBar = image.getPixelAt (5, 15), body = image.getPixelAt (5, 100);
    EXPECT_GT (titleBar.getAlpha(), 0);
    EXPECT_EQ (body.getAlpha(), 255) << "the surface is opaque inside its outline";
    EXPECT_NE (titleBar, body);
    // The window is 140 high, so row 139 is its last and this is the bottom left corner.
    EXPECT_EQ (image.getPixelAt (0, 139).getAlpha(), 0) << "rounded corners leave the corner pixel clear";
    delete window->getParentComponent();
}
