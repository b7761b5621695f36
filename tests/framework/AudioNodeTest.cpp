/*
 * Pins how a stage turns its volume, pan and mute settings into gain, how it meters levels, and
 * what it stores in a scene. calculateCurrentVolume sets the left and right gain targets, and
 * applyCurrentVolumeTo then multiplies a block while the gains move towards them, so tests call
 * the two in that order. Blocks filled with ones make the output equal to the gain, which lets a
 * ramp be read straight from the samples. Ramp length and buffer size follow the shared sample
 * rate and block size, which the fixture sets before and after each test.
 */
#include "framework/AudioNode.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
// Amplitude decibels, 20 per factor of ten: -80 dB is 0.0001 and -3 dB is about 0.708.
float dbToGain (double db) { return (float) std::pow (10.0, db / 20.0); }

/** A stage at a known process rate and block size, restored afterwards. */
struct AudioNodeFixture : ::testing::Test
{
    void SetUp() override { sharedData->setSampleRateAndBlockSize (44100.0, 512); }
    // Writes the same fixed values as SetUp and not those found before, so a test that moves to 48
    // kHz leaves nothing behind.
    void TearDown() override { sharedData->setSampleRateAndBlockSize (44100.0, 512); }

    /** Runs blocks of ones through the stage until the gains have settled. */
    void settle (AudioNode& node)
    {
        juce::AudioBuffer<float> block (2, 512);
        // Four blocks are 2048 samples, well past the 441 of the gain ramp. Only the gains matter
        // here; what the block holds is never looked at.
        for (int i = 0; i < 4; ++i)
        {
            node.calculateCurrentVolume();
            node.applyCurrentVolumeTo (block);
        }
    }

    // Held for the whole life of the fixture, so SetUp, the nodes and TearDown all work on the
    // same object.
    juce::SharedResourcePointer<MySharedData> sharedData;
};

using AudioNodeTest = AudioNodeFixture;
} // namespace

TEST_F (AudioNodeTest, PanLawGivesMinusThreeDbAtCentreAndSilencesTheFarSide)
{
    struct Case
    {
        float pan;
        double leftDb, rightDb;  // below -100 means silent
    };
    const Case cases[] {
        { -100.0f, -0.0303, -1000.0 },
        { -50.0f, -1.0, -9.0 },
        { 0.0f, -3.0, -3.0 },
        { 50.0f, -9.0, -1.0 },
        { 100.0f, -1000.0, -0.0303 },
    };

    for (const auto& c : cases)
    {
        // Each case takes a new node and applies no block, so the check reads the pan law from the
        // targets before any ramp has moved the gains.
        AudioNode node;
        node.panParam->setParamValue (c.pan);
        node.calculateCurrentVolume();

        // The -1000 in the table stands for exact silence and maps to 0.
        auto expected = [] (double db) { return db < -100.0 ? 0.0f : dbToGain (db); };
        EXPECT_NEAR (node.leftGain.target, expected (c.leftDb), 1.0e-3f) << "pan " << c.pan;
        EXPECT_NEAR (node.rightGain.target, expected (c.rightDb), 1.0e-3f) << "pan " << c.pan;
    }
}

TEST_F (AudioNodeTest, VolumeMinusEightyIsQuietButNotSilentAndGainFactorScales)
{
    struct Case
    {
        float volumeDb, gainFactor, expectedFactor;
    };
    const Case cases[] {
        { -80.0f, 1.0f, 0.0001f },
        { 0.0f, 1.0f, 1.0f },
        { 6.0f, 1.0f, dbToGain (6.0) },
        { 0.0f, 0.5f, 0.5f },
        { 0.0f, 0.0f, 0.0f },
    };

    const float centre = dbToGain (-3.0);
    for (const auto& c : cases)
    {
        AudioNode node;
        node.volumeParam->setParamValue (c.volumeDb);
        node.gainFactor = c.gainFactor;
        node.calculateCurrentVolume();

        // The tolerance shrinks with the expected gain: at -80 dB it is about 1.0e-7 around
        // 7.1e-5, so a volume that dropped to zero would fail. The added 1.0e-9 leaves some room
        // in the row whose gain is 0.
        EXPECT_NEAR (node.leftGain.target, c.expectedFactor * centre, c.expectedFactor * 1.0e-3f + 1.0e-9f) << c.volumeDb;
        EXPECT_NEAR (node.rightGain.target, c.expectedFactor * centre, c.expectedFactor * 1.0e-3f + 1.0e-9f) << c.volumeDb;
    }
}

