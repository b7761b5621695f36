// Tearing the master down the way hosts do: on a thread of the host's own, right after its
// controls moved, while the message thread is still delivering what those moves posted
// (parameter notifications, change messages, timers, async updates of decks and players).
// The sanitized build (scripts/sanitize) turns any touch of a freed object here into a failure.

#include "BuiltPaths.h"
#include "processor/PluginProcessor.h"
#include "processor/Turntable.h"
#include "sampler/SamplePlayer.h"
#include "support/Lv2Bundles.h"
#include "support/TestSupport.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace
{
/** Instances built and destroyed per case: enough that a race which hits one teardown in ten
    shows up in every run. */
constexpr int rounds = 16;
constexpr int blockSize = 256;

/** Moves the controls the deck and the players react to, with notification, as learnt MIDI does. */
void moveControls (RondivoProcessor& processor, int step)
{
    const float on = (float) (step % 2);
    auto* deck = processor.firstDeck();
    deck->param (Turntable::syncIndex)->updateValue (on, true, 0.0);
    deck->param (Turntable::playSpeedIndex)->updateValue (0.3f + 0.4f * on, true, 0.0);
    deck->param (Turntable::sliceTriggerIndex)->updateValue (on, true, 0.0);
    for (int i = 0; i < RondivoProcessor::numPlayers; ++i)
    {
        auto* player = processor.player (i);
        for (int index : { SamplePlayer::syncLockIndex, SamplePlayer::resyncIndex, SamplePlayer::launchIndex })
            player->param (index)->updateValue (on, true, 0.0);
        player->param (SamplePlayer::tempoIndex)->updateValue (0.3f + 0.4f * on, true, 0.0);
    }
}

/** How an instance lives before the host destroys it. */
struct Life
{
    const char* name;
    bool waitsForFirstLoad;  // false: destroyed while its settings load still runs
    bool movesControls;      // a second thread moves controls and runs blocks until the teardown
    bool takesState;         // the host hands it a saved state just before destroying it
};

juce::MemoryBlock savedState()
{
    RondivoProcessor source;
    source.setAsMasterProcessor();
    source.initParams();
    EXPECT_TRUE (source.waitForLoadSaveIdle (5000));
    juce::MemoryBlock state;
    source.getStateInformation (state);
    return state;
}

/** One life of an instance. The host thread builds nothing: the instance is made on the message
    thread, as a host's UI does; only blocks, moves and the teardown happen elsewhere. */
void live (const Life& life, const juce::MemoryBlock& state)
{
    auto processor = std::make_unique<RondivoProcessor>();
    processor->setAsMasterProcessor();
    processor->initParams();
    if (life.waitsForFirstLoad)
    {
        ASSERT_TRUE (processor->waitForLoadSaveIdle (5000)) << life.name;
    }
    processor->prepareToPlay (44100.0, blockSize);

    std::atomic<bool> destroyed { false };
    std::thread host ([&]
    {
        if (life.movesControls)
        {
            std::atomic<int> steps { 0 };
            std::atomic<bool> stop { false };
            std::thread mover ([&]
            {
                juce::AudioBuffer<float> buffer (4, blockSize);
                juce::MidiBuffer midi;
                for (int step = 0; ! stop; ++step)
                {
                    moveControls (*processor, step);
                    buffer.clear();
                    processor->processBlock (buffer, midi);
                    ++steps;
                }
            });
            auto waitForSteps = [&steps] (int count)
            {
                for (const int target = steps + count; steps < target;)
                    std::this_thread::yield();
            };
            waitForSteps (30);
            // Hosts restore a state while the audio runs; the load is still going at the teardown.
            if (life.takesState)
                processor->setStateInformation (state.getData(), (int) state.getSize());
            waitForSteps (2);
            stop = true;
            mover.join();
        }
        else if (life.takesState)
        {
            processor->setStateInformation (state.getData(), (int) state.getSize());
        }
        processor.reset();
        destroyed = true;
    });

    // The message thread keeps dispatching all along, the teardown included.
    while (! destroyed)
        rondivo::test::pumpMessages (1);
    host.join();
    rondivo::test::pumpMessages (5);
}
} // namespace

TEST (ProcessorTeardown, DestroyedOnAHostThreadWhileTheMessageThreadDelivers)
{
    const auto state = savedState();
    const Life lives[] {
        { "moved then destroyed", true, true, false },
        { "moved during its first load, destroyed", false, true, false },
        { "moved, given a state, destroyed", true, true, true },
        { "destroyed before its first block and first load", false, false, false },
        { "given a state before its first load, destroyed", false, false, true },
    };
    for (const auto& life : lives)
        for (int round = 0; round < rounds; ++round)
        {
            live (life, state);
            if (HasFatalFailure())
                return;
        }
}

