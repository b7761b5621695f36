/*
 * Checks a four-band crossover equaliser: its parameter list, its gain at chosen frequencies, its
 * gain ramps and response curve, and how it handles non-finite samples, unusual channel counts,
 * block lengths and sample rates. A test typically builds an EqRig, moves gains with setDb, pushes
 * sine blocks through the unit in place and then reads the samples, the measured gain or the
 * curve. Band gains start silent and glide to their targets over 10 ms of processed audio, so a
 * test that reads settled samples or a settled curve has to run blocks first. The rig's phase
 * counter keeps the tone continuous from one runBlocks call to the next.
 */
#include "effects/filters/MultiBandEQProcessor.h"

#include "realtime/Biquad.h"
#include "effects/filters/EqTestHelpers.h"
#include "framework/InternalEffectRegistry.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
using rondivo::test::EqRig;
using Eq = MultiBandEQProcessor;

// The cast is unchecked, so the rig must have been built with Eq::typeCode. The rig keeps
// ownership, and the reference lives no longer than it does.
Eq& eqOf (EqRig& rig) { return *static_cast<Eq*> (rig.unit.get()); }

// Relies on the four gain indices being contiguous from lowIndex to hiIndex. It only sets targets;
// the gains reach them as later blocks are processed.
void setAllBands (EqRig& rig, float db)
{
    for (int i = Eq::lowIndex; i <= Eq::hiIndex; ++i)
        rig.setDb (i, db);
}

/** A stereo block of a sine that carries on from `first`. */
juce::AudioBuffer<float> sineBlock (int channels, int n, juce::int64 first, double hz, double rate)
{
    juce::AudioBuffer<float> b (channels, n);
    // The phase comes from the absolute sample index, so a block starting at 128 continues one
    // that covered 0 to 127 without a click. Channel 0 peaks at 0.5 and the others at 0.35, which
    // lets a test notice swapped channels.
    for (int i = 0; i < n; ++i)
        for (int c = 0; c < channels; ++c)
            b.setSample (c, i, 0.5f * (float) std::sin (juce::MathConstants<double>::twoPi * hz * (double) (first + i) / rate) * (c == 0 ? 1.0f : 0.7f));
    return b;
}

// Used to let ramps run out: the processed audio is thrown away and only the unit's state and the
// rig's phase move on.
void runBlocks (EqRig& rig, int count)
{
    for (int b = 0; b < count; ++b)
    {
        auto block = sineBlock (2, rig.blockSize, rig.phase, 440.0, rig.rate);
        rig.phase += rig.blockSize;
        rig.run (block);
    }
}
} // namespace

TEST (MultiBandEQProcessorTest, MadeByItsCodeWithTheContractedParameters)
{
    std::unique_ptr<InternalPlugin> unit (InternalPlugin::CreatePluginInstance (Eq::typeCode));
    ASSERT_NE (unit, nullptr);
    EXPECT_EQ (unit->getName(), "MultiBand EQ");
    EXPECT_EQ (unit->getPluginDescription().uniqueId, 5);
    ASSERT_EQ (unit->getNumParams(), 7);
    ASSERT_EQ (unit->getParameters().size(), 7);

    // Rows stand in parameter index order, because the loop below uses the row number as the
    // index.
    struct Expected { const char* name; float value; float lo, hi; const char* units; };
    const Expected expected[] {
        { "Mix", 100.0f, 0.0f, 100.0f, "%" },
        { "Low", 0.0f, -80.0f, 6.0f, "dB" },
        { "Mid", 0.0f, -80.0f, 6.0f, "dB" },
        { "Mid Hi", 0.0f, -80.0f, 6.0f, "dB" },
        { "Hi", 0.0f, -80.0f, 6.0f, "dB" },
        { "Freq Lo", 200.0f, 20.0f, 20000.0f, "Hz" },
        { "Freq Hi", 8000.0f, 20.0f, 20000.0f, "Hz" },
    };
    for (int i = 0; i < 7; ++i)
    {
        const auto& e = expected[i];
        auto* p = unit->getControlParameter (i);
        EXPECT_EQ (p->getName (100), e.name) << i;
        EXPECT_NEAR (p->getPlainValue(), e.value, 1.0e-3f) << e.name;
        EXPECT_FLOAT_EQ (p->getNormalisableRange().start, e.lo) << e.name;
        EXPECT_FLOAT_EQ (p->getNormalisableRange().end, e.hi) << e.name;
        EXPECT_EQ (p->getLabel(), e.units) << e.name;
    }

    // The copy of Mix is the unit's own Mix.
    EXPECT_EQ (unit->getControlParameter (Eq::mixIndex)->getSharedValue(), unit->mixParam.getSharedValue());

    // With a range of -80 to 6 dB, 0 dB lies 80/86 = 0.930 of the way up. Raised to the skew of
    // 9.58 that gives 0.5, the middle of the control.
    for (int i = Eq::lowIndex; i <= Eq::hiIndex; ++i)
    {
        auto* p = unit->getControlParameter (i);
        EXPECT_NEAR (p->getNormalisableRange().skew, 9.58f, 0.01f);
        EXPECT_NEAR (p->getValue(), 0.5f, 1.0e-4f) << "0 dB sits at mid travel";
        EXPECT_NEAR (p->getDefaultValue(), 0.5f, 1.0e-4f);
    }
}

