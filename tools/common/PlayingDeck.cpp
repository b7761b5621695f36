/*
 * Brings a processor into a playing state: a running transport, a looped clip made from a signal
 * function, and a chain of effects on the first deck. startProcessor comes first, since it
 * prepares the processor for the blocks that playLoop then pushes through on the calling thread.
 * Effect loads and clip overviews finish later, so addMeteredEffects and settleOverviews run the
 * message loop in short steps until the work is done or the time is up, and report which. Both
 * therefore belong on the message thread.
 */
#include "PlayingDeck.h"

#include "framework/CustomPlayHead.h"
#include "framework/InternalEffectRegistry.h"
#include "framework/MySharedData.h"
#include "framework/PluginEffects.h"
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

struct Effect
{
    int typeCode;
    const char* name;
};

/** Effects whose editors draw what moves with the sound. */
constexpr Effect meteredEffects[] { { 37, "Compressor" }, { 16, "Limiter" }, { 36, "Caverlume" }, { 18, "Overdrive 5" } };

// The count covers every slot of the chain and must match exactly, so a fifth loaded effect
// elsewhere in the chain would make this false as well.
bool allLoaded (EffectsHost& chain)
{
    int loaded = 0;
    for (auto& slot : chain.getSlots())
        if (slot->effect != nullptr && slot->effect->getInternalPlugin() != nullptr)
            ++loaded;
    return loaded == (int) std::size (meteredEffects);
}

// Empty player entries and players without a clip count as having nothing pending.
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
    // The play head is set before prepareToPlay, so the transport already has its tempo and
    // position when the processor is prepared.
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
        // Held while the buffer is resized and filled, since resizing may move the samples under a
        // reader. The scope releases it before playback starts.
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
        // processBlock works in place, so without clearing, one block's output would be the next
        // block's input.
        buffer.clear();
        processor.processBlock (buffer, midi);
    }
}

bool addMeteredEffects (RondivoProcessor& processor, int timeoutMs)
{
    auto& chain = *processor.firstDeck()->effectsHost;
    // Loads are carried out later: each effect is given a slot of its own at once.
    while (chain.getNumSlots() < (int) std::size (meteredEffects))
        chain.addEffect();
    for (int i = 0; i < (int) std::size (meteredEffects); ++i)
    {
        const auto& e = meteredEffects[(size_t) i];
        juce::PluginDescription d;
        d.name = d.descriptiveName = d.fileOrIdentifier = e.name;
        d.pluginFormatName = NativePluginInfo::formatName;
        d.category = NativePluginInfo::category;
        d.uniqueId = e.typeCode;
        d.numInputChannels = d.numOutputChannels = 2;
        // Slot i takes effect i, so whatever the first four slots held before is asked to load
        // anew.
        chain.getSlot (i)->loadPlugin (d, false);
    }
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
    while (! allLoaded (chain) && juce::Time::getMillisecondCounter() < end)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (pumpStepMs);
    // Asked again rather than assumed, since the loop also ends on time-out, and a load may finish
    // during the last step.
    return allLoaded (chain);
}

bool settleOverviews (Turntable& deck, int timeoutMs)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
    // Pending work is checked before the clock, so a deck with nothing to wait for gives true even
    // with a timeout of 0.
    while (anyOverviewPending (deck))
    {
        if (juce::Time::getMillisecondCounter() > end)
            return false;
        juce::MessageManager::getInstance()->runDispatchLoopUntil (pumpStepMs);
    }
    return true;
}
} // namespace rondivo::demo
