/*
 * Checks the 31-band graphic equalizer as a plug-in: its parameters, the levels it produces, and
 * what happens to the filter state when settings or input change. Most tests run it through an
 * EqRig, which sets parameters, runs blocks and measures the gain at a frequency. Changing Q only
 * posts a rebuild of the crossovers, so a running unit needs deliverQChange before the new Q is
 * heard; band gains need no such step. Where units are compared on noise, their generators start
 * from the same seed.
 */
#include "effects/filters/GraphicEQProcessor.h"

#include "effects/filters/EqTestHelpers.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace
{
using rondivo::test::EqRig;
using rondivo::test::noiseBlock;
using rondivo::test::peakOf;
using Geq = GraphicEQProcessor;

constexpr double rate = 48000.0;

void setAllBands (EqRig& rig, float db)
{
    for (int k = 0; k < Geq::numBands; ++k)
        rig.setDb (Geq::firstBandIndex + k, db);
}

/** Lets the posted rebuild of the crossovers run, as the message loop would. */
void deliverQChange() { rondivo::test::pumpMessages (20); }

juce::AudioBuffer<float> impulseBlock (int n)
{
    juce::AudioBuffer<float> b (2, n);
    b.clear();
    b.setSample (0, 0, 1.0f);
    b.setSample (1, 0, 1.0f);
    return b;
}
} // namespace

TEST (GraphicEQProcessorTest, MadeByItsCodeWithThirtyOneMelBands)
{
    std::unique_ptr<InternalPlugin> unit (InternalPlugin::CreatePluginInstance (Geq::typeCode));
    ASSERT_NE (unit, nullptr);
    EXPECT_EQ (unit->getName(), "Graphic Equalizer");
    EXPECT_EQ (unit->getPluginDescription().uniqueId, 39);
    // The mix, Q and the 31 bands.
    ASSERT_EQ (unit->getNumParams(), 33);
    ASSERT_EQ (unit->getParameters().size(), 33);

    auto* mix = unit->getControlParameter (Geq::mixIndex);
    EXPECT_EQ (mix->getSharedValue(), unit->mixParam.getSharedValue());
    EXPECT_FLOAT_EQ (mix->getValue(), 1.0f);
    EXPECT_FLOAT_EQ (mix->getDefaultValue(), 1.0f);

    auto* q = unit->getControlParameter (Geq::qIndex);
    EXPECT_EQ (q->getName (100), "Q");
    EXPECT_FLOAT_EQ (q->getPlainValue(), 0.70710677f);
    EXPECT_FLOAT_EQ (q->getNormalisableRange().start, 0.1f);
    EXPECT_FLOAT_EQ (q->getNormalisableRange().end, 20.0f);
    // The range is skewed: Q 5 sits at mid travel, where a linear 0.1 to 20 would have 10.05. The
    // bands are skewed too, which puts 0 dB at 0.5 instead of -40 dB.
    EXPECT_NEAR (q->getNormalisableRange().convertTo0to1 (5.0f), 0.5f, 1.0e-5f);

    // Truncated single-precision edges; double precision would give 2957 for band 15.
    const int hz[] { 20, 102, 194, 296, 410, 537, 679, 837, 1012, 1209, 1427, 1670, 1942, 2244, 2581, 2956,
                     3375, 3841, 4361, 4940, 5586, 6305, 7107, 8000, 8996, 10105, 11342, 12720, 14255, 15967, 17874 };
    for (int k = 0; k < Geq::numBands; ++k)
    {
        auto* band = unit->getControlParameter (Geq::firstBandIndex + k);
        // The cast cuts the fraction off, and the displayed name must carry the same whole number.
        EXPECT_EQ ((int) Geq::bandFrequency (k), hz[k]) << k;
        EXPECT_EQ (band->getName (100), "Freq " + juce::String (hz[k]));
        EXPECT_EQ (band->learnerId.toString(), "test" + juce::String (k));
        EXPECT_EQ (band->getLabel(), "dB");
        EXPECT_FLOAT_EQ (band->getNormalisableRange().start, -100.0f);
        EXPECT_FLOAT_EQ (band->getNormalisableRange().end, 20.0f);
        EXPECT_FLOAT_EQ (band->getPlainValue(), 0.0f);
        EXPECT_NEAR (band->getValue(), 0.5f, 1.0e-5f) << "0 dB at mid travel";
    }
}