TEST (MultiBandEQProcessorTest, SumsAtZeroDbAndMidAloneAsTheDesignGives)
{
    struct Case { const char* what; double hz; double db; bool midAlone; };
    // At 300 Hz the low-pass of Low and the high-pass of Mid are each 3 dB down and half a turn
    // apart, so they nearly cancel and leave the deep dip. Mid alone has its edges at 300 and 1200
    // Hz; at 600 Hz, an octave from both, each second-order edge loses about 0.26 dB, giving
    // -0.52.
    const Case cases[] {
        { "all 0 dB", 20.0, -0.04, false },
        { "all 0 dB", 300.0, -14.99, false },
        { "all 0 dB", 1200.0, -6.04, false },
        { "all 0 dB", 2200.0, -9.54, false },
        { "all 0 dB", 10000.0, -0.39, false },
        { "Mid alone", 300.0, -3.03, true },
        { "Mid alone", 1200.0, -3.03, true },
        { "Mid alone", 600.0, -0.52, true },
    };
    for (const auto& c : cases)
    {
        EqRig rig (Eq::typeCode, 44100.0);
        if (c.midAlone)
        {
            // The other three bands go to -80 dB, low enough not to disturb a 0.1 dB tolerance;
            // then Mid is brought back to 0 dB.
            setAllBands (rig, Eq::minGainDb);
            rig.setDb (Eq::midIndex, 0.0f);
        }
        EXPECT_NEAR (rig.gainDbAt (c.hz), c.db, 0.1) << c.what << " at " << c.hz << " Hz";
    }
}

TEST (MultiBandEQProcessorTest, BottomOfTheRangeScalesByOneTenThousandthOverTenMilliseconds)
{
    // Blocks of a third of the ramp: 441 samples at 44.1 kHz.
    EqRig rig (Eq::typeCode, 44100.0, 147);
    // 1470 samples, well past the 441 of the ramp up from silence, so the cut below starts from a
    // settled gain of 1.
    runBlocks (rig, 10);
    // A reference into the live band, so each later read shows the gain as the last block left it.
    auto& low = eqOf (rig).getBands().getBand (0).gain;
    ASSERT_FLOAT_EQ (low.current, 1.0f);

    rig.setDb (Eq::lowIndex, Eq::minGainDb);
    runBlocks (rig, 1);
    // One third of the way from 1 to 0.0001 is about 0.6667. The second block ends at sample 294
    // of 441, still ramping, and the third lands exactly on the end.
    EXPECT_NEAR (low.current, 1.0f - (1.0f - 1.0e-4f) / 3.0f, 1.0e-5f);
    runBlocks (rig, 1);
    EXPECT_TRUE (low.isRamping());
    runBlocks (rig, 1);
    EXPECT_FALSE (low.isRamping());
    EXPECT_FLOAT_EQ (low.current, 1.0e-4f);

    // All four at the bottom: the 0 dB sum at 20 Hz, 80 dB down, not silence.
    setAllBands (rig, Eq::minGainDb);
    EXPECT_NEAR (rig.gainDbAt (20.0), -80.04, 0.1);
}

TEST (MultiBandEQProcessorTest, FreqLoAndFreqHiChangeNeitherSoundNorCurve)
{
    EqRig plain (Eq::typeCode, 48000.0, 128), moved (Eq::typeCode, 48000.0, 128);
    // setDb writes the plain value whatever the unit, so these are hertz. The assertion below
    // proves that the move arrived; without it, two identical rigs would pass the comparison for
    // nothing.
    moved.setDb (Eq::freqLoIndex, 1000.0f);
    moved.setDb (Eq::freqHiIndex, 15000.0f);
    ASSERT_FLOAT_EQ (moved.unit->getControlParameter (Eq::freqLoIndex)->getPlainValue(), 1000.0f);

    for (int b = 0; b < 40; ++b)
    {
        // Each rig overwrites its block, so each needs its own copy of the same input. The outputs
        // are then compared for exact equality, with no tolerance.
        auto a = sineBlock (2, 128, b * 128, 1234.0, 48000.0), c = a;
        plain.run (a);
        moved.run (c);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < 128; ++i)
                ASSERT_EQ (a.getSample (ch, i), c.getSample (ch, i)) << b;
    }

    std::array<float, Eq::curvePoints> x {}, y {};
    ASSERT_EQ (eqOf (plain).getResponseCurve (x), Eq::curvePoints);
    ASSERT_EQ (eqOf (moved).getResponseCurve (y), Eq::curvePoints);
    EXPECT_EQ (x, y);
}

