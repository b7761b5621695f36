/*
 * Checks the overdrive by running known signals through a rig and comparing the result with
 * numbers, or with a reference chain built from the same member processors. Blocks are processed
 * in place, so each comparison copies its input first, and consecutive blocks continue one sine
 * because filters, compressor and gain ramps carry state across them. Parameters are set through
 * the rig in plain units, and several of them share their value object with the inner equaliser or
 * compressor. The later cases cover the scope feed and saving and loading.
 */
#include "effects/distortion/Overdrive.h"

#include "DistortionRig.h"
#include "processor/MixLaws.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using rondivo::test::amplitudeAt;
using Rig = rondivo::test::DistortionRig<OverdriveProcessor>;
using P = OverdriveProcessor;

namespace
{
// Sample i stands at absolute position first + i, so passing 512 * b for block b continues the
// phase without a click. The right channel is 0.8 of the left, which makes swapped or merged
// channels show up.
juce::AudioBuffer<float> sineBlock (int n, juce::int64 first, double hz, float amplitude, double rate = 44100.0)
{
    auto f = [&] (int i) { return amplitude * (float) std::sin (juce::MathConstants<double>::twoPi * hz * (double) (first + i) / rate); };
    return rondivo::test::stereoBlock (n, f, [&] (int i) { return 0.8f * f (i); });
}
} // namespace

TEST (OverdriveProcessor, IsCreatedBypassedWithItsFifteenParameters)
{
    Rig rig (18);
    ASSERT_NE (rig.unit, nullptr);
    auto& od = *rig.unit;
    EXPECT_EQ (od.getName(), "Overdrive 5");
    EXPECT_EQ (od.pluginType, 18);
    ASSERT_EQ (od.getNumParams(), 15);
    ASSERT_EQ (od.getParameters().size(), 15);

    struct Expected { const char* name; float value; };
    // Listed in parameter index order and in plain units, since the loop below uses the position
    // in this table as the index.
    const Expected expected[] {
        { "Enabled", 0.0f }, { "Mix", 100.0f }, { "Pre Gain", 0.0f }, { "Fatten", 0.0f }, { "Dist B", 0.0f },
        { "Dist C", 0.0f }, { "Dist D", 0.0f }, { "Dist E", 0.0f }, { "Lo", 0.0f }, { "Mid", 0.0f },
        { "Mid-Hi", 0.0f }, { "Hi", 0.0f }, { "Threshold", -15.0f }, { "Ratio", 0.5f }, { "Gain", 0.0f },
    };
    for (int i = 0; i < 15; ++i)
    {
        EXPECT_EQ (od.getControlParameter (i)->getName (100), expected[i].name) << i;
        EXPECT_NEAR (rig.get (i), expected[i].value, 1.0e-4f) << i;
    }

    // The copies move the members' own values.
    const std::pair<int, MidiParam*> links[] {
        { P::lowIndex, od.equaliser.getControlParameter (MultiBandEQProcessor::lowIndex) },
        { P::hiIndex, od.equaliser.getControlParameter (MultiBandEQProcessor::hiIndex) },
        { P::thresholdIndex, od.compressor.getControlParameter (CompressorProcessor::thresholdIndex) },
        { P::ratioIndex, od.compressor.getControlParameter (CompressorProcessor::ratioIndex) },
    };
    // The pointers are compared, not the numbers: two separate objects with equal values would
    // pass a value check, yet moving one would leave the other behind.
    for (const auto& [index, source] : links)
        EXPECT_EQ (od.getControlParameter (index)->pvo.get(), source->pvo.get()) << index;

    // "Pre Gain": -100..24 dB, 0 dB at mid-travel, and a reset lands on 0 dB.
    auto* pre = od.getControlParameter (P::preGainIndex);
    EXPECT_EQ (pre->pvo->getFullRange().start, -100.0f);
    EXPECT_EQ (pre->pvo->getFullRange().end, 24.0f);
    // The default is stored as a 0 to 1 position, so it has to go through the range to be read in
    // dB. On an unskewed range the middle would read (-100 + 24) / 2 = -38 dB.
    EXPECT_NEAR (pre->pvo->getFullRange().convertFrom0to1 (pre->getDefaultValue()), 0.0f, 1.0e-3f);
    EXPECT_NEAR (od.getControlParameter (P::fattenIndex)->pvo->getFullRange().convertFrom0to1 (0.5f), 25.0f, 1.0e-3f);

    // The compressor's fixed settings.
    auto value = [&] (int i) { return od.compressor.getControlParameter (i)->getPlainValue(); };
    EXPECT_EQ (value (CompressorProcessor::autoReleaseIndex), 1.0f);
    EXPECT_NEAR (value (CompressorProcessor::attackIndex), 0.25f, 1.0e-5f);
    EXPECT_EQ (value (CompressorProcessor::windowIndex), 128.0f);
    EXPECT_EQ (value (CompressorProcessor::softClipIndex), 1.0f);

    // Bypassed, the audio passes as it came.
    auto block = sineBlock (512, 0, 441.0, 0.9f);
    const juce::AudioBuffer<float> input (block);
    rig.run (block);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 512; ++i)
            ASSERT_EQ (block.getSample (c, i), input.getSample (c, i));
}

