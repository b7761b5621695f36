/*
 * Checks a four-band parametric equaliser and the geometry of its graph. A test moves one of the
 * unit's twelve linked controls, calls deliver so that the move reaches the band's filter design,
 * and then reads the design, the measured gain or the drawn levels. The design checks ask the band
 * for its parameters or its response, while the audio checks send sound through the whole unit, so
 * the two together show that the sound follows the design. The geometry tests cover the mapping
 * between levels, band handles, mouse positions and selector rows.
 */
#include "effects/filters/ParametricEQProcessor.h"

#include "effects/filters/EqTestHelpers.h"
#include "effects/filters/ParaFreqGraphGeometry.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
using rondivo::test::EqRig;
using Peq = ParametricEQProcessor;
using Dyn = DynFilterProcessor;

// Valid only for a rig built with Peq::typeCode, since the cast is unchecked.
Peq& peqOf (EqRig& rig) { return *static_cast<Peq*> (rig.unit.get()); }

// Runs the message loop briefly. Call it after moving a band's control and before reading that
// band's design, which otherwise may still hold the old values.
void deliver() { rondivo::test::pumpMessages (20); }

// A parameter that the design lacks gives NaN, and since NaN compares false with everything, the
// calling expectation fails instead of passing by accident.
double designValue (const Dyn& band, FilterParamKind kind)
{
    const auto design = band.getDesign();
    const int i = design.findParamId (kind);
    return i >= 0 ? design.getParam (i) : std::nan ("");
}

// The share is frequency divided by sample rate: 0 is DC and 0.5 is Nyquist.
double designDbAt (const Dyn& band, double share)
{
    return 20.0 * std::log10 (std::abs (band.getDesign().response (share)));
}
} // namespace

TEST (ParametricEQProcessorTest, FourFlatButterworthShelvesWithLinkedControls)
{
    std::unique_ptr<InternalPlugin> made (InternalPlugin::CreatePluginInstance (Peq::typeCode));
    ASSERT_NE (made, nullptr);
    auto& eq = static_cast<Peq&> (*made);
    EXPECT_EQ (eq.getName(), "Parametric EQ");
    EXPECT_EQ (eq.getPluginDescription().uniqueId, 6);
    EXPECT_EQ (eq.enabledParam.getPlainValue(), 1.0f);

    const int types[] { FilterType::lowShelf, FilterType::bandShelf, FilterType::bandShelf, FilterType::highShelf };
    for (int b = 0; b < Peq::numBands; ++b)
    {
        const auto& band = eq.getBand (b);
        EXPECT_EQ (band.getFamily(), (int) FilterFamily::butterworth);
        EXPECT_EQ (band.getType(), types[b]);
        EXPECT_DOUBLE_EQ (designValue (band, FilterParamKind::order), 2.0);
        // The starting gain is 0.01 dB, not exactly 0, which is why the flatness checks further
        // down allow a small tolerance.
        EXPECT_NEAR (designValue (band, FilterParamKind::gain), 0.01, 1.0e-9);
        EXPECT_NEAR (designValue (band, FilterParamKind::frequency), Peq::startFrequencies[(size_t) b], 0.5);
        EXPECT_FALSE (band.runAnalyser.load());
        EXPECT_FALSE (band.loadDefaultPresetOnStart);
    }
    // Band shelves keep the design's bandwidth under their Res control.
    EXPECT_NEAR (designValue (eq.getBand (1), FilterParamKind::bandwidthHz), 1720.0, 1.0);

    ASSERT_EQ (eq.getNumParams(), 12);
    // The unit lists three controls per band, so index 3 * b + k is control k of band b. Sharing
    // one value object means that a move on either side is seen by the other.
    for (int b = 0; b < Peq::numBands; ++b)
        for (int k = 0; k < Peq::paramsPerBand; ++k)
        {
            auto* copy = eq.getControlParameter (Peq::paramsPerBand * b + k);
            EXPECT_EQ (copy->learnerId.toString(), "p" + juce::String (Peq::paramsPerBand * b + k));
            EXPECT_EQ (copy->getSharedValue(), eq.getBand (b).getControlParameter (Dyn::freqIndex + k)->getSharedValue());
        }
    // Names count bands from 1 while indices count from 0: index 4 is band 1, control 1, shown as
    // "2 Gain".
    EXPECT_EQ (eq.getControlParameter (0)->getName (100), "1 Fc");
    EXPECT_EQ (eq.getControlParameter (4)->getName (100), "2 Gain");
}