TEST_F (AudioNodeTest, MuteRampsOverTenMillisecondsAcrossBlocks)
{
    AudioNode node;
    // A new stage starts at zero gain, so without settling there would be nothing for the mute to
    // fade from.
    settle (node);
    const float open = dbToGain (-3.0);
    ASSERT_NEAR (node.leftGain.current, open, 1.0e-5f);

    // 441 steps at 44.1 kHz, seen through 128-sample blocks: three partial moves, then the rest.
    node.muteParam->setParamValue (1.0f);
    // Ten milliseconds at 44.1 kHz are 441 steps. Three blocks of 128 use up 384 of them, leaving
    // 57 for the fourth, which ends at exactly 0.
    const float step = -open / 441.0f;
    float blockStart = open;

    for (int block = 0; block < 4; ++block)
    {
        juce::AudioBuffer<float> ones (2, 128);
        for (int c = 0; c < 2; ++c)
            juce::FloatVectorOperations::fill (ones.getWritePointer (c), 1.0f, 128);

        node.calculateCurrentVolume();
        node.applyCurrentVolumeTo (ones);

        // Within a block the gain moves in a straight line from its start to its end value.
        const float expectedEnd = block < 3 ? open + step * 128.0f * (float) (block + 1) : 0.0f;
        EXPECT_NEAR (ones.getSample (0, 0), blockStart, 1.0e-4f) << "block " << block;
        // Sample 127 lies 127/128 of the way along, as the end value is reached only after the
        // last sample. In the fourth block the line still spans all 128 samples although just 57
        // steps were left.
        EXPECT_NEAR (ones.getSample (1, 127), blockStart + (expectedEnd - blockStart) * 127.0f / 128.0f, 1.0e-4f) << "block " << block;
        EXPECT_NEAR (node.leftGain.current, expectedEnd, 1.0e-5f) << "block " << block;
        blockStart = expectedEnd;
    }

    // Unmuting comes back along the same 10 ms ramp, here within one 512-sample block.
    node.muteParam->setParamValue (0.0f);
    juce::AudioBuffer<float> ones (2, 512);
    for (int c = 0; c < 2; ++c)
        juce::FloatVectorOperations::fill (ones.getWritePointer (c), 1.0f, 512);
    node.calculateCurrentVolume();
    node.applyCurrentVolumeTo (ones);
    EXPECT_NEAR (ones.getSample (0, 0), 0.0f, 1.0e-6f);
    // The ramp is complete within this block but is drawn over its full 512 samples, so the last
    // one is still a step short of open.
    EXPECT_NEAR (ones.getSample (0, 511), open * 511.0f / 512.0f, 1.0e-4f);
    EXPECT_NEAR (node.leftGain.current, open, 1.0e-6f);
}

TEST_F (AudioNodeTest, MuteFlagSilencesLikeTheParameter)
{
    AudioNode node;
    settle (node);
    // The flag works apart from muteParam, which stays at 0 here, and either one alone must bring
    // both targets to zero.
    node.muted = true;
    node.calculateCurrentVolume();
    EXPECT_EQ (node.leftGain.target, 0.0f);
    EXPECT_EQ (node.rightGain.target, 0.0f);
}

TEST_F (AudioNodeTest, NewStageFadesIn)
{
    AudioNode node;
    juce::AudioBuffer<float> ones (2, 64);
    for (int c = 0; c < 2; ++c)
        juce::FloatVectorOperations::fill (ones.getWritePointer (c), 1.0f, 64);

    node.calculateCurrentVolume();
    node.applyCurrentVolumeTo (ones);
    EXPECT_EQ (ones.getSample (0, 0), 0.0f) << "a new stage starts silent";
    // After 64 of 441 steps the gain would be 64/441 of centre, and sample 63 sits 63/64 of the
    // way there, so the expected value is 0.708 * 63 / 441, about 0.101.
    EXPECT_NEAR (ones.getSample (0, 63), dbToGain (-3.0) * 63.0f / 441.0f * 64.0f / 64.0f, 1.0e-3f);
}

TEST_F (AudioNodeTest, NodeBufferGrowsToTheSharedBlockSizeAndNeverShrinks)
{
    AudioNode node;
    EXPECT_EQ (node.nodeBuffer.getNumChannels(), 2);
    EXPECT_EQ (node.nodeBuffer.getNumSamples(), 512);

    sharedData->setSampleRateAndBlockSize (48000.0, 1024);
    // The node learns of the new settings in this call: its block length follows to 1024 and its
    // ramp to 480 samples, 10 ms at 48 kHz.
    node.calculateCurrentVolume();
    EXPECT_EQ (node.blockLength, 1024);
    EXPECT_EQ (node.leftGain.length, 480);

    sharedData->setSampleRateAndBlockSize (48000.0, 256);
    node.applyCurrentVolume();
    // The smaller block size must not shrink the buffer, since growing it again later would mean
    // allocating anew.
    EXPECT_EQ (node.nodeBuffer.getNumSamples(), 1024);
}

