// Tooltips drawn inside the window: driven by the pointer's events through the window's peer and by
// ticks served by hand, they appear after the rest and not before, follow the pointer onto the next
// control at once, go on a press, the wheel, a key, the pointer leaving, the control going or its
// tip emptying; and they add no native window, no global mouse listener and no running timer.

#include "ui/style/InWindowTooltip.h"

#include "ui/editor/AP_Editor.h"
#include "ui/editor/Screen.h"
#include "ui/editor/SettingsWindow.h"
#include "effects/GainProcessor.h"
#include "framework/InternalPlugin.h"
#include "ui/style/DisplayInfo.h"
#include "ui/style/StyleSheet.h"
#include "support/KeptUnitSettings.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <functional>

using namespace rondivo::test;

namespace
{
/** The pointer as the windowing system moves it over one desktop window: hovering (no buttons),
    pressing, the wheel and keys all go through the window's peer. */
class Hover
{
public:
    // The window is kept by reference and its peer is looked up for each event, so events do
    // nothing while the window is off the desktop.
    explicit Hover (juce::Component& window) : top (window) {}

    /** Moves, without buttons, to a point of a descendant of the window. */
    void over (const juce::Component& c, juce::Point<int> local = { 5, 5 }) { at (top.getLocalPoint (&c, local)); }
    // The position is relative to the window. Each event is stamped 10 ms after the previous one,
    // independent of how fast the test runs.
    void at (juce::Point<int> pixel, int buttons = 0)
    {
        if (auto* peer = top.getPeer())
            peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, pixel.toFloat(), juce::ModifierKeys (buttons),
                                    juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                                    clock += 10);
        // Remembered so that a press, release or wheel turn happens where the pointer last was.
        last = pixel;
    }
    /** Leaves the window, as the pointer crossing its edge does. */
    void leave() { at ({ -20, -20 }); }
    void press()
    {
        // A full second's gap keeps a press from counting as the second click of an earlier one.
        clock += 1000;
        at (last, juce::ModifierKeys::leftButtonModifier);
    }
    // The same place without buttons, which the peer takes as the button going up.
    void release() { at (last); }
    void wheel()
    {
        juce::MouseWheelDetails w { 0.0f, 0.1f, false, false, false };
        if (auto* peer = top.getPeer())
            peer->handleMouseWheel (juce::MouseInputSource::InputSourceType::mouse, last.toFloat(), clock += 10, w);
    }
    void key()
    {
        if (auto* peer = top.getPeer())
            peer->handleKeyPress (juce::KeyPress ('a', juce::ModifierKeys(), 'a'));
    }

private:
    juce::Component& top;
    juce::Point<int> last;
    juce::int64 clock = juce::Time::currentTimeMillis();
};

// With an empty text it is still a tooltip client, just one with nothing to show; the tests use
// that to take the pointer off a tip.
struct TipControl : juce::Component, juce::SettableTooltipClient
{
    explicit TipControl (const juce::String& tip) { setTooltip (tip); }
};

/** Whether the Desktop polls the pointer: it runs its timer exactly while a global mouse listener
    is registered. */
bool desktopPollsThePointer()
{
    // Desktop inherits Timer privately, so only a C-style cast can reach the base; static_cast
    // would not compile.
    return ((juce::Timer&) juce::Desktop::getInstance()).isTimerRunning();
}

// Derived from the tooltip's own delays, so the tests keep step if those change.
const int restTicks = SharedTimer::ticksFor (InWindowTooltip::tipDelayMs);
const int followTicks = SharedTimer::ticksFor (InWindowTooltip::followMs);

