// The built plug-in through JUCE's VST3 and LV2 hosting: a host that asks for the state right
// after making the instance gets it back, and gets the state the instance keeps once its settings
// load is over (deck chains as long as the settings left them, which only the plug-in's message
// thread makes). An LV2 host asks on a worker of its own while its message thread joins that
// worker; JUCE's VST3 hosting asks on its message thread, as it does every state call (it parks
// that thread for a call made elsewhere).

#include "BuiltPaths.h"
#include "framework/EffectHost.h"
#include "framework/globals.h"
#include "processor/PluginProcessor.h"
#include "processor/Turntable.h"
#include "support/DeckChainsInState.h"
#include "support/HostBlob.h"
#include "support/Lv2Bundles.h"
#include "support/TestSupport.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <chrono>
#include <functional>
#include <thread>

#ifdef RONDIVO_PLUGIN_VST3

using rondivo::test::Format;
using rondivo::test::HostBlob;

using rondivo::test::longestDeckChainIn;

namespace
{
constexpr int capMs = 30000;
constexpr int deckSlots = 4;


class HostedStateCalls : public ::testing::TestWithParam<Format>
{
protected:
    void SetUp() override
    {
        settingsFile().deleteFile();
        // The settings the built plug-in reads (the test home's): deck chains of four slots.
        auto p = std::make_unique<RondivoProcessor>();
        p->setAsMasterProcessor();
        p->initParams();
        ASSERT_TRUE (p->waitForLoadSaveIdle (capMs));
        for (auto* deck : p->turntableManager->turntables)
            while (deck->effectsHost->getNumSlots() < deckSlots)
                deck->effectsHost->addEffect();
    }

    void TearDown() override { settingsFile().deleteFile(); }

    static juce::File settingsFile() { return mapsDir.getChildFile ("Rondivo"); }
};

TEST_P (HostedStateCalls, AStateAskedForRightAfterCreationReturnsAsTheInstanceWillBe)
{
    ASSERT_TRUE (settingsFile().existsAsFile());
    juce::OwnedArray<juce::PluginDescription> found;
    auto format = rondivo::test::findBuiltPlugin (GetParam() == Format::lv2, found);
    ASSERT_NE (format, nullptr);
    ASSERT_FALSE (found.isEmpty());

    for (int round = 0; round < 3; ++round)
    {
        SCOPED_TRACE ("round " + std::to_string (round));
        juce::String error;
        auto plugin = format->createInstanceFromDescription (*found[0], 48000.0, 512, error);
        ASSERT_NE (plugin, nullptr) << error;

        juce::MemoryBlock atOnce;
        if (GetParam() == Format::vst3)
        {
            plugin->getStateInformation (atOnce);
        }
        else
        {
            // The host's worker saves at once; its message thread joins it, delivering nothing.
            std::atomic<bool> saved { false };
            std::thread worker ([&]
            {
                plugin->getStateInformation (atOnce);
                saved = true;
            });
            const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds (capMs);
            while (! saved.load() && std::chrono::steady_clock::now() < end)
                std::this_thread::sleep_for (std::chrono::milliseconds (1));
            EXPECT_TRUE (saved.load()) << "the state asked for on the host's worker did not come back";
            rondivo::test::pumpUntil ([&] { return saved.load(); }, 10 * capMs);
            worker.join();
        }

        const auto first = HostBlob::inner (GetParam(), atOnce);
        ASSERT_TRUE (first.isValid());
        EXPECT_EQ (longestDeckChainIn (first), deckSlots) << "the state lacks what the settings bring";

        // Once the plug-in has made the slots its settings asked for, it saves the same scene.
        juce::ValueTree later;
        const bool same = rondivo::test::pumpUntil ([&]
        {
            juce::MemoryBlock blob;
            plugin->getStateInformation (blob);
            later = HostBlob::inner (GetParam(), blob);
            return later.isEquivalentTo (first);
        }, capMs);
        EXPECT_TRUE (same) << "saved at once:\n" << first.toXmlString() << "\nlater:\n" << later.toXmlString();
    }
}

// A host that makes, uses and deletes the plug-in on a worker of its own (JUCE's hosting hands the
// making and the deletion to its message thread, which goes on delivering meanwhile).
TEST_P (HostedStateCalls, MadeUsedAndDeletedOnAHostWorker)
{
    juce::OwnedArray<juce::PluginDescription> found;
    auto format = rondivo::test::findBuiltPlugin (GetParam() == Format::lv2, found);
    ASSERT_NE (format, nullptr);
    ASSERT_FALSE (found.isEmpty());

    std::atomic<bool> done { false };
    bool made = false, finite = true, deleted = false;
    juce::MemoryBlock blob;
    std::thread worker ([&]
    {
        juce::String error;
        auto plugin = format->createInstanceFromDescription (*found[0], 48000.0, 512, error);
        made = plugin != nullptr;
        if (made)
        {
            plugin->getStateInformation (blob);
            plugin->prepareToPlay (48000.0, 512);
            juce::AudioBuffer<float> buffer (juce::jmax (plugin->getTotalNumInputChannels(), plugin->getTotalNumOutputChannels()), 512);
            juce::MidiBuffer midi;
            for (int b = 0; b < 8; ++b)
            {
                for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
                    for (int i = 0; i < buffer.getNumSamples(); ++i)
                        buffer.setSample (ch, i, 0.25f * std::sin (0.05f * (float) (b * 512 + i)));
                plugin->processBlock (buffer, midi);
                for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
                    for (int i = 0; i < buffer.getNumSamples(); ++i)
                        finite = finite && std::isfinite (buffer.getSample (ch, i));
            }
            plugin->releaseResources();
            plugin.reset();
            deleted = true;
        }
        done = true;
    });
    EXPECT_TRUE (rondivo::test::pumpUntil ([&] { return done.load(); }, capMs)) << "the worker's making, use or deletion did not return";
    rondivo::test::pumpUntil ([&] { return done.load(); }, 10 * capMs);
    worker.join();

    ASSERT_TRUE (made);
    EXPECT_TRUE (deleted);
    EXPECT_TRUE (finite);
    const auto state = HostBlob::inner (GetParam(), blob);
    ASSERT_TRUE (state.isValid());
    EXPECT_EQ (longestDeckChainIn (state), deckSlots);
}

INSTANTIATE_TEST_SUITE_P (Formats, HostedStateCalls, ::testing::Values (Format::vst3, Format::lv2),
                          [] (const auto& info) { return info.param == Format::vst3 ? "VST3" : "LV2"; });
} // namespace

#endif
