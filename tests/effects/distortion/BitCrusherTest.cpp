/*
 * Checks a bit and sample rate crusher by running known blocks through a rig and comparing the
 * output, which replaces the input in the same buffer, with values worked out by hand or from a
 * copy of the input. Most signal tests switch noise and widening off first, so that only the stage
 * under test changes the samples. The rest look at the parameter table, the filter whose
 * parameters the unit shares, saving and loading, and the scope feed. The hold and the scope phase
 * run on between blocks, so tests of these depend on the order of their runs.
 */
#include "effects/distortion/BitCrusher.h"

#include "DistortionRig.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using Rig = rondivo::test::DistortionRig<BitCrusherProcessor>;
using P = BitCrusherProcessor;

namespace
{
/** A crusher that adds no noise and leaves the image alone: its output is the crushed input. */
struct PlainRig : Rig
{
    PlainRig (float bits, float hold, int blockSize = 512) : Rig (17, 44100.0, blockSize)
    {
        // Both have to be set, because a new unit starts with noise at -60 and spread at 150,
        // which would scale the side signal by 1.5. Mix starts at 100 and is left there.
        set (P::noiseIndex, -100.0f);
        set (P::spreadIndex, 100.0f);
        set (P::bitsIndex, bits);
        set (P::rateReductionIndex, hold);
    }
};

// A straight line that reaches both end values, with the right channel the negative of the left,
// so each block covers both signs. It divides by n - 1, so n has to be at least 2.
juce::AudioBuffer<float> ramp (int n, float from, float to)
{
    auto f = [=] (int i) { return from + (to - from) * (float) i / (float) (n - 1); };
    return rondivo::test::stereoBlock (n, f, [=] (int i) { return -f (i); });
}
} // namespace

TEST (BitCrusherProcessor, ParametersAndTheirFilterGroup)
{
    Rig rig (17);
    ASSERT_NE (rig.unit, nullptr);
    auto& u = *rig.unit;
    EXPECT_EQ (u.getName(), "BitCrusher");
    ASSERT_EQ (u.getNumParams(), 15);
    ASSERT_EQ (u.getParameters().size(), 15);

    // A -1 marks an entry that is not checked here. The start value and the host's reset value are
    // separate: Bits starts at 2, while its reset position of 0.5 stands for 8 bits on the skewed
    // travel tested below.
    struct Expected { const char* id; const char* name; float value; float reset; };
    const Expected expected[] {
        { "intPlugEnabled", "Enabled", 1.0f, -1.0f }, { "Mix", "Mix", 100.0f, 0.5f }, { "Noise", "Noise", -60.0f, 0.5f },
        { "Bits", "Bits", 2.0f, 0.5f }, { "Rate Reduction", "Rate Redux", 1.0f, 0.0f }, { "Noise Mode", "Noise Mode", 1.0f, 1.0f },
        { "Filter Enabled", "Filter Enabled", -1.0f, -1.0f }, { "Filter Mix", "Filter Mix", -1.0f, -1.0f },
        { "Filter Freq", "Filter Freq", -1.0f, -1.0f }, { "Filter Res", "Filter Res", -1.0f, -1.0f },
        { "Filter LFO Freq", "Filter LFO Freq", -1.0f, -1.0f }, { "Filter LFO %", "Filter LFO %", -1.0f, -1.0f },
        { "Filter Warp", "Filter Warp", -1.0f, -1.0f }, { "Filter Phase", "Filter Phase", -1.0f, -1.0f },
        { "Spread", "Spread", 150.0f, 0.0f },
    };
    for (int i = 0; i < 15; ++i)
    {
        auto* p = u.getControlParameter (i);
        EXPECT_EQ (p->getParameterID(), expected[i].id) << i;
        EXPECT_EQ (p->getName (100), expected[i].name) << i;
        // Noise is let through by index because its -60 is a real reading, not the mark for an
        // unchecked entry.
        if (expected[i].value >= 0.0f || i == P::noiseIndex)
            EXPECT_NEAR (p->getPlainValue(), expected[i].value, 1.0e-3f) << i;
        if (expected[i].reset >= 0.0f)
            EXPECT_EQ (p->getDefaultValue(), expected[i].reset) << i;
    }
    // The pointers are compared, not the values: both parameters have to hold the same value
    // object, so that a change through the unit is a change in the filter.
    for (int i = P::filterEnabledIndex; i <= P::filterPhaseIndex; ++i)
        EXPECT_EQ (u.getControlParameter (i)->pvo.get(), u.filter.getControlParameter (i - P::filterEnabledIndex)->pvo.get()) << i;

    // Mid-travel values of the skewed controls.
    auto middle = [&] (int i) { return u.getControlParameter (i)->pvo->getFullRange().convertFrom0to1 (0.5f); };
    EXPECT_NEAR (middle (P::noiseIndex), -30.0f, 1.0e-3f);
    EXPECT_NEAR (middle (P::bitsIndex), 8.0f, 1.0e-3f);
    EXPECT_NEAR (middle (P::rateReductionIndex), 10.0f, 1.0e-3f);
    EXPECT_TRUE (u.getControlParameter (P::bitsIndex)->pvo->integersOnly);
    EXPECT_EQ (u.getControlParameter (P::noiseModeIndex)->buttonMode, 1);

    ASSERT_EQ (u.parameterSections.size(), 1);
    EXPECT_EQ (u.parameterSections[0].name, "Filter");
    // The section starts one after "Filter Enabled", which is entry 6 of the table above, so the
    // switch itself stays outside the group.
    EXPECT_EQ (u.parameterSections[0].firstIndex, 7);
    EXPECT_EQ (u.parameterSections[0].lastIndex, 13);
}