// Puts a real 400 x 300 window on the desktop with four controls and the tooltip as one more
// child. Pointer events enter through the window's peer, while waiting time passes only when
// serve() runs the fixture's own tick, so results do not depend on the clock. The number of
// running timers on that tick shows whether the tooltip is waiting for anything.
class InWindowTooltipTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        StyleSheet::installIfNeeded();
        // A fatal failure in SetUp() keeps the test body from running, so no test goes on without
        // a real window or with a listener left over.
        ASSERT_TRUE (DisplayInfo::hasRealDisplays()) << "the tips are driven through a real window";
        ASSERT_FALSE (desktopPollsThePointer()) << "no global mouse listener is left from elsewhere";

        window.setBounds (100, 100, 400, 300);
        for (auto* c : { &alpha, &bravo, &holder, &silent })
            window.addAndMakeVisible (c);
        alpha.setBounds (10, 10, 100, 40);
        bravo.setBounds (10, 60, 100, 40);
        holder.setBounds (10, 110, 100, 40);
        // The inner component has no tip of its own; pointing at it tests the search up through
        // its parents.
        holder.addAndMakeVisible (inner);
        inner.setBounds (20, 10, 40, 20);
        silent.setBounds (10, 160, 100, 40);
        window.addToDesktop (0);
        window.setVisible (true);
        // Counted once the window is on the desktop but before the tooltip exists, so a native
        // window made for a tip would raise the number.
        desktopWindows = juce::Desktop::getInstance().getNumComponents();
        tip = std::make_unique<InWindowTooltip> (window, tick);
    }

    void TearDown() override
    {
        // The tooltip goes first, while the window and the tick it was given are still alive.
        tip.reset();
        window.removeFromDesktop();
    }

    void serve (int ticks)
    {
        for (int i = 0; i < ticks; ++i)
            tick.serve();
    }

    /** Rests over a control until its tip shows. */
    void showTipOf (juce::Component& c)
    {
        pointer.over (c);
        serve (restTicks);
        // A fatal check in a helper only leaves the helper; the calling test carries on after it.
        ASSERT_TRUE (tip->isVisible());
    }

    juce::Component window;
    TipControl alpha { "Alpha" }, bravo { "Bravo" }, holder { "Holder" }, silent { "" };
    juce::Component inner;
    SharedTick tick;
    std::unique_ptr<InWindowTooltip> tip;
    Hover pointer { window };
    int desktopWindows = 0;
};
} // namespace

TEST_F (InWindowTooltipTest, ATipAppearsOnceThePointerHasRestedAndNotBefore)
{
    pointer.over (alpha);
    EXPECT_TRUE (tip->isTipPending());
    // Stopping one tick short and then serving a single one pins the exact tick on which the tip
    // appears.
    serve (restTicks - 1);
    EXPECT_FALSE (tip->isVisible()) << "one tick before the rest is over";
    serve (1);
    ASSERT_TRUE (tip->isVisible());
    EXPECT_EQ (tip->getTipShowing(), "Alpha");
    EXPECT_EQ (tip->getTipOwner(), &alpha);
    EXPECT_TRUE (window.getLocalBounds().contains (tip->getBounds()));
    // The skin places the tip from the pointer's position in the window: alpha's corner (10, 10)
    // plus (5, 5) gives (15, 15).
    EXPECT_EQ (tip->getBounds(), tip->getLookAndFeel().getTooltipBounds ("Alpha", window.getLocalPoint (&alpha, juce::Point<int> (5, 5)),
                                                                         window.getLocalBounds()));
    EXPECT_EQ (tick.numRunning(), 0) << "a tip showing at rest runs nothing";

    // Moving away by more than the rest radius starts the rest again; a small move does not.
    tip.reset();
    // A new tooltip has shown nothing yet, so the next tip needs the full rest and cannot simply
    // follow the last one.
    tip = std::make_unique<InWindowTooltip> (window, tick);
    pointer.over (bravo, { 5, 5 });
    serve (restTicks - 2);
    // A move of exactly the radius still counts as resting, so the ticks served before it keep
    // their value.
    pointer.over (bravo, { 5 + InWindowTooltip::restRadius, 5 });
    serve (2);
    EXPECT_TRUE (tip->isVisible()) << "a move within the radius keeps the rest";
    tip.reset();
    tip = std::make_unique<InWindowTooltip> (window, tick);
    pointer.over (bravo, { 5, 5 });
    serve (restTicks - 2);
    // This moves 45 px across and 15 px down, so the count starts over. The 2 ticks after it are
    // too few, and restTicks - 2 more complete the rest.
    pointer.over (bravo, { 50, 20 });
    serve (2);
    EXPECT_FALSE (tip->isVisible()) << "a larger move restarts the rest";
    serve (restTicks - 2);
    EXPECT_TRUE (tip->isVisible());
    EXPECT_EQ (tip->getTipShowing(), "Bravo");
}

