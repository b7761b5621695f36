/*
 * Checks a unit that runs a graphic equaliser, then an optional saturation stage ("Limit"), then
 * an optional low-pass ("Filter"). References are built by hand from a standalone equaliser, the
 * static saturate function and one biquad per channel, fed with the same seeded noise as the unit.
 * Each reference has to be prepared like the unit and see the same blocks in the same order,
 * because the filters keep state. Enabled reads 0 at the start and is not set here, so the stages
 * are expected to work regardless of it.
 */
#include "effects/distortion/Vovozad.h"

#include "DistortionRig.h"
#include "processor/MixLaws.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

using Rig = rondivo::test::DistortionRig<VovozadProcessor>;
using P = VovozadProcessor;

namespace
{
// Takes the generator by reference so successive blocks continue one sequence, and a fixed seed
// repeats it from run to run. The channels draw separate numbers and therefore differ.
juce::AudioBuffer<float> noiseBlock (int n, juce::Random& random, float level)
{
    return rondivo::test::stereoBlock (n, [&] (int) { return level * (random.nextFloat() * 2.0f - 1.0f); },
                                       [&] (int) { return level * (random.nextFloat() * 2.0f - 1.0f); });
}

/** A standalone equaliser prepared as the rig's unit is, to compare with. */
void startLike (GraphicEQProcessor& eq, Rig& rig)
{
    eq.loadDefaultPresetOnStart = false;
    eq.prepareToPlay (44100.0, 512);
    // The equaliser keeps only a pointer to the rig's play head, so the rig must outlive it.
    // Declaring the rig first in each test ensures that.
    eq.setPlayHead (&rig.playHead);
}
} // namespace

TEST (VovozadProcessor, StartsOffWithItsSwitchesAndTheEqualisersControls)
{
    Rig rig (38);
    ASSERT_NE (rig.unit, nullptr);
    auto& v = *rig.unit;
    EXPECT_EQ (v.getName(), "Vovozad");
    EXPECT_EQ (v.pluginType, 38);
    ASSERT_EQ (v.getNumParams(), 36);
    ASSERT_EQ (v.getParameters().size(), 36);

    EXPECT_EQ (rig.get (P::enabledIndex), 0.0f);
    EXPECT_EQ (rig.get (P::useLimiterIndex), 0.0f);
    EXPECT_EQ (rig.get (P::filterMixIndex), 1.0f);
    EXPECT_EQ (v.getControlParameter (P::useLimiterIndex)->getName (100), "Limit");
    EXPECT_EQ (v.getControlParameter (P::filterMixIndex)->getName (100), "Filter");
    EXPECT_EQ (v.getControlParameter (P::filterMixIndex)->getDefaultValue(), 1.0f);
    EXPECT_EQ (v.getControlParameter (P::mixIndex)->getDefaultValue(), 1.0f);
    // Both sides hold the same value object, so moving the unit's control moves the equaliser's
    // directly; the bands below are checked the same way.
    EXPECT_EQ (v.getControlParameter (P::qIndex)->pvo.get(), v.equaliser.getControlParameter (GraphicEQProcessor::qIndex)->pvo.get());
    for (int k = 0; k < GraphicEQProcessor::numBands; ++k)
        EXPECT_EQ (v.getControlParameter (P::firstBandIndex + k)->pvo.get(),
                   v.equaliser.getControlParameter (GraphicEQProcessor::firstBandIndex + k)->pvo.get()) << k;

    auto value = [&] (int i) { return v.compressor.getControlParameter (i)->getPlainValue(); };
    EXPECT_EQ (value (CompressorProcessor::autoReleaseIndex), 1.0f);
    EXPECT_NEAR (value (CompressorProcessor::attackIndex), 0.25f, 1.0e-5f);
    EXPECT_EQ (value (CompressorProcessor::windowIndex), 128.0f);
    EXPECT_EQ (value (CompressorProcessor::softClipIndex), 1.0f);
    EXPECT_EQ (value (CompressorProcessor::autoMakeupIndex), 1.0f);
}

TEST (VovozadProcessor, SaturationStageKeepsFullScaleAndIsOdd)
{
    struct Case { float in, out; };
    // Full scale maps to itself, anything hotter stays at 1, and negative inputs mirror the
    // positive ones.
    const Case cases[] { { 1.0f, 1.0f }, { 0.5f, 0.79926f }, { -0.5f, -0.79926f }, { 0.0f, 0.0f }, { 3.0f, 1.0f }, { -3.0f, -1.0f } };
    for (const auto& c : cases)
        EXPECT_NEAR (VovozadProcessor::saturate (c.in), c.out, 1.0e-5f) << c.in;

    // Across the whole curve: the tanh law worked in double, and exact oddness. Right at the
    // knee the curve steps from 0.852 to 1, so a hair's width there is left out.
    const double scale = MixLaws::saturationScale, knee = MixLaws::clipKnee;
    // Steps of 0.0001 from -3 to 3, covering the cubic part and both flat ends.
    for (int k = -30000; k <= 30000; ++k)
    {
        const float x = (float) k / 10000.0f;
        const double y = std::tanh ((double) x) * scale;
        // So close to the knee, float and double rounding may fall on different sides and differ
        // by about 0.15 without either being wrong.
        if (std::abs (std::abs (y) - knee) < 1.0e-6)
            continue;
        // The scaled tanh goes through the soft clip: beyond the knee the result is 1 or -1,
        // otherwise the cubic divided by the knee, which keeps the sign of y.
        const double expected = y > knee ? 1.0 : (y < -knee ? -1.0 : (y - y * y * y / 3.0) / knee);
        const float out = VovozadProcessor::saturate (x);
        ASSERT_NEAR (out, expected, 3.0e-7) << x;
        // Compared exactly, so the two halves must take mirrored paths. At zero this still holds,
        // since -0 and 0 compare equal.
        ASSERT_EQ (VovozadProcessor::saturate (-x), -out) << x;
    }
}