TEST (ParametricEQProcessorTest, PrepareSetsTheRateInEveryBandAndAFreshUnitIsFlat)
{
    EqRig rig (Peq::typeCode, 48000.0);
    for (int b = 0; b < Peq::numBands; ++b)
        EXPECT_DOUBLE_EQ (designValue (peqOf (rig).getBand (b), FilterParamKind::sampleRate), 48000.0);

    // Four bands at 0.01 dB add up to at most about 0.04 dB, inside the 0.05 allowed.
    for (double hz : { 30.0, 100.0, 500.0, 2000.0, 8000.0, 16000.0 })
        EXPECT_NEAR (rig.gainDbAt (hz, 0.2, 0.2), 0.0, 0.05) << hz;
}

TEST (ParametricEQProcessorTest, LowShelfBoostReachesDcHalfAtItsCornerNothingAtNyquist)
{
    EqRig rig (Peq::typeCode, 48000.0);
    auto& eq = peqOf (rig);
    eq.getControlParameter (1)->setParamValue (12.0f); // "p1": band 0's Gain
    deliver();
    const auto& band = eq.getBand (0);
    const double fc = designValue (band, FilterParamKind::frequency);
    EXPECT_NEAR (designDbAt (band, 0.0), 12.0, 0.05);
    // At its corner a shelf has half its boost in decibels, so 12 dB gives 6.
    EXPECT_NEAR (designDbAt (band, fc / 48000.0), 6.0, 0.05);
    EXPECT_NEAR (designDbAt (band, 0.5), 0.0, 0.05);

    // And the audio follows: deep in the shelf the boost is all there.
    EXPECT_NEAR (rig.gainDbAt (20.0), 12.0, 0.3);
}

TEST (ParametricEQProcessorTest, DisabledBandPassesUntouched)
{
    EqRig rig (Peq::typeCode, 48000.0);
    auto& eq = peqOf (rig);
    // The boost has to be in place before the band is switched off; a flat band would read 0 dB
    // either way.
    eq.getControlParameter (1)->setParamValue (12.0f);
    deliver();
    eq.getBand (0).enabledParam.setParamValue (0.0f);
    EXPECT_NEAR (rig.gainDbAt (20.0), 0.0, 0.05);
}

TEST (ParametricEQProcessorTest, SaveAndReloadRestoreEveryBand)
{
    EqRig a (Peq::typeCode, 48000.0, 128), b (Peq::typeCode, 48000.0, 128);
    const float gains[] { 6.0f, -9.0f, 3.0f, -12.0f };
    const float freqs[] { 80.0f, 700.0f, 3000.0f, 12000.0f };
    for (int band = 0; band < Peq::numBands; ++band)
    {
        // setDb takes the plain value, so the first control of each band gets hertz and the second
        // decibels.
        a.setDb (Peq::paramsPerBand * band, freqs[band]);
        a.setDb (Peq::paramsPerBand * band + 1, gains[band]);
    }
    a.setDb (5, 2000.0f); // band 1's bandwidth
    // The designs of a are the reference for the comparison, so its moves must have arrived before
    // the state is saved. After loading, b needs the same wait.
    deliver();

    juce::MemoryBlock state;
    a.unit->getStateInformation (state);
    b.unit->setStateInformation (state.getData(), (int) state.getSize());
    deliver();

    for (int band = 0; band < Peq::numBands; ++band)
    {
        const auto& x = peqOf (a).getBand (band);
        const auto& y = peqOf (b).getBand (band);
        const auto px = x.getDesign().getParams(), py = y.getDesign().getParams();
        // The tolerance is relative with a small absolute part, so parameters that are 0 can still
        // be compared.
        for (size_t i = 0; i < px.size(); ++i)
            EXPECT_NEAR (py[i], px[i], 1.0e-4 * std::abs (px[i]) + 1.0e-6) << band << " position " << i;
        // Compares with the value first written, because two units that had both ignored the moves
        // would also agree with each other.
        EXPECT_NEAR (designValue (y, FilterParamKind::gain), gains[band], 1.0e-4) << band;
    }
}

TEST (ParametricEQProcessorTest, BlocksAllocateNothingWhileBandsMove)
{
    EqRig rig (Peq::typeCode, 48000.0, 128);
    juce::AudioBuffer<float> block (2, 128);
    block.clear();
    // A first block outside the count leaves room for any one-time setup.
    rig.run (block);
    for (int b = 0; b < 30; ++b)
    {
        rig.setDb (Peq::paramsPerBand * (b % 4), 100.0f + 300.0f * (float) b);
        rig.setDb (Peq::paramsPerBand * (b % 4) + 1, (float) (b % 13) - 6.0f);
        deliver();
        // run overwrote the block last time, so it is filled afresh. Moving, delivering and
        // filling stay ahead of the counter, which then sees the audio call alone.
        for (int i = 0; i < 128; ++i)
        {
            block.setSample (0, i, std::sin ((float) i * 0.3f));
            block.setSample (1, i, 0.5f);
        }
        rondivo::test::ScopedAllocationCounter allocations;
        rig.run (block);
        ASSERT_EQ (allocations.count(), 0u) << b;
    }
}

