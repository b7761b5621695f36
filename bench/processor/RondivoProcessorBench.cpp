// The whole master block at 48 kHz in 128-sample blocks: deck playing, five players looping clips,
// an empty master chain. Reports the mean and the worst block as shares of the real-time budget.
// The master is timed once its first settings load has run (it is silent while it loads) and only
// while all five players sound.

#include "../sampler/BlockTimer.h"
#include "support/CoreToItself.h"

#include "framework/CustomPlayHead.h"
#include "framework/globals.h"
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

void BM_RondivoProcessor_FivePlayersLooping (benchmark::State& state)
{
    juce::SharedResourcePointer<MySharedData> shared;
    const ThrowawayFolders folders;

    auto processor = std::make_unique<RondivoProcessor>();
    processor->setAsMasterProcessor();
    processor->initParams();
    processor->prepareToPlay (sampleRate, blockSize);
    if (! processor->waitForLoadSaveIdle (settingsLoadTimeoutMs) || ! processor->settingsIntact.load())
    {
        state.SkipWithError ("the master's first settings load never ended");
        return;
    }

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
        auto position = CustomPlayHead::defaultPosition();
        position.setBpm (120.0);
        position.setTimeSignature (juce::AudioPlayHead::TimeSignature { 4, 4 });
        position.setPpqPosition (ppq);
        position.setIsPlaying (true);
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
