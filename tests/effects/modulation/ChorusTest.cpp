/*
 * Runs the chorus on signals whose output gives away the delay behind each sample, and checks its
 * parameters, timing, stereo mode and bypass. A ramp stores the time in the sample value and
 * delaysOf solves the dry and wet sum for the delay, while impulses show the two taps directly.
 * The sine tests measure the largest step between neighbouring samples instead. Delays are counted
 * at 44.1 kHz, which has to match the rate the rig prepares the unit with.
 */
#include "effects/modulation/Chorus.h"

#include "effects/modulation/ModulationRig.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

using rondivo::test::ModulationRig;
using rondivo::test::impulseAt;
using rondivo::test::signalOf;

namespace
{
constexpr double rate = 44100.0;

/** x[n] = n / rate: a chorus output of 0.7 x[n] + 0.7 x[n - d] tells the delay d of each sample. */
juce::AudioBuffer<float> ramp (int length)
{
    // Float spacing limits the reading: just below 1.0 it is about 6e-8, or 0.003 samples, and
    // between 2 and 4 seconds about 0.01 samples.
    return signalOf (2, length, [] (int, int i) { return (float) (i / rate); });
}

/** The delay (samples) each output sample of a ramp input was read at. */
std::vector<double> delaysOf (const juce::AudioBuffer<float>& out, int channel)
{
    std::vector<double> d ((size_t) out.getNumSamples());
    for (int i = 0; i < out.getNumSamples(); ++i)
    {
        const double x = i / rate;
        // Solves out = dry * x + wet * read for read. At i = 4410 x is 0.1; a delay of 441 samples
        // gives out = 0.7 * 0.1 + 0.7 * 0.09 = 0.133, hence read = 0.09 and (0.1 - 0.09) * 44100 =
        // 441. Until the delay line has filled, read is 0 and the result is just i, so callers
        // skip the start.
        const double read = (out.getSample (channel, i) - ChorusProcessor::dryGain * x) / ChorusProcessor::wetGain;
        d[(size_t) i] = (x - read) * rate;
    }
    return d;
}
} // namespace

TEST (ChorusTest, ParametersRegistryAndName)
{
    std::unique_ptr<InternalPlugin> made (InternalPlugin::CreatePluginInstance (15));
    auto* chorus = dynamic_cast<ChorusProcessor*> (made.get());
    ASSERT_NE (chorus, nullptr);
    EXPECT_EQ (chorus->getName(), "Chorus");
    EXPECT_EQ (chorus->getPluginDescription().uniqueId, 15);

    rondivo::test::expectParams (*chorus, {
        { "Mix", "Mix", "%", 0.0f, 100.0f, 100.0f },
        { "Freq", "Freq", "meas", 0.125f, 2.0f, 0.25f },
        { "Delay", "Delay", "ms", 10.0f, 40.0f, 25.0f },
        { "Amp", "Depth", "%", 0.0f, 100.0f, 50.0f },
        { "Stereo", "Stereo", "", 0.0f, 1.0f, 0.0f },
    });
    // "Freq" and "Depth" are the LFO's own controls; "Freq" has half a measure at mid travel.
    EXPECT_EQ (chorus->getControlParameter (ChorusProcessor::freqIndex)->getSharedValue(),
               chorus->lfo.getControlParameter (WaveGenProcessor::freqIndex)->getSharedValue());
    // The travel is skewed: 0.5 is the geometric middle of 0.125 and 2, where a linear range would
    // give 1.0625.
    EXPECT_NEAR (chorus->getControlParameter (ChorusProcessor::freqIndex)->convertFrom0to1 (0.5f), 0.5f, 1.0e-4f);
    EXPECT_TRUE (chorus->getControlParameter (ChorusProcessor::stereoIndex)->getSharedValue()->integersOnly);
    EXPECT_EQ (chorus->lfo.generator.blepMode, 1);
}

TEST (ChorusTest, AtDepthZeroTheWetIsTheInputAtTheCentreDelay)
{
    struct Case { float delayMs; int expected; };
    // 25 ms is 1102.5 samples and lands on 1102: the fraction is dropped, so the wet impulse stays
    // on one sample instead of spreading over two.
    for (auto c : { Case { 25.0f, 1102 }, Case { 10.0f, 441 }, Case { 40.0f, 1764 } })
    {
        ModulationRig<ChorusProcessor> rig;
        rig.set (ChorusProcessor::depthIndex, 0.0f);
        rig.set (ChorusProcessor::delayIndex, c.delayMs);
        rig.runSilence (512); // the first block ramps the centre up from 0

        const auto out = rig.run (impulseAt (0, 4096));
        for (int ch = 0; ch < 2; ++ch)
        {
            EXPECT_NEAR (out.getSample (ch, 0), 0.7f, 1.0e-6f) << c.delayMs;
            EXPECT_NEAR (out.getSample (ch, c.expected), 0.7f, 1.0e-5f) << c.delayMs;
            EXPECT_LT (rondivo::test::largestExcept (out, ch, 0, 4096, { 0, c.expected }), 1.0e-5f) << c.delayMs;
        }
    }
}

TEST (ChorusTest, TheDefaultDelaySwingsFourTimesPerMeasure)
{
    ModulationRig<ChorusProcessor> rig;
    // A measure is 88200 samples here, so the default Freq of 0.25 makes an LFO cycle of 22050.
    // The first measure is left out of the count to keep the start-up away from it.
    const int length = 2 * 88200;
    const auto out = rig.run (ramp (length));
    const auto d = delaysOf (out, 0);

    // Over the second measure: 1102 +- 78 samples, four cycles (crossings of the centre upwards).
    double low = 1.0e9, high = -1.0e9;
    int upward = 0;
    for (int i = 88200; i < length; ++i)
    {
        low = std::min (low, d[(size_t) i]);
        high = std::max (high, d[(size_t) i]);
        if (d[(size_t) i - 1] < 1102.0 && d[(size_t) i] >= 1102.0)
            ++upward;
    }
    EXPECT_NEAR (high, 1102.0 + 78.0, 2.0);
    EXPECT_NEAR (low, 1102.0 - 78.0, 2.0);
    EXPECT_EQ (upward, 4);
}

