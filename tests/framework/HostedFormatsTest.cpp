// The project's pass-through test effect, loaded through JUCE's VST3 and LV2 hosting the way
// effect slots load external plug-ins: discovery, parameters, audio and state.

#include "framework/TestPlugins.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

namespace
{
enum class Kind { vst3, lv2 };

std::unique_ptr<juce::AudioPluginFormat> makeFormat (Kind kind)
{
    if (kind == Kind::vst3)
        return std::make_unique<juce::VST3PluginFormat>();
    return std::make_unique<juce::LV2PluginFormat>();
}

class HostedFormats : public ::testing::TestWithParam<Kind>
{
protected:
    void SetUp() override
    {
        // An LV2 format reads the installed bundles when it is made.
        if (GetParam() == Kind::lv2)
        {
            ASSERT_TRUE (rondivo::test::installPassThroughLv2());
        }
        format = makeFormat (GetParam());
        description = rondivo::test::describePassThrough (*format);
        ASSERT_NE (description, nullptr) << "test plug-in not found";
    }

    std::unique_ptr<juce::AudioPluginInstance> instantiate()
    {
        juce::String error;
        auto made = format->createInstanceFromDescription (*description, 48000.0, 128, error);
        EXPECT_TRUE (error.isEmpty()) << error;
        if (made != nullptr)
            made->prepareToPlay (48000.0, 128);
        return made;
    }

    std::unique_ptr<juce::AudioPluginFormat> format;
    std::unique_ptr<juce::PluginDescription> description;
};

float runRamp (juce::AudioPluginInstance& plugin, int sample)
{
    juce::AudioBuffer<float> buffer (2, 128);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < 128; ++i)
            buffer.setSample (ch, i, 0.001f * (float) i - 0.05f);
    juce::MidiBuffer midi;
    plugin.processBlock (buffer, midi);
    return buffer.getSample (1, sample);
}

// LV2 lists parameters sorted by their URIs, so tests look them up by name.
juce::AudioProcessorParameter* param (juce::AudioPluginInstance& plugin, const juce::String& name)
{
    for (auto* p : plugin.getParameters())
        if (p->getName (32) == name)
            return p;
    ADD_FAILURE() << "no parameter " << name;
    static juce::AudioParameterFloat dummy ({ "dummy", 1 }, "dummy", 0.0f, 1.0f, 0.0f);
    return &dummy;
}
} // namespace

TEST_P (HostedFormats, DescribesAStereoEffectWithMoreThanTenParameters)
{
    EXPECT_EQ (description->name, "Rondivo Test Pass");
    EXPECT_FALSE (description->isInstrument);
    auto plugin = instantiate();
    ASSERT_NE (plugin, nullptr);
    // Fourteen of its own plus the bypass switch both wrappers add.
    ASSERT_EQ (plugin->getParameters().size(), 15);
    EXPECT_EQ (param (*plugin, "Trim")->getText (0.0f, 10).getFloatValue(), -12.0f);
    EXPECT_EQ (param (*plugin, "Trim")->getText (1.0f, 10).getFloatValue(), 12.0f);
    EXPECT_EQ (param (*plugin, "Mute")->getText (1.0f, 10), "On");
}

TEST_P (HostedFormats, PassesAudioAndAppliesItsParameters)
{
    auto plugin = instantiate();
    ASSERT_NE (plugin, nullptr);
    const float input = 0.001f * 100.0f - 0.05f;
    EXPECT_NEAR (runRamp (*plugin, 100), input, 1e-6f);

    param (*plugin, "Trim")->setValueNotifyingHost (1.0f); // +12 dB
    EXPECT_NEAR (runRamp (*plugin, 100), input * juce::Decibels::decibelsToGain (12.0f), 1e-4f);

    param (*plugin, "Mute")->setValueNotifyingHost (1.0f); // mute
    EXPECT_EQ (runRamp (*plugin, 100), 0.0f);
}

TEST_P (HostedFormats, StateSurvivesANewInstanceAndGarbageIsIgnored)
{
    auto first = instantiate();
    ASSERT_NE (first, nullptr);
    param (*first, "Trim")->setValueNotifyingHost (0.75f);
    param (*first, "Spare 14")->setValueNotifyingHost (0.25f);
    runRamp (*first, 0); // LV2 delivers parameter changes to the plug-in inside a block
    juce::MemoryBlock state;
    first->getStateInformation (state);
    ASSERT_GT (state.getSize(), 0u);

    auto second = instantiate();
    ASSERT_NE (second, nullptr);
    second->setStateInformation (state.getData(), (int) state.getSize());
    runRamp (*second, 0); // and reports the plug-in's new values back from one
    EXPECT_NEAR (param (*second, "Trim")->getValue(), 0.75f, 1e-5f);
    EXPECT_NEAR (param (*second, "Spare 14")->getValue(), 0.25f, 1e-5f);

    const char garbage[] = { 0x0a, (char) 0xff, 0x00 };
    second->setStateInformation (garbage, (int) sizeof (garbage));
    EXPECT_NEAR (param (*second, "Trim")->getValue(), 0.75f, 1e-5f);
}

INSTANTIATE_TEST_SUITE_P (Formats, HostedFormats, ::testing::Values (Kind::vst3, Kind::lv2),
                          [] (const auto& info) { return info.param == Kind::vst3 ? "VST3" : "LV2"; });