TEST (OverdriveProcessor, AtItsInitialValuesItIsTheSoftClipThenTheEqualiserThenTheCompressor)
{
    Rig rig (18);
    rig.set (P::enabledIndex, 1.0f);

    // The same members, set as the overdrive sets them, run by hand.
    MultiBandEQProcessor eq;
    CompressorProcessor comp;
    comp.getControlParameter (CompressorProcessor::autoReleaseIndex)->setParamValue (1.0f);
    comp.getControlParameter (CompressorProcessor::attackIndex)->setParamValue (0.25f);
    comp.getControlParameter (CompressorProcessor::windowIndex)->setParamValue (128.0f);
    comp.getControlParameter (CompressorProcessor::softClipIndex)->setParamValue (1.0f);
    // Both references get the unit's rate, block size and play head, and the preset flag is
    // cleared before prepareToPlay.
    for (InternalPlugin* u : { (InternalPlugin*) &eq, (InternalPlugin*) &comp })
    {
        u->loadDefaultPresetOnStart = false;
        u->prepareToPlay (44100.0, 512);
        u->setPlayHead (&rig.playHead);
    }

    juce::MidiBuffer midi;
    for (int b = 0; b < 20; ++b)
    {
        auto block = sineBlock (512, 512 * b, 220.0, 0.9f);
        // Copied before either path runs, as both overwrite their buffer. The clip has no memory
        // and can be applied sample by sample, while the equaliser and compressor must see all 20
        // blocks in order.
        auto expected = block;
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < 512; ++i)
                expected.setSample (c, i, MixLaws::softClip (expected.getSample (c, i)));
        // The equaliser has to come first: the compressor reacts to level, so exchanging the two
        // would change the result.
        eq.processBlock (expected, midi);
        comp.processBlock (expected, midi);

        rig.run (block);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < 512; ++i)
                ASSERT_NEAR (block.getSample (c, i), expected.getSample (c, i), 1.0e-6f) << "block " << b << " channel " << c << " sample " << i;
    }
}

TEST (OverdriveProcessor, SoftClipAndSaturationCurves)
{
    struct Case { float in, clipped; };
    // Up to the knee the curve is (x - x * x * x / 3) / 0.666, so 0.6 gives 0.528 / 0.666 =
    // 0.792793. At 0.666 it is still the cubic, about 0.85215, and 0.7 lies past the knee and
    // gives 1.
    const Case cases[] { { 0.6f, 0.792793f }, { -0.6f, -0.792793f }, { 0.7f, 1.0f }, { -0.7f, -1.0f }, { 0.0f, 0.0f }, { 0.666f, 0.8521522f } };
    for (const auto& c : cases)
        EXPECT_NEAR (MixLaws::softClip (c.in), c.clipped, 1.0e-5f) << c.in;
}

TEST (OverdriveProcessor, PreGainAtMinus100SilencesTheChainAndGainAddsOutputLevel)
{
    Rig rig (18);
    rig.set (P::enabledIndex, 1.0f);
    // The bottom of the range must act as zero gain. Taken literally, -100 dB is a factor of
    // 0.00001 and would leave 0.000009 of the 0.9 sine, which the exact comparison with 0 rejects.
    rig.set (P::preGainIndex, -100.0f);
    rig.set (P::distCIndex, 100.0f);
    // Prepared at these settings, the first block starts silent rather than fading out.
    rig.unit->prepareToPlay (44100.0, 512);
    for (int b = 0; b < 10; ++b)
    {
        auto block = sineBlock (512, 512 * b, 441.0, 0.9f);
        rig.run (block);
        for (int c = 0; c < 2; ++c)
            ASSERT_EQ (block.getMagnitude (c, 0, 512), 0.0f) << b;
    }

    // +12 dB of output gain on a quiet, unclipped signal is four times the level.
    Rig quiet (18), loud (18);
    for (auto* r : { &quiet, &loud })
    {
        r->set (P::enabledIndex, 1.0f);
        // The 0.01 sine peaks at -40 dB, far below a 0 dB threshold, so the two rigs differ by the
        // output gain alone.
        r->set (P::thresholdIndex, 0.0f);
    }
    loud.set (P::gainIndex, 12.0f);
    for (int b = 0; b < 10; ++b)
    {
        auto a = sineBlock (512, 512 * b, 441.0, 0.01f), g = a;
        quiet.run (a);
        loud.run (g);
        // Only the last block is measured, after nine blocks (about 104 ms) for the gain to
        // settle. The expected ratio is 3.981, and the tolerance is tight enough to refuse a plain
        // 4.
        if (b == 9)
            EXPECT_NEAR (g.getRMSLevel (0, 0, 512) / a.getRMSLevel (0, 0, 512), std::pow (10.0f, 12.0f / 20.0f), 0.01f);
    }
}