TEST (GraphicEQProcessorTest, DampingFollowsQWithinItsLimits)
{
    struct Case { float q, damping; };
    // Damping is 1 / Q with Q held between 0.01 and 20: 0.005 gives 100 like 0.01, and 50 gives
    // 0.05 like 20. NaN counts as Q 0.7071, whose damping is 1.4142.
    const Case cases[] { { 0.005f, 100.0f }, { 0.0f, 100.0f }, { 0.01f, 100.0f }, { 0.1f, 10.0f },
                         { 0.70710677f, 1.4142135f }, { 20.0f, 0.05f }, { 50.0f, 0.05f },
                         { std::numeric_limits<float>::quiet_NaN(), 1.4142135f } };
    for (const auto& c : cases)
        EXPECT_NEAR (Geq::dampingFor (c.q), c.damping, 1.0e-4f) << c.q;
}

TEST (GraphicEQProcessorTest, SumsAtZeroDbAndOneBandAloneAsTheDesignGives)
{
    struct Case { double hz; double db; int aloneBand; };
    // With the bands at their default of 0 dB (-1 in the last column) the sum isn't flat; these
    // levels are what the overlapping crossovers give. Band 15 alone is read at its two edges,
    // band 14's frequency and its own, and has the same level at both.
    const Case cases[] {
        { 20.0, -17.13, -1 }, { 100.0, -8.10, -1 }, { 1000.0, 4.09, -1 }, { 2956.0, 6.19, -1 }, { 10000.0, 6.17, -1 },
        { 2581.0, -4.98, 15 }, { 2957.0, -4.98, 15 },
    };
    for (const auto& c : cases)
    {
        EqRig rig (Geq::typeCode, rate);
        if (c.aloneBand >= 0)
        {
            setAllBands (rig, Geq::minGainDb);
            rig.setDb (Geq::firstBandIndex + c.aloneBand, 0.0f);
        }
        EXPECT_NEAR (rig.gainDbAt (c.hz), c.db, 0.1) << c.hz << " Hz, band " << c.aloneBand;
    }
}

TEST (GraphicEQProcessorTest, EveryBandAtTheBottomIsSilentAndSkipped)
{
    EqRig rig (Geq::typeCode, rate, 128);
    setAllBands (rig, Geq::minGainDb);
    juce::Random random (3);
    for (int b = 0; b < 10; ++b)
    {
        auto block = noiseBlock (2, 128, random);
        rig.run (block);
        if (b > 0)
        {
            EXPECT_EQ (peakOf (block), 0.0f) << b;
        }
    }
    // Taken literally, -100 dB would be a factor of 0.00001. The bottom of the range counts as off
    // instead, so the gain arrives at exactly 0.
    const auto& bands = static_cast<Geq&> (*rig.unit).getBands();
    for (int k = 0; k < Geq::numBands; ++k)
        EXPECT_EQ (bands.getBand (k).gain.current, 0.0f);
}

TEST (GraphicEQProcessorTest, QChangeWhileRunningSwapsCoefficientsAndKeepsState)
{
    // Both units get the same warm-up and the same impulse; one then gets a new Q, so any
    // difference afterwards comes from that.
    EqRig changed (Geq::typeCode, rate, 128), steady (Geq::typeCode, rate, 128);
    for (auto* rig : { &changed, &steady })
    {
        juce::AudioBuffer<float> warm (2, 128);
        warm.clear();
        for (int b = 0; b < 5; ++b)
            rig->run (warm); // gains finish their fade-in
        auto impulse = impulseBlock (128);
        rig->run (impulse);
    }

    changed.setDb (Geq::qIndex, 10.0f);
    deliverQChange();

    juce::AudioBuffer<float> a (2, 128), b (2, 128);
    a.clear();
    b.clear();
    changed.run (a);
    steady.run (b);
    // Silence in: whatever comes out is the ring of the impulse. A reset would give silence.
    EXPECT_GT (peakOf (a), 1.0e-4f);
    float difference = 0.0f;
    for (int i = 0; i < 128; ++i)
        difference = std::max (difference, std::abs (a.getSample (0, i) - b.getSample (0, i)));
    EXPECT_GT (difference, 1.0e-5f) << "the new Q is in use";
}

