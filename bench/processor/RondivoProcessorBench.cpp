// The whole master block at 48 kHz in 128-sample blocks: deck playing, five players looping clips,
// an empty master chain. Reports the mean and the worst block as shares of the real-time budget.

#include "../sampler/BlockTimer.h"

#include "framework/CustomPlayHead.h"
#include "processor/PluginProcessor.h"
#include "processor/Turntable.h"
#include "sampler/SamplePlayer.h"

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 128;

void BM_RondivoProcessor_FivePlayersLooping (benchmark::State& state)
{
    juce::SharedResourcePointer<MySharedData> shared;

    auto processor = std::make_unique<RondivoProcessor>();
    processor->setAsMasterProcessor();
    processor->initParams();
    processor->prepareToPlay (sampleRate, blockSize);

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
    for (int b = 0; b < 200; ++b)
    {
        advance();
        buffer.clear();
        processor->processBlock (buffer, midi);
    }

    {
        BlockTimer timer (state, blockSize, sampleRate);
        for (auto _ : state)
        {
            advance();
            buffer.clear();
            timer.time ([&] { processor->processBlock (buffer, midi); });
        }
    }
    state.counters["deck_speed"] = processor->firstDeck()->currentSpeed.value.load();
}
} // namespace

BENCHMARK (BM_RondivoProcessor_FivePlayersLooping);