TEST_F (InWindowTooltipTest, TheTipFollowsThePointerOntoTheNextControlAtOnce)
{
    showTipOf (alpha);
    pointer.over (bravo);
    EXPECT_TRUE (tip->isVisible());
    EXPECT_EQ (tip->getTipShowing(), "Bravo");
    // The text changed without a tick being served, and no wait was started for it.
    EXPECT_EQ (tick.numRunning(), 0);

    // A component with no tip of its own shows that of the nearest control holding it.
    pointer.over (inner);
    EXPECT_EQ (tip->getTipShowing(), "Holder");

    // Over a control without a tip it goes; the next control's tip still comes at once for a
    // moment, and after that only once the pointer rests again.
    pointer.over (silent);
    EXPECT_FALSE (tip->isVisible());
    // No ticks have passed since the last tip went, so the follow period is still open and no rest
    // is needed.
    pointer.over (alpha);
    EXPECT_EQ (tip->getTipShowing(), "Alpha");
    pointer.over (silent);
    // Lets the follow period run out, after which the same move has to wait for the full rest.
    serve (followTicks);
    EXPECT_EQ (tick.numRunning(), 0);
    pointer.over (alpha);
    EXPECT_FALSE (tip->isVisible());
    serve (restTicks);
    EXPECT_EQ (tip->getTipShowing(), "Alpha");
}

TEST_F (InWindowTooltipTest, APressTheWheelAKeyOrLeavingTheWindowHidesTheTip)
{
    struct Case
    {
        const char* what;
        std::function<void (Hover&)> act;
        bool showsAgainAtRest;
    };
    const Case cases[] = {
        { "press", [] (Hover& p) { p.press(); p.release(); }, false },
        { "wheel", [] (Hover& p) { p.wheel(); }, false },
        { "key", [] (Hover& p) { p.key(); }, false },
        { "leaving", [] (Hover& p) { p.leave(); }, false },
    };
    for (auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // Brings each case to the same start: off any tip and with the follow period over, so that
        // showTipOf() goes through a full rest.
        pointer.over (silent);
        serve (followTicks);
        showTipOf (alpha);
        c.act (pointer);
        EXPECT_FALSE (tip->isVisible());
        EXPECT_TRUE (tip->getTipShowing().isEmpty());
        // Longer than the rest and the follow period together, so a wait left running by mistake
        // would have ended in a tip.
        serve (restTicks + followTicks);
        EXPECT_FALSE (tip->isVisible()) << "no tip comes back until the pointer moves";
        EXPECT_EQ (tick.numRunning(), 0) << "nothing runs after";
    }

    // A press while a tip waits cancels it too.
    pointer.over (silent);
    serve (followTicks);
    pointer.over (bravo);
    // Halfway through the rest, so the press meets a pending tip and not a visible one.
    serve (restTicks / 2);
    pointer.press();
    pointer.release();
    serve (restTicks);
    EXPECT_FALSE (tip->isVisible());
    EXPECT_EQ (tick.numRunning(), 0);
}

TEST_F (InWindowTooltipTest, TheTipGoesWithItsControlOrItsText)
{
    showTipOf (alpha);
    // No pointer event or tick follows, so the tooltip has to notice the change by itself.
    alpha.setVisible (false);
    EXPECT_FALSE (tip->isVisible()) << "the control hid";
    alpha.setVisible (true);

    pointer.over (silent);
    serve (followTicks);
    // The tip shown here belongs to the holder, though the pointer is over the inner component.
    showTipOf (inner);
    holder.setVisible (false);
    EXPECT_FALSE (tip->isVisible()) << "the control's holder hid";
    holder.setVisible (true);

    pointer.over (silent);
    serve (followTicks);
    {
        // Destroyed at the end of this scope with its tip still showing. The tooltip must drop its
        // reference, so the owner reads as null afterwards.
        auto doomed = std::make_unique<TipControl> ("Doomed");
        window.addAndMakeVisible (*doomed);
        doomed->setBounds (200, 10, 100, 40);
        showTipOf (*doomed);
        EXPECT_EQ (tip->getTipShowing(), "Doomed");
    }
    EXPECT_FALSE (tip->isVisible()) << "the control was deleted";
    EXPECT_EQ (tip->getTipOwner(), nullptr);

    pointer.over (silent);
    serve (followTicks);
    showTipOf (bravo);
    bravo.setTooltip ({});
    // A one-pixel move on the same control is enough for its text to be read again.
    pointer.over (bravo, { 6, 5 });
    EXPECT_FALSE (tip->isVisible()) << "its tip turned empty";

    // A tip that empties while it waits does not show.
    bravo.setTooltip ("Bravo");
    pointer.over (silent);
    serve (followTicks);
    pointer.over (bravo);
    // Emptied without a pointer event, so the text has to be checked again when the rest ends.
    bravo.setTooltip ({});
    serve (restTicks);
    EXPECT_FALSE (tip->isVisible());
}