TEST (GraphicEQProcessorTest, QChangeBeforePrepareBuildsNothingAndPrepareUsesIt)
{
    Geq early;
    // Q arrives before a sample rate is known, and messages are delivered while the unit is still
    // unprepared. prepareToPlay must then use the stored Q.
    early.getControlParameter (Geq::qIndex)->setParamValue (3.0f);
    deliverQChange();
    rondivo::test::FixedPlayHead playHead;
    early.prepareToPlay (rate, 128);
    early.setPlayHead (&playHead);

    // The other way round: Q changes on a unit whose rate is already set. Equal samples show that
    // both ways end in the same coefficients and state.
    EqRig late (Geq::typeCode, rate, 128);
    late.setDb (Geq::qIndex, 3.0f);
    deliverQChange();

    juce::Random r1 (9), r2 (9);
    for (int b = 0; b < 20; ++b)
    {
        auto x = noiseBlock (2, 128, r1), y = noiseBlock (2, 128, r2);
        juce::MidiBuffer midi;
        early.processBlock (x, midi);
        late.run (y);
        for (int i = 0; i < 128; ++i)
            ASSERT_EQ (x.getSample (0, i), y.getSample (0, i)) << b;
    }
}

TEST (GraphicEQProcessorTest, NonFiniteBlockIsSilentAndTheNextStartsClean)
{
    for (float bad : { std::numeric_limits<float>::quiet_NaN(), -std::numeric_limits<float>::infinity() })
    {
        EqRig rig (Geq::typeCode, rate, 128);
        juce::Random random (5);
        for (int b = 0; b < 10; ++b)
        {
            auto block = noiseBlock (2, 128, random);
            rig.run (block);
        }
        auto block = noiseBlock (2, 128, random);
        // The ten blocks before have filled the filters. One bad sample, in the right channel,
        // must silence both.
        block.setSample (1, 77, bad);
        rig.run (block);
        EXPECT_EQ (peakOf (block), 0.0f);

        // Zeros in and exactly zero out: the ring of the earlier noise has to be gone too, not
        // just the bad value.
        juce::AudioBuffer<float> zeros (2, 128);
        zeros.clear();
        rig.run (zeros);
        EXPECT_EQ (peakOf (zeros), 0.0f) << "no trace of the bad block is left";
    }
}

TEST (GraphicEQProcessorTest, MonoRunsChannelZeroAndAThirdChannelIsCleared)
{
    EqRig stereo (Geq::typeCode, rate, 128), mono (Geq::typeCode, rate, 128), wide (Geq::typeCode, rate, 128);
    juce::Random r1 (4), r2 (4), r3 (4);
    for (int b = 0; b < 20; ++b)
    {
        // The comparison relies on noiseBlock filling the shared channels alike for 1, 2 and 3
        // channels from the same seed. The third channel gets noise as well, so a zero there means
        // that it was cleared.
        auto s = noiseBlock (2, 128, r1);
        auto m = noiseBlock (1, 128, r2);
        auto w = noiseBlock (3, 128, r3);
        stereo.run (s);
        mono.run (m);
        wide.run (w);
        for (int i = 0; i < 128; ++i)
        {
            ASSERT_EQ (m.getSample (0, i), s.getSample (0, i));
            ASSERT_EQ (w.getSample (1, i), s.getSample (1, i));
            ASSERT_EQ (w.getSample (2, i), 0.0f);
        }
    }
}

TEST (GraphicEQProcessorTest, StaysFiniteAcrossRatesQAndBlockSizes)
{
    EqRig rig (Geq::typeCode, 44100.0, 512);
    setAllBands (rig, Geq::maxGainDb);
    juce::Random random (11);
    struct Step { double rate; float q; int block; };
    const Step steps[] { { 22050.0, 0.1f, 1 }, { 22050.0, 20.0f, 4096 }, { 32000.0, 0.1f, 512 },
                         { 192000.0, 20.0f, 4096 }, { 44100.0, 0.7071f, 1 } };
    for (const auto& s : steps)
    {
        // The same unit is prepared again for each row, for 512 samples, while the blocks run from
        // 1 to 4096: blocks larger than announced must work too.
        rig.unit->prepareToPlay (s.rate, 512);
        rig.setDb (Geq::qIndex, s.q);
        deliverQChange();
        // At least 24000 samples per row: 24000 blocks of one sample, or six of 4096.
        for (int n = 0; n < 24000; n += s.block)
        {
            auto block = noiseBlock (2, s.block, random, 0.1f);
            rig.run (block);
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < s.block; ++i)
                    ASSERT_TRUE (std::isfinite (block.getSample (c, i)));
            // +20 dB bands and resonant crossovers raise the level, but nothing runs away.
            ASSERT_LT (peakOf (block), 500.0f) << s.rate << " Q " << s.q;
        }
    }
}

