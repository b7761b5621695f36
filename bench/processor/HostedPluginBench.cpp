// The built plug-in as a host runs it: the VST3 and LV2 bundles loaded through JUCE's hosting,
// 10,000 blocks of 128 samples at 48 kHz timed one by one. Reports the mean and the worst block as
// shares of the real-time budget, and how many blocks took more than 5 % of it.

#include "BuiltPaths.h"
#include "../sampler/BlockTimer.h"
#include "support/CoreToItself.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <memory>

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 128;
constexpr int timedBlocks = 10000;
/** Blocks and message-loop turns before timing: the master's first settings load runs on its own
    thread and ends within milliseconds; until it has, blocks only clear the output. */
constexpr int warmUpRounds = 50;
constexpr int warmUpBlocksPerRound = 20;
constexpr int warmUpPumpMs = 10;

/** The hosted plug-in keeps its settings in the user's home: while a benchmark runs, the home is a
    throwaway folder so that neither the plug-in's first load nor its final save touches real files. */
class ThrowawayHome
{
public:
    ThrowawayHome()
    {
        if (const char* home = std::getenv ("HOME"))
            previous = home;
        folder.getFile().createDirectory();
        setenv ("HOME", folder.getFile().getFullPathName().toRawUTF8(), 1);
    }

    ~ThrowawayHome()
    {
        setenv ("HOME", previous.toRawUTF8(), 1);
        folder.getFile().deleteRecursively();
    }

private:
    juce::TemporaryFile folder;
    juce::String previous;
};

/** A block for each input: a slow sine on "In" and quiet noise on the timecode pair. */
void fill (juce::AudioBuffer<float>& buffer, juce::Random& random, double& phase)
{
    for (int i = 0; i < blockSize; ++i)
    {
        const auto tone = 0.25f * (float) std::sin (phase);
        phase += 2.0 * juce::MathConstants<double>::pi * 220.0 / sampleRate;
        for (int c = 0; c < buffer.getNumChannels(); ++c)
            buffer.setSample (c, i, c < 2 ? tone : 0.01f * (random.nextFloat() - 0.5f));
    }
}

void runHosted (benchmark::State& state, juce::AudioPluginFormat& format, const juce::String& identifier)
{
    juce::OwnedArray<juce::PluginDescription> found;
    format.findAllTypesForFile (found, identifier);
    if (found.isEmpty())
        return state.SkipWithError (("no plug-in found at " + identifier + ": build the plug-in's bundles first").toRawUTF8());

    juce::String error;
    auto plugin = format.createInstanceFromDescription (*found[0], sampleRate, blockSize, error);
    if (plugin == nullptr)
        return state.SkipWithError (("the plug-in did not load: " + error).toRawUTF8());

    plugin->prepareToPlay (sampleRate, blockSize);
    const CoreToItself core;
    juce::AudioBuffer<float> buffer (juce::jmax (plugin->getTotalNumInputChannels(), plugin->getTotalNumOutputChannels()), blockSize);
    juce::MidiBuffer midi;
    juce::Random random (3);
    double phase = 0.0;

    for (int round = 0; round < warmUpRounds; ++round)
    {
        for (int b = 0; b < warmUpBlocksPerRound; ++b)
        {
            fill (buffer, random, phase);
            plugin->processBlock (buffer, midi);
        }
        juce::MessageManager::getInstance()->runDispatchLoopUntil (warmUpPumpMs);
    }

    long slowBlocks = 0;
    {
        BlockTimer timer (state, blockSize, sampleRate, true);
        const double slowSeconds = 0.05 * blockSize / sampleRate;
        for (auto _ : state)
        {
            fill (buffer, random, phase);
            const auto seconds = timer.time ([&] { plugin->processBlock (buffer, midi); });
            slowBlocks += seconds > slowSeconds ? 1 : 0;
        }
    }
    state.counters["blocks_over_5%"] = (double) slowBlocks;
    core.report (state);

    bool finite = true;
    for (int c = 0; c < plugin->getTotalNumOutputChannels(); ++c)
        for (int i = 0; i < blockSize; ++i)
            finite = finite && std::isfinite (buffer.getSample (c, i));
    if (! finite)
        state.SkipWithError ("the plug-in put non-finite samples on its output");

    plugin->releaseResources();
    plugin.reset();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (warmUpPumpMs);
}