TEST (VovozadProcessor, WithBothSwitchesOffItIsTheGraphicEqualiserBitForBit)
{
    Rig rig (38);
    // Only the filter needs switching off, as Limit already starts at 0.
    rig.set (P::filterMixIndex, 0.0f);
    GraphicEQProcessor eq;
    startLike (eq, rig);
    for (int k = 0; k < GraphicEQProcessor::numBands; k += 3)
    {
        // Every third band is cut by a different amount (-6, -9, -12 and so on) with untouched
        // bands between, so a band wired to its neighbour would show.
        rig.set (P::firstBandIndex + k, -6.0f - (float) k);
        eq.getControlParameter (GraphicEQProcessor::firstBandIndex + k)->setParamValue (-6.0f - (float) k);
    }

    juce::Random random (3);
    juce::MidiBuffer midi;
    for (int b = 0; b < 10; ++b)
    {
        auto block = noiseBlock (512, random, 0.5f);
        auto expected = block;
        // The copy goes through the standalone equaliser with the same history, so exact equality
        // holds only if the switched-off stages leave every bit alone.
        eq.processBlock (expected, midi);
        rig.run (block);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < 512; ++i)
                ASSERT_EQ (block.getSample (c, i), expected.getSample (c, i)) << b << " " << c << " " << i;
    }
}

TEST (VovozadProcessor, BothStagesFollowTheEqualiserPerChannelAndAMonoBlockRunsAsCentredStereo)
{
    // The reference runs each stage by hand, one channel at a time; left and right differ, so a
    // channel fed through the other's low-pass state shows.
    for (int channels : { 2, 1 })
    {
        Rig rig (38);
        // Limit is turned on here and Filter starts on, so both stages run.
        rig.set (P::useLimiterIndex, 1.0f);
        GraphicEQProcessor eq;
        startLike (eq, rig);
        // One filter per channel, because each remembers its earlier samples.
        TransposedBiquad lowPass[2];
        for (auto& f : lowPass)
            f.setCoefficients (VovozadProcessor::lowPassFor (44100.0));

        juce::Random random (5);
        juce::MidiBuffer midi;
        for (int b = 0; b < 6; ++b)
        {
            // A level of 1.5 pushes a good share of the noise into the flat part of the curve.
            auto stereo = noiseBlock (512, random, 1.5f);
            // For the mono case the reference stays stereo with the left channel in both sides,
            // and only channel 0 is compared with the unit's single channel.
            if (channels == 1)
                stereo.copyFrom (1, 0, stereo, 0, 0, 512);
            juce::AudioBuffer<float> block (channels, 512);
            for (int c = 0; c < channels; ++c)
                block.copyFrom (c, 0, stereo, c, 0, 512);

            eq.processBlock (stereo, midi);
            // Saturation comes before the low-pass, which then also softens the harmonics the
            // curve adds. Exchanging them would give other samples.
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < 512; ++i)
                    stereo.setSample (c, i, (float) lowPass[c].process ((double) VovozadProcessor::saturate (stereo.getSample (c, i))));

            rig.run (block);
            for (int c = 0; c < channels; ++c)
                for (int i = 0; i < 512; ++i)
                    ASSERT_NEAR (block.getSample (c, i), stereo.getSample (c, i), 1.0e-6f) << channels << " channels, block " << b << ", " << c << " " << i;
        }
    }
}