TEST (MultiBandEQProcessorTest, CurveIsEmptyBeforePrepareAndFollowsGainRampsToTheirEnd)
{
    // A unit that was never prepared reports 0 points, while the prepared rig below reports the
    // full count even before its first block.
    Eq fresh;
    std::array<float, Eq::curvePoints> curve {};
    EXPECT_EQ (fresh.getResponseCurve (curve), 0);

    EqRig rig (Eq::typeCode, 48000.0, 128);
    ASSERT_EQ (eqOf (rig).getResponseCurve (curve), Eq::curvePoints);
    for (float v : curve)
        EXPECT_EQ (v, 0.0f) << "every band starts silent";

    // The ramp takes 480 samples at 48 kHz, so it ends within the fourth block of 128.
    runBlocks (rig, 10);
    ASSERT_EQ (eqOf (rig).getResponseCurve (curve), Eq::curvePoints);

    // Each point carries a running sum from band to band, each band adding its two edges'
    // magnitudes (the channel-0 filters) and keeping a quarter of the sum times its gain.
    const double fs = 48000.0;
    // The response is asked for at a share of the sample rate, hence f / fs. A Q of 1 / sqrt (2)
    // makes each edge Butterworth.
    const auto lp = [&] (int c, double f) { return std::abs (BiquadCoefficients::lowPass (fs, Eq::crossoverFrequencies[(size_t) c], 1.0 / std::sqrt (2.0)).response (f / fs)); };
    const auto hp = [&] (int c, double f) { return std::abs (BiquadCoefficients::highPass (fs, Eq::crossoverFrequencies[(size_t) c], 1.0 / std::sqrt (2.0)).response (f / fs)); };
    for (int k : { 0, 20, 40, 63 })
    {
        const double f = Eq::curveFrequency (k);
        double m = 0.0, expected = 0.0;
        const double edges[] { lp (0, f), lp (1, f) + hp (0, f), lp (2, f) + hp (1, f), hp (2, f) };
        for (double e : edges)
        {
            // Near 20 Hz the edges are about 1, 1, 1 and 0, so m runs 0.25, 0.3125, 0.328, 0.082
            // and the sum is about 0.97. The gains are 1 here and drop out of the formula.
            m = (m + e) * 0.25;
            expected += m;
        }
        EXPECT_NEAR (curve[(size_t) k], expected, 2.0e-4) << "point " << k;
    }
    EXPECT_NEAR (Eq::curveFrequency (0), 20.0f, 0.01f);
    EXPECT_LT (Eq::curveFrequency (63), 20000.0f);

    // A cut is drawn at its final depth, not where the ramp stood when the move arrived.
    setAllBands (rig, Eq::minGainDb);
    runBlocks (rig, 10);
    ASSERT_EQ (eqOf (rig).getResponseCurve (curve), Eq::curvePoints);
    // With gains of 0.0001 the settled curve lies far below this limit. A curve frozen after the
    // first block of the ramp would still be drawn with gains near 0.73.
    for (float v : curve)
        EXPECT_LT (v, 1.0e-3f);

    // Blocks with unchanged gains leave it untouched.
    const auto before = curve;
    runBlocks (rig, 2);
    eqOf (rig).getResponseCurve (curve);
    EXPECT_EQ (curve, before);
}

TEST (MultiBandEQProcessorTest, NonFiniteBlockIsSilentAndTheNextStartsClean)
{
    for (float bad : { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity() })
    {
        EqRig rig (Eq::typeCode, 48000.0, 128);
        runBlocks (rig, 10);

        auto block = sineBlock (2, 128, 0, 440.0, 48000.0);
        // The bad samples sit at different places in the two channels, yet both channels must be
        // silent from sample 0, including the good samples ahead of them.
        block.setSample (0, 60, bad);
        block.setSample (1, 3, bad);
        rig.run (block);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < 128; ++i)
                ASSERT_EQ (block.getSample (ch, i), 0.0f) << bad;

        // Silence in, silence out: nothing of the bad block is left in the filters.
        juce::AudioBuffer<float> zeros (2, 128);
        zeros.clear();
        // The filters are recursive, so a NaN kept in their state would come back in every later
        // block; an output of exactly 0 shows that the state was cleared. The gain check after it
        // shows that the unit still passes sound.
        rig.run (zeros);
        EXPECT_EQ (zeros.getMagnitude (0, 128), 0.0f);
        EXPECT_NEAR (rig.gainDbAt (20.0), -0.04, 0.1);
    }
}

