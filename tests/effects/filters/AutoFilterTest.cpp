#include "effects/filters/AutoFilter.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace
{
constexpr double pi = 3.14159265358979323846;

/** A host position at a fixed tempo. */
struct StubPlayHead : juce::AudioPlayHead
{
    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        info.setBpm (120.0);
        info.setTimeSignature (juce::AudioPlayHead::TimeSignature { 4, 4 });
        return info;
    }
};

struct AutoFilterFixture : ::testing::Test
{
    juce::SharedResourcePointer<MySharedData> shared;
    StubPlayHead playHead;
    AutoFilterProcessor filter;
    juce::MidiBuffer midi;
    double savedRate = shared->getSampleRate();

    ~AutoFilterFixture() override { shared->setSampleRateAndBlockSize (savedRate, 512); }

    void prepare (double rate, int block = 512)
    {
        shared->setSampleRateAndBlockSize (rate, block);
        filter.setPlayHead (&playHead);
        filter.prepareToPlay (rate, block);
    }

    MidiParam& param (int index) { return *filter.getControlParameter (index); }

    /** Parameter listeners hear of changes on the message loop. */
    void settle() { rondivo::test::pumpMessages (30); }

    void setLfoDepth (float percent) { param (AutoFilterProcessor::lfoAmpIndex).setParamValue (percent); }

    /** Gain (dB) of a steady sine through the running filter, after the glide has settled. */
    double gainAt (double hz, double rate)
    {
        const int block = 512;
        juce::AudioBuffer<float> buffer (2, block);
        double phase = 0.0, inSum = 0.0, outSum = 0.0;
        for (int b = 0; b < 40; ++b)
        {
            for (int i = 0; i < block; ++i)
            {
                const float x = (float) std::sin (phase);
                phase += 2.0 * pi * hz / rate;
                buffer.setSample (0, i, x);
                buffer.setSample (1, i, x);
                if (b >= 30)
                    inSum += (double) x * x;
            }
            filter.processBlock (buffer, midi);
            if (b >= 30)
                for (int i = 0; i < block; ++i)
                    outSum += (double) buffer.getSample (0, i) * buffer.getSample (0, i);
        }
        return 10.0 * std::log10 (outSum / inSum);
    }
};
} // namespace

TEST_F (AutoFilterFixture, StartsAsALowPassWithItsParametersInTableOrder)
{
    EXPECT_EQ (filter.getName(), "AutoFilter");
    EXPECT_EQ (filter.pluginType, 2);
    EXPECT_EQ (filter.filterType.load(), 1);
    ASSERT_EQ (filter.getNumParams(), 8);

    const char* shown[] { "Enabled", "Mix", "Freq", "Res", "LFO Freq", "LFO %", "Warp", "Phase" };
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ (param (i).getName (100), shown[i]) << i;
    EXPECT_EQ (param (0).getPlainValue(), 1.0f);
    EXPECT_FLOAT_EQ (param (2).getPlainValue(), 8000.1f);
    EXPECT_FLOAT_EQ (param (3).getPlainValue(), 1.0f);
    EXPECT_FLOAT_EQ (param (2).getDefaultValue(), 0.5f);
    EXPECT_FLOAT_EQ (param (3).getDefaultValue(), 0.5f);
    EXPECT_FLOAT_EQ (param (1).getDefaultValue(), 1.0f);
    EXPECT_FLOAT_EQ (param (6).getDefaultValue(), 0.5f);
    EXPECT_EQ (filter.getNumRegisteredParams(), 8);

    // The copies share their values: the LFO unit's depth moves with "LFO %".
    param (AutoFilterProcessor::lfoAmpIndex).setParamValue (25.0f);
    EXPECT_FLOAT_EQ (filter.lfo.getControlParameter (WaveGenProcessor::ampIndex)->getPlainValue(), 25.0f);

    const auto design = filter.getDesignCopy();
    EXPECT_EQ (design.getSpec().type, FilterType::lowPass);
    EXPECT_NEAR (design.getParam (1), 8000.1, 0.01);
    EXPECT_NEAR (design.getParam (2), 1.0, 1e-6);
}