TEST_F (AudioNodeTest, LevelBallisticsDifferBetweenOwnBufferAndGivenBuffer)
{
    AudioNode node;

    juce::AudioBuffer<float> full (2, 512);
    for (int c = 0; c < 2; ++c)
        juce::FloatVectorOperations::fill (full.getWritePointer (c), 1.0f, 512);
    juce::AudioBuffer<float> silent (2, 512);
    silent.clear();

    node.calculateOutputLevelsFrom (&full);
    EXPECT_FLOAT_EQ (node.outputPeak[0], 1.0f);
    EXPECT_FLOAT_EQ (node.outputRms[1], 1.0f);
    // Meters rise at once but fall by a factor per call. For a buffer passed in, peak and RMS both
    // keep 0.95 of their last value; for the node's own buffer below, the peak keeps 0.8 and the
    // RMS 0.96.
    node.calculateOutputLevelsFrom (&silent);
    EXPECT_NEAR (node.outputPeak[0], 0.95f, 1.0e-6f);
    EXPECT_NEAR (node.outputRms[0], 0.95f, 1.0e-6f);

    AudioNode own;
    own.nodeBuffer.makeCopyOf (full);
    own.calculateOutputLevels();
    EXPECT_FLOAT_EQ (own.outputPeak[0], 1.0f);
    own.nodeBuffer.clear();
    own.calculateOutputLevels();
    EXPECT_NEAR (own.outputPeak[0], 0.8f, 1.0e-6f);
    EXPECT_NEAR (own.outputRms[0], 0.96f, 1.0e-6f);

    // Levels beyond full scale (or not numbers at all) read as full scale.
    juce::AudioBuffer<float> hot (2, 16);
    hot.clear();
    hot.setSample (0, 3, 4.0f);
    // One NaN sample spoils the whole RMS sum of its channel. Stored as it is, it would never fall
    // away, because NaN times any factor stays NaN.
    hot.setSample (1, 3, std::numeric_limits<float>::quiet_NaN());
    AudioNode meter;
    meter.calculateOutputLevelsFrom (&hot);
    EXPECT_EQ (meter.outputPeak[0], 1.0f);
    EXPECT_EQ (meter.outputRms[1], 1.0f);
}

TEST_F (AudioNodeTest, WideBuffersGrowTheMetersWithoutMovingOrAllocating)
{
    AudioNode node;
    // The address is compared again at the end: growing from 2 channels to the capacity must leave
    // the first level where it was.
    const auto* first = &node.outputRms.getReference (0);
    EXPECT_EQ (node.outputRms.size(), 2);

    juce::AudioBuffer<float> four (4, 64);
    for (int c = 0; c < 4; ++c)
        juce::FloatVectorOperations::fill (four.getWritePointer (c), 0.5f, 64);
    node.calculateOutputLevelsFrom (&four);
    EXPECT_EQ (node.outputRms.size(), 4);
    EXPECT_NEAR (node.outputRms[3], 0.5f, 1.0e-6f);

    juce::AudioBuffer<float> wide (100, 64);
    wide.clear();
    // The only sample that is not zero sits on channel 70, so a meter that took it in would read
    // 1.
    wide.setSample (70, 0, 1.0f);
    {
        rondivo::test::ScopedAllocationCounter allocations;
        node.calculateOutputLevelsFrom (&wide);
        AudioNode::measureLevels (wide, 64, node.inputRms, node.inputPeak);
        EXPECT_EQ (allocations.count(), 0u);
    }
    EXPECT_EQ (node.outputRms.size(), ChannelLevels::capacity);
    EXPECT_EQ (&node.outputRms.getReference (0), first);
    EXPECT_EQ (node.outputPeak[70], 0.0f) << "channels beyond the capacity are not metered";
}

TEST_F (AudioNodeTest, SceneRecordsRoundTripTheFourParameters)
{
    AudioNode source;
    // These three values differ from the defaults, so a load that did nothing would fail. Solo
    // stays at 0 while Mute is 1, which shows up a swap of the two.
    source.volumeParam->setParamValue (-12.0f);
    source.panParam->setParamValue (40.0f);
    source.muteParam->setParamValue (1.0f);

    juce::ValueTree scene ("unit");
    source.saveScene (scene);
    for (auto* id : { "Volume", "Pan", "Mute", "Solo" })
        EXPECT_TRUE (scene.getChildWithName (id).isValid()) << id;

    AudioNode restored;
    restored.loadScene (scene);
    EXPECT_NEAR (restored.volumeParam->getPlainValue(), -12.0f, 1.0e-4f);
    EXPECT_NEAR (restored.panParam->getPlainValue(), 40.0f, 1.0e-4f);
    EXPECT_EQ (restored.muteParam->getPlainValue(), 1.0f);
    EXPECT_EQ (restored.soloParam->getPlainValue(), 0.0f);
}

TEST_F (AudioNodeTest, ParametersStartAsTheControlsExpect)
{
    AudioNode node;
    EXPECT_EQ (node.volumeParam->getPlainValue(), 0.0f);
    EXPECT_NEAR (node.volumeParam->getValue(), 0.749f, 1.0e-3f) << "0 dB sits at three quarters of the skewed travel";
    // Both sides are normalised positions, whereas getPlainValue gives decibels.
    EXPECT_NEAR (node.volumeParam->getDefaultValue(), node.volumeParam->getValue(), 1.0e-6f) << "a reset lands on 0 dB";
    EXPECT_EQ (node.volumeParam->getLabel(), "dB");
    EXPECT_NEAR (node.panParam->getDefaultValue(), 0.5f, 1.0e-6f);
    EXPECT_EQ (node.soloParam->getName (10), "S");
    EXPECT_EQ (node.muteParam->getName (10), "Mute");
    EXPECT_EQ (node.muteParam->buttonMode, 1);
}
