// The whole master block at 48 kHz in 128-sample blocks: deck playing, five players looping clips,
// an empty master chain. Reports the mean and the worst block as shares of the real-time budget.
// The master is timed once its first settings load has run (it is silent while it loads) and only
// while all five players sound. Beside it, the master at rest (BM_RondivoProcessor_AtRest): what a
// block costs once nobody has played or touched anything for a while and the master has come to rest.

#include "../sampler/BlockTimer.h"
#include "support/CoreToItself.h"

#include "framework/CustomPlayHead.h"
#include "framework/globals.h"
#include "framework/InternalEffectRegistry.h"
#include "PlayingDeck.h"
#include "processor/PluginProcessor.h"
#include "processor/Turntable.h"
#include "sampler/SamplePlayer.h"

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 128;
// A settings load takes milliseconds; this only ends the wait on a machine that never finishes it.
constexpr int settingsLoadTimeoutMs = 60000;

/** The processor's folders point into a throwaway folder while the benchmark runs: its settings
    load and its final save never touch the user's own files. */
struct ThrowawayFolders
{
    ThrowawayFolders() { setMakerFolderRoots (folder.getFile(), folder.getFile().getChildFile ("system-wide")); }
    ~ThrowawayFolders()
    {
        setMakerFolderRoots (defaultUserMakerFolder(), defaultSystemMakerFolder());
        folder.getFile().deleteRecursively();
    }
    juce::TemporaryFile folder;
};

/** A master processor prepared to run and past its first settings load; none (the benchmark
    marked failed) when that load never ends. */
std::unique_ptr<RondivoProcessor> startMaster (benchmark::State& state, double rate, int block)
{
    auto processor = std::make_unique<RondivoProcessor>();
    processor->setAsMasterProcessor();
    processor->initParams();
    processor->prepareToPlay (rate, block);
    if (! processor->waitForLoadSaveIdle (settingsLoadTimeoutMs) || ! processor->settingsIntact.load())
    {
        state.SkipWithError ("the master's first settings load never ended");
        return nullptr;
    }
    return processor;
}

void BM_RondivoProcessor_FivePlayersLooping (benchmark::State& state)
{
    juce::SharedResourcePointer<MySharedData> shared;
    const ThrowawayFolders folders;

    auto processor = startMaster (state, sampleRate, blockSize);
    if (processor == nullptr)
        return;

    for (int i = 0; i < RondivoProcessor::numPlayers; ++i)
    {
        auto* p = processor->player (i);
        const int length = 48000 * (i + 1);
        juce::AudioBuffer<float> clip (2, length);
        for (int s = 0; s < length; ++s)
            for (int c = 0; c < 2; ++c)
                clip.setSample (c, s, 0.2f * std::sin (0.01f * (float) (s * (i + 1))));
        {
            const juce::ScopedLock sl (p->clip->clipLock);
            p->clip->buffer.makeCopyOf (clip);
        }
        p->setLooping (true);
        p->refreshMode();
        p->play (0);
    }

    double ppq = 0.0;
    auto advance = [&]
    {
        // 120 bpm in 4/4, playing.
        auto position = CustomPlayHead::defaultPosition();
        position.setPpqPosition (ppq);
        shared->playHead.setPosition (position);
        ppq += blockSize / sampleRate * 2.0;
    };

    juce::AudioBuffer<float> buffer (4, blockSize);
    juce::MidiBuffer midi;
    const CoreToItself core;
    for (int b = 0; b < 200; ++b)
    {
        advance();
        buffer.clear();
        processor->processBlock (buffer, midi);
    }

    for (int i = 0; i < RondivoProcessor::numPlayers; ++i)
    {
        const auto& out = processor->player (i)->outputNode;
        if (out.outputRms[0] + out.outputRms[1] <= 0.0f)
        {
            state.SkipWithError (("player " + std::to_string (i + 1) + " is silent").c_str());
            return;
        }
    }
    if (buffer.getMagnitude (0, 0, blockSize) <= 0.0f)
    {
        state.SkipWithError ("\"Out\" is silent");
        return;
    }

    {
        BlockTimer timer (state, blockSize, sampleRate, true);
        for (auto _ : state)
        {
            advance();
            buffer.clear();
            timer.time ([&] { processor->processBlock (buffer, midi); });
        }
    }
    state.counters["deck_speed"] = processor->firstDeck()->currentSpeed.value.load();
    core.report (state);
}
} // namespace

BENCHMARK (BM_RondivoProcessor_FivePlayersLooping);

namespace
{
/** The master at rest as a performer leaves it between sets: 44.1 kHz in 512-sample blocks, the
    host stopped, silence in, nothing on the deck or the players, and the deck's chain running a
    compressor, a limiter, Caverlume and Overdrive 5 (the effects whose editors draw meters and
    scopes). What each block costs here is what the app costs a machine while nobody plays. */
void BM_RondivoProcessor_AtRest (benchmark::State& state)
{
    constexpr double restRate = 44100.0;
    constexpr int restBlock = 512;
    juce::SharedResourcePointer<MySharedData> shared;
    AddNativePlugs (&shared->knownPlugins);
    const ThrowawayFolders folders;

    auto processor = startMaster (state, restRate, restBlock);
    if (processor == nullptr)
        return;

    if (! rondivo::demo::addMeteredEffects (*processor, settingsLoadTimeoutMs))
    {
        state.SkipWithError ("the effects never loaded");
        return;
    }

    auto position = CustomPlayHead::defaultPosition();
    position.setIsPlaying (false);
    shared->playHead.setPosition (position);

    juce::AudioBuffer<float> buffer (4, restBlock);
    juce::MidiBuffer midi;
    const CoreToItself core;
    // Long enough for every effect's tail to run out and every meter to fall.
    for (int b = 0; b < 2000; ++b)
    {
        buffer.clear();
        processor->processBlock (buffer, midi);
    }
    if (! processor->isRestingAtSilence())
    {
        state.SkipWithError ("the master never came to rest");
        return;
    }
    {
        BlockTimer timer (state, restBlock, restRate, true);
        for (auto _ : state)
        {
            buffer.clear();
            timer.time ([&] { processor->processBlock (buffer, midi); });
        }
    }
    core.report (state);
}
} // namespace

BENCHMARK (BM_RondivoProcessor_AtRest);