TEST (OverdriveProcessor, HarmonicVoicesAddTheirHarmonicWithoutTheirOffset)
{
    // A quiet sine stays clear of the clipper; "Dist B" at 100 % adds the second harmonic and
    // the offset filter takes away the offset the voice carries.
    Rig rig (18);
    rig.set (P::enabledIndex, 1.0f);
    rig.set (P::thresholdIndex, 0.0f);
    rig.set (P::distBIndex, 100.0f);

    std::vector<float> out;
    // Two seconds let the offset filter settle. The one second kept afterwards holds exactly 441
    // and 882 cycles of the two tones, so neither leaks into the other's reading or into the one
    // at 0 Hz.
    const juce::int64 warmUp = 44100 * 2;
    for (juce::int64 start = 0; start < warmUp + 44100; start += 512)
    {
        auto block = sineBlock (512, start, 441.0, 0.3f);
        rig.run (block);
        // The warm-up ends inside a block: block 172 starts at 88064, so its first 136 samples are
        // dropped. The upper bound likewise trims the last block to keep exactly 44100 samples.
        for (int i = 0; i < 512; ++i)
            if (start + i >= warmUp && start + i < warmUp + 44100)
                out.push_back (block.getSample (0, i));
    }
    const double fundamental = std::abs (amplitudeAt (out, 441.0, 44100.0));
    const double second = std::abs (amplitudeAt (out, 882.0, 44100.0));
    const double offset = std::abs (amplitudeAt (out, 0.0, 44100.0));
    EXPECT_GT (fundamental, 0.2);
    EXPECT_GT (second, 0.05) << "the second harmonic is there";
    EXPECT_LT (offset, 0.005) << "its offset is not";
}

TEST (OverdriveProcessor, FeedsTheScopeEveryTenthSampleAcrossBlocks)
{
    Rig rig (18);
    rig.set (P::enabledIndex, 1.0f);
    std::vector<float> drained (600);

    // Each pair holds the block's first scope sample and the phase left afterwards. 512 is 51 * 10
    // + 2, so the first block is read at 0 to 500 and leaves 2; the second is read at 2 to 502,
    // and 2 + 512 leaves 4.
    for (const auto& [first, phaseAfter] : { std::pair<int, int> { 0, 2 }, std::pair<int, int> { 2, 4 } })
    {
        auto block = sineBlock (512, first == 0 ? 0 : 512, 441.0, 0.5f);
        rig.run (block);
        ASSERT_EQ (rig.unit->scopeQueue.getNumReady(), 51);
        // Emptying the queue here lets the second round count its own 51 entries alone; the room
        // for 600 keeps the buffer from limiting the count.
        ASSERT_EQ (rig.unit->scopeQueue.readFrom (drained.data(), 600), 51);
        for (int k = 0; k < 51; ++k)
        {
            const int i = first + 10 * k;
            ASSERT_FLOAT_EQ (drained[(size_t) k], 0.5f * (block.getSample (0, i) + block.getSample (1, i))) << k;
        }
        EXPECT_EQ (rig.unit->scopePhase, phaseAfter);
    }
}

TEST (OverdriveProcessor, ALoadPutsPreGainBackOnItsOwnRange)
{
    Rig rig (18);
    auto* pre = rig.unit->getControlParameter (P::preGainIndex);
    // Saves the state with a narrowed range, so the loading unit meets one that differs from its
    // own.
    pre->setRange (-20.0f, 6.0f);
    pre->setParamValue (3.0f);
    rig.set (P::distDIndex, 40.0f);
    rig.set (P::midIndex, -12.0f);
    juce::MemoryBlock state;
    rig.unit->getStateInformation (state);

    Rig other (18);
    other.unit->setStateInformation (state.getData(), (int) state.getSize());
    auto* loaded = other.unit->getControlParameter (P::preGainIndex);
    EXPECT_EQ (loaded->pvo->getFullRange().start, -100.0f);
    EXPECT_EQ (loaded->pvo->getFullRange().end, 24.0f);
    EXPECT_EQ (loaded->pvo->getCurrentRange().start, -100.0f);
    EXPECT_EQ (loaded->pvo->getCurrentRange().end, 24.0f);
    // Checked in dB because the same knob position means a different level on each range.
    EXPECT_NEAR (loaded->getPlainValue(), 3.0f, 1.0e-3f);
    EXPECT_NEAR (other.get (P::distDIndex), 40.0f, 1.0e-3f);
    EXPECT_NEAR (other.unit->equaliser.getControlParameter (MultiBandEQProcessor::midIndex)->getPlainValue(), -12.0f, 1.0e-3f);

    // The scene holds the members' trees.
    auto tree = other.unit->SaveVar (false);
    EXPECT_TRUE (tree.getChildWithName ("Compressor").isValid());
    EXPECT_TRUE (tree.getChildWithName ("MultiBandEQ").isValid());
}
