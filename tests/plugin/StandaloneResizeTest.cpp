// The built Standalone app under openbox on a private X server, resized by its window's corner
// the two ways a user has: dragging the app's own frame (the app asks for no frame of the
// manager's) and the manager's move-resize. After each drag the screen is read back and the
// window's picture compared with the one it showed at its smallest size.

#include "support/AppUnderOpenbox.h"
#include "support/ScreenGrab.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <iostream>
#include <csignal>
#include <cstdlib>
#include <dlfcn.h>
#include <unistd.h>

#ifdef RONDIVO_PLUGIN_STANDALONE

namespace
{
using rondivo::test::AppUnderOpenbox;
using rondivo::test::TestDisplay;
using rondivo::test::frame;
using rondivo::test::generousPolls;
using rondivo::test::pollMs;

/** How far the window's picture at one size is from its picture at another: the editor's part of
    each, brought to one size, compared in a grid of cells. The worst cell's distance (above 1 for
    a cell that shows something else), and where it lies. */
struct Likeness
{
    double worst = 100.0;
    juce::Rectangle<int> worstCell;
};

Likeness likeness (const juce::Image& reference, const juce::Image& shown)
{
    Likeness result;
    if (! reference.isValid() || ! shown.isValid())
        return result;
    const auto refArea = frame.subtractedFrom (reference.getBounds());
    const auto shownArea = frame.subtractedFrom (shown.getBounds());
    if (refArea.isEmpty() || shownArea.isEmpty())
        return result;
    const auto a = reference.getClippedImage (refArea).createCopy();
    const auto b = shown.getClippedImage (shownArea).createCopy()
                       .rescaled (refArea.getWidth(), refArea.getHeight(), juce::Graphics::highResamplingQuality);
    constexpr int columns = 12, rows = 6;
    result.worst = 0.0;
    for (int row = 0; row < rows; ++row)
        for (int column = 0; column < columns; ++column)
        {
            const juce::Rectangle<int> cell (column * a.getWidth() / columns, row * a.getHeight() / rows,
                                             a.getWidth() / columns, a.getHeight() / rows);
            // The skin's colours follow the window's place and size on the screen, so a cell
            // differs only where both its colours, its own tint taken out, and its drawing (its
            // brightness's correlation with the reference's) differ.
            const double pixels = (double) cell.getWidth() * cell.getHeight();
            double tint[3] = {};
            double sa = 0, sb = 0, saa = 0, sbb = 0, sab = 0;
            for (int y = cell.getY(); y < cell.getBottom(); ++y)
                for (int px = cell.getX(); px < cell.getRight(); ++px)
                {
                    const auto p = a.getPixelAt (px, y), q = b.getPixelAt (px, y);
                    tint[0] += (q.getRed() - p.getRed()) / pixels;
                    tint[1] += (q.getGreen() - p.getGreen()) / pixels;
                    tint[2] += (q.getBlue() - p.getBlue()) / pixels;
                    const double pb = p.getPerceivedBrightness() * 255.0, qb = q.getPerceivedBrightness() * 255.0;
                    sa += pb; sb += qb; saa += pb * pb; sbb += qb * qb; sab += pb * qb;
                }
            double sum = 0.0;
            for (int y = cell.getY(); y < cell.getBottom(); ++y)
                for (int px = cell.getX(); px < cell.getRight(); ++px)
                {
                    const auto p = a.getPixelAt (px, y), q = b.getPixelAt (px, y);
                    sum += std::abs (q.getRed() - p.getRed() - tint[0]) + std::abs (q.getGreen() - p.getGreen() - tint[1])
                           + std::abs (q.getBlue() - p.getBlue() - tint[2]);
                }
            const double colours = sum / (3.0 * pixels);
            const double va = saa / pixels - (sa / pixels) * (sa / pixels);
            const double vb = sbb / pixels - (sb / pixels) * (sb / pixels);
            const double cov = sab / pixels - (sa / pixels) * (sb / pixels);
            // A plain cell must stay plain; elsewhere 0 for the same drawing, 1 for none in common.
            constexpr double plain = 4.0;
            const double drawing = va < plain * plain ? (std::sqrt (vb) < 2.0 * plain ? 0.0 : 1.0)
                                                      : 1.0 - cov / std::sqrt (va * juce::jmax (vb, 1.0e-9));
            // Above 1 where both differ by more than the same picture at another scale does.
            const double mean = juce::jmin (colours / 25.0, drawing / 0.75);
            if (mean > result.worst)
            {
                result.worst = mean;
                result.worstCell = cell;
            }
        }
    return result;
}

/** The same picture drawn at another scale stays below this; a missing header or crossfader, a
    cut row or an empty band lie far above it. */
constexpr double sameLayout = 2.0;

/** What the screen shows once the app and the manager have settled after a drag. */
struct Settled
{
    juce::Rectangle<int> bounds;
    juce::Image picture;
    Likeness match;
    bool stable = false;
};

/** Waits until the window keeps a size the drag asks for and the screen shows a picture of the
    editor filling it, over three reads (a busy app takes its time over the pointer's moves); or,
    when none comes, returns the last seen. */
Settled settle (TestDisplay& screen, unsigned long window, const juce::Image& reference,
                const std::function<bool (juce::Rectangle<int>)>& sizeAsked)
{
    Settled last;
    int sameReads = 0;
    for (int poll = 0; poll < generousPolls; ++poll)
    {
        const auto bounds = screen.bounds (window);
        const auto picture = screen.grab (bounds);
        const auto match = likeness (reference, picture);
        const bool same = bounds == last.bounds && match.worst < sameLayout && sizeAsked (bounds);
        sameReads = same ? sameReads + 1 : 0;
        last = { bounds, picture, match, false };
        if (sameReads >= 2)
        {
            last.stable = true;
            return last;
        }
        juce::Thread::sleep (pollMs);
    }
    return last;
}

enum class DragBy { appsFrame, managersMoveResize };

/** The moves a drag is made of. */
constexpr int pointerSteps = 12;

/** Drags the window's bottom-right corner to put it at `target` (window size), in steps as a
    hand moves. */
bool dragCorner (AppUnderOpenbox& app, unsigned long window, DragBy by, juce::Point<int> target)
{
    auto& screen = app.screen();
    const auto bounds = screen.bounds (window);
    // Within the app's 4-pixel frame, at its corner.
    const auto corner = bounds.getBottomRight() - juce::Point<int> (2, 2);
    // The pointer stops at the screen's edges, as a hand's does.
    const auto end = (bounds.getPosition() + target - juce::Point<int> (2, 2)).withX (juce::jmax (0, bounds.getX() + target.x - 2))
                                                                              .withY (juce::jmax (0, bounds.getY() + target.y - 2));
    if (! app.xdotool ({ "mousemove", "--sync", juce::String (corner.x), juce::String (corner.y) }))
        return false;

    if (by == DragBy::appsFrame)
    {
        if (! app.xdotool ({ "mousedown", "1" }))
            return false;
    }
    else
    {
        // The manager takes the pointer as it starts; the test's look at whether it has can itself
        // hold the pointer for an instant, and the manager then gives up: it is asked again.
        bool started = false;
        for (int attempt = 0; attempt < 20 && ! started; ++attempt)
        {
            screen.startManagersResize (window, corner);
            for (int poll = 0; poll < 30 && ! started; ++poll)
            {
                juce::Thread::sleep (pollMs / 5);
                started = screen.pointerIsGrabbed();
            }
        }
        if (! started)
            return false;
    }

    juce::StringArray moves;
    for (int step = 1; step <= pointerSteps; ++step)
    {
        const auto p = corner + (end - corner) * step / pointerSteps;
        moves.addArray ({ "mousemove", juce::String (p.x), juce::String (p.y), "sleep", "0.03" });
    }
    if (! app.xdotool (moves))
        return false;

    if (by == DragBy::appsFrame)
        return app.xdotool ({ "mouseup", "1" });

    // The manager's resize ends at the button's release.
    if (! app.xdotool ({ "click", "1" }))
        return false;
    int poll = 0;
    while (screen.pointerIsGrabbed() && ++poll < generousPolls)
        juce::Thread::sleep (pollMs / 5);
    return poll < generousPolls;
}

struct ResizeCase
{
    const char* name;
    const char* screen;
    DragBy by;
};

class StandaloneResize : public ::testing::TestWithParam<ResizeCase> {};
} // namespace

