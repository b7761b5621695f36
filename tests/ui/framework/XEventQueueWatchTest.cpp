// Clicks and drags that a round trip to the X server has read into Xlib's queue, leaving nothing
// on the connection for the message loop to see.

// Before Xlib's headers, whose macros (None, Bool) meet its names.
#include <gtest/gtest.h>

#include <vector>

// The X window system's own calls, which the test makes on JUCE's connection.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1

#include "framework/XEventQueueWatch.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace juce
{
// One turn of JUCE's message loop: false, without waiting, when it has nothing to do.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

namespace
{
struct PointerTarget : juce::Component
{
    int downs = 0, ups = 0;
    juce::Point<int> lastDrag { -1, -1 }, up { -1, -1 };
    void mouseDown (const juce::MouseEvent&) override { ++downs; }
    void mouseDrag (const juce::MouseEvent& e) override { lastDrag = e.getPosition(); }
    void mouseUp (const juce::MouseEvent& e) override
    {
        ++ups;
        up = e.getPosition();
    }
    void paint (juce::Graphics& g) override { g.fillAll (juce::Colours::darkgrey); }
};

/** Runs the message loop's turns while it has work, never waiting for more, up to a bound. */
void runWaitingTurns()
{
    // Far more than a few pointer events and a window's own work take.
    constexpr int mostTurns = 1000;
    for (int turn = 0; turn < mostTurns && juce::dispatchNextMessageOnSystemQueue (true); ++turn) {}
}

/** An event of the first button or a move with it held, at a point of the window, as the server
    sends it. */
XEvent pointerEvent (::Window window, int type, juce::Point<int> at)
{
    XEvent event {};
    if (type == MotionNotify)
    {
        auto& m = event.xmotion;
        m.type = type;
        m.window = window;
        m.x = at.x;
        m.y = at.y;
        m.state = Button1Mask;
        m.is_hint = NotifyNormal;
        m.same_screen = True;
        m.time = CurrentTime;
        return event;
    }
    auto& b = event.xbutton;
    b.type = type;
    b.window = window;
    b.x = at.x;
    b.y = at.y;
    b.button = Button1;
    b.state = type == ButtonRelease ? Button1Mask : 0;
    b.same_screen = True;
    b.time = CurrentTime;
    return event;
}

struct Step { int type; juce::Point<int> at; };
struct PointerCase { const char* name; std::vector<Step> steps; };
} // namespace

TEST (XEventQueueWatch, PointerEventsLeftInXlibsQueueByARoundTripReachTheWindow)
{
    auto* system = juce::XWindowSystem::getInstance();
    auto* display = system != nullptr ? system->getDisplay() : nullptr;
    ASSERT_NE (display, nullptr) << "no X display";

    XEventQueueWatch watch;
    ASSERT_TRUE (watch.isWatching());

    const PointerCase cases[] = {
        { "a click", { { ButtonPress, { 40, 30 } }, { ButtonRelease, { 40, 30 } } } },
        // A drag ends where the pointer stopped: its last moves and its release are taken too.
        { "a drag", { { ButtonPress, { 40, 30 } }, { MotionNotify, { 60, 40 } }, { MotionNotify, { 90, 60 } },
                      { MotionNotify, { 150, 95 } }, { ButtonRelease, { 150, 95 } } } },
    };
    for (const auto& c : cases)
    {
        PointerTarget target;
        target.setBounds (100, 100, 200, 120);
        target.addToDesktop (0);
        target.setVisible (true);
        auto* peer = target.getPeer();
        ASSERT_NE (peer, nullptr) << c.name;
        const auto window = (::Window) peer->getNativeHandle();
        runWaitingTurns();
        ASSERT_EQ (target.downs, 0) << c.name;

        // The events come, and a call that waits for the server's answer (as a timer asking where
        // the pointer is does) reads them off the connection before the loop looks: they wait in
        // Xlib's queue.
        auto* x = juce::X11Symbols::getInstance();
        {
            const juce::XWindowSystemUtilities::ScopedXLock lock;
            for (const auto& step : c.steps)
            {
                auto event = pointerEvent (window, step.type, step.at);
                const long mask = step.type == ButtonPress ? ButtonPressMask : step.type == ButtonRelease ? ButtonReleaseMask : PointerMotionMask;
                x->xSendEvent (display, window, False, mask, &event);
            }
            x->xSync (display, False);
            ASSERT_GE (x->xEventsQueued (display, QueuedAlready), (int) c.steps.size()) << c.name << ": the events are not in Xlib's queue";
        }

        runWaitingTurns();
        const auto last = c.steps.back().at;
        EXPECT_EQ (target.downs, 1) << c.name << ": the press was left in Xlib's queue";
        EXPECT_EQ (target.ups, 1) << c.name << ": the release was left in Xlib's queue";
        EXPECT_EQ (target.up, last) << c.name;
        if (c.steps.size() > 2)
        {
            EXPECT_EQ (target.lastDrag, last) << c.name << ": the drag stopped short of the pointer";
        }

        target.removeFromDesktop();
        runWaitingTurns();
    }
}
