// The overlay screen: placing its panel, and every way it closes.

#include "ui/editor/Screen.h"
#include "ui/editor/SettingsWindow.h"
#include "ui/style/DisplayInfo.h"
#include "framework/MySharedData.h"
#include "ui/editor/PressEvents.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

using namespace rondivo::test;

namespace
{
struct OverlayScreen : public ::testing::Test
{
    juce::SharedResourcePointer<MySharedData> shared;  // the skin
    const int screensBefore = Screen::liveCount();

    /** A screen around a watched panel whose close callback counts and records its argument. */
    Screen* open (int w, int h)
    {
        panel = new WatchedPanel (panelDeleted, w, h);
        return new Screen (panel, [this] (juce::Component* c) { ++closeCalls; closedWith = c; });
    }

    WatchedPanel* panel = nullptr;
    bool panelDeleted = false;
    int closeCalls = 0;
    juce::Component* closedWith = reinterpret_cast<juce::Component*> (1);
};
} // namespace

TEST_F (OverlayScreen, APanelWithoutWidthIsShownAt300By450InTheMiddleOfTheMainDisplay)
{
    auto* screen = open (0, 0);
    const auto area = DisplayInfo::getMainUserArea();
    EXPECT_EQ (screen->getScreenBounds(), area);
    EXPECT_TRUE (screen->isOnDesktop());
    EXPECT_EQ (panel->getBounds(), screen->getLocalBounds().withSizeKeepingCentre (300, 450));
    EXPECT_EQ (panel->getParentComponent(), screen);
    EXPECT_TRUE (panel->isAlwaysOnTop());

    // A panel that brings its own size keeps it, centred.
    auto* sized = new Screen (new juce::Component());
    sized->getContent()->setSize (120, 80);
    sized->resized();
    EXPECT_EQ (sized->getContent()->getBounds(), sized->getLocalBounds().withSizeKeepingCentre (120, 80));

    delete sized;
    delete screen;
    EXPECT_TRUE (panelDeleted);
    EXPECT_EQ (Screen::liveCount(), screensBefore);
}

TEST_F (OverlayScreen, APressOnTheDimmedAreaClosesAndDeletesButAPressOnThePanelDoesNot)
{
    auto* screen = open (200, 100);
    const auto inside = panel->getBounds().getCentre().toFloat();
    screen->mouseDown (pressOn (*screen, inside));
    EXPECT_EQ (Screen::liveCount(), screensBefore + 1);
    EXPECT_FALSE (panelDeleted);

    screen->mouseDown (pressOn (*screen, { 3.0f, 3.0f }));
    EXPECT_EQ (Screen::liveCount(), screensBefore);
    EXPECT_TRUE (panelDeleted);
    EXPECT_EQ (closeCalls, 1);
    EXPECT_EQ (closedWith, panel) << "the callback sees the panel it is about to delete";
}

TEST_F (OverlayScreen, EachWayOfClosingCallsTheCallbackOnce)
{
    struct Case
    {
        const char* how;
        std::function<void (Screen&, WatchedPanel&)> close;
        bool panelSurvives;
    };
    const Case cases[] = {
        { "panel hides itself", [] (Screen&, WatchedPanel& p) { p.setVisible (false); }, false },
        { "panel deleted elsewhere", [] (Screen&, WatchedPanel& p) { delete &p; }, false },
        { "panel taken out", [] (Screen& s, WatchedPanel& p) { s.removeChildComponent (&p); }, true },
    };

    for (const auto& c : cases)
    {
        auto* screen = open (100, 100);
        auto* p = panel;
        c.close (*screen, *p);

        EXPECT_EQ (Screen::liveCount(), screensBefore) << c.how;
        EXPECT_EQ (closeCalls, 1) << c.how;
        EXPECT_EQ (panelDeleted, ! c.panelSurvives) << c.how;
        if (c.panelSurvives)
        {
            EXPECT_EQ (closedWith, nullptr) << c.how << ": a panel let go is not handed over";
            EXPECT_EQ (p->getParentComponent(), nullptr);
            delete p;
        }
        else if (std::string (c.how) == "panel deleted elsewhere")
        {
            EXPECT_EQ (closedWith, nullptr) << c.how;
        }
        closeCalls = 0;
    }
}

TEST_F (OverlayScreen, AScreenWithoutPanelIsNeitherSizedNorShown)
{
    auto* screen = new Screen (nullptr, [this] (juce::Component* c) { ++closeCalls; closedWith = c; });
    EXPECT_TRUE (screen->getBounds().isEmpty());
    EXPECT_FALSE (screen->isOnDesktop());
    screen->mouseDown (pressOn (*screen, { 1.0f, 1.0f }));
    EXPECT_EQ (Screen::liveCount(), screensBefore);
    EXPECT_EQ (closeCalls, 1);
    EXPECT_EQ (closedWith, nullptr);
}

TEST_F (OverlayScreen, ShowFramesThePanelInATitledWindow)
{
    bool deleted = false;
    auto* p = new WatchedPanel (deleted, 200, 100);
    Screen::show (p, "Parameter");
    EXPECT_EQ (Screen::liveCount(), screensBefore + 1);

    auto* window = dynamic_cast<SettingsWindow*> (p->getParentComponent());
    ASSERT_NE (window, nullptr);
    EXPECT_EQ (window->getTitle(), "Parameter");
    auto* screen = dynamic_cast<Screen*> (window->getParentComponent());
    ASSERT_NE (screen, nullptr);
    EXPECT_EQ (screen->getContent(), window);

    delete screen;
    EXPECT_TRUE (deleted);
}