TEST_F (AutoFilterFixture, StillLfoLeavesTheLowPassAtFreq)
{
    prepare (48000.0);
    setLfoDepth (0.0f);
    struct Case { double hz, db; };
    for (auto c : { Case { 1000.0, 0.06 }, Case { 4000.0, 0.80 }, Case { 16000.0, -18.63 } })
    {
        EXPECT_NEAR (20.0 * std::log10 (std::abs (filter.getDesignCopy().response (c.hz / 48000.0))), c.db, 0.05) << c.hz;
        EXPECT_NEAR (gainAt (c.hz, 48000.0), c.db, 0.1) << c.hz;
    }
}

TEST_F (AutoFilterFixture, CutoffFollowsFreqLfoAndExternalModulation)
{
    struct Case { double freq, depth, wave, external, hz; };
    for (auto c : { Case { 0.5, 1.0, 1.0, 0.0, 9874.0 }, Case { 0.5, 1.0, -1.0, 0.0, 709.5 },
                    Case { 0.5, 0.0, 0.0, 1.0, 20000.0 }, Case { 0.5, 0.0, 0.0, -2.0, 20.0 },
                    Case { 0.3, 0.0, 0.0, 0.4, filter.cutoffFor (0.5, 0.0, 0.0, 0.0) } })
        EXPECT_NEAR (filter.cutoffFor (c.freq, c.depth, c.wave, c.external), c.hz, c.hz * 5e-4) << c.freq << " " << c.wave << " " << c.external;

    // Moves of 0.01 Hz or less are not sent to the design.
    prepare (48000.0);
    setLfoDepth (0.0f);
    juce::AudioBuffer<float> block (2, 64);
    block.clear();
    filter.processBlock (block, midi);
    const float first = filter.lastCutoff;
    EXPECT_NEAR (first, 8000.1f, 0.5f);
    filter.externalModulation = 1.0e-7f; // far below 0.01 Hz
    filter.processBlock (block, midi);
    EXPECT_EQ (filter.lastCutoff, first);
    filter.externalModulation = 0.01f;
    filter.processBlock (block, midi);
    EXPECT_GT (filter.lastCutoff, first + 1.0f);
    EXPECT_NEAR (filter.getDesignCopy().getParam (1), filter.lastCutoff, 0.01);

    // With the LFO unit off, neither the LFO nor the external input moves the cutoff.
    filter.lfo.enabledParam.setParamValue (0.0f);
    filter.externalModulation = 0.5f;
    const float held = filter.lastCutoff;
    filter.processBlock (block, midi);
    EXPECT_EQ (filter.lastCutoff, held);
    param (AutoFilterProcessor::freqIndex).setParamValue (500.0f); // Freq still reaches it
    settle();
    EXPECT_NEAR (filter.getDesignCopy().getParam (1), 500.0, 0.01);
}

TEST_F (AutoFilterFixture, DesignChangesCarryFcAndResMovesReachPositionTwo)
{
    prepare (48000.0);
    param (AutoFilterProcessor::freqIndex).setParamValue (1200.0f);
    settle();
    filter.createFilter (FilterType::lowShelf);
    auto shelf = filter.getDesignCopy();
    EXPECT_EQ (shelf.getSpec().type, FilterType::lowShelf);
    EXPECT_NEAR (shelf.getParam (1), 1200.0, 0.01);
    EXPECT_EQ (shelf.getParam (2), -6.0); // the kit's default gain; Res is not applied
    EXPECT_EQ (shelf.getParam (3), 1.0);
    EXPECT_EQ (shelf.getSampleRate(), 48000.0);

    // A Res move sets position 2 (here the gain) through its kind's mapping.
    param (AutoFilterProcessor::resIndex).updateValue (0.75f, true, 0.0);
    settle();
    EXPECT_NEAR (filter.getDesignCopy().getParam (2), 12.0, 1e-4);

    // Back to a low pass: Q is the plain Res value.
    param (AutoFilterProcessor::resIndex).setParamValue (0.1f);
    settle();
    filter.createFilter (FilterType::lowPass);
    EXPECT_NEAR (filter.getDesignCopy().getParam (2), 0.1, 1e-6);

    // Types outside 1..9 are remembered and keep the design.
    for (int type : { 0, 10 })
    {
        filter.createFilter (type);
        EXPECT_EQ (filter.filterType.load(), type);
        EXPECT_EQ (filter.getDesignCopy().getSpec().type, FilterType::lowPass);
    }
}

