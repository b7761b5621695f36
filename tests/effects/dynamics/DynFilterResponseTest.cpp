#include "effects/dynamics/DynFilterResponse.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
FilterDesign designOf (int family, int type, double rate = 20000.0)
{
    FilterDesign d (*findFilterDesign (family, type));
    d.setParamOfKind (FilterParamKind::sampleRate, rate);
    return d;
}
} // namespace

TEST (DynFilterResponseTest, CurveSpansThreeDecadesOfTheDesignRateAndScalesToItsPeak)
{
    auto lowPass = designOf (1, FilterType::lowPass);
    lowPass.setParamOfKind (FilterParamKind::frequency, 1000.0);
    DynFilterResponse response;
    response.update (lowPass, 108);

    const auto bounds = response.getPath().getBounds();
    EXPECT_FLOAT_EQ (bounds.getX(), 0.0f);
    EXPECT_NEAR (bounds.getRight(), 0.99f, 1.0e-6f) << "100 columns, the last at 99/100";
    EXPECT_FLOAT_EQ (bounds.getY(), 0.0f) << "magnitude 0 is always inside";
    EXPECT_NEAR (response.getVerticalScale(), 1.0f / bounds.getHeight(), 1.0e-6f);

    // The first column is 10 Hz at a 20 kHz rate: the low-pass passes it at unity.
    juce::Path::Iterator it (response.getPath());
    ASSERT_TRUE (it.next());
    EXPECT_NEAR (it.y1, 1.0f, 1.0e-3f);

    // Under the transform the peak touches the top inset and silence the bottom inset.
    const auto t = response.getTransform (108.0f, 58.0f);
    juce::Point<float> zero (0.0f, 0.0f), peak (1.0f, bounds.getBottom());
    zero.applyTransform (t);
    peak.applyTransform (t);
    EXPECT_FLOAT_EQ (zero.x, 4.0f);
    EXPECT_FLOAT_EQ (zero.y, 54.0f);
    EXPECT_FLOAT_EQ (peak.x, 104.0f);
    EXPECT_NEAR (peak.y, 4.0f, 1.0e-4f);
}

TEST (DynFilterResponseTest, DeepCutIsEnlargedAndNarrowDisplaysDrawNothing)
{
    // A steep low-pass far below the plotted span: nothing above 0.02 anywhere.
    auto cut = designOf (2, FilterType::lowPass, 192000.0);
    cut.setParamOfKind (FilterParamKind::order, 8.0);
    cut.setParamOfKind (FilterParamKind::frequency, 10.0);
    DynFilterResponse response;
    response.update (cut, 200);
    EXPECT_FLOAT_EQ (response.getVerticalScale(), DynFilterResponse::flatScale);

    DynFilterResponse narrow;
    narrow.update (designOf (1, FilterType::lowPass), 8);
    EXPECT_TRUE (narrow.getPath().isEmpty());
    EXPECT_FLOAT_EQ (narrow.getVerticalScale(), 1.0f);
}

TEST (DynFilterResponseTest, HandleAndPressesMapToNormalisedValues)
{
    EXPECT_EQ (DynFilterResponse::handleCentre (0.25f, 0.75f, 200.0f, 100.0f), juce::Point<float> (50.0f, 25.0f));
    EXPECT_EQ (DynFilterResponse::valuesAt ({ 50.0f, 25.0f }, 200.0f, 100.0f, false), juce::Point<float> (0.25f, 0.75f));
    // A click beyond the display is taken as it is; a drag is pinned to the ends.
    EXPECT_EQ (DynFilterResponse::valuesAt ({ 250.0f, 150.0f }, 200.0f, 100.0f, false), juce::Point<float> (1.25f, -0.5f));
    EXPECT_EQ (DynFilterResponse::valuesAt ({ 250.0f, 150.0f }, 200.0f, 100.0f, true), juce::Point<float> (1.0f, 0.0f));
}
