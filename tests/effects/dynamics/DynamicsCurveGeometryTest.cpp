/*
 * Checks the arithmetic behind the dynamics display: levels become points on a dB scale, drags
 * become settings, and a curve becomes a shaded area. The shading test takes its curve from
 * DynamicsGainComputer, so it also relies on that curve's 100 by 60 box.
 */
#include "effects/dynamics/DynamicsCurveGeometry.h"
#include "effects/dynamics/DynamicsGainComputer.h"

#include <gtest/gtest.h>

namespace G = DynamicsCurveGeometry;

TEST (DynamicsCurveGeometry, PlacesThePointAndTheBarOnTheThresholdScale)
{
    EXPECT_EQ (G::levelDb (0.0f), -100.0f);
    EXPECT_EQ (G::levelDb (-1.0f), -100.0f);
    EXPECT_NEAR (G::levelDb (0.5f), -6.0206f, 1.0e-4f);

    // Both axes are measured against the -48 dB floor: -24 dB out is half of it, so y is 100 * 24
    // / 48 = 50.
    const auto loud = G::operatingPoint (1.0f, std::pow (10.0f, -24.0f / 20.0f), -48.0f, 200.0f, 100.0f);
    EXPECT_NEAR (loud.x, 200.0f, 1.0e-3f) << "0 dB in sits at the right edge";
    EXPECT_NEAR (loud.y, 50.0f, 1.0e-3f) << "-24 dB out sits half way down";

    const auto silent = G::operatingPoint (0.0f, 0.0f, -48.0f, 200.0f, 100.0f);
    EXPECT_LT (silent.x, 0.0f) << "silence lands beyond the left edge";
    EXPECT_GT (silent.y, 100.0f) << "and below the foot";

    EXPECT_NEAR (G::detectorReach (1.0f, -48.0f), 1.0f, 1.0e-5f);
    EXPECT_NEAR (G::detectorReach (0.0f, -48.0f), -52.0f / 48.0f, 1.0e-5f) << "not clamped";
}

TEST (DynamicsCurveGeometry, DragClampsAndShadingFollowsTheMode)
{
    // The height sets the threshold and the width the ratio: x 50, y 25 give 1 - 25 / 100 = 0.75
    // and 50 / 100 = 0.5.
    struct Case { float x, y, threshold, ratio; };
    for (auto c : { Case { 50.0f, 25.0f, 0.75f, 0.5f }, Case { -10.0f, 200.0f, 0.0f, 0.0f }, Case { 500.0f, -3.0f, 1.0f, 1.0f } })
    {
        const auto t = G::dragTarget (c.x, c.y, 100.0f, 100.0f);
        EXPECT_FLOAT_EQ (t.threshold, c.threshold);
        EXPECT_FLOAT_EQ (t.ratio, c.ratio);
    }

    DynamicsGainComputer computer;  // -15 dB, 1:2
    const auto curve = computer.buildTransferCurve();
    const auto down = G::shadedRegion (curve, 0, 100.0f, 60.0f);
    const auto up = G::shadedRegion (curve, 1, 100.0f, 60.0f);
    EXPECT_TRUE (down.contains (5.0f, 3.0f)) << "downward modes shade above the curve";
    EXPECT_FALSE (down.contains (95.0f, 57.0f));
    EXPECT_TRUE (up.contains (95.0f, 57.0f)) << "upward modes shade below it";
    EXPECT_FALSE (up.contains (5.0f, 3.0f));
    EXPECT_TRUE (G::shadedRegion ({}, 0, 100.0f, 60.0f).isEmpty());
}