TEST_P (StandaloneResize, TheCornerDraggedThroughEverySizeLeavesTheEditorWholeAndFillingTheWindow)
{
    const auto& c = GetParam();
    rondivo::test::TempFolder home;
    AppUnderOpenbox app (home.get(), c.screen);
    const auto window = app.waitForWindow();
    ASSERT_NE (window, 0ul) << "the app never showed its window: " << app.log();
    auto& screen = app.screen();

    // A fresh app opens at its smallest size; its picture there is what every size must show.
    // At the top left, so the largest size fits on the screen.
    ASSERT_TRUE (app.xdotool ({ "windowmove", juce::String (window), "0", "0" }));
    for (int poll = 0; poll < generousPolls && screen.bounds (window).getPosition() != juce::Point<int>(); ++poll)
        juce::Thread::sleep (pollMs);
    ASSERT_EQ (screen.bounds (window).getPosition(), juce::Point<int>());
    juce::Image reference;
    {
        juce::Image previous;
        for (int poll = 0; poll < generousPolls && ! (reference.isValid() && previous.isValid()
                                                       && rondivo::test::changeBetween (previous, reference).pixels == 0); ++poll)
        {
            previous = reference;
            juce::Thread::sleep (pollMs);
            reference = screen.grab (screen.bounds (window));
        }
    }
    ASSERT_TRUE (reference.isValid());
    auto opened = screen.bounds (window);
    ASSERT_EQ (reference.getBounds(), opened.withZeroOrigin());

    // The sizes the app tells the manager: the smallest is the one it opened at (a pixel apart
    // where the screen's centre falls between pixels), the largest twice the editor's smallest.
    // The app tells them once it has its editor in place: read once they match the window.
    auto hints = app.sizeHints (window);
    for (int poll = 0; poll < generousPolls && (std::abs (hints.minimum.x - opened.getWidth()) > 1
                                                || std::abs (hints.minimum.y - screen.bounds (window).getHeight()) > 1); ++poll)
    {
        juce::Thread::sleep (pollMs);
        hints = app.sizeHints (window);
    }
    if (screen.bounds (window) != opened)
    {
        // The window took its size after the first read: the reference is read again.
        opened = screen.bounds (window);
        juce::Image previous;
        reference = {};
        for (int poll = 0; poll < generousPolls && ! (reference.isValid() && previous.isValid()
                                                       && rondivo::test::changeBetween (previous, reference).pixels == 0); ++poll)
        {
            previous = reference;
            juce::Thread::sleep (pollMs);
            reference = screen.grab (opened);
        }
    }
    EXPECT_LE (std::abs (hints.minimum.x - opened.getWidth()), 1) << hints.text;
    EXPECT_LE (std::abs (hints.minimum.y - opened.getHeight()), 1) << hints.text;
    const bool told = std::abs (hints.minimum.x - opened.getWidth()) <= 1 && std::abs (hints.minimum.y - opened.getHeight()) <= 1;
    const auto smallest = told ? hints.minimum : opened.getBottomRight();
    const juce::Point<int> largest (2 * smallest.x - frame.getLeftAndRight(), 2 * smallest.y - frame.getTopAndBottom());
    EXPECT_LE (std::abs (hints.maximum.x - largest.x) + std::abs (hints.maximum.y - largest.y), 2) << hints.text;
    const auto screenSize = juce::StringArray::fromTokens (c.screen, "x", "");
    const juce::Point<int> pastTheScreen (screenSize[0].getIntValue() + 600, screenSize[1].getIntValue() + 600);
    const juce::Point<int> targets[] = {
        { 1000, 420 }, { 1100, 440 }, { 1301, 539 }, { 1500, 600 }, { 1700, 660 }, { 1824, 732 },
        pastTheScreen, { 1400, 520 }, { 996, 398 }, { 600, 250 }, { 1, 1 }, { 1301, 539 }, { 916, 368 }, { 1824, 732 },
    };

    for (const auto& target : targets)
    {
        const auto step = juce::String (c.name) + " towards " + juce::String (target.x) + "x" + juce::String (target.y);
        const auto before = screen.bounds (window);
        ASSERT_TRUE (dragCorner (app, window, c.by, target)) << step << ": the drag could not be made";
        // The window follows the hand on at least one side, as far as its sizes allow.
        const auto reached = juce::Point<int> (juce::jlimit (0, screenSize[0].getIntValue() - 1, target.x - 2) + 2,
                                               juce::jlimit (0, screenSize[1].getIntValue() - 1, target.y - 2) + 2);
        const int wanted[] = { juce::jlimit (smallest.x, largest.x, reached.x), juce::jlimit (smallest.y, largest.y, reached.y) };
        // Within the pointer's last move: a busy app can end a drag of its frame at the move
        // before the last.
        const int lastMove = juce::jmax (std::abs (reached.x - before.getWidth()), std::abs (reached.y - before.getHeight())) / pointerSteps;
        const auto followsThePointer = [&] (juce::Rectangle<int> b)
        {
            return std::abs (b.getWidth() - wanted[0]) <= lastMove + 3 || std::abs (b.getHeight() - wanted[1]) <= lastMove + 3;
        };
        const auto shown = settle (screen, window, reference, followsThePointer);
        const auto size = juce::String (shown.bounds.getWidth()) + "x" + juce::String (shown.bounds.getHeight());
        EXPECT_TRUE (followsThePointer (shown.bounds)) << step << ": the window stopped at " << size << ", away from the pointer";
        // Never below the smallest size the app tells the manager (its frame can lose a pixel of
        // height after it opens).
        const auto now = told ? app.sizeHints (window).minimum : smallest;
        EXPECT_GE (shown.bounds.getWidth(), now.x) << step << ": the window went below its smallest size, at " << size;
        EXPECT_GE (shown.bounds.getHeight(), now.y) << step << ": the window went below its smallest size, at " << size;
        EXPECT_LE (std::abs (now.x - smallest.x) + std::abs (now.y - smallest.y), 1) << step;
        EXPECT_TRUE (shown.stable) << step << ": at " << size << " the editor is not shown whole and filling the window; it differs by "
                                   << shown.match.worst << " in the cell at " << shown.match.worstCell.toString() << " of the editor at its smallest, "
                                   << reference.getBounds().toString() << " " << shown.picture.getBounds().toString();
        if (const auto* folder = std::getenv ("RONDIVO_RESIZE_PICTURES"))
        {
            juce::FileOutputStream out (juce::File (folder).getChildFile (juce::String (c.name) + "-" + size + ".png"));
            juce::PNGImageFormat().writeImageToStream (shown.picture, out);
            juce::File (folder).getChildFile ("steps.txt").appendText (step + " -> " + size + " differs by "
                                                                       + juce::String (shown.match.worst) + "\n");
        }
    }
}

INSTANTIATE_TEST_SUITE_P (Drags, StandaloneResize,
                          ::testing::Values (ResizeCase { "AppsFrame", "1920x1080", DragBy::appsFrame },
                                             ResizeCase { "ManagersMoveResize", "1920x1080", DragBy::managersMoveResize },
                                             ResizeCase { "AppsFrameOn4K", "3840x2160", DragBy::appsFrame },
                                             ResizeCase { "ManagersMoveResizeOn4K", "3840x2160", DragBy::managersMoveResize }),
                          [] (const auto& info) { return std::string (info.param.name); });

#endif
