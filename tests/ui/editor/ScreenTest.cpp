// The overlay screen: placing its panel, and every way it closes.

#include "ui/editor/Screen.h"
#include "ui/editor/SettingsWindow.h"
#include "ui/style/DisplayInfo.h"
#include "framework/MySharedData.h"
#include "ui/editor/PressEvents.h"
#include "support/PaintProbe.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

using namespace rondivo::test;

namespace
{
// These tests drive a Screen through its real ways of closing and read the result from three
// traces: the count of live screens, the flag a watched panel sets when deleted, and the calls and
// argument of the close callback. Presses are made by calling mouseDown directly, so the outcome
// can be checked on the next line. A screen deletes itself when it closes, so a test must not use
// its screen pointer after a step that closes it. The last tests turn blending off or use real
// windows to check where the panel is placed.
struct OverlayScreen : public ::testing::Test
{
    juce::SharedResourcePointer<MySharedData> shared;  // the skin
    /** The dimmed overlay of a desktop with a compositing manager (see the tests at the end for one without). */
    DisplayInfo::ScopedBlending compositing { true };
    // Read before a test opens anything, so the checks compare differences and don't depend on the
    // count starting at zero.
    const int screensBefore = Screen::liveCount();

    /** A screen around a watched panel whose close callback counts and records its argument. */
    Screen* open (int w, int h)
    {
        // The pointer is raw because the screen owns the panel and deletes it on closing; the flag
        // lives in the fixture so it can be read afterwards.
        panel = new WatchedPanel (panelDeleted, w, h);
        return new Screen (panel, [this] (juce::Component* c) { ++closeCalls; closedWith = c; });
    }

    WatchedPanel* panel = nullptr;
    bool panelDeleted = false;
    int closeCalls = 0;
    // Address 1 is a marker no real component has, so a later nullptr proves that the callback ran
    // and was handed null.
    juce::Component* closedWith = reinterpret_cast<juce::Component*> (1);
};
} // namespace

TEST_F (OverlayScreen, APanelWithoutWidthIsShownAt300By450InTheMiddleOfTheMainDisplay)
{
    auto* screen = open (0, 0);
    const auto area = DisplayInfo::getMainUserArea();
    EXPECT_EQ (screen->getScreenBounds(), area);
    EXPECT_TRUE (screen->isOnDesktop());
    // The size 0 by 0 given to open is what brings in the default of 300 by 450.
    EXPECT_EQ (panel->getBounds(), screen->getLocalBounds().withSizeKeepingCentre (300, 450));
    EXPECT_EQ (panel->getParentComponent(), screen);
    EXPECT_TRUE (panel->isAlwaysOnTop());

    // A panel that brings its own size keeps it, centred.
    auto* sized = new Screen (new juce::Component());
    sized->getContent()->setSize (120, 80);
    // The screen's own size has not changed, so JUCE would not call resized for it; the direct
    // call lays out the panel at its new size.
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
    // A component's bounds are relative to its parent, here the screen, so this point needs no
    // conversion before the press on the screen.
    const auto inside = panel->getBounds().getCentre().toFloat();
    screen->mouseDown (pressOn (*screen, inside));
    EXPECT_EQ (Screen::liveCount(), screensBefore + 1);
    EXPECT_FALSE (panelDeleted);

    // A point in the top left corner lies well clear of the centred panel. From here on the screen
    // pointer is dangling.
    screen->mouseDown (pressOn (*screen, { 3.0f, 3.0f }));
    EXPECT_EQ (Screen::liveCount(), screensBefore);
    EXPECT_TRUE (panelDeleted);
    EXPECT_EQ (closeCalls, 1);
    // Only the address is compared; the panel itself no longer exists.
    EXPECT_EQ (closedWith, panel) << "the callback sees the panel it is about to delete";
}