TEST_F (InWindowTooltipTest, ATipIsDrawnInTheWindowInFrontOfEveryOtherChild)
{
    TipControl onTop { "" };
    // An always-on-top child covering the whole window is the hardest case for the tip, which must
    // still come last in the child order.
    onTop.setAlwaysOnTop (true);
    window.addAndMakeVisible (onTop);
    onTop.setBounds (0, 0, 400, 300);
    // Lets the pointer through to the holder beneath, whose tip is the one expected.
    onTop.setInterceptsMouseClicks (false, false);

    // Near the window's far corner, the tip is moved inside the window.
    holder.setBounds (290, 255, 105, 40);
    // In the window this is (390, 290), 10 px from the right and bottom edges, so a tip placed
    // beside the pointer would not fit without being moved.
    pointer.over (holder, { 100, 35 });
    serve (restTicks);
    ASSERT_TRUE (tip->isVisible());
    EXPECT_EQ (juce::Desktop::getInstance().getNumComponents(), desktopWindows) << "no native window for the tip";
    EXPECT_EQ (tip->getPeer(), window.getPeer());
    EXPECT_TRUE (window.getLocalBounds().contains (tip->getBounds()));
    EXPECT_EQ (window.getIndexOfChildComponent (tip.get()), window.getNumChildComponents() - 1);

    // It is drawn with the skin's tooltip look: the window's picture there is the tip's own.
    const auto bounds = tip->getBounds();
    // The reference: the same text drawn by the skin alone, on transparency and at the tip's size.
    juce::Image alone (juce::Image::ARGB, bounds.getWidth(), bounds.getHeight(), true);
    {
        juce::Graphics g (alone);
        tip->getLookAndFeel().drawTooltip (g, "Holder", bounds.getWidth(), bounds.getHeight());
    }
    const auto shot = window.createComponentSnapshot (bounds);
    int differing = 0, inked = 0;
    for (int y = 0; y < bounds.getHeight(); ++y)
        for (int x = 0; x < bounds.getWidth(); ++x)
        {
            // Only pixels that are opaque in the reference are compared, because elsewhere the
            // window shows through the tip.
            differing += shot.getPixelAt (x, y).getARGB() != alone.getPixelAt (x, y).getARGB() && alone.getPixelAt (x, y).getAlpha() == 255 ? 1 : 0;
            inked += alone.getPixelAt (x, y).getAlpha() == 255 ? 1 : 0;
        }
    // More than half the area must be opaque, or the comparison below would prove little.
    EXPECT_GT (inked, bounds.getWidth() * bounds.getHeight() / 2);
    EXPECT_EQ (differing, 0);
}

TEST_F (InWindowTooltipTest, NoNativeWindowNoGlobalMouseListenerAndNoTimerAtRest)
{
    EXPECT_FALSE (desktopPollsThePointer());
    EXPECT_EQ (tick.numRunning(), 0) << "nothing waits before the pointer comes";
    showTipOf (alpha);
    EXPECT_EQ (juce::Desktop::getInstance().getNumComponents(), desktopWindows);
    EXPECT_FALSE (desktopPollsThePointer());
    EXPECT_EQ (tick.numRunning(), 0);
    pointer.over (silent);
    // The one timer is the follow period, which starts when a tip goes because the pointer reached
    // a control without one.
    EXPECT_EQ (tick.numRunning(), 1) << "the next tip may follow for a moment";
    serve (followTicks);
    EXPECT_EQ (tick.numRunning(), 0);
    // Nothing was showing, so leaving the window starts no follow period.
    pointer.leave();
    EXPECT_EQ (tick.numRunning(), 0);
    EXPECT_FALSE (tip->isVisible());
}

//==============================================================================
namespace
{
// Looks at direct children only and returns the first match, or null if there is none.
InWindowTooltip* tooltipsOf (juce::Component& c)
{
    for (auto* child : c.getChildren())
        if (auto* t = dynamic_cast<InWindowTooltip*> (child))
            return t;
    return nullptr;
}

// Editor and overlay windows take their time from this shared tick, not from a fixture's own, so
// their tips are driven through it.
void serveEditorTick (int ticks)
{
    for (int i = 0; i < ticks; ++i)
        SharedTick::editorTick()->serve();
}
} // namespace