TEST (BitCrusherProcessor, QuantisesTowardsZeroToPowerOfTwoSteps)
{
    {
        PlainRig rig (2.0f, 1.0f);
        auto block = rondivo::test::stereoBlock (4, [] (int i) { const float v[] { 0.3f, -0.3f, 0.99f, -0.99f }; return v[i]; },
                                                 [] (int i) { const float v[] { 0.24f, 0.25f, -0.5f, 0.76f }; return v[i]; });
        rig.run (block);
        // With 2 bits the step is 0.25 and the fraction is dropped: 0.99 / 0.25 = 3.96 becomes 3,
        // which gives 0.75, and -0.99 gives -0.75. Rounding to the nearest step would give 1.0
        // instead.
        const float left[] { 0.25f, -0.25f, 0.75f, -0.75f }, right[] { 0.0f, 0.25f, -0.5f, 0.75f };
        for (int i = 0; i < 4; ++i)
        {
            EXPECT_EQ (block.getSample (0, i), left[i]) << i;
            EXPECT_EQ (block.getSample (1, i), right[i]) << i;
        }
    }

    for (float bits : { 2.0f, 8.0f, 24.0f })
    {
        PlainRig rig (bits, 1.0f);
        auto block = ramp (512, -1.0f, 1.0f);
        // A real copy of the samples, needed because the run overwrites the block.
        const juce::AudioBuffer<float> input (block);
        rig.run (block);
        // The step is a power of two, so a float holds it and its multiples in this range exactly.
        // That is why the remainder below can be compared with 0 without a tolerance.
        const float step = std::exp2 (-bits);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < 512; ++i)
            {
                const float in = input.getSample (c, i), out = block.getSample (c, i);
                // These two bounds together pin the direction: the output is never larger than the
                // input in size, and it is less than one step away.
                ASSERT_LE (std::abs (out), std::abs (in)) << bits;
                ASSERT_LT (std::abs (in - out), step) << bits;
                ASSERT_EQ (std::fmod (out, step), 0.0f) << bits << " " << out;
            }
    }
}

