/*
 * Checks the pure geometry of a step display: mouse position to step and probability, step to bar
 * rectangle, and song position to the share of the bar passed. No component is needed, as each
 * function gets the size and step count as arguments.
 */
#include "effects/dynamics/ChanceSequenceGeometry.h"

#include <gtest/gtest.h>

using namespace ChanceSequenceGeometry;

TEST (ChanceSequenceGeometryTest, MouseMapsTheFullWidthOntoTheSteps)
{
    constexpr float w = 250.0f, h = 100.0f;
    struct Case
    {
        float x, y;
        int step;
        float probability;
    };
    // A step is 250 / 16 = 15.625 pixels wide, so 15.6 is step 0 and 15.7 is step 1. The
    // probability is 1 - y / h, held to 0..1 when the mouse leaves the top or bottom.
    const Case cases[] {
        { 0.0f, 0.0f, 0, 1.0f },
        { 15.6f, 50.0f, 0, 0.5f },
        { 15.7f, 100.0f, 1, 0.0f },
        { 125.0f, 25.0f, 8, 0.75f },
        { 249.0f, -40.0f, 15, 1.0f },
        { 250.0f, 180.0f, 15, 0.0f }, // the rightmost pixel still sets the last step
    };
    for (const auto& c : cases)
    {
        const auto edit = editAt (c.x, c.y, w, h, 16);
        ASSERT_TRUE (edit.has_value()) << c.x;
        EXPECT_EQ (edit->step, c.step) << c.x;
        EXPECT_FLOAT_EQ (edit->probability, c.probability) << c.y;
    }

    // Sideways there is no such holding: an x outside the width gives no edit.
    for (float x : { -0.5f, 250.5f, -100.0f })
        EXPECT_FALSE (editAt (x, 50.0f, w, h, 16).has_value()) << x;
    EXPECT_FALSE (editAt (10.0f, 50.0f, 0.0f, h, 16).has_value());
}

TEST (ChanceSequenceGeometryTest, BarsSpanTheInsetWidthAndNeverVanish)
{
    // Insets of 4 leave 256 pixels for 16 steps, and each bar gives up one pixel per side: x = 5,
    // width 14.
    constexpr float w = 264.0f, h = 100.0f; // 16 px per step
    const auto empty = barFor (0, 0.0f, w, h, 16);
    EXPECT_FLOAT_EQ (empty.getX(), 5.0f);
    EXPECT_FLOAT_EQ (empty.getWidth(), 14.0f);
    EXPECT_FLOAT_EQ (empty.getHeight(), 1.0f);
    EXPECT_FLOAT_EQ (empty.getY(), h - 2.0f);

    const auto full = barFor (15, 1.0f, w, h, 16);
    EXPECT_FLOAT_EQ (full.getX(), 4.0f + 15.0f * 16.0f + 1.0f);
    EXPECT_FLOAT_EQ (full.getY(), 1.0f);
    EXPECT_FLOAT_EQ (full.getBottom(), h - 1.0f);

    const auto half = barFor (3, 0.5f, w, h, 16);
    // The top fits 1 + (1 - 0.5) * 100 = 51.
    EXPECT_FLOAT_EQ (half.getY(), 51.0f);
}

TEST (ChanceSequenceGeometryTest, PositionLineSweepsOncePerBar)
{
    struct Case
    {
        double quarterNotes;
        int numerator;
        float share;
    };
    // The share is the fractional part of quarter notes over the bar: 6 / 4 = 1.5 gives 0.5, and
    // -1 / 4 wraps up to 0.75.
    const Case cases[] {
        { 0.0, 4, 0.0f }, { 1.0, 4, 0.25f }, { 6.0, 4, 0.5f },
        { 4.5, 3, 0.5f },   // 3/4: the line sweeps every three quarter notes
        { 2.0, 0, 0.5f },   // numerator 0 divides nothing: a bar of four
        { 2.0, -2, 0.5f },
        { -1.0, 4, 0.75f },
    };
    for (const auto& c : cases)
        EXPECT_FLOAT_EQ (positionShare (c.quarterNotes, c.numerator), c.share) << c.quarterNotes << " " << c.numerator;
}