TEST (ChorusTest, StereoMovesTheChannelsApartOrTogether)
{
    for (int stereo : { 0, 1 })
    {
        ModulationRig<ChorusProcessor> rig;
        rig.set (ChorusProcessor::stereoIndex, (float) stereo);
        const auto out = rig.run (ramp (44100));
        const auto left = delaysOf (out, 0), right = delaysOf (out, 1);

        double largestSwing = 0.0;
        // By 2048 the longest delay, about 1102 + 78 = 1180 samples, has filled and the centre's
        // first ramp is over.
        for (int i = 2048; i < 44100; ++i)
        {
            const double l = left[(size_t) i] - 1102.0, r = right[(size_t) i] - 1102.0;
            largestSwing = std::max (largestSwing, std::abs (l));
            if (stereo == 1)
                ASSERT_NEAR (l, -r, 0.1) << i;
            else
                ASSERT_NEAR (l, r, 0.1) << i;
        }
        // Without this a chorus that did not swing at all would pass, since 0 equals both r and
        // -r.
        EXPECT_GT (largestSwing, 70.0);
    }
}

TEST (ChorusTest, DisabledPassesTheInput)
{
    ModulationRig<ChorusProcessor> rig;
    rig.unit.enabledParam.setParamValue (0.0f);
    // The channels differ in phase, so swapped or mixed channels would fail the exact comparison.
    const auto in = signalOf (2, 2048, [] (int c, int i) { return std::sin (0.01f * (float) i + (float) c); });
    const auto out = rig.run (in);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < 2048; ++i)
            ASSERT_EQ (out.getSample (ch, i), in.getSample (ch, i));
}

TEST (ChorusTest, ADelayJumpIsReadThroughWithoutAStep)
{
    ModulationRig<ChorusProcessor> rig;
    rig.set (ChorusProcessor::depthIndex, 0.0f);
    rig.set (ChorusProcessor::delayIndex, 10.0f);
    const auto in = signalOf (2, 8192, [] (int, int i) { return 0.5f * (float) std::sin (juce::MathConstants<double>::twoPi * 200.0 * i / rate); });

    juce::AudioBuffer<float> out (in);
    float largestStep = 0.0f;
    float previous = 0.0f;
    for (int start = 0; start < 8192; start += 512)
    {
        if (start == 4096)
            rig.set (ChorusProcessor::delayIndex, 40.0f);
        // The block only points into out, so processing it changes out in place.
        juce::AudioBuffer<float> block (out.getArrayOfWritePointers(), 2, start, 512);
        rig.process (block);

        if (start == 4096)
        {
            // The jump block reads backwards: 1 - (1764 - 441) / 512.
            const float* speeds = rig.unit.lfo.outputBuffer.getReadPointer (0);
            // The delay grows from 441 to 1764 samples within one block, so the read position
            // moves 512 - 1323 = -811 samples, about -1.584 per output sample.
            EXPECT_NEAR (speeds[100], 1.0 - 1323.0 / 512.0, 1.0e-3);
        }
        for (int i = 0; i < 512; ++i)
        {
            // previous is updated outside this condition and kept across blocks, so steps at block
            // borders are measured too.
            if (start + i > 2048)
                largestStep = std::max (largestStep, std::abs (block.getSample (0, i) - previous));
            previous = block.getSample (0, i);
        }
    }
    // 0.7 x the sine's slope plus 0.7 x 2.6 x it at most: no discontinuity.
    EXPECT_LT (largestStep, 0.06f);
}

TEST (ChorusTest, ASquareLfoStepsBandLimitedOnBothChannels)
{
    // A slow sine through a square-swung delay: every LFO edge moves the read by 156 samples.
    auto edgesOf = [] (bool bandLimited)
    {
        ModulationRig<ChorusProcessor> rig;
        rig.unit.lfo.generator.setWaveType (WaveGenerator::square);
        auto& freq = rig.param (ChorusProcessor::freqIndex);
        freq.getSharedValue()->setBeatQuant (BeatQuantizations::none);
        rig.unit.lfo.prepareToPlay (rate, 512); // units read again
        // Set after the units were read again, so that the 1 is taken in the new unit and not in
        // measures.
        freq.setParamValue (1.0f);
        if (! bandLimited)
            rig.unit.lfo.generator.blepMode = 2;

        const auto in = signalOf (2, 88200, [] (int, int i) { return 0.5f * (float) std::sin (juce::MathConstants<double>::twoPi * 100.0 * i / rate); });
        const auto out = rig.run (in);
        std::array<float, 2> largest {};
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 2048; i < 88200; ++i)
                largest[(size_t) ch] = std::max (largest[(size_t) ch], std::abs (out.getSample (ch, i) - out.getSample (ch, i - 1)));
        return largest;
    };

    const auto hard = edgesOf (false);
    const auto soft = edgesOf (true);
    for (int ch = 0; ch < 2; ++ch)
    {
        // 156 samples are 0.35 of the sine's 441-sample period, so the wet part, 0.35 high, can
        // jump by up to 0.63. The sine alone moves about 0.007 per sample, far below the 0.2 asked
        // for.
        EXPECT_GT (hard[(size_t) ch], 0.2f) << "the stepped delay jumps in the wet signal";
        EXPECT_LT (soft[(size_t) ch], 0.5f * hard[(size_t) ch]) << ch;
    }
}