TEST_F (AutoFilterFixture, SceneKeepsTypeAndLfo)
{
    filter.createFilter (FilterType::bandPass1);
    filter.lfo.generator.setWaveType (WaveGenerator::square);
    juce::ValueTree scene ("scene");
    filter.saveScene (scene);
    EXPECT_EQ ((int) scene.getProperty ("filterType"), 3);
    EXPECT_TRUE (scene.getChildWithName ("LFO").isValid());

    AutoFilterProcessor other;
    other.loadScene (scene); // the LFO unit loads its part on its own worker
    ASSERT_TRUE (rondivo::test::pumpUntil ([&] { return other.lfo.generator.waveType == (int) WaveGenerator::square; }));
    EXPECT_EQ (other.filterType.load(), 3);
    EXPECT_EQ (other.getDesignCopy().getSpec().type, FilterType::bandPass1);

    other.loadScene (juce::ValueTree ("scene")); // nothing stored: a low pass
    EXPECT_EQ (other.filterType.load(), 1);
    EXPECT_EQ (other.getDesignCopy().getSpec().type, FilterType::lowPass);
}

TEST_F (AutoFilterFixture, OddBlocksAndBadInputStaySafe)
{
    prepare (48000.0);
    setLfoDepth (100.0f);

    // A NaN block comes out silent, the next one filtered from a clean state.
    juce::AudioBuffer<float> block (2, 256);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 256; ++i)
            block.setSample (c, i, 0.25f);
    block.setSample (0, 17, NAN);
    filter.processBlock (block, midi);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 256; ++i)
            EXPECT_EQ (block.getSample (c, i), 0.0f);
    block.clear();
    block.setSample (0, 0, 1.0f);
    filter.processBlock (block, midi);
    EXPECT_TRUE (std::isfinite (block.getMagnitude (0, 256)));
    EXPECT_GT (block.getMagnitude (0, 0, 256), 0.0f);

    // Mono: channel 0 is filtered. Three channels: the third passes untouched.
    juce::AudioBuffer<float> mono (1, 300);
    mono.clear();
    mono.setSample (0, 0, 1.0f);
    filter.processBlock (mono, midi);
    EXPECT_LT (mono.getSample (0, 0), 1.0f);
    juce::AudioBuffer<float> three (3, 300);
    three.clear();
    for (int c = 0; c < 3; ++c)
        three.setSample (c, 0, 1.0f);
    filter.processBlock (three, midi);
    EXPECT_EQ (three.getSample (2, 0), 1.0f);
    EXPECT_LT (three.getSample (1, 0), 1.0f);

    // Rates 44.1 -> 192 -> 22.05 kHz, blocks of 1 and 4096: the design follows, output stays finite.
    for (double rate : { 44100.0, 192000.0, 22050.0 })
    {
        prepare (rate);
        for (int n : { 1, 4096 })
        {
            juce::AudioBuffer<float> b (2, n);
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < n; ++i)
                    b.setSample (c, i, std::sin ((float) i * 0.1f));
            filter.processBlock (b, midi);
            EXPECT_TRUE (std::isfinite (b.getMagnitude (0, n))) << rate;
        }
        EXPECT_EQ (filter.getDesignCopy().getSampleRate(), rate);
    }
}