//==============================================================================
TEST (ParaFreqGraphGeometryTest, LevelsAndHandlesMapOntoTheGraph)
{
    namespace G = ParaFreqGraphGeometry;
    // The graph spans 20 to -20 dB, so at a height of 200 each decibel is 5 pixels: 6 dB lies at
    // 100 - 30 = 70.
    struct Case { float db, y; };
    for (const auto& c : { Case { 20.0f, 0.0f }, Case { 0.0f, 100.0f }, Case { -20.0f, 200.0f }, Case { 6.0f, 70.0f } })
        EXPECT_FLOAT_EQ (G::yForLevel (c.db, 200.0f), c.y) << c.db;
    // levelDb takes a linear magnitude and stops at -100 dB. Zero and NaN land on that floor as
    // well, and so does 1.0e-9, which would be -180 dB.
    EXPECT_FLOAT_EQ (G::levelDb (0.0), -100.0f);
    EXPECT_FLOAT_EQ (G::levelDb (std::nan ("")), -100.0f);
    EXPECT_FLOAT_EQ (G::levelDb (1.0e-9), -100.0f);
    EXPECT_NEAR (G::levelDb (2.0), 6.0206f, 1.0e-4f);

    // Hits within 0.05 across and 0.1 up; the later band wins.
    const std::vector<juce::Point<float>> handles { { 0.2f, 0.5f }, { 0.24f, 0.55f }, { 0.8f, 0.5f } };
    // This point is within reach of both of the first two handles, so index 1 wins. The next one
    // is 0.08 across from handle 1 and falls to handle 0; the last misses by being 0.11 up.
    EXPECT_EQ (G::hitTest (handles, { 0.22f, 0.52f }), 1);
    EXPECT_EQ (G::hitTest (handles, { 0.16f, 0.45f }), 0);
    EXPECT_EQ (G::hitTest (handles, { 0.5f, 0.5f }), -1);
    EXPECT_EQ (G::hitTest (handles, { 0.8f, 0.61f }), -1);

    // Positions outside the graph are clamped to its edge. The vertical axis is flipped: 50 of 200
    // pixels from the top is 0.75.
    const auto p = G::valuesAt ({ -10.0f, 250.0f }, 200.0f, 200.0f);
    EXPECT_EQ (p, juce::Point<float> (0.0f, 0.0f));
    EXPECT_EQ (G::valuesAt ({ 50.0f, 50.0f }, 200.0f, 200.0f), juce::Point<float> (0.25f, 0.75f));

    // Rows of 17 pixels; a row beyond the fourth selects no band.
    EXPECT_EQ (G::selectorRowAt (16), 0);
    EXPECT_EQ (G::selectorRowAt (17), 1);
    // Pixel 60 is in row 60 / 17 = 3, the last band; pixel 68 starts row 4, which has none. A
    // negative row also gives -1.
    EXPECT_EQ (G::bandForRow (G::selectorRowAt (60), 4), 3);
    EXPECT_EQ (G::bandForRow (G::selectorRowAt (68), 4), -1);
    EXPECT_EQ (G::bandForRow (-1, 4), -1);
}

TEST (ParaFreqGraphGeometryTest, ResponseCombinesEnabledBandsAcrossTheGraph)
{
    namespace G = ParaFreqGraphGeometry;
    EqRig rig (Peq::typeCode, 48000.0, 128);
    auto& eq = peqOf (rig);
    // A width of 8 leaves nothing to draw and 208 gives 200 levels, so 8 pixels of the width carry
    // no curve.
    EXPECT_TRUE (G::responseLevels (eq, 8).empty());

    auto flat = G::responseLevels (eq, 208);
    ASSERT_EQ (flat.size(), 200u);
    for (float db : flat)
        EXPECT_NEAR (db, 0.0f, 0.05f);

    eq.getControlParameter (1)->setParamValue (12.0f);
    deliver();
    auto boosted = G::responseLevels (eq, 208);
    EXPECT_NEAR (boosted.front(), 12.0f, 0.1f) << "10 Hz lies deep in the low shelf";
    EXPECT_NEAR (boosted.back(), 0.0f, 0.1f);

    eq.getBand (0).enabledParam.setParamValue (0.0f);
    EXPECT_NEAR (G::responseLevels (eq, 208).front(), 0.0f, 0.05f) << "a disabled band adds nothing";

    // The handle: Freq across, Gain up.
    const auto handle = G::handleOf (eq.getBand (0));
    EXPECT_NEAR (handle.y, (12.0f + 24.0f) / 48.0f, 1.0e-4f);
    EXPECT_FLOAT_EQ (handle.x, eq.getBand (0).getControlParameter (Dyn::freqIndex)->getValue());
}
