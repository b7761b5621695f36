// The play head a host hands the master: only the master's own block reads it, its position
// reaches every unit through the shared play head, and once the host clears it nothing keeps it.

#include "framework/EffectHost.h"
#include "processor/PluginProcessor.h"
#include "processor/Turntable.h"
#include "sampler/SamplePlayer.h"
#include "framework/StubInstance.h"
#include "support/BareProcessor.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace
{
/** A host's play head that counts the reads made where none may be: from a thread other than the
    host's audio thread, or after the host has ended it. */
class HostHead : public juce::AudioPlayHead
{
public:
    HostHead (std::thread::id audio, double tempo) : audioThread (audio), bpm (tempo) {}

    juce::Optional<PositionInfo> getPosition() const override
    {
        if (std::this_thread::get_id() != audioThread)
            ++readsElsewhere;
        if (ended.load())
            ++readsAfterEnd;
        PositionInfo info;
        info.setBpm (bpm);
        info.setIsPlaying (true);
        info.setTimeSignature (TimeSignature { 3, 4 });
        return info;
    }

    const std::thread::id audioThread;
    const double bpm;
    std::atomic<bool> ended { false };
    mutable std::atomic<int> readsElsewhere { 0 }, readsAfterEnd { 0 };
};

/** A hosted effect that keeps every play head it is handed and reads its current one in its
    blocks, as plug-ins do. */
class HeadKeepingEffect final : public rondivo::test::BareProcessor<juce::AudioPluginInstance>
{
public:
    HeadKeepingEffect()
        : BareProcessor (BusesProperties().withInput ("In", juce::AudioChannelSet::stereo(), true)
                                          .withOutput ("Out", juce::AudioChannelSet::stereo(), true))
    {
    }

    void fillInPluginDescription (juce::PluginDescription& d) const override
    {
        rondivo::test::describeStandIn (d, getName(), 0x484b);
    }
    const juce::String getName() const override { return "HeadKeeping"; }
    bool producesMidi() const override { return false; }
    void setPlayHead (juce::AudioPlayHead* head) override
    {
        {
            const std::lock_guard<std::mutex> l (m);
            given.push_back (head);
        }
        juce::AudioPluginInstance::setPlayHead (head);
    }
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override
    {
        if (auto* head = getPlayHead())
            head->getPosition();
    }
    void getStateInformation (juce::MemoryBlock&) override {}
    void setStateInformation (const void*, int) override {}

    bool wasGiven (const juce::AudioPlayHead* head) const
    {
        const std::lock_guard<std::mutex> l (m);
        return std::find (given.begin(), given.end(), head) != given.end();
    }

private:
    mutable std::mutex m;
    std::vector<juce::AudioPlayHead*> given;
};

TEST (MasterPlayHead, AHostsPlayHeadIsReadOnlyInTheMastersBlocksAndForgottenOnceCleared)
{
    auto p = std::make_unique<RondivoProcessor>();
    p->setAsMasterProcessor();
    p->initParams();
    ASSERT_TRUE (p->waitForLoadSaveIdle (20000));
    p->prepareToPlay (48000.0, 256);

    // Hosted effects in the deck's, a player's and the master's chain.
    std::vector<HeadKeepingEffect*> effects;
    for (auto* chain : { p->firstDeck()->effectsHost.get(), p->player (0)->unitEffects, p->unitEffects })
    {
        effects.push_back (new HeadKeepingEffect());
        chain->getSlot (0)->effect->setPlugin (effects.back());
    }
    rondivo::test::pumpMessages (50);

    // The host's audio thread, as JUCE's own player runs it: a play head of its own for each block,
    // handed over before the block and cleared after it, then ended. Kept alive here, so that a
    // read after the end is counted rather than made into freed memory.
    constexpr int blocks = 300;
    std::vector<std::unique_ptr<HostHead>> heads (blocks);
    std::atomic<int> blocksRun { 0 };
    std::atomic<bool> stop { false };
    std::thread audio ([&]
    {
        juce::AudioBuffer<float> buffer (4, 256);
        juce::MidiBuffer midi;
        for (int b = 0; b < blocks; ++b)
        {
            heads[(size_t) b] = std::make_unique<HostHead> (std::this_thread::get_id(), 90.0 + b % 7);
            auto& head = *heads[(size_t) b];
            p->setPlayHead (&head);
            buffer.clear();
            p->processBlock (buffer, midi);
            p->setPlayHead (nullptr);
            head.ended = true;
            ++blocksRun;
        }
    });

    // Meanwhile other threads read the play heads the units and effects hold, as screens and a
    // hosted effect's own threads do, and the chains tell their effects of changes.
    std::thread reader ([&]
    {
        while (! stop.load())
        {
            for (auto* fx : effects)
                if (auto* head = fx->getPlayHead())
                    head->getPosition();
            for (auto* unit : std::initializer_list<InternalPlugin*> { p->firstDeck(), p->player (0), p->player (4) })
                if (auto* head = unit->getPlayHead())
                    head->getPosition();
        }
    });
    while (blocksRun.load() < blocks)
    {
        p->unitEffects->sendChangeMessage();
        p->player (0)->unitEffects->sendChangeMessage();
        rondivo::test::pumpMessages (2);
    }
    audio.join();
    stop = true;
    reader.join();
    rondivo::test::pumpMessages (20);

    int elsewhere = 0, afterEnd = 0;
    for (const auto& head : heads)
    {
        elsewhere += head->readsElsewhere.load();
        afterEnd += head->readsAfterEnd.load();
        ASSERT_NE (p->getPlayHead(), head.get()) << "the master keeps a play head its host has cleared";
        for (auto* fx : effects)
            EXPECT_FALSE (fx->wasGiven (head.get())) << fx->getName() << " was handed the host's own play head";
    }
    EXPECT_EQ (afterEnd, 0) << "a play head was read after its host had ended it";
    EXPECT_EQ (elsewhere, 0) << "a play head of the host was read away from its audio thread";

    // The units followed the host's position all the same: the last block's tempo and metre.
    EXPECT_NE (p->getPlayHead(), nullptr) << "a cleared master must keep running on the shared play head";
    const auto shared = p->sharedData->playHead.getStoredPosition();
    EXPECT_EQ (shared.getBpm().orFallback (0.0), 90.0 + (blocks - 1) % 7);
    EXPECT_EQ (shared.getTimeSignature().orFallback (juce::AudioPlayHead::TimeSignature {}).numerator, 3);
}
} // namespace