TEST_F (OverlayScreen, EachWayOfClosingCallsTheCallbackOnce)
{
    struct Case
    {
        // Besides labelling failures, this text selects the extra check for the deleted panel
        // below, so the two strings must stay the same.
        const char* how;
        std::function<void (Screen&, WatchedPanel&)> close;
        // True where the panel leaves the screen alive, which hands its ownership back to the
        // test.
        bool panelSurvives;
    };
    // None of these cases is a press: the screen has to notice the change in its panel and delete
    // itself.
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
        // The last case expects false after two cases that expect true, and the loop does not
        // reset the flag, so this relies on a new WatchedPanel clearing it.
        EXPECT_EQ (panelDeleted, ! c.panelSurvives) << c.how;
        if (c.panelSurvives)
        {
            EXPECT_EQ (closedWith, nullptr) << c.how << ": a panel let go is not handed over";
            EXPECT_EQ (p->getParentComponent(), nullptr);
            // With no parent left, nothing else would delete this panel.
            delete p;
        }
        else if (std::string (c.how) == "panel deleted elsewhere")
        {
            // The panel was already being destroyed when the screen learned of it, so the callback
            // gets null and not a dying object.
            EXPECT_EQ (closedWith, nullptr) << c.how;
        }
        // The counter is shared by all rounds; without this the second round would read 2.
        closeCalls = 0;
    }
}

TEST_F (OverlayScreen, AScreenWithoutPanelIsNeitherSizedNorShown)
{
    auto* screen = new Screen (nullptr, [this] (juce::Component* c) { ++closeCalls; closedWith = c; });
    EXPECT_TRUE (screen->getBounds().isEmpty());
    EXPECT_FALSE (screen->isOnDesktop());
    // With no panel to hit, a press closes the screen even though its bounds are empty.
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

    // The nesting is panel, then window, then screen, so each owner is found by walking up the
    // parents.
    auto* window = dynamic_cast<SettingsWindow*> (p->getParentComponent());
    ASSERT_NE (window, nullptr);
    EXPECT_EQ (window->getTitle(), "Parameter");
    auto* screen = dynamic_cast<Screen*> (window->getParentComponent());
    ASSERT_NE (screen, nullptr);
    EXPECT_EQ (screen->getContent(), window);

    // Deleting the outermost component is enough: the window and the panel go with it.
    delete screen;
    EXPECT_TRUE (deleted);
}

namespace
{
/** A window of the process that is not a passing one: an editor's. */
struct EditorWindow : juce::Component
{
    EditorWindow()
    {
        setBounds (10, 10, 200, 120);
        // Only a real display can hold a native window. Style 0 lacks the windowIsTemporary flag,
        // which sets this window apart from the menu window in the test below.
        if (DisplayInfo::hasRealDisplays())
            addToDesktop (0);
        setVisible (true);
    }
};
} // namespace

TEST_F (OverlayScreen, WithoutACompositingManagerTheScreenIsThePanelAloneAndAPressElsewhereClosesIt)
{
    // Made before open, so the screen is already built with blending off.
    DisplayInfo::ScopedBlending noCompositing (false);
    auto* screen = open (200, 100);
    EXPECT_FALSE (screen->isDimming());
    EXPECT_EQ (screen->getBounds(), DisplayInfo::getMainUserArea().withSizeKeepingCentre (200, 100));
    EXPECT_EQ (panel->getBounds(), screen->getLocalBounds());
    auto image = paintInto (200, 100, [&] (juce::Graphics& g) { screen->paint (g); });
    EXPECT_EQ (paintedPixels (image), 0) << "no dimming is drawn";

    // The panel grows (an "Advanced" switch): the screen follows around the same centre.
    const auto centre = screen->getBounds().getCentre();
    panel->setSize (260, 180);
    // The centre is kept: growing from 200 by 100 to 260 by 180 moves the left and right edges by
    // 30 and the top and bottom by 40.
    EXPECT_EQ (screen->getBounds(), juce::Rectangle<int> (260, 180).withCentre (centre));
    EXPECT_EQ (panel->getBounds(), screen->getLocalBounds());

    // Presses reach it through the global listener: on the panel and in passing windows (a
    // combo box's menu) they keep it; in the editor's window they close it.
    juce::Component menuWindow;
    menuWindow.setBounds (900, 900, 50, 50);
    if (DisplayInfo::hasRealDisplays())
        menuWindow.addToDesktop (juce::ComponentPeer::windowIsTemporary);
    screen->mouseDown (pressOn (*panel, { 5.0f, 5.0f }));
    // Without a real display the menu window has no peer to carry its temporary flag, so this
    // press is left out.
    if (DisplayInfo::hasRealDisplays())
        screen->mouseDown (pressOn (menuWindow, { 5.0f, 5.0f }));
    EXPECT_EQ (Screen::liveCount(), screensBefore + 1);

    EditorWindow editor;
    screen->mouseDown (pressOn (editor, { 5.0f, 5.0f }));
    EXPECT_EQ (Screen::liveCount(), screensBefore);
    EXPECT_TRUE (panelDeleted);
    EXPECT_EQ (closeCalls, 1);
}

