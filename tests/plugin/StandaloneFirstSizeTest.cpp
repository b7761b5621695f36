// The built Standalone app started again and again on a large screen with a window size it saved:
// each start must come up at that size, tell the window manager the editor's sizes with the
// app's own frame around them, and show the editor filling the window; and a manager that sizes
// the window from hints it held before the app's must not leave a band under the editor.

#include "support/AppUnderOpenbox.h"
#include "support/ScreenGrab.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#ifdef RONDIVO_PLUGIN_STANDALONE

namespace
{
using namespace rondivo::test;

/** The editor's own size; the app's largest window holds it at twice that size. */
constexpr int layoutWidth = 908, layoutHeight = 334;
const juce::Point<int> savedEditor { 2 * layoutWidth, 2 * layoutHeight };

/** Rows of a window's picture, above its lower frame, that hold a single colour from side to
    side within the frame: a band the editor leaves empty. The editor's ground is a gradient, so
    none of its own rows is one colour. */
int plainRowsAtTheBottom (const juce::Image& picture)
{
    int plain = 0;
    for (int y = picture.getHeight() - frame.getBottom() - 1; y >= frame.getTop(); --y)
    {
        const auto first = picture.getPixelAt (frame.getLeft(), y);
        bool one = true;
        for (int x = frame.getLeft(); x < picture.getWidth() - frame.getRight() && one; ++x)
            one = picture.getPixelAt (x, y) == first;
        if (! one)
            break;
        ++plain;
    }
    return plain;
}

/** The window's size, what it tells the manager and what it shows, once all have held still. */
struct Settled
{
    juce::Rectangle<int> bounds;
    AppUnderOpenbox::SizeHints hints;
    juce::Image picture;
    bool still = false;
};

Settled settle (AppUnderOpenbox& app, unsigned long window)
{
    auto& screen = app.screen();
    Settled s;
    int sameReads = 0;
    juce::Image previous;
    for (int poll = 0; poll < generousPolls && sameReads < 3; ++poll)
    {
        juce::Thread::sleep (pollMs);
        const auto hints = app.sizeHints (window);
        const auto bounds = screen.bounds (window);
        const auto picture = screen.grab (bounds);
        const bool same = hints.base != juce::Point<int>() && hints.text == s.hints.text && bounds == s.bounds
                          && picture.isValid() && rondivo::test::changeBetween (s.picture, picture).pixels == 0;
        sameReads = same ? sameReads + 1 : 0;
        s = { bounds, hints, picture, false };
    }
    s.still = sameReads == 3;
    return s;
}

/** The window at its saved size, the editor filling it, and the manager told the editor's
    smallest and largest sizes with the frame (border and title bar) as the base. */
void expectTheSavedSizeFilled (const Settled& s)
{
    const juce::Point<int> border (frame.getLeftAndRight(), frame.getTopAndBottom());
    const auto smallest = juce::Point<int> (layoutWidth, layoutHeight) + border;
    const auto largest = savedEditor + border;
    ASSERT_TRUE (s.still) << "the window, its hints or its picture never held still: " << s.hints.text;
    EXPECT_EQ (s.bounds.getWidth(), largest.x) << s.bounds.toString();
    EXPECT_EQ (s.bounds.getHeight(), largest.y) << s.bounds.toString();
    EXPECT_EQ (s.hints.base, border) << s.hints.text;
    EXPECT_EQ (s.hints.minimum, smallest) << s.hints.text;
    EXPECT_EQ (s.hints.maximum, largest) << s.hints.text;
    EXPECT_EQ (plainRowsAtTheBottom (s.picture), 0) << "an empty band under the editor, in a window of " << s.bounds.toString();
}
} // namespace

/** The app on a large screen, from a home where it saved its editor at its widest. */
struct StartedWithTheSavedSize
{
    StartedWithTheSavedSize() : saved (saveUserSettings (home.get(), { { "width", savedEditor.x }, { "height", savedEditor.y } })),
                                app (home.get(), "3840x2160"), window (app.waitForWindow())
    {
    }

    TempFolder home;
    bool saved;
    AppUnderOpenbox app;
    unsigned long window;
};

TEST (StandaloneFirstSize, OnALargeScreenEveryStartTakesTheSavedSizeAndTellsTheManagerTheEditorsSizes)
{
    constexpr int starts = 10;
    for (int start = 1; start <= starts; ++start)
    {
        SCOPED_TRACE ("start " + std::to_string (start));
        StartedWithTheSavedSize started;
        ASSERT_TRUE (started.saved);
        ASSERT_NE (started.window, 0ul) << "the app never showed its window: " << started.app.log();
        expectTheSavedSizeFilled (settle (started.app, started.window));
    }
}

TEST (StandaloneFirstSize, AManagerSizingTheWindowFromEarlierHintsLeavesNoBandUnderTheEditor)
{
    // While the app starts, a manager can size its window from the hints it held before the
    // app's own: here the hints are taken away and the manager asked for the window at its
    // widest and 28 pixels taller than the editor can be there.
    StartedWithTheSavedSize started;
    ASSERT_TRUE (started.saved);
    auto& app = started.app;
    const auto window = started.window;
    ASSERT_NE (window, 0ul) << "the app never showed its window: " << app.log();
    expectTheSavedSizeFilled (settle (app, window));

    const auto largest = savedEditor + juce::Point<int> (frame.getLeftAndRight(), frame.getTopAndBottom());
    ASSERT_TRUE (app.removeSizeHints (window));
    ASSERT_TRUE (app.xdotool ({ "windowsize", juce::String (window), juce::String (largest.x), juce::String (largest.y + 28) }));
    expectTheSavedSizeFilled (settle (app, window));
}

#endif
