// Whole sample players per 128-sample block at 48 kHz, looping with the host, as a share of the block's
// real-time budget: one player with tempo sync on (the stretcher reads at a tempo other than 1) and off,
// and five players together.
#include "BlockTimer.h"

#include "framework/CustomPlayHead.h"
#include "sampler/SamplePlayer.h"

#include <cmath>
#include <memory>
#include <vector>

namespace
{
constexpr int blockSize = 128;
constexpr double sampleRate = 48000.0;
constexpr double bpm = 120.0;
/** A loop slightly shorter than two measures, so that following the host means a tempo of 0.95. */
constexpr double loopMeasures = 1.9;

struct Host
{
    juce::SharedResourcePointer<MySharedData> shared;
    double ppq = 0.0;

    void advance()
    {
        auto p = CustomPlayHead::defaultPosition();
        p.setBpm (bpm);
        p.setTimeSignature (juce::AudioPlayHead::TimeSignature { 4, 4 });
        p.setPpqPosition (ppq);
        p.setIsPlaying (true);
        shared->playHead.trySetPosition (p);
        ppq += blockSize / sampleRate * bpm / 60.0;
    }
};

std::unique_ptr<SamplePlayer> makeLoopingPlayer (Host& host, bool syncLock)
{
    auto player = std::make_unique<SamplePlayer>();
    player->setPlayHead (&host.shared->playHead);
    player->prepareToPlay (sampleRate, blockSize);

    const int length = (int) (loopMeasures * 4 * 60.0 / bpm * sampleRate);
    {
        const juce::ScopedLock sl (player->clip->clipLock);
        player->clip->buffer.setSize (2, length);
        for (int i = 0; i < length; ++i)
            for (int c = 0; c < 2; ++c)
                player->clip->buffer.setSample (c, i, 0.5f * std::sin (2.0f * juce::MathConstants<float>::pi * 220.0f * (float) i / (float) sampleRate));
    }

    player->param (SamplePlayer::syncLockIndex)->setParamValue (syncLock ? 1.0f : 0.0f);
    player->param (SamplePlayer::syncedLengthIndex)->setParamValue (2.0f);
    player->entranceType = 0;
    player->setLooping (true);
    player->param (SamplePlayer::launchIndex)->pvo->addRealTimePoint (1.0f, 0.0f);
    return player;
}

void runPlayers (benchmark::State& state, int numPlayers, bool syncLock)
{
    Host host;
    host.shared->setSampleRateAndBlockSize (sampleRate, blockSize);
    host.advance();
    std::vector<std::unique_ptr<SamplePlayer>> players;
    for (int i = 0; i < numPlayers; ++i)
        players.push_back (makeLoopingPlayer (host, syncLock));

    juce::AudioBuffer<float> live (2, blockSize);
    juce::MidiBuffer midi;
    live.clear();

    // Let the loops enter and the tempo settle before timing.
    for (int b = 0; b < 64; ++b)
    {
        host.advance();
        for (auto& p : players)
            p->processBlock (live, midi);
    }

    BlockTimer timer (state, blockSize, sampleRate);
    for (auto _ : state)
    {
        host.advance();
        timer.time ([&] {
            for (auto& p : players)
                p->processBlock (live, midi);
        });
    }
    state.counters["tempo"] = players.front()->shifter.getEffectiveTempo();
}

void BM_SamplePlayer_Loop_SyncOn (benchmark::State& state) { runPlayers (state, 1, true); }
void BM_SamplePlayer_Loop_SyncOff (benchmark::State& state) { runPlayers (state, 1, false); }
void BM_SamplePlayer_FivePlayers_SyncOn (benchmark::State& state) { runPlayers (state, 5, true); }
} // namespace

BENCHMARK (BM_SamplePlayer_Loop_SyncOn);
BENCHMARK (BM_SamplePlayer_Loop_SyncOff);
BENCHMARK (BM_SamplePlayer_FivePlayers_SyncOn);