void hostVst3 (benchmark::State& state, const juce::String& bundle)
{
    const ThrowawayHome home;
    juce::VST3PluginFormat format;
    runHosted (state, format, bundle);
}

void hostLv2 (benchmark::State& state, const juce::File& bundle, const juce::String& uri)
{
    const ThrowawayHome home;
    if (! bundle.isDirectory())
        return state.SkipWithError (("no LV2 bundle at " + bundle.getFullPathName()).toRawUTF8());
    juce::LV2PluginFormat format;
    // Loads the built bundle from where it was built, without installing it anywhere.
    format.searchPathsForPlugins (juce::FileSearchPath (bundle.getParentDirectory().getFullPathName()), false, false);
    runHosted (state, format, uri);
}

void BM_HostedPluginVst3WorstBlock (benchmark::State& state)
{
#ifdef RONDIVO_PLUGIN_VST3
    hostVst3 (state, RONDIVO_PLUGIN_VST3);
#else
    state.SkipWithError ("the bench program was configured without the plug-in's VST3 bundle");
#endif
}

void BM_HostedPluginLv2WorstBlock (benchmark::State& state)
{
#ifdef RONDIVO_PLUGIN_LV2
    hostLv2 (state, juce::File (RONDIVO_PLUGIN_LV2), RONDIVO_PLUGIN_LV2_URI);
#else
    state.SkipWithError ("the bench program was configured without the plug-in's LV2 bundle");
#endif
}

// The anchor: a plain pass-through plug-in built with the same JUCE and hosted the same way. Its
// worst block is what the machine and the host side alone cost.
void BM_HostedPassThroughVst3WorstBlock (benchmark::State& state)
{
#ifdef RONDIVO_TEST_VST3
    hostVst3 (state, RONDIVO_TEST_VST3);
#else
    state.SkipWithError ("the bench program was configured without the pass-through VST3 bundle");
#endif
}

void BM_HostedPassThroughLv2WorstBlock (benchmark::State& state)
{
#ifdef RONDIVO_TEST_LV2
    hostLv2 (state, juce::File (RONDIVO_TEST_LV2), RONDIVO_TEST_LV2_URI);
#else
    state.SkipWithError ("the bench program was configured without the pass-through LV2 bundle");
#endif
}

// The machine alone: a fixed arithmetic block about as long as a plug-in's, with no plug-in, no
// allocation, no lock and no system call, timed the same way on the same core. Its worst block is
// what the core's sharing (other tasks, the hypervisor) adds to any block of that length. The
// argument is the block's length in rounds of about a microsecond each.
void BM_MachineWorstBlockAnchor (benchmark::State& state)
{
    std::array<float, 4 * blockSize> work {};
    work.fill (0.5f);
    float sum = 0.0f;
    const auto rounds = state.range (0);
    const CoreToItself core;
    core.report (state);
    {
        BlockTimer timer (state, blockSize, sampleRate, true);
        for (auto _ : state)
            timer.time ([&]
            {
                for (int64_t r = 0; r < rounds; ++r)
                    for (auto& x : work)
                    {
                        x = x * 0.999f + 0.0005f;
                        sum += x;
                    }
                benchmark::DoNotOptimize (sum);
            });
    }
}
} // namespace

BENCHMARK (BM_MachineWorstBlockAnchor)->Arg (25)->Arg (50)->Iterations (timedBlocks)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_HostedPluginVst3WorstBlock)->Iterations (timedBlocks)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_HostedPluginLv2WorstBlock)->Iterations (timedBlocks)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_HostedPassThroughVst3WorstBlock)->Iterations (timedBlocks)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_HostedPassThroughLv2WorstBlock)->Iterations (timedBlocks)->Unit (benchmark::kMicrosecond);