TEST (MultiBandEQProcessorTest, MonoRunsChannelZeroAndExtraChannelsAreLeftAlone)
{
    EqRig stereo (Eq::typeCode, 48000.0, 128), mono (Eq::typeCode, 48000.0, 128), wide (Eq::typeCode, 48000.0, 128);
    for (int b = 0; b < 20; ++b)
    {
        auto s = sineBlock (2, 128, b * 128, 700.0, 48000.0);
        auto m = sineBlock (1, 128, b * 128, 700.0, 48000.0);
        auto w = sineBlock (3, 128, b * 128, 700.0, 48000.0);
        // Copied before processing, as run works in place; channel 2 must match its input bit for
        // bit.
        const auto third = w;
        stereo.run (s);
        mono.run (m);
        wide.run (w);
        for (int i = 0; i < 128; ++i)
        {
            ASSERT_EQ (m.getSample (0, i), s.getSample (0, i));
            ASSERT_EQ (w.getSample (1, i), s.getSample (1, i));
            ASSERT_EQ (w.getSample (2, i), third.getSample (2, i));
        }
    }
}

TEST (MultiBandEQProcessorTest, OddBlockSizesSoundLikeRegularBlocks)
{
    // One size is a single sample, the other is 32 times the block length the rig was prepared
    // with. Both divide 4096, so the loops end without a partial block.
    for (int size : { 1, 4096 })
    {
        EqRig regular (Eq::typeCode, 48000.0, 128), odd (Eq::typeCode, 48000.0, 128);
        regular.setDb (Eq::midIndex, -12.0f);
        odd.setDb (Eq::midIndex, -12.0f);
        // Both reach their steady gains first; then the same 4096 samples go through each.
        runBlocks (regular, 20);
        runBlocks (odd, 20);

        juce::AudioBuffer<float> viaRegular (2, 4096), viaOdd (2, 4096);
        for (int start = 0; start < 4096; start += 128)
        {
            auto b = sineBlock (2, 128, start, 900.0, 48000.0);
            regular.run (b);
            for (int c = 0; c < 2; ++c)
                viaRegular.copyFrom (c, start, b, c, 0, 128);
        }
        for (int start = 0; start < 4096; start += size)
        {
            auto b = sineBlock (2, size, start, 900.0, 48000.0);
            odd.run (b);
            for (int c = 0; c < 2; ++c)
                viaOdd.copyFrom (c, start, b, c, 0, size);
        }
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < 4096; ++i)
                ASSERT_NEAR (viaOdd.getSample (c, i), viaRegular.getSample (c, i), 1.0e-5f) << size << " at " << i;
    }
}

TEST (MultiBandEQProcessorTest, BlocksAllocateNothingWhileGainsMove)
{
    for (int size : { 128, 4096 })
    {
        EqRig rig (Eq::typeCode, 48000.0, 128);
        auto block = sineBlock (2, size, 0, 440.0, 48000.0);
        rig.run (block); // the frame sizes itself for this block length once

        for (int b = 0; b < 30; ++b)
        {
            // Moves Low, Mid, Mid Hi and Hi in turn, so a ramp is under way in each counted block.
            rig.setDb (Eq::lowIndex + b % 4, -20.0f + (float) b);
            // Building the sine allocates, so it has to happen before the counter is created; only
            // run is counted.
            block = sineBlock (2, size, b * size, 440.0, 48000.0);
            rondivo::test::ScopedAllocationCounter allocations;
            rig.run (block);
            ASSERT_EQ (allocations.count(), 0u) << size << " block " << b;
        }
    }
}

TEST (MultiBandEQProcessorTest, RateChangesRebuildTheCrossovers)
{
    EqRig rig (Eq::typeCode, 44100.0, 256);
    for (double rate : { 22050.0, 192000.0, 44100.0 })
    {
        // Prepares the same unit again at each rate, ending back at the first. The rig keeps its
        // own copy of the rate, which has to be changed along with the unit's.
        rig.unit->prepareToPlay (rate, 256);
        rig.rate = rate;
        // At every rate the sum has its dip at the lowest crossover and passes 20 Hz.
        EXPECT_NEAR (rig.gainDbAt (20.0), -0.04, 0.1) << rate;
        EXPECT_NEAR (rig.gainDbAt (300.0), -14.99, 0.3) << rate;
    }
}