// Two instances, still in their first settings load, destroyed at once on two host threads: each
// teardown parks the message thread in turn, and neither may wait on what the other left behind.
TEST (ProcessorTeardown, TwoInstancesDestroyedAtOnceOnTwoHostThreads)
{
    for (int round = 0; round < rounds; ++round)
    {
        std::unique_ptr<RondivoProcessor> instances[2];
        for (auto& instance : instances)
        {
            instance = std::make_unique<RondivoProcessor>();
            instance->setAsMasterProcessor();
            instance->initParams();
        }

        std::atomic<int> destroyed { 0 };
        std::atomic<bool> go { false };
        std::thread hosts[2];
        for (int i = 0; i < 2; ++i)
            hosts[i] = std::thread ([&, i]
            {
                while (! go)
                    std::this_thread::yield();
                instances[i].reset();
                ++destroyed;
            });
        go = true;
        EXPECT_TRUE (rondivo::test::pumpUntil ([&] { return destroyed == 2; }, 60000)) << "round " << round;
        for (auto& host : hosts)
            host.join();
        rondivo::test::pumpMessages (5);
    }
}

#ifdef RONDIVO_PLUGIN_VST3

namespace
{
enum class Format { vst3, lv2 };

/** The format's host. An LV2 host reads the bundles once, when made: the built bundle is
    linked into ~/.lv2 of the test home first. */
std::unique_ptr<juce::AudioPluginFormat> makeHost (Format format)
{
    if (format == Format::vst3)
        return std::make_unique<juce::VST3PluginFormat>();
    const juce::File bundle (RONDIVO_PLUGIN_LV2);
    const auto link = juce::File::getSpecialLocation (juce::File::userHomeDirectory)
                          .getChildFile (".lv2").getChildFile (bundle.getFileName());
    if (! link.exists())
    {
        EXPECT_TRUE (link.getParentDirectory().createDirectory() && bundle.createSymbolicLink (link, true));
    }
    return std::make_unique<juce::LV2PluginFormat>();
}

std::unique_ptr<juce::AudioPluginInstance> loadRondivo (Format format, juce::AudioPluginFormat& host)
{
    juce::OwnedArray<juce::PluginDescription> found;
    host.findAllTypesForFile (found, format == Format::lv2 ? juce::String (RONDIVO_PLUGIN_LV2_URI)
                                                           : juce::String (RONDIVO_PLUGIN_VST3));
    if (found.isEmpty())
        return nullptr;
    juce::String error;
    return host.createInstanceFromDescription (*found[0], 48000.0, blockSize, error);
}
} // namespace

class HostedTeardown : public ::testing::TestWithParam<Format> {};

// The plug-in's own message thread runs beside the host's; the host destroys the instance on its
// thread right after a second thread stopped moving its controls and running blocks.
TEST_P (HostedTeardown, DestroyedRightAfterItsControlsMoved)
{
    auto host = makeHost (GetParam());
    for (int round = 0; round < rounds; ++round)
    {
        auto plugin = loadRondivo (GetParam(), *host);
        ASSERT_NE (plugin, nullptr);
        plugin->prepareToPlay (48000.0, blockSize);

        std::atomic<int> steps { 0 };
        std::atomic<bool> stop { false };
        std::thread mover ([&]
        {
            juce::AudioBuffer<float> buffer (plugin->getTotalNumInputChannels(), blockSize);
            juce::MidiBuffer midi;
            const auto& params = plugin->getParameters();
            for (int step = 0; ! stop; ++step)
            {
                for (auto* p : params)
                    if (p != plugin->getBypassParameter() && ! rondivo::test::isControllerStandIn (*p))
                        p->setValue ((float) ((step + p->getParameterIndex()) % 3) * 0.5f);
                buffer.clear();
                plugin->processBlock (buffer, midi);
                ++steps;
            }
        });
        // Every other instance goes while its first state load (the bundle's default) still runs.
        while (steps < (round % 2 == 0 ? 2 : 30))
            rondivo::test::pumpMessages (1);
        stop = true;
        mover.join();
        plugin.reset();
    }
}

INSTANTIATE_TEST_SUITE_P (Formats, HostedTeardown, ::testing::Values (Format::vst3, Format::lv2),
                          [] (const auto& info) { return info.param == Format::vst3 ? "VST3" : "LV2"; });

#endif
