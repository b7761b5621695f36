#include "PlayingDeck.h"

#include "framework/CustomPlayHead.h"
#include "framework/MySharedData.h"
#include "processor/PluginProcessor.h"
#include "processor/Turntable.h"
#include "sampler/SamplePlayer.h"

namespace rondivo::demo
{
namespace
{
/** How long the message loop runs between two looks at the overviews. */
constexpr int pumpStepMs = 5;
/** Four channels: the deck's pair and the timecode pair the processor reads. */
constexpr int processorChannels = 4;

bool anyOverviewPending (Turntable& deck)
{
    for (auto* player : deck.linkedPlayers)
        if (player != nullptr && player->clip != nullptr && player->clip->isOverviewPending())
            return true;
    return false;
}
} // namespace

void startProcessor (RondivoProcessor& processor, double sampleRate, int blockSize, double ppq)
{
    auto position = CustomPlayHead::defaultPosition();
    position.setBpm (120.0);
    position.setTimeSignature (juce::AudioPlayHead::TimeSignature { 4, 4 });
    position.setPpqPosition (ppq);
    position.setIsPlaying (true);
    juce::SharedResourcePointer<MySharedData> shared;
    shared->playHead.setPosition (position);
    processor.setAsMasterProcessor();
    processor.initParams();
    processor.prepareToPlay (sampleRate, blockSize);
}

void playLoop (RondivoProcessor& processor, int numSamples, const std::function<float (int, int)>& signal,
               int blocks, int blockSize)
{
    auto* p = processor.player (0);
    {
        const juce::ScopedLock sl (p->clip->clipLock);
        auto& b = p->clip->buffer;
        b.setSize (2, numSamples);
        for (int c = 0; c < b.getNumChannels(); ++c)
        {
            auto* d = b.getWritePointer (c);
            for (int s = 0; s < numSamples; ++s)
                d[s] = signal (c, s);
        }
    }
    p->setLooping (true);
    p->refreshMode();
    p->play (0);

    juce::AudioBuffer<float> buffer (processorChannels, blockSize);
    juce::MidiBuffer midi;
    for (int i = 0; i < blocks; ++i)
    {
        buffer.clear();
        processor.processBlock (buffer, midi);
    }
}

bool settleOverviews (Turntable& deck, int timeoutMs)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
    while (anyOverviewPending (deck))
    {
        if (juce::Time::getMillisecondCounter() > end)
            return false;
        juce::MessageManager::getInstance()->runDispatchLoopUntil (pumpStepMs);
    }
    return true;
}
} // namespace rondivo::demo
