// The quick-launch slots on a test unit.

#include "ui/editor/PresetQuickLaunch.h"

#include "framework/TestUnit.h"
#include "support/WidgetEvents.h"
#include "ui/style/StyleSheet.h"

#include <gtest/gtest.h>

using namespace rondivo::test;

// Checks how PresetQuickLaunch shares its width among the slots, when a slot shows a tooltip, and
// what a press on a slot does. A TestUnit stands behind each bar: its favorites fill the slots,
// and it records the presets loaded and listed. The favorites are set before the bar is built,
// because the tests expect the slots to carry those names from the start. Presses are handed
// straight to mouseDown, so no message loop is needed.
TEST (PresetQuickLaunch, WidthDecidesHowManySlotsShow)
{
    StyleSheet::installIfNeeded();
    TestUnit unit;
    PresetQuickLaunch bar (unit);
    struct Case { int width, slots; };
    for (auto c : { Case { 399, 4 }, Case { 400, 4 }, Case { 650, 6 }, Case { 1200, 10 }, Case { 50, 1 } })
    {
        bar.setSize (c.width, 35);
        int visible = 0;
        for (auto* b : bar.buttons)
            visible += b->isVisible() ? 1 : 0;
        EXPECT_EQ (visible, c.slots) << c.width;
        // A margin of 4 px on both sides leaves width - 8 to share, cut down to whole pixels: 399
        // px gives 391 / 4 = 97. The height is 35 - 8 = 27.
        EXPECT_EQ (bar.buttons[0]->getBounds(), juce::Rectangle<int> (4, 4, (int) ((c.width - 8) / (double) c.slots), 27));
    }
}

TEST (PresetQuickLaunch, ANameTooLongForItsSlotIsSpelledOutInTheTooltip)
{
    StyleSheet::installIfNeeded();
    TestUnit unit;
    unit.favorites = { "Warm Tape Saturation", "Dry", "" };
    PresetQuickLaunch bar (unit);
    struct Case { int barWidth, slot; juce::String tooltip; };
    // Only the name that is cut short gets a tooltip, here at 150 px. A name that fits, a short
    // one and an empty slot leave it empty.
    for (const auto& c : { Case { 150, 0, "Warm Tape Saturation" }, Case { 400, 0, {} }, Case { 1200, 0, {} },
                           Case { 400, 1, {} }, Case { 400, 2, {} }, Case { 4000, 0, {} } })
    {
        bar.setSize (c.barWidth, 35);
        EXPECT_EQ (bar.buttons[c.slot]->getTooltip(), c.tooltip) << "bar " << c.barWidth << ", slot " << c.slot;
    }
}

TEST (PresetQuickLaunch, TheSlotsShownWriteTheirNamesWholeSideBySide)
{
    StyleSheet::installIfNeeded();
    TestUnit unit;
    struct Case { juce::StringArray names; int barWidth; };
    for (const auto& c : { Case { { "Warm Up", "", "Peak Time" }, 322 }, Case { { "Warm Up", "", "Peak Time" }, 400 },
                           Case { { "Warm Tape Saturation", "Dry" }, 400 }, Case { { "Peak Time", "Warm Up" }, 180 },
                           Case { {}, 1200 } })
    {
        unit.favorites = c.names;
        PresetQuickLaunch bar (unit);
        bar.setSize (c.barWidth, 35);
        SCOPED_TRACE (c.names.joinIntoString (", ") + " in " + juce::String (c.barWidth));
        // right is the edge of the last visible slot, so the next one must start at or after it.
        // needed sums the widths the shown names ask for.
        int shown = 0, right = 0, needed = 0;
        for (auto* slot : bar.buttons)
        {
            if (! slot->isVisible())
                continue;
            ++shown;
            needed += slot->widthForWholeName();
            EXPECT_GE (slot->getWidth(), slot->widthForWholeName()) << slot->shownText();
            EXPECT_GE (slot->getX(), right) << slot->shownText();
            right = slot->getRight();
        }
        EXPECT_LE (right, c.barWidth);
        // As many as the width gives, less only those whose names would not fit whole.
        const int given = PresetQuickLaunch::slotsForWidth (c.barWidth);
        EXPECT_LE (shown, given);
        if (shown < given)
        {
            // Fewer slots than given are accepted only if the next name would have overflowed the
            // inner width. buttons[shown] is that next slot as long as the visible slots come
            // first in the list.
            EXPECT_GT (needed + bar.buttons[shown]->widthForWholeName(), c.barWidth - 8);
        }
    }

    // A slot whose name changes takes the room the new name needs.
    unit.favorites = { "", "Dry" };
    PresetQuickLaunch bar (unit);
    bar.setSize (322, 35);
    auto& first = *bar.buttons[0];
    // Sets the name directly, without a new layout. The press 5 px from the right edge then clears
    // it, and the slot must still be wide enough for what it shows.
    first.name = "Warm Tape Saturation";
    first.mouseDown (mouseAt (first, { (float) (first.getWidth() - 5), 10.0f }));
    EXPECT_EQ (first.name, "");
    EXPECT_GE (first.getWidth(), first.widthForWholeName());
}

TEST (PresetQuickLaunch, ClicksSetLoadAndClearSlotsThatSurviveReopening)
{
    StyleSheet::installIfNeeded();
    TestUnit unit;
    unit.favorites = { "Alpha", "", "Gamma" };
    {
        PresetQuickLaunch bar (unit);
        bar.setSize (1000, 35);
        auto& alpha = *bar.buttons[0];
        auto& gamma = *bar.buttons[2];
        EXPECT_EQ (alpha.name, "Alpha");
        EXPECT_EQ (bar.buttons[1]->name, "");

        // The clear zone begins 25 px from the right edge, so w - 30 loads and w - 24 clears. The
        // same width serves for gamma, which relies on both slots being equally wide.
        const int w = alpha.getWidth();
        alpha.mouseDown (mouseAt (alpha, { (float) (w - 30), 10.0f }));
        EXPECT_EQ (unit.loadedPresets, juce::StringArray ({ "Alpha" })) << "left of the clear zone loads";
        gamma.mouseDown (mouseAt (gamma, { (float) (w - 24), 10.0f }));
        EXPECT_EQ (gamma.name, "") << "right 25 px clears";
        EXPECT_EQ (unit.loadedPresets.size(), 1);

        // An empty slot takes the current preset's name (none here: it stays empty).
        auto& empty = *bar.buttons[5];
        empty.mouseDown (mouseAt (empty, { 10.0f, 10.0f }));
        EXPECT_EQ (empty.name, unit.getCurrentPresetName());
        EXPECT_TRUE (unit.presetsListed);
    }
    // Checked after the bar is gone: the three names given have grown to a full list with one
    // entry per slot. The size must hold before the entries are read.
    ASSERT_EQ (unit.favorites.size(), PresetQuickLaunch::numSlots);
    EXPECT_EQ (unit.favorites[0], "Alpha");
    EXPECT_EQ (unit.favorites[2], "");

    // A second bar on the same unit can know the names only from what the first one stored there.
    PresetQuickLaunch reopened (unit);
    EXPECT_EQ (reopened.buttons[0]->name, "Alpha");
    EXPECT_EQ (reopened.buttons[2]->name, "");
}
