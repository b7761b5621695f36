/*
 * Checks the gain effect from outside, as an InternalPlugin made from its type code. One test
 * reads the description and the single dB parameter of a fresh unit; the other sends constant
 * blocks through a prepared unit and reads the gain back from the output. The unit carries its
 * gain from block to block, so each case needs its three runs in order: fade-in, ramp, settled.
 */
#include "effects/GainProcessor.h"

#include "framework/TestUnit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

using rondivo::test::filledBuffer;

namespace
{
std::unique_ptr<InternalPlugin> makeGain()
{
    std::unique_ptr<InternalPlugin> unit (InternalPlugin::CreatePluginInstance (GainProcessor::typeCode));
    return unit;
}

// Each instance holds a new unit prepared for 128-sample blocks, so no case starts from the gain
// another one left behind.
struct StartedGain
{
    StartedGain()
    {
        unit->prepareToPlay (48000.0, 128);
        unit->setPlayHead (&playHead);
    }

    juce::AudioBuffer<float> run (float input)
    {
        auto buffer = filledBuffer (2, 128, input);
        juce::MidiBuffer midi;
        unit->processBlock (buffer, midi);
        return buffer;
    }

    std::unique_ptr<InternalPlugin> unit = makeGain();
    rondivo::test::FixedPlayHead playHead;
};
} // namespace

TEST (GainProcessor, DescribesItselfAsTheNativeGainEffect)
{
    auto unit = makeGain();
    ASSERT_NE (unit, nullptr);

    const auto d = unit->getPluginDescription();
    EXPECT_EQ (d.name, "Gain");
    EXPECT_EQ (d.descriptiveName, "Gain");
    EXPECT_EQ (d.fileOrIdentifier, "Gain");
    EXPECT_EQ (d.pluginFormatName, "custom");
    EXPECT_EQ (d.category, "Native");
    EXPECT_EQ (d.manufacturerName, "Quorvel Software");
    EXPECT_EQ (d.version, "8.28");
    EXPECT_EQ (d.uniqueId, 40);
    EXPECT_EQ (d.numInputChannels, 2);
    EXPECT_EQ (d.numOutputChannels, 2);
    EXPECT_FALSE (d.isInstrument);

    ASSERT_EQ (unit->getNumParams(), 1);
    ASSERT_EQ (unit->getParameters().size(), 1);
    auto* gain = unit->getControlParameter (0);
    EXPECT_EQ (gain->getName (10), "Gain");
    EXPECT_EQ (gain->getLabel(), "dB");
    EXPECT_EQ (gain->getPlainValue(), 0.0f);
    EXPECT_NEAR (gain->getValue(), 0.5f, 1.0e-5f) << "0 dB sits at the middle of the travel";
    EXPECT_NEAR (gain->getDefaultValue(), 0.5f, 1.0e-5f) << "a host's reset lands on 0 dB as well";
}

TEST (GainProcessor, RampsToTheNewGainOverOneBlock)
{
    struct Case
    {
        float db, factor;
    };
    // The factor is 10^(dB / 20), so 24 dB gives 10^1.2 = 15.8489. The lowest case is expected as
    // plain silence.
    const Case cases[] {
        { 0.0f, 1.0f },
        { 24.0f, 15.8489f },
        { -6.0f, 0.501187f },
        { -100.0f, 0.0f },
    };

    for (const auto& c : cases)
    {
        StartedGain gain;
        const auto first = gain.run (0.01f);
        EXPECT_EQ (first.getSample (0, 0), 0.0f) << "a new unit fades in from silence";
        // Sample i of the fade has factor i / 128, so the last sample is one step short of full
        // gain and sample 0 of the next block reaches it.
        EXPECT_NEAR (first.getSample (1, 127), 0.01f * 127.0f / 128.0f, 1.0e-6f);

        gain.unit->getControlParameter (0)->setParamValue (c.db);
        const auto ramp = gain.run (0.01f);
        EXPECT_NEAR (ramp.getSample (0, 0), 0.01f, 1.0e-6f) << c.db;
        // Sample 64 of 128 is halfway: for 24 dB that is 0.01 x (1 + 14.8489 x 0.5) = 0.0842.
        EXPECT_NEAR (ramp.getSample (0, 64), 0.01f * (1.0f + (c.factor - 1.0f) * 0.5f), 1.0e-5f) << c.db;

        const auto settled = gain.run (0.01f);
        for (int ch = 0; ch < 2; ++ch)
            EXPECT_NEAR (settled.getSample (ch, 77), 0.01f * c.factor, 1.0e-5f) << c.db;
    }
}
