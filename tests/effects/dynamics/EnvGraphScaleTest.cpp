/*
 * Pins the vertical mapping of an envelope graph: a floor that follows the threshold, a level band
 * from a third of the height down to 8 px above the bottom, and an envelope band that starts 8 px
 * from the top. The -55 floor used for the levels is what a threshold of -40 yields.
 */
#include "effects/dynamics/EnvGraphScale.h"

#include "params/MidiParam.h"

#include <gtest/gtest.h>

#include <limits>

TEST (EnvGraphScaleTest, FloorSitsFifteenDecibelsBelowTheThreshold)
{
    struct Case
    {
        float threshold, floor;
    };
    // Results stay within -100 to 0: -90 would give -105 and becomes -100, while 20 would give 5
    // and becomes 0.
    const Case cases[] {
        { -40.0f, -55.0f }, { -6.0f, -21.0f }, { -85.0f, -100.0f }, { -90.0f, -100.0f },
        { -100.0f, -100.0f }, { 20.0f, 0.0f }, { std::numeric_limits<float>::quiet_NaN(), -100.0f },
    };
    for (const auto& c : cases)
        EXPECT_FLOAT_EQ (EnvGraphScale::floorFor (c.threshold), c.floor) << c.threshold;

    EXPECT_FLOAT_EQ (EnvGraphScale::floorFor (nullptr), -100.0f) << "no parameter attached";
    MidiParam threshold ("Threshold", { -100.0f, -6.0f });
    threshold.setParamValue (-40.0f);
    EXPECT_FLOAT_EQ (EnvGraphScale::floorFor (&threshold), -55.0f);
}

TEST (EnvGraphScaleTest, LevelBandFillsTheLowerTwoThirds)
{
    constexpr float h = 150.0f;
    const float floor = -55.0f;
    EXPECT_FLOAT_EQ (EnvGraphScale::levelY (0.0f, floor, h), 50.0f);
    EXPECT_FLOAT_EQ (EnvGraphScale::levelY (6.0f, floor, h), 50.0f);
    EXPECT_FLOAT_EQ (EnvGraphScale::levelY (floor, floor, h), h - 8.0f);
    EXPECT_FLOAT_EQ (EnvGraphScale::levelY (-100.0f, floor, h), h - 8.0f) << "held at the floor";
    // Halfway from 0 to -55, so halfway between 50 and 142: 96.
    EXPECT_FLOAT_EQ (EnvGraphScale::levelY (-27.5f, floor, h), 50.0f + 0.5f * (h - 8.0f - 50.0f));
    EXPECT_FLOAT_EQ (EnvGraphScale::thresholdY (-40.0f, floor, h), EnvGraphScale::levelY (-40.0f, floor, h));

    EXPECT_FLOAT_EQ (EnvGraphScale::envelopeY (0.0f, h), 8.0f);
    EXPECT_FLOAT_EQ (EnvGraphScale::envelopeY (1.0f, h), 58.0f);
    EXPECT_FLOAT_EQ (EnvGraphScale::envelopeY (std::numeric_limits<float>::quiet_NaN(), h), 8.0f);
}
