#include "effects/modulation/Flanger.h"

#include "effects/modulation/ModulationRig.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <thread>

using rondivo::test::ModulationRig;
using rondivo::test::impulseAt;
using rondivo::test::signalOf;

namespace
{
/** A flanger at its shortest depth (LFO amplitude 0): the wet signal is the input 1.1025
    samples late. */
struct ShortFlanger : ModulationRig<FlangerProcessor>
{
    explicit ShortFlanger (int blockSize = 512, float feedback = 0.0f) : ModulationRig<FlangerProcessor> (blockSize)
    {
        set (FlangerProcessor::depthIndex, 0.025f);
        set (FlangerProcessor::feedbackIndex, feedback);
        runSilence (4096, blockSize); // the centre and feedback ramps of the first block
    }
};

/** Indices where the output peaks above a threshold, one per echo. */
std::vector<int> echoesOf (const juce::AudioBuffer<float>& out, float threshold)
{
    std::vector<int> at;
    for (int i = 0; i < out.getNumSamples(); ++i)
        if (std::abs (out.getSample (0, i)) > threshold && (at.empty() || i - at.back() > 100))
            at.push_back (i);
    return at;
}

/** The largest magnitude of the left output near an index. */
float peakAround (const juce::AudioBuffer<float>& out, int at)
{
    float e = 0.0f;
    for (int i = juce::jmax (0, at - 3); i <= juce::jmin (out.getNumSamples() - 1, at + 3); ++i)
        e = juce::jmax (e, std::abs (out.getSample (0, i)));
    return e;
}

/** Waits (running silent blocks) until the feedback ring and the delay ring have their lengths. */
bool ringsReach (ModulationRig<FlangerProcessor>& rig, int feedbackLength, int delayLength, int blockSize = 512)
{
    const auto end = juce::Time::getMillisecondCounter() + 20000;
    while (rig.unit.delay.feedbackRing.getLength() != feedbackLength || rig.unit.delay.delayRing.getLength() != delayLength)
    {
        if (juce::Time::getMillisecondCounter() > end)
            return false;
        rig.runSilence (blockSize, blockSize);
        std::this_thread::sleep_for (std::chrono::milliseconds (2));
    }
    return true;
}
} // namespace

TEST (FlangerTest, ParametersRegistryAndName)
{
    std::unique_ptr<InternalPlugin> made (InternalPlugin::CreatePluginInstance (8));
    auto* flanger = dynamic_cast<FlangerProcessor*> (made.get());
    ASSERT_NE (flanger, nullptr);
    EXPECT_EQ (flanger->getName(), "Flanger");
    EXPECT_EQ (flanger->enabledParam.getPlainValue(), 1.0f);

    rondivo::test::expectParams (*flanger, {
        { "Mix", "Mix", "%", 0.0f, 100.0f, 100.0f },
        { "Amp", "Depth", "ms", 0.025f, 10.0f, 8.0f },
        { "Feedback", "Feedback", "%", 0.0f, 50.0f, 5.0f },
        { "Freq", "Freq", "meas", 1.0f / 64.0f, 4.0f, 1.0f },
        { "Warp", "Warp", "%", -100.0f, 100.0f, 0.0f },
        { "Spread", "Spread", "%", 0.0f, 200.0f, 150.0f },
    });
    EXPECT_FLOAT_EQ (flanger->getControlParameter (FlangerProcessor::spreadIndex)->getDefaultValue(), 0.5f);
    EXPECT_NEAR (flanger->getControlParameter (FlangerProcessor::freqIndex)->convertFrom0to1 (0.5f), 0.5f, 1.0e-4f);
    EXPECT_TRUE (flanger->lfo.generator.stereo);
    EXPECT_EQ (flanger->lfo.generator.blepMode, 1);
    EXPECT_EQ (flanger->scope.left.getTotalSize(), 1000);
}

TEST (FlangerTest, AtTheShortestDepthTheWetIsTheInputOneSampleAndABitLate)
{
    ShortFlanger rig;
    const auto out = rig.run (impulseAt (100, 2048));
    for (int ch = 0; ch < 2; ++ch)
    {
        EXPECT_NEAR (out.getSample (ch, 100), 0.7f, 1.0e-5f);
        EXPECT_NEAR (out.getSample (ch, 101), 0.7f * 0.8975f, 2.0e-3f);
        EXPECT_NEAR (out.getSample (ch, 102), 0.7f * 0.1025f, 2.0e-3f);
        EXPECT_LT (rondivo::test::largestExcept (out, ch, 0, 2048, { 100, 101, 102 }), 1.0e-5f);
    }
}