TEST (InWindowTooltipInWindows, TheEditorShowsTipsInItsOwnWindowWithoutPollingThePointer)
{
    StyleSheet::installIfNeeded();
    ASSERT_TRUE (DisplayInfo::hasRealDisplays());
    KeptUnitSettings kept;
    // Declared before the editor, so the editor is destroyed first, as a plugin's editor has to
    // be.
    std::unique_ptr<InternalPlugin> unit (InternalPlugin::CreatePluginInstance (GainProcessor::typeCode));
    ASSERT_NE (unit, nullptr);
    ASSERT_FALSE (desktopPollsThePointer());
    std::unique_ptr<AP_Editor> editor (dynamic_cast<AP_Editor*> (unit->createEditor()));
    ASSERT_NE (editor, nullptr);
    EXPECT_FALSE (desktopPollsThePointer()) << "the editor adds no global mouse listener";

    editor->setTopLeftPosition (50, 50);
    editor->addToDesktop (0);
    editor->setVisible (true);
    // Taken with the editor already on the desktop, so the later comparison counts only what a tip
    // would add.
    const int windows = juce::Desktop::getInstance().getNumComponents();

    Hover pointer (*editor);
    auto& next = editor->layout.nextButton;
    ASSERT_TRUE (next.isShowing());
    pointer.over (next, { 3, 3 });
    serveEditorTick (restTicks);
    EXPECT_EQ (editor->tooltips.getTipShowing(), "Next Preset");
    EXPECT_TRUE (editor->tooltips.isVisible());
    EXPECT_EQ (juce::Desktop::getInstance().getNumComponents(), windows) << "no native window for the tip";
    EXPECT_FALSE (desktopPollsThePointer());
    // No ticks are served in between: the second tip has to follow the first at once.
    pointer.over (editor->layout.prevButton, { 3, 3 });
    EXPECT_EQ (editor->tooltips.getTipShowing(), "Previous Preset");
    pointer.leave();
    EXPECT_FALSE (editor->tooltips.isVisible());
    editor->removeFromDesktop();
}

TEST (InWindowTooltipInWindows, TipsOfAPanelShowInItsOverlayAndOnceTornOffInItsOwnWindow)
{
    StyleSheet::installIfNeeded();
    ASSERT_TRUE (DisplayInfo::hasRealDisplays());
    // With blending reported as unavailable, the overlay is expected to get a native window, and
    // so a peer through which events can be sent.
    DisplayInfo::ScopedBlending noCompositing (false);

    auto* panel = new juce::Component();
    panel->setSize (200, 100);
    auto* button = new juce::TextButton ("Go");
    button->setTooltip ("Goes");
    button->setBounds (20, 20, 80, 30);
    panel->addAndMakeVisible (button);
    auto* window = new SettingsWindow ("Panel", panel);
    // The safe pointer turns null if the overlay goes during the test, which leaves the delete at
    // the end without effect.
    juce::Component::SafePointer<Screen> screen (new Screen (window));
    ASSERT_NE (screen->getPeer(), nullptr) << "the overlay is a window of its own";
    auto* screenTips = tooltipsOf (*screen);
    ASSERT_NE (screenTips, nullptr);

    Hover overScreen (*screen);
    // The button lies several levels down; its position is converted to the overlay's coordinates
    // first.
    overScreen.over (*button);
    serveEditorTick (restTicks);
    EXPECT_TRUE (screenTips->isVisible());
    EXPECT_EQ (screenTips->getTipShowing(), "Goes");
    EXPECT_EQ (screenTips->getPeer(), screen->getPeer());
    overScreen.leave();

    // Watches that the window survives being moved out of the overlay.
    juce::Component::SafePointer<SettingsWindow> torn (window);
    window->placeOnDesktop();
    ASSERT_NE (torn.getComponent(), nullptr);
    ASSERT_NE (window->getPeer(), nullptr);
    // Looked up after tearing off, as the window now has to show tips through a tooltip of its
    // own.
    auto* windowTips = tooltipsOf (*window);
    ASSERT_NE (windowTips, nullptr);
    // A second pointer, since events now have to enter through the torn-off window's peer and not
    // the overlay's.
    Hover overWindow (*window);
    overWindow.over (*button);
    serveEditorTick (restTicks);
    EXPECT_EQ (windowTips->getTipShowing(), "Goes");
    EXPECT_FALSE (desktopPollsThePointer());
    overWindow.leave();
    delete window;
    delete screen.getComponent();
}
