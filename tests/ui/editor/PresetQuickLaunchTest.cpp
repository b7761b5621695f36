// The quick-launch slots on a test unit.

#include "ui/editor/PresetQuickLaunch.h"

#include "framework/TestUnit.h"
#include "support/WidgetEvents.h"
#include "ui/style/StyleSheet.h"

#include <gtest/gtest.h>

using namespace rondivo::test;

TEST (PresetQuickLaunch, WidthDecidesHowManySlotsShow)
{
    StyleSheet::installIfNeeded();
    TestUnit unit;
    PresetQuickLaunch bar (unit);
    struct Case { int width, slots; };
    for (auto c : { Case { 399, 4 }, Case { 400, 4 }, Case { 650, 6 }, Case { 1200, 10 }, Case { 50, 4 } })
    {
        bar.setSize (c.width, 35);
        int visible = 0;
        for (auto* b : bar.buttons)
            visible += b->isVisible() ? 1 : 0;
        EXPECT_EQ (visible, c.slots) << c.width;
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
    for (const auto& c : { Case { 400, 0, "Warm Tape Saturation" }, Case { 1200, 0, "Warm Tape Saturation" },
                           Case { 400, 1, {} }, Case { 400, 2, {} }, Case { 4000, 0, {} } })
    {
        bar.setSize (c.barWidth, 35);
        EXPECT_EQ (bar.buttons[c.slot]->getTooltip(), c.tooltip) << "bar " << c.barWidth << ", slot " << c.slot;
    }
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
    ASSERT_EQ (unit.favorites.size(), PresetQuickLaunch::numSlots);
    EXPECT_EQ (unit.favorites[0], "Alpha");
    EXPECT_EQ (unit.favorites[2], "");

    PresetQuickLaunch reopened (unit);
    EXPECT_EQ (reopened.buttons[0]->name, "Alpha");
    EXPECT_EQ (reopened.buttons[2]->name, "");
}