TEST_F (AutoFilterFixture, AMoveGlidesOverTheGlideLengthAndANonFiniteStretchOfItComesOutSilent)
{
    prepare (48000.0);
    setLfoDepth (0.0f);
    double phase = 0.0;
    auto tone = [&] (juce::AudioBuffer<float>& b)
    {
        for (int i = 0; i < b.getNumSamples(); ++i, phase += 2.0 * pi * 6000.0 / 48000.0)
            for (int c = 0; c < 2; ++c)
                b.setSample (c, i, 0.5f * (float) std::sin (phase));
    };
    const float toneRms = 0.5f * std::sqrt (0.5f);
    // Amplitude of the 6 kHz part of channel 0 (the block holds whole periods of it): a
    // filter's ringing at its new cutoff does not count.
    auto toneLevel = [] (const juce::AudioBuffer<float>& b)
    {
        double re = 0.0, im = 0.0;
        for (int i = 0; i < b.getNumSamples(); ++i)
        {
            re += b.getSample (0, i) * std::cos (2.0 * pi * i / 8.0);
            im += b.getSample (0, i) * std::sin (2.0 * pi * i / 8.0);
        }
        return 2.0 * std::hypot (re, im) / b.getNumSamples();
    };
    juce::AudioBuffer<float> block (2, 64);
    for (int b = 0; b < 64; ++b)
    {
        tone (block);
        filter.processBlock (block, midi);
    }

    // 8 kHz down to 200 Hz: 64 samples in, the cutoff has only begun to fall (a jump would take
    // the 6 kHz tone down by some 60 dB at once); past the glide's 1024 samples the tone is gone.
    param (AutoFilterProcessor::freqIndex).setParamValue (200.0f);
    settle();
    tone (block);
    filter.processBlock (block, midi);
    EXPECT_GT (toneLevel (block), 0.3);
    for (int b = 0; b < 32; ++b)
    {
        tone (block);
        filter.processBlock (block, midi);
    }
    EXPECT_LT (block.getRMSLevel (0, 0, 64), 0.01f * toneRms);
    EXPECT_LT (toneLevel (block), 0.005);

    // A block taken in several stretches of a glide, one sample of it NaN: silent whole, and the
    // next block is filtered from a clean state.
    param (AutoFilterProcessor::freqIndex).setParamValue (8000.0f);
    settle();
    juce::AudioBuffer<float> longer (2, 256);
    tone (longer);
    longer.setSample (1, 100, NAN);
    filter.processBlock (longer, midi);
    for (int c = 0; c < 2; ++c)
        EXPECT_EQ (longer.getMagnitude (c, 0, 256), 0.0f) << c;
    tone (longer);
    filter.processBlock (longer, midi);
    EXPECT_TRUE (std::isfinite (longer.getRMSLevel (0, 0, 256)));
    EXPECT_GT (longer.getRMSLevel (0, 128, 128), 0.0f);
}

TEST_F (AutoFilterFixture, BlocksAllocateNothingAfterTheFirst)
{
    prepare (48000.0, 512);
    setLfoDepth (100.0f);
    param (AutoFilterProcessor::lfoFreqIndex).setParamValue (8.0f); // a quickly moving cutoff
    std::mt19937 random (3);
    std::uniform_int_distribution<int> length (1, 4096);
    juce::AudioBuffer<float> buffer (2, 4096);
    buffer.clear();
    filter.processBlock (buffer, midi); // the first block may size the frame's own buffers

    const float before = filter.lastCutoff;
    rondivo::test::ScopedAllocationCounter allocations;
    for (int b = 0; b < 200; ++b)
    {
        const int n = b < 2 ? (b == 0 ? 1 : 4096) : length (random);
        juce::AudioBuffer<float> view (buffer.getArrayOfWritePointers(), 2, n);
        filter.processBlock (view, midi);
    }
    EXPECT_EQ (allocations.count(), 0u);
    EXPECT_NE (filter.lastCutoff, before); // the LFO did move it
}

TEST_F (AutoFilterFixture, TheAnalyserIsFedOnlyWhenAskedAndTheFeedChangesNoSample)
{
    // Owners that show no spectrum (the glitch machine's replays) switch the feed off.
    prepare (48000.0, 512);
    AutoFilterProcessor unfed;
    unfed.runAnalyser = false;
    unfed.setPlayHead (&playHead);
    unfed.prepareToPlay (48000.0, 512);
    setLfoDepth (100.0f);
    unfed.getControlParameter (AutoFilterProcessor::lfoAmpIndex)->setParamValue (100.0f);

    juce::Random random (5);
    juce::AudioBuffer<float> a (2, 512), b (2, 512);
    for (int block = 0; block < 8; ++block)
    {
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < 512; ++i)
                a.setSample (c, i, random.nextFloat() - 0.5f);
        b.makeCopyOf (a);
        filter.processBlock (a, midi);
        unfed.processBlock (b, midi);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < 512; ++i)
                ASSERT_EQ (a.getSample (c, i), b.getSample (c, i)) << block << " " << c << " " << i;
    }
    EXPECT_GT (filter.analyser.sampleQueue.getNumReady(), 0);
    EXPECT_EQ (unfed.analyser.sampleQueue.getNumReady(), 0);
}