TEST (FlangerTest, FeedbackReturnsEverySixteenthOfAMeasureAtHalfTheLevel)
{
    struct Case { int blockSize; double bpm; int period; };
    for (auto c : { Case { 512, 120.0, 5512 }, Case { 8192, 120.0, 8192 }, Case { 512, 60.0, 11025 } })
    {
        ShortFlanger rig (c.blockSize, 50.0f);
        if (c.bpm != 120.0)
        {
            rig.setTempo (c.bpm, 4);
            ASSERT_TRUE (ringsReach (rig, c.period, 176400, c.blockSize)) << "the rings grow off the audio thread";
        }

        const auto out = rig.run (impulseAt (10, 5 * c.period), c.blockSize);
        const auto echoes = echoesOf (out, 0.01f);
        ASSERT_GE (echoes.size(), 4u) << c.period;
        for (size_t k = 1; k < 4; ++k)
        {
            // Each pass also goes through the 1.1-sample wet delay.
            EXPECT_NEAR (echoes[k] - echoes[k - 1], c.period + 1, 1) << c.period;
            EXPECT_NEAR (peakAround (out, echoes[k]) / peakAround (out, echoes[k - 1]), 0.5f, 0.08f) << c.period << " pass " << k;
        }
    }
}

TEST (FlangerTest, SpreadWidensOrNarrowsTheWetSide)
{
    struct Case { float spread; float sideFactor; };
    for (auto c : { Case { 0.0f, 0.0f }, Case { 100.0f, 1.0f }, Case { 200.0f, 2.0f } })
    {
        ShortFlanger rig;
        rig.set (FlangerProcessor::spreadIndex, c.spread);
        const auto in = signalOf (2, 4096, [] (int ch, int i) { return ch == 0 ? std::sin (0.05f * (float) i) : 0.3f * std::cos (0.02f * (float) i); });
        const auto out = rig.run (in);

        // wet = (out - 0.7 in) / 0.7; its side against the side of the input delayed the same way.
        double wetSide = 0.0, inSide = 0.0;
        for (int i = 8; i < 4096; ++i)
        {
            auto wetAt = [&] (int ch) { return (out.getSample (ch, i) - 0.7f * in.getSample (ch, i)) / 0.7f; };
            auto lateIn = [&] (int ch) { return 0.8975f * in.getSample (ch, i - 1) + 0.1025f * in.getSample (ch, i - 2); };
            wetSide += std::pow ((wetAt (1) - wetAt (0)) * 0.5, 2.0);
            inSide += std::pow ((lateIn (1) - lateIn (0)) * 0.5, 2.0);
        }
        EXPECT_NEAR (std::sqrt (wetSide / inSide), c.sideFactor, 0.01) << c.spread;
    }
}

TEST (FlangerTest, TheScopeGetsOneSampleInTen)
{
    ModulationRig<FlangerProcessor> rig;
    auto& scope = rig.unit.scope;
    while (scope.left.getNumReady() > 0) // the first prepare's blocks
    {
        float drop;
        scope.left.readFrom (&drop, 1);
        scope.right.readFrom (&drop, 1);
    }
    rig.runSilence (512);
    EXPECT_EQ (scope.left.getNumReady(), 51);
    EXPECT_EQ (scope.right.getNumReady(), 51);
}

TEST (FlangerTest, WorksEmbeddedByValueThroughTheBaseBlockAndMix)
{
    // As the ring modulator runs it: processBlock, then mixToBuffer with the flanger's "Mix".
    ShortFlanger rig;
    rig.set (FlangerProcessor::mixIndex, 0.0f);
    auto in = impulseAt (100, 1024);
    auto block = in;
    juce::MidiBuffer midi;
    rig.publish();
    rig.unit.processBlock (block, midi);
    rig.unit.mixToBuffer (block);
    rig.unit.processBlock (block, midi); // the dry copy is per block: ramps settle by the next one
    block = in;
    rig.unit.processBlock (block, midi);
    rig.unit.mixToBuffer (block);
    // All dry: the impulse alone, at the output stage's gain; none of the wet one sample later.
    const float gain = block.getSample (0, 100);
    EXPECT_GT (gain, 0.5f);
    EXPECT_LT (rondivo::test::largestExcept (block, 0, 0, 1024, { 100 }), 1.0e-6f);
    EXPECT_NEAR (block.getSample (1, 100), gain, 1.0e-6f);
}
