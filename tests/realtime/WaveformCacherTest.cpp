#include "realtime/WaveformCacher.h"

#include <gtest/gtest.h>

#include <limits>

namespace
{
// A curve whose value at x ms is x / 10, with its table open to the test.
struct TenthCurve : WaveformCacher
{
    float calculateValueAt (float ms) override
    {
        ++evaluations;
        return ms / 10.0f;
    }
    juce::Array<float>& table() { return cache; }
    int evaluations = 0;
};
} // namespace

TEST (WaveformCacher, LookupsInterpolateAndComputeMissingEntriesOnce)
{
    TenthCurve curve;
    curve.table().insertMultiple (0, WaveformCacher::notComputed, 12);
    curve.table().set (3, 0.2f);
    curve.table().set (4, 0.3f);

    EXPECT_NEAR (curve.getCachedValueAt (3.4f), 0.24f, 1e-6);
    EXPECT_EQ (curve.evaluations, 0);

    EXPECT_NEAR (curve.getCachedValueAt (6.5f), 0.65f, 1e-6); // entries 6 and 7 computed...
    EXPECT_EQ (curve.evaluations, 2);
    EXPECT_NEAR (curve.getCachedValueAt (6.25f), 0.625f, 1e-6); // ...and kept
    EXPECT_EQ (curve.evaluations, 2);

    EXPECT_EQ (curve.getCachedValueAt (10.5f), 1.0f); // beyond the table: the phase has ended
    EXPECT_EQ (curve.getCachedValueAt (std::numeric_limits<float>::quiet_NaN()), 1.0f);
    EXPECT_NEAR (curve.getCachedValueAt (-3.0f), 0.0f, 1e-6);

    curve.clearCache();
    EXPECT_EQ (curve.getEntry (3), WaveformCacher::notComputed);
}

TEST (WaveformCacher, EndPointsGrowTheTableAndResetIt)
{
    BezierCacher curve ([] { return 0.5f; });
    curve.setEndPoint (10.2f);
    ASSERT_EQ (curve.getNumEntries(), 12);
    for (int i = 0; i < 12; ++i)
        EXPECT_EQ (curve.getEntry (i), WaveformCacher::notComputed);

    curve.getCachedValueAt (5.0f);
    EXPECT_NE (curve.getEntry (5), WaveformCacher::notComputed);
    curve.setEndPoint (4.0f);
    EXPECT_EQ (curve.getNumEntries(), 12); // never shrinks
    EXPECT_EQ (curve.getEntry (5), WaveformCacher::notComputed);

    curve.setEndPoint (20000.0f); // beyond any phase: the table stays within its reserve
    EXPECT_LE (curve.getNumEntries(), WaveformCacher::reservedEntries);

    BezierCacher zeroLength (nullptr);
    zeroLength.setEndPoint (0.0f);
    EXPECT_EQ (zeroLength.calculateValueAt (0.0f), 1.0f);
}

TEST (WaveformCacher, SlopeSourcesBendTheCurveAndAreHeldToTheirRange)
{
    struct Case
    {
        float source;
        bool invert;
        float control, atHalf; // the control value read, and the curve at half its length
    };
    const Case cases[] = {
        { 0.5f, false, 0.5f, 0.5f },  // the middle of the travel is a straight line
        { 1.0f, false, 1.0f, 0.75f }, { 0.0f, false, 0.0f, 0.25f },
        { 1.0f, true, 0.0f, 0.25f },  { 3.0f, false, 1.0f, 0.75f }, // out of range: held to the end
        { -2.0f, true, 1.0f, 0.75f },
    };
    for (const auto& c : cases)
    {
        BezierCacher curve ([&c] { return c.source; });
        curve.invert = c.invert;
        curve.setEndPoint (10.0f);
        EXPECT_EQ (curve.getControlValue(), c.control) << c.source << (c.invert ? " inverted" : "");
        EXPECT_NEAR (curve.getCachedValueAt (5.0f), c.atHalf, 1e-6) << c.source << (c.invert ? " inverted" : "");
    }

    BezierCacher sourceless (nullptr);
    EXPECT_EQ (sourceless.getControlValue(), 0.5f);
}
