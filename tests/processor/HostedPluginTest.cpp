// The built plug-in, loaded the way a host loads it: through JUCE's VST3 and LV2 hosting.

#include "support/TestSupport.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

#ifdef RONDIVO_PLUGIN_VST3

namespace
{
enum class Format { vst3, lv2 };

/** Links the LV2 bundle into ~/.lv2 of the private test home, where LV2 hosts look. */
bool installLv2()
{
    const juce::File bundle (RONDIVO_PLUGIN_LV2);
    if (! bundle.isDirectory())
        return false;
    const auto folder = juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile (".lv2");
    const auto link = folder.getChildFile (bundle.getFileName());
    return link.exists() || (folder.createDirectory() && bundle.createSymbolicLink (link, true));
}

class HostedPlugin : public ::testing::TestWithParam<Format>
{
protected:
    void SetUp() override
    {
        if (GetParam() == Format::lv2)
        {
            ASSERT_TRUE (installLv2());
            format = std::make_unique<juce::LV2PluginFormat>();
        }
        else
        {
            format = std::make_unique<juce::VST3PluginFormat>();
        }
        juce::OwnedArray<juce::PluginDescription> found;
        format->findAllTypesForFile (found, GetParam() == Format::lv2 ? juce::String (RONDIVO_PLUGIN_LV2_URI)
                                                                       : juce::String (RONDIVO_PLUGIN_VST3));
        ASSERT_FALSE (found.isEmpty());
        description = *found[0];
    }

    std::unique_ptr<juce::AudioPluginInstance> instantiate (double rate, int block)
    {
        juce::String error;
        auto made = format->createInstanceFromDescription (description, rate, block, error);
        EXPECT_TRUE (error.isEmpty()) << error;
        return made;
    }

    juce::AudioProcessorParameter* param (juce::AudioPluginInstance& plugin, const juce::String& name)
    {
        for (auto* p : plugin.getParameters())
            if (p->getName (32) == name)
                return p;
        ADD_FAILURE() << "no parameter " << name;
        return nullptr;
    }

    std::unique_ptr<juce::AudioPluginFormat> format;
    juce::PluginDescription description;
};
} // namespace

TEST_P (HostedPlugin, ShowsItsBusesAndParameters)
{
    EXPECT_EQ (description.name, "Rondivo");
    auto plugin = instantiate (48000.0, 512);
    ASSERT_NE (plugin, nullptr);

    EXPECT_EQ (plugin->getTotalNumInputChannels(), 4);
    EXPECT_EQ (plugin->getTotalNumOutputChannels(), 2);
    EXPECT_TRUE (plugin->acceptsMidi());

    for (auto* name : { "Crossfade", "Scratch", "Play 1", "Play 5" })
        EXPECT_NE (param (*plugin, name), nullptr);
    // Seven of its own, plus the bypass switch the wrappers add.
    EXPECT_EQ (plugin->getParameters().size(), 8);
}

TEST_P (HostedPlugin, ProcessesBlocksOfEverySizeAtCommonRates)
{
    for (double rate : { 44100.0, 48000.0, 96000.0 })
    {
        auto plugin = instantiate (rate, 4096);
        ASSERT_NE (plugin, nullptr);
        plugin->prepareToPlay (rate, 4096);
        juce::AudioBuffer<float> buffer (plugin->getTotalNumInputChannels(), 4096);
        juce::MidiBuffer midi;
        for (int n : { 1, 64, 512, 4096, 300, 17, 2048 })
        {
            buffer.setSize (buffer.getNumChannels(), n, false, false, true);
            for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
                for (int i = 0; i < n; ++i)
                    buffer.setSample (ch, i, 0.3f * std::sin (0.01f * (float) i));
            plugin->processBlock (buffer, midi);
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < n; ++i)
                    ASSERT_LE (std::abs (buffer.getSample (ch, i)), 1.0f) << rate << " n " << n;
        }
        plugin->releaseResources();
    }
}

TEST_P (HostedPlugin, TakesItsOwnStateAndGarbageWithoutHarm)
{
    auto first = instantiate (48000.0, 512);
    ASSERT_NE (first, nullptr);
    first->prepareToPlay (48000.0, 512);
    juce::AudioBuffer<float> buffer (first->getTotalNumInputChannels(), 512);
    buffer.clear();
    juce::MidiBuffer midi;
    first->processBlock (buffer, midi);
    // Moved off its default, so a reload that drops values cannot pass by chance.
    auto* crossfade = param (*first, "Crossfade");
    ASSERT_NE (crossfade, nullptr);
    const float moved = crossfade->getDefaultValue() < 0.5f ? 0.8f : 0.2f;
    // An LV2 host restores the bundle's default state into every new instance, and the plug-in
    // loads a state on its worker: a move made before that load ends is undone by it and reported
    // back with a later block. Move until the plug-in keeps the position.
    // Both wrappers hand a host's parameter change to the plug-in with the next block.
    const bool kept = rondivo::test::pumpUntil ([&]
    {
        if (std::abs (crossfade->getValue() - moved) >= 1.0e-4f)
            crossfade->setValueNotifyingHost (moved);
        for (int b = 0; b < 2; ++b)
        {
            first->processBlock (buffer, midi);
            rondivo::test::pumpMessages (50);
        }
        return std::abs (crossfade->getValue() - moved) < 1.0e-4f;
    }, 10000);
    ASSERT_TRUE (kept) << "the first instance never kept the moved crossfader";
    juce::MemoryBlock state;
    first->getStateInformation (state);

    auto second = instantiate (48000.0, 512);
    ASSERT_NE (second, nullptr);
    second->prepareToPlay (48000.0, 512);
    second->setStateInformation (state.getData(), (int) state.getSize());
    auto* reloaded = param (*second, "Crossfade");
    ASSERT_NE (reloaded, nullptr);
    // The load finishes off the message thread; an LV2 host hears of the new value from a processed block.
    EXPECT_TRUE (rondivo::test::pumpUntil ([&]
                                           {
                                               second->processBlock (buffer, midi);
                                               return std::abs (reloaded->getValue() - moved) < 1.0e-4f;
                                           },
                                           5000))
        << "Crossfade came back as " << reloaded->getValue();
    const char garbage[] = { 0x0a, (char) 0xff, 0x00, 0x13 };
    second->setStateInformation (garbage, (int) sizeof (garbage));
    for (int b = 0; b < 4; ++b)
        second->processBlock (buffer, midi);
    EXPECT_EQ (second->getParameters().size(), first->getParameters().size());
    EXPECT_LE (buffer.getMagnitude (0, 0, 512), 1.0f);
}

INSTANTIATE_TEST_SUITE_P (Formats, HostedPlugin, ::testing::Values (Format::vst3, Format::lv2),
                          [] (const auto& info) { return info.param == Format::vst3 ? "VST3" : "LV2"; });

TEST (HostedPluginLv2, LilvListsTheBundle)
{
    const juce::File bundle (RONDIVO_PLUGIN_LV2);
    juce::ChildProcess lv2ls;
    ASSERT_TRUE (lv2ls.start ("env LV2_PATH=" + bundle.getParentDirectory().getFullPathName() + " lv2ls"));
    EXPECT_TRUE (lv2ls.readAllProcessOutput().contains (RONDIVO_PLUGIN_LV2_URI));
}

#endif