TEST_F (OverlayScreen, APanelOpensOverTheWindowItWasOpenedFromAndStaysOnItsDisplay)
{
    ASSERT_TRUE (DisplayInfo::hasRealDisplays()) << "the test places real windows";
    struct Window : juce::Component
    {
        Window (juce::Rectangle<int> area, int style)
        {
            setBounds (area);
            addToDesktop (style);
            setVisible (true);
        }
    };

    {
        // The window holding the press, else the nearest; passing windows (menus) never.
        Window near ({ 50, 60, 500, 300 }, 0), far ({ 1300, 700, 400, 300 }, 0);
        // The press at 950, 100 falls inside this menu yet must give the near window, whose right
        // edge at 550 is 400 away; the far one is 350 across and 600 down, about 695.
        Window menu ({ 900, 60, 200, 200 }, juce::ComponentPeer::windowIsTemporary);
        struct Case { juce::Point<int> press; juce::Rectangle<int> expected; };
        // Expected areas are read back from the windows, since a window manager may place them
        // elsewhere than asked.
        for (auto c : { Case { { 100, 100 }, near.getScreenBounds() }, Case { { 1400, 800 }, far.getScreenBounds() },
                        Case { { 950, 100 }, near.getScreenBounds() }, Case { { 1800, 1000 }, far.getScreenBounds() } })
            EXPECT_EQ (Screen::ownerWindowArea (c.press), c.expected) << c.press.toString();
    }
    // The windows above went at the closing brace; an empty rectangle means no owner was found.
    EXPECT_TRUE (Screen::ownerWindowArea ({ 100, 100 }).isEmpty()) << "no window left";

    // With one window of the app on screen (far from the display's middle, and one reaching past
    // its corner), the panel opens over it, dimmed or not, and never off the display.
    for (const auto area : { juce::Rectangle<int> (1300, 700, 400, 300), juce::Rectangle<int> (1700, 900, 400, 300) })
        for (bool blending : { true, false })
        {
            DisplayInfo::ScopedBlending compositor (blending);
            // The window must be on screen before open, because the panel is placed over it.
            Window app (area, 0);
            auto* screen = open (200, 100);
            const auto display = DisplayInfo::getUserAreaFor (app.getScreenBounds());
            const auto shown = panel->getScreenBounds();
            EXPECT_TRUE (display.contains (shown)) << shown.toString() << " on " << display.toString();
            // For the second area the centre is 1900, 1050, so the panel would start at 1800,
            // 1000; a display area of 1920 by 1080 pulls it back to 1720, 980.
            const auto expected = juce::Rectangle<int> (200, 100).withCentre (app.getScreenBounds().getCentre()).constrainedWithin (display);
            EXPECT_EQ (shown, expected) << (blending ? "dimmed" : "undimmed") << " over " << area.toString();
            delete screen;
        }
    EXPECT_EQ (Screen::liveCount(), screensBefore);
}