TEST (VovozadProcessor, LowPassIsAnEightKilohertzButterworthHeldBelowTheRatesReach)
{
    const auto lp = VovozadProcessor::lowPassFor (44100.0);
    // The coefficients give unity gain at 0 Hz: the b terms sum to 0.70898, and so does 1 + a1 +
    // a2.
    EXPECT_NEAR (lp.b0, 0.1772450, 1.0e-6);
    EXPECT_NEAR (lp.b1, 0.3544901, 1.0e-6);
    EXPECT_NEAR (lp.b2, 0.1772450, 1.0e-6);
    EXPECT_NEAR (lp.a1, -0.5087175, 1.0e-6);
    EXPECT_NEAR (lp.a2, 0.2176976, 1.0e-6);
    // response takes the frequency as a share of the sample rate. At its corner a Butterworth
    // filter is down by 1 / sqrt (2), or 3.01 dB.
    EXPECT_NEAR (20.0 * std::log10 (std::abs (lp.response (8000.0 / 44100.0))), -3.01, 0.01);
    EXPECT_NEAR (20.0 * std::log10 (std::abs (lp.response (0.0))), 0.0, 1.0e-6);

    // At 16 kHz and below the 8 kHz design would put the poles on or outside the unit circle.
    for (double rate : { 8000.0, 16000.0, 22050.0, 192000.0 })
    {
        const auto c = VovozadProcessor::lowPassFor (rate);
        EXPECT_TRUE (c.isStable() && c.isFinite()) << rate;
        EXPECT_NEAR (std::abs (c.response (0.0)), 1.0, 1.0e-9) << rate;
    }

    // In the unit: a 16 kHz tone at 44.1 kHz falls by far more than a 1 kHz one.
    auto level = [] (double hz, bool filter) {
        Rig rig (38);
        rig.set (P::filterMixIndex, filter ? 1.0f : 0.0f);
        double rms = 0.0;
        for (int b = 0; b < 40; ++b)
        {
            auto block = rondivo::test::stereoBlock (512, [&] (int i) { return 0.3f * (float) std::sin (juce::MathConstants<double>::twoPi * hz * (512.0 * b + i) / 44100.0); },
                                                     [&] (int i) { return 0.3f * (float) std::sin (juce::MathConstants<double>::twoPi * hz * (512.0 * b + i) / 44100.0); });
            rig.run (block);
            // The first 30 blocks (about 0.35 s) are left out while the unit settles. The sum
            // needs no averaging, as only ratios of two such sums are used.
            if (b >= 30)
                rms += block.getRMSLevel (0, 0, 512);
        }
        return rms;
    };
    EXPECT_NEAR (level (1000.0, true) / level (1000.0, false), 1.0, 0.02);
    // The design itself leaves about 0.086 of a 16 kHz tone, so 0.2 allows some margin.
    EXPECT_LT (level (16000.0, true) / level (16000.0, false), 0.2);
}

TEST (VovozadProcessor, SaturationOnlyBendsTheEqualisedSignalAndUnpreparedUnitsPassAudio)
{
    Rig rig (38);
    rig.set (P::useLimiterIndex, 1.0f);
    // The filter stays off because a low-pass can overshoot a clipped wave and exceed 1, which
    // would blur the bound checked here.
    rig.set (P::filterMixIndex, 0.0f);
    juce::Random random (9);
    float peak = 0.0f;
    for (int b = 0; b < 10; ++b)
    {
        auto block = noiseBlock (512, random, 4.0f);
        rig.run (block);
        peak = std::max (peak, block.getMagnitude (0, 512));
    }
    EXPECT_LE (peak, 1.0f);
    // Shows that the noise did reach the ceiling; an output that was merely quiet would also meet
    // the upper bound.
    EXPECT_GT (peak, 0.9f);

    VovozadProcessor fresh;
    auto block = noiseBlock (64, random, 0.5f);
    const juce::AudioBuffer<float> input (block);
    juce::MidiBuffer midi;
    // Called without prepareToPlay, so the unit has no rate to work with and must leave the block
    // as it is.
    fresh.processBlock (block, midi);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 64; ++i)
            ASSERT_EQ (block.getSample (c, i), input.getSample (c, i));
}

TEST (VovozadProcessor, SceneCarriesTheCompressorAndTheEqualiser)
{
    Rig rig (38);
    // Set on the inner compressor directly, since the unit has no control for it.
    rig.unit->compressor.getControlParameter (CompressorProcessor::thresholdIndex)->setParamValue (-30.0f);
    rig.set (P::firstBandIndex + 4, -9.0f);
    rig.set (P::useLimiterIndex, 1.0f);
    auto tree = rig.unit->SaveVar (false);
    EXPECT_TRUE (tree.getChildWithName ("Compressor").isValid());
    EXPECT_TRUE (tree.getChildWithName ("GraphicEqualizer").isValid());

    juce::MemoryBlock state;
    rig.unit->getStateInformation (state);
    Rig other (38);
    other.unit->setStateInformation (state.getData(), (int) state.getSize());
    // The compressor is no parameter of the unit: its own worker loads it from the scene.
    auto* threshold = other.unit->compressor.getControlParameter (CompressorProcessor::thresholdIndex);
    // Polls for up to ten seconds because this value arrives later, while the two checked below
    // are in place once setStateInformation returns.
    EXPECT_TRUE (rondivo::test::pumpUntil ([&] { return threshold->getPlainValue() == -30.0f; }, 10000)) << threshold->getPlainValue();
    EXPECT_NEAR (other.get (P::firstBandIndex + 4), -9.0f, 1.0e-4f);
    EXPECT_EQ (other.get (P::useLimiterIndex), 1.0f);
}