TEST (GraphicEQProcessorTest, BlocksAllocateNothingWhileQAndGainsMove)
{
    EqRig rig (Geq::typeCode, rate, 128);
    juce::Random random (2);
    auto block = noiseBlock (2, 128, random);
    rig.run (block);

    for (int b = 0; b < 40; ++b)
    {
        // Walks through the bands, wrapping after 31. Every third block sets the bottom, the
        // others a gain from -5 to 5 dB.
        rig.setDb (Geq::firstBandIndex + (b % Geq::numBands), b % 3 == 0 ? Geq::minGainDb : -6.0f + (float) (b % 12));
        if (b % 4 == 0)
        {
            rig.setDb (Geq::qIndex, 0.5f + (float) b * 0.2f);
            deliverQChange();
        }
        // Making the noise allocates, and the Q rebuild may, so both come before the counter
        // starts; it covers the run alone.
        block = noiseBlock (2, 128, random);
        rondivo::test::ScopedAllocationCounter allocations;
        rig.run (block);
        ASSERT_EQ (allocations.count(), 0u) << b;
    }
}

// At low rates the crossovers the rate cannot carry leave the top band open instead of piling up
// below Nyquist: a flat setting sounds there as it does at 48 kHz.
TEST (GraphicEQProcessorTest, FlatSettingAtLowRatesMatchesTheCommonRate)
{
    EqRig common (Geq::typeCode, rate);
    for (double low : { 8000.0, 11025.0 })
    {
        EqRig rig (Geq::typeCode, low);
        for (double hz : { 100.0, 1000.0 })
            // Crossovers near the top warp differently at the low rate and their bands sum in other phases.
            EXPECT_NEAR (rig.gainDbAt (hz), common.gainDbAt (hz), 1.0) << hz << " Hz at " << low;
        // The flat setting reaches about 6.2 dB at 48 kHz, so a limit of 7 dB leaves little room
        // for bands piling up.
        for (double share : { 0.2, 0.3, 0.35, 0.4, 0.45 })
            EXPECT_LT (rig.gainDbAt (share * low), 7.0) << share * low << " Hz at " << low;
    }
}

// The lowest crossover, 20 Hz, sits closest to DC at high rates, where single-precision sections
// drift from their design by up to decibels. Heard through the running unit, band 0 alone (the
// low-pass at 20 Hz) and band 1 alone (the high-pass at 20 Hz and the low-pass at 102 Hz) follow
// the textbook Butterworth magnitudes within 0.01 dB at every common rate.
TEST (GraphicEQProcessorTest, LowCrossoversFollowTheDesignAtEveryRate)
{
    constexpr double pi = 3.14159265358979323846;
    const double q = 1.0 / std::sqrt (2.0);
    // The bilinear transform maps a frequency to the tangent of pi f / fs. The ratio is 1 at the
    // corner whatever the rate.
    auto warped = [pi] (double f, double fc, double fs) { return std::tan (pi * f / fs) / std::tan (pi * fc / fs); };
    auto lowPassDb = [&] (double f, double fc, double fs)
    {
        const double w = warped (f, fc, fs);
        // The squared magnitude is 1 / ((1 - w^2)^2 + w^2 / q^2). At the corner, w = 1 and q^2 =
        // 0.5 leave 1 / 2, which is -3.01 dB.
        return -10.0 * std::log10 ((1.0 - w * w) * (1.0 - w * w) + w * w / (q * q));
    };
    // The high-pass is the low-pass times w^2, and a factor of w^2 is 40 log10 (w) in dB.
    auto highPassDb = [&] (double f, double fc, double fs) { return 40.0 * std::log10 (warped (f, fc, fs)) + lowPassDb (f, fc, fs); };

    const double f0 = Geq::bandFrequency (0), f1 = Geq::bandFrequency (1);
    struct Case { int band; double hz; };
    const Case cases[] { { 0, 10.0 }, { 0, 20.0 }, { 0, 40.0 }, { 1, 20.0 }, { 1, 44.0 } };
    for (double fs : { 44100.0, 48000.0, 88200.0, 96000.0, 176400.0, 192000.0, 352800.0, 384000.0 })
    {
        for (const auto& c : cases)
        {
            EqRig rig (Geq::typeCode, fs);
            setAllBands (rig, Geq::minGainDb);
            rig.setDb (Geq::firstBandIndex + c.band, 0.0f);
            // Band 0 has no crossover below it. Band 1 passes through two filters in series, so
            // their levels in dB add.
            const double want = c.band == 0 ? lowPassDb (c.hz, f0, fs) : highPassDb (c.hz, f0, fs) + lowPassDb (c.hz, f1, fs);
            EXPECT_NEAR (rig.gainDbAt (c.hz, 0.25, 0.5), want, 0.01) << "band " << c.band << " at " << c.hz << " Hz, " << fs << " Hz";
        }
    }
}