TEST (BitCrusherProcessor, HoldRepeatsSamplesAndRunsOnAcrossBlocks)
{
    PlainRig rig (24.0f, 3.0f, 512);
    auto block = ramp (300, 0.0f, 0.9f);
    rig.run (block);
    // With a hold of 3, samples 3, 4 and 5 all carry the value taken at sample 3.
    for (int i = 0; i < 300; ++i)
        ASSERT_EQ (block.getSample (0, i), block.getSample (0, i - i % 3)) << i;
    // Guards against an output that is constant, which would pass the loop above.
    EXPECT_NE (block.getSample (0, 3), block.getSample (0, 0));

    // Three blocks of 100 samples give what one block of 300 gives.
    PlainRig pieces (24.0f, 3.0f, 512);
    auto whole = ramp (300, 0.0f, 0.9f);
    // 100 is not a multiple of 3, so holds straddle the joins: the value taken at sample 99 has to
    // last through samples 100 and 101 of the next block. A hold count restarted for each block
    // would fail here.
    for (int start = 0; start < 300; start += 100)
    {
        juce::AudioBuffer<float> part (2, 100);
        for (int c = 0; c < 2; ++c)
            part.copyFrom (c, 0, whole, c, start, 100);
        pieces.run (part);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < 100; ++i)
                ASSERT_EQ (part.getSample (c, i), block.getSample (c, start + i)) << start + i;
    }
}

TEST (BitCrusherProcessor, NoiseFollowsTheSignalInNoiseModeAndSpreadSetsTheWidth)
{
    {
        // The plain rig would not do, since it turns the noise down. A new unit has noise mode on,
        // so the first four blocks test that state before it is switched off.
        Rig rig (17);
        rig.set (P::noiseIndex, 0.0f);
        juce::AudioBuffer<float> silence (2, 512);
        for (int b = 0; b < 4; ++b)
        {
            // The run writes into this buffer, so it is cleared again before each block.
            silence.clear();
            rig.run (silence);
            ASSERT_EQ (silence.getMagnitude (0, 512), 0.0f) << "noise mode on: no noise on silence";
        }
        rig.set (P::noiseModeIndex, 0.0f);
        silence.clear();
        rig.run (silence);
        EXPECT_GT (silence.getMagnitude (0, 512), 0.0f) << "noise mode off: noise on silence";
        EXPECT_TRUE (std::isfinite (silence.getRMSLevel (0, 0, 512)));
    }

    struct Case { float spread; float sideGain; };
    for (const auto& c : { Case { 0.0f, 0.0f }, Case { 100.0f, 1.0f }, Case { 200.0f, 2.0f }, Case { 150.0f, 1.5f } })
    {
        // 24 bits and a hold of 1 keep the crushing error near 2^-24, far below the tolerance of
        // the width check.
        PlainRig rig (24.0f, 1.0f);
        rig.set (P::spreadIndex, c.spread);
        auto block = rondivo::test::stereoBlock (64, [] (int i) { return 0.25f + 0.001f * (float) i; }, [] (int i) { return -0.125f + 0.002f * (float) i; });
        const juce::AudioBuffer<float> input (block);
        rig.run (block);
        for (int i = 0; i < 64; ++i)
        {
            const float l = input.getSample (0, i), r = input.getSample (1, i);
            // Side is right minus left, so it is taken from the left and added to the right. At i
            // = 0, l = 0.25 and r = -0.125 give mid 0.0625 and side -0.1875; spread 200 doubles
            // the side, so left becomes 0.4375 and right -0.3125.
            const float mid = 0.5f * (l + r), side = 0.5f * (r - l);
            EXPECT_NEAR (block.getSample (0, i), mid - c.sideGain * side, 2.0e-6f) << c.spread;
            EXPECT_NEAR (block.getSample (1, i), mid + c.sideGain * side, 2.0e-6f) << c.spread;
        }
        if (c.spread == 0.0f)
            EXPECT_EQ (block.getSample (0, 10), block.getSample (1, 10));
    }
}

