/*
 * Checks the panel's layout rectangles and the choice of the two controls that the display's
 * handle moves.
 */
#include "effects/dynamics/DynFilterPanelGeometry.h"

#include "effects/dynamics/DynFilterProcessor.h"

#include <gtest/gtest.h>

TEST (DynFilterPanelGeometryTest, KnobsUnderTheMenusAndTheDisplayBesideThem)
{
    namespace G = DynFilterPanelGeometry;
    // The knobs sit side by side: the last starts at 5 + 75 = 80 and ends at 105, where the
    // display begins.
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ (G::knobBounds (i, G::height), juce::Rectangle<int> (5 + 25 * i, 60, 25, 140)) << i;
    EXPECT_EQ (G::familyMenuBounds(), juce::Rectangle<int> (5, 0, 100, 20));
    EXPECT_EQ (G::typeMenuBounds(), juce::Rectangle<int> (5, 35, 100, 20));
    EXPECT_EQ (G::displayBounds (G::width, G::height), juce::Rectangle<int> (105, 0, 290, 200));
}

TEST (DynFilterPanelGeometryTest, HandleFollowsWhatTheControlsReach)
{
    namespace G = DynFilterPanelGeometry;
    DynFilterProcessor unit;
    unit.prepareToPlay (48000.0, 128);

    // The start design: Fc across, the octave bandwidth up.
    auto start = G::handleParamsFor (unit);
    // The handle is given as two control indices, one per axis, and they follow the design chosen
    // in the unit. An axis without a control is reported as -1.
    EXPECT_EQ (start.horizontal, DynFilterProcessor::freqIndex);
    EXPECT_EQ (start.vertical, DynFilterProcessor::resIndex);

    // With Res showing a slope, the vertical axis passes to the gain.
    unit.selectDesign (1, FilterType::lowShelf);
    EXPECT_EQ (G::handleParamsFor (unit).vertical, DynFilterProcessor::gainIndex) << "Res shows Slope";

    // Butterworth low-pass: nothing shows BW, Gain or Q, so the display keeps its pair.
    unit.selectDesign (2, FilterType::lowPass);
    EXPECT_EQ (G::handleParamsFor (unit).vertical, -1);
    EXPECT_EQ (G::handleParamsFor (unit).horizontal, -1);
}