TEST (BitCrusherProcessor, HostBypassPassesTheBufferAndLoadsPutTheRangesBack)
{
    Rig rig (17);
    auto block = ramp (128, -0.9f, 0.9f);
    const juce::AudioBuffer<float> input (block);
    juce::MidiBuffer midi;
    rig.unit->processBlockBypassed (block, midi);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 128; ++i)
            ASSERT_EQ (block.getSample (c, i), input.getSample (c, i));

    // The ranges are narrowed before saving, and the values 6 and 4 lie inside both the narrow and
    // the full ranges. The loaded unit must therefore keep the values while showing the full
    // ranges.
    rig.unit->getControlParameter (P::bitsIndex)->setRange (4.0f, 10.0f);
    rig.unit->getControlParameter (P::rateReductionIndex)->setRange (2.0f, 5.0f);
    rig.set (P::bitsIndex, 6.0f);
    rig.set (P::rateReductionIndex, 4.0f);
    rig.unit->filter.getControlParameter (AutoFilterProcessor::freqIndex)->setParamValue (1234.0f);
    juce::MemoryBlock state;
    rig.unit->getStateInformation (state);
    EXPECT_TRUE (rig.unit->SaveVar (false).getChildWithName ("filter").getChildWithName ("AutoFilter").isValid());

    Rig other (17);
    other.unit->setStateInformation (state.getData(), (int) state.getSize());
    struct Range { int index; float lo, hi, value; };
    for (const auto& r : { Range { P::bitsIndex, 2.0f, 24.0f, 6.0f }, Range { P::rateReductionIndex, 1.0f, 200.0f, 4.0f } })
    {
        auto* p = other.unit->getControlParameter (r.index);
        EXPECT_EQ (p->pvo->getFullRange().start, r.lo);
        EXPECT_EQ (p->pvo->getFullRange().end, r.hi);
        EXPECT_EQ (p->pvo->getCurrentRange().start, r.lo);
        EXPECT_EQ (p->pvo->getCurrentRange().end, r.hi);
        EXPECT_EQ (p->getPlainValue(), r.value);
    }
    EXPECT_NEAR (other.unit->filter.getControlParameter (AutoFilterProcessor::freqIndex)->getPlainValue(), 1234.0f, 0.5f);

    // A scene without the "filter" child leaves the filter as it is.
    Rig bare (17);
    bare.unit->filter.getControlParameter (AutoFilterProcessor::freqIndex)->setParamValue (777.0f);
    juce::ValueTree scene ("BitCrusher");
    bare.unit->loadScene (scene);
    EXPECT_NEAR (bare.unit->filter.getControlParameter (AutoFilterProcessor::freqIndex)->getPlainValue(), 777.0f, 0.5f);
}

TEST (BitCrusherProcessor, FeedsEveryTenthSampleOfEachChannelToTheScope)
{
    PlainRig rig (24.0f, 1.0f);
    auto& u = *rig.unit;
    std::vector<float> left (200), right (200);

    struct Step { int n; int pushed; int phaseAfter; };
    // Each row goes on from the phase the last one left. The phase after is (phase + n) mod 10: 7
    // + 5 gives 2, and 2 + 512 gives 4. The count is the whole tens in n - phase: (20 - 2) / 10
    // gives 1, and (512 - 2) / 10 gives 51.
    const Step steps[] { { 7, 0, 7 }, { 5, 0, 2 }, { 20, 1, 2 }, { 512, 51, 4 } };
    for (const auto& s : steps)
    {
        // Read before the run, which moves it on. It is the index in this block of the first
        // sample pushed.
        const int phase = u.scopePhase;
        auto block = ramp (s.n, 0.1f, 0.6f);
        rig.run (block);
        ASSERT_EQ (u.leftScope.getNumReady(), s.pushed) << s.n;
        ASSERT_EQ (u.rightScope.getNumReady(), s.pushed) << s.n;
        // Reading also empties the scopes, so the next row's ready count holds its own samples
        // alone.
        u.leftScope.readFrom (left.data(), 200);
        u.rightScope.readFrom (right.data(), 200);
        for (int k = 0; k < s.pushed; ++k)
        {
            EXPECT_EQ (left[(size_t) k], block.getSample (0, phase + 10 * k));
            EXPECT_EQ (right[(size_t) k], block.getSample (1, phase + 10 * k));
        }
        EXPECT_EQ (u.scopePhase, s.phaseAfter);
    }
}
