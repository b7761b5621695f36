// A host's calls made on the threads hosts use, with the host's message thread busy elsewhere
// (joining the host's own worker, restoring another instance): every call returns, none waits for
// the message thread or runs the messages the host posted, and what a call leaves is what the
// instance ends with. An instance made on such a worker is whole for the host at once.

#include "framework/EffectHost.h"
#include "framework/MessageThreadWaits.h"
#include "framework/StartUpSteps.h"
#include "framework/globals.h"
#include "library/LibraryManager.h"
#include "processor/HostCreation.h"
#include "processor/PluginProcessor.h"
#include "processor/Turntable.h"
#include "framework/TestUnit.h"
#include "realtime/MessageThreadCheck.h"
#include "framework/StubInstance.h"
#include "support/BareProcessor.h"
#include "support/ScopedHook.h"
#include "support/DeckChainsInState.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using rondivo::test::longestDeckChainIn;

namespace
{
/** Long enough for any call on a loaded machine; reached only by a call that hangs. */
constexpr int hangCapMs = 30000;

/** Every wait for the message thread made where none may be, as "what inside why". */
class BarredWaits
{
public:
    BarredWaits()
        : hook (MessageThreadWaits::setHook, [this] (const char* what, const char* reason)
          {
              const std::lock_guard<std::mutex> l (m);
              found.push_back (std::string (what) + " inside " + reason);
          })
    {
    }

    std::string list() const
    {
        const std::lock_guard<std::mutex> l (m);
        std::string all;
        for (const auto& f : found)
            all += f + "; ";
        return all;
    }

private:
    mutable std::mutex m;
    std::vector<std::string> found;
    rondivo::test::ScopedHook<MessageThreadWaits::Hook> hook;
};

/** A host's worker thread that the message thread joins without delivering any message. */
class HostWorker
{
public:
    explicit HostWorker (std::function<void()> work)
        : thread ([this, w = std::move (work)]
          {
              w();
              done = true;
          })
    {
    }

    ~HostWorker()
    {
        // A run that failed by hanging is set free, so the test ends with its failures.
        rondivo::test::pumpUntil ([this] { return done.load(); }, 10 * hangCapMs);
        thread.join();
    }

    /** The message thread waits for the worker as a host joining it does: no message runs. */
    bool joinedWithin (int capMs) const
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds (capMs);
        while (! done.load() && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
        return done.load();
    }

    std::atomic<bool> done { false };

private:
    std::thread thread;
};

/** Prepares the processor as a host does, runs `blocks` empty blocks of `blockSize` and releases
    it, on the calling thread. */
void playBlocks (juce::AudioProcessor& p, int blockSize, int blocks)
{
    p.prepareToPlay (48000.0, blockSize);
    juce::AudioBuffer<float> buffer (4, blockSize);
    juce::MidiBuffer midi;
    for (int b = 0; b < blocks; ++b)
    {
        buffer.clear();
        p.processBlock (buffer, midi);
    }
    p.releaseResources();
}

/** Ends the test program when the stretch it watches has not ended within the cap: the threads
    of a deadlock cannot be set free, and a hang left to the suite's time-out says nothing. */
class HangWatch
{
public:
    HangWatch (std::string whatHangs, int capMs)
        : thread ([this, what = std::move (whatHangs), capMs]
          {
              std::unique_lock<std::mutex> l (m);
              if (! ended.wait_for (l, std::chrono::milliseconds (capMs), [this] { return over; }))
              {
                  std::fprintf (stderr, "%s: still waiting after %d ms\n", what.c_str(), capMs);
                  std::abort();
              }
          })
    {
    }

    ~HangWatch()
    {
        {
            const std::lock_guard<std::mutex> l (m);
            over = true;
        }
        ended.notify_one();
        thread.join();
    }

private:
    std::mutex m;
    std::condition_variable ended;
    bool over = false;
    std::thread thread;
};

/** An internal effect whose first state save away from the message thread stays inside the save
    until it is let go. */
class SaveHoldingUnit final : public rondivo::test::TestUnit
{
public:
    void getStateInformation (juce::MemoryBlock& dest) override
    {
        if (! isMessageThread() && ! inside.exchange (true))
            letGo.wait (hangCapMs);
        TestUnit::getStateInformation (dest);
    }

    std::atomic<bool> inside { false };
    juce::WaitableEvent letGo;
};

/** A hosted plug-in that may be asked for its state on the message thread only, as JUCE's VST3
    hosting has it (it parks the message thread for the call). */
class MessageThreadStateEffect final : public rondivo::test::BareProcessor<juce::AudioPluginInstance>
{
public:
    MessageThreadStateEffect()
        : BareProcessor (BusesProperties().withInput ("In", juce::AudioChannelSet::stereo(), true)
                                          .withOutput ("Out", juce::AudioChannelSet::stereo(), true))
    {
    }

    void fillInPluginDescription (juce::PluginDescription& d) const override
    {
        rondivo::test::describeStandIn (d, getName(), 0x4d54);
    }
    const juce::String getName() const override { return "MessageThreadState"; }
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
    bool producesMidi() const override { return false; }
    void getStateInformation (juce::MemoryBlock& dest) override
    {
        if (! isMessageThread())
            ++askedElsewhere;
        const std::lock_guard<std::mutex> l (m);
        dest.replaceAll (state.toRawUTF8(), state.getNumBytesAsUTF8());
    }
    void setStateInformation (const void*, int) override {}

    void change (const juce::String& newState)
    {
        {
            const std::lock_guard<std::mutex> l (m);
            state = newState;
        }
        updateHostDisplay (ChangeDetails().withProgramChanged (true));
    }

    std::atomic<int> askedElsewhere { 0 };

private:
    std::mutex m;
    juce::String state { "first" };
};

/** A hosted plug-in standing in a deck's slot that notes how it is deleted: JUCE's VST3 hosting
    deletes an instance on the message thread, or with that thread parked. */
class DeletionNotingStandIn final : public rondivo::test::BareProcessor<juce::AudioPluginInstance>
{
public:
    DeletionNotingStandIn (std::atomic<int>& deletedOwningTheMessageThread, std::atomic<int>& deletedElsewhere)
        : BareProcessor (BusesProperties().withInput ("In", juce::AudioChannelSet::stereo(), true)
                                          .withOutput ("Out", juce::AudioChannelSet::stereo(), true)),
          owning (deletedOwningTheMessageThread),
          elsewhere (deletedElsewhere)
    {
    }

    ~DeletionNotingStandIn() override
    {
        ++(juce::MessageManager::existsAndIsLockedByCurrentThread() ? owning : elsewhere);
    }

    void fillInPluginDescription (juce::PluginDescription& d) const override
    {
        rondivo::test::describeStandIn (d, getName(), 0x444e);
    }
    const juce::String getName() const override { return "DeletionNoting"; }
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&) override { buffer.applyGain (0.5f); }
    bool producesMidi() const override { return false; }
    void getStateInformation (juce::MemoryBlock& dest) override { dest.replaceAll ("noting", 6); }
    void setStateInformation (const void*, int) override {}

private:
    std::atomic<int>& owning;
    std::atomic<int>& elsewhere;
};

class HostCalls : public ::testing::Test
{
protected:
    void SetUp() override { settingsFile().deleteFile(); }
    void TearDown() override { settingsFile().deleteFile(); }

    static juce::File settingsFile() { return mapsDir.getChildFile ("Rondivo"); }

    /** An instance as a host's wrapper makes it: its settings load has only been asked for. */
    static std::unique_ptr<RondivoProcessor> made()
    {
        auto p = std::make_unique<RondivoProcessor>();
        p->setAsMasterProcessor();
        p->initParams();
        return p;
    }

    /** An instance whose settings load and every chain slot it asked for are in. */
    static void settle (RondivoProcessor& p)
    {
        ASSERT_TRUE (p.waitForLoadSaveIdle (hangCapMs));
        ASSERT_TRUE (rondivo::test::pumpUntil ([&p] { return chainsAreWhole (p); }, hangCapMs));
        rondivo::test::pumpMessages (50);
    }

    static std::unique_ptr<RondivoProcessor> started()
    {
        auto p = made();
        settle (*p);
        return p;
    }

    static bool chainsAreWhole (RondivoProcessor& p)
    {
        for (auto* deck : p.turntableManager->turntables)
            if (deck->effectsHost->getNumSlots() != deck->effectsHost->getNumSlotsToBe())
                return false;
        return p.unitEffects == nullptr || p.unitEffects->getNumSlots() == p.unitEffects->getNumSlotsToBe();
    }

    static juce::MemoryBlock stateOf (RondivoProcessor& p)
    {
        juce::MemoryBlock blob;
        p.getStateInformation (blob);
        return blob;
    }


    /** Leaves settings whose deck chains hold `slots` effects (a new instance's load grows its
        chains, which only the message thread may do) and live scratching on, and returns a state
        saved with the crossfader at `crossfade`. */
    static juce::MemoryBlock leaveSettingsAndAState (int slots, float crossfade)
    {
        auto p = started();
        for (auto* deck : p->turntableManager->turntables)
            while (deck->effectsHost->getNumSlots() < slots)
                deck->effectsHost->addEffect();
        p->liveScratch = true;
        p->turntableManager->crossfade->setParamValue (crossfade);
        return stateOf (*p);
    }
};

TEST_F (HostCalls, StateCallsOnAHostWorkerReturnWhileTheMessageThreadJoinsIt)
{
    constexpr int slots = 4;
    const auto saved = leaveSettingsAndAState (slots, 0.7f);

    enum class Call { save, restoreThenSave, restore, prepareRunAndRelease };
    const struct { Call call; const char* name; } cases[] = {
        { Call::save, "a save" },
        { Call::restoreThenSave, "a restore, then a save" },
        { Call::restore, "a restore" },
        { Call::prepareRunAndRelease, "a preparation, blocks and a release" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const BarredWaits barred;

        // Made as the host makes it, its settings load asked for and not yet run: that load grows
        // the deck chains, and the message thread does not turn until the worker has returned.
        auto p = made();
        juce::MemoryBlock fromWorker;
        {
            HostWorker worker ([&]
            {
                if (c.call == Call::restore || c.call == Call::restoreThenSave)
                    p->setStateInformation (saved.getData(), (int) saved.getSize());
                if (c.call == Call::save || c.call == Call::restoreThenSave)
                    p->getStateInformation (fromWorker);
                if (c.call == Call::prepareRunAndRelease)
                    playBlocks (*p, 512, 8);
            });
            EXPECT_TRUE (worker.joinedWithin (hangCapMs)) << "the host's call on its worker waits for the message thread";
        }
        EXPECT_EQ (barred.list(), "");

        settle (*p);
        EXPECT_TRUE (p->liveScratch) << "the settings arrived";
        const auto later = stateOf (*p);
        EXPECT_EQ (longestDeckChainIn (later), slots);
        if (c.call == Call::save || c.call == Call::restoreThenSave)
        {
            EXPECT_TRUE (fromWorker == later) << "the worker's save is not the state the instance has";
        }
        if (c.call == Call::restore || c.call == Call::restoreThenSave)
        {
            EXPECT_FLOAT_EQ (p->turntableManager->crossfade->getPlainValue(), 0.7f) << "the restored state was undone";
            EXPECT_TRUE (later == saved) << "the restored state saves other bytes";
        }
    }
}

TEST_F (HostCalls, MessagesTheHostPostedBeforeAStateCallRunAfterItNotInside)
{
    const auto saved = leaveSettingsAndAState (4, 0.3f);

    enum class Call { save, restore };
    for (const auto call : { Call::save, Call::restore })
    {
        SCOPED_TRACE (call == Call::save ? "getStateInformation" : "setStateInformation");
        const BarredWaits barred;

        // A host deletes the instance in one of the messages it posted before its call; run inside
        // the call, the deletion would pull the instance away under it (it is then left undone).
        auto p = made();
        constexpr int posted = 20;
        bool insideCall = false;
        int ranInside = 0, ranAfter = 0;
        for (int i = 0; i < posted - 1; ++i)
            juce::MessageManager::callAsync ([&] { ++(insideCall ? ranInside : ranAfter); });
        juce::MessageManager::callAsync ([&]
        {
            if (insideCall)
            {
                ++ranInside;
                return;
            }
            p.reset();
            ++ranAfter;
        });

        insideCall = true;
        if (call == Call::save)
        {
            juce::MemoryBlock blob;
            p->getStateInformation (blob);
            EXPECT_EQ (longestDeckChainIn (blob), 4);
        }
        else
        {
            p->setStateInformation (saved.getData(), (int) saved.getSize());
            EXPECT_FLOAT_EQ (p->turntableManager->crossfade->getPlainValue(), 0.3f);
        }
        insideCall = false;

        EXPECT_EQ (ranInside, 0) << "the host's messages ran inside its call";
        EXPECT_EQ (barred.list(), "");
        EXPECT_TRUE (rondivo::test::pumpUntil ([&] { return ranAfter + ranInside == posted; }, hangCapMs));
        EXPECT_EQ (p, nullptr) << "the posted deletion did not run";
    }
}

TEST_F (HostCalls, InstancesRestoredAtOnceWhilePresetLoadsGrowTheirChainsAllReturn)
{
    constexpr int instances = 4, rounds = 50, roundsPerInstance = 10;
    const BarredWaits barred;

    // Each host state with a deck level of its own.
    std::vector<juce::MemoryBlock> states;
    std::vector<float> levels;
    {
        auto source = started();
        for (int i = 0; i < instances; ++i)
        {
            levels.push_back (-10.0f - 5.0f * (float) i);
            source->firstDeck()->mixerChannel.volumeParam->setParamValue (levels.back());
            states.push_back (stateOf (*source));
        }
    }

    std::vector<std::unique_ptr<RondivoProcessor>> units;
    for (int round = 0; round < rounds; ++round)
    {
        SCOPED_TRACE ("round " + std::to_string (round));
        // A deck chain only ever grows: fresh instances every few rounds keep every load growing it.
        if (round % roundsPerInstance == 0)
        {
            units.clear();
            for (int i = 0; i < instances; ++i)
                units.push_back (started());
        }
        const int slots = 2 + round % roundsPerInstance;

        // Each instance's worker loads a preset one slot longer than its deck chain: the load asks
        // for a slot only the message thread may make, and that thread then restores instances.
        for (auto& u : units)
        {
            auto preset = u->SaveVar (false);
            std::function<void (juce::ValueTree)> lengthen = [&] (juce::ValueTree node)
            {
                for (auto child : node)
                {
                    if (child.getType().toString() == "effectsChain")
                        child.setProperty ("numOfEffects", slots, nullptr);
                    lengthen (child);
                }
            };
            lengthen (preset.getChildWithName ("turntableManager"));
            u->LoadVar (preset, false);
            // Handed to the worker now rather than at the next turn of the message loop, which
            // does not turn again before the restores.
            u->loadRequest.dispatchPendingMessages();
        }
        // Every load is under way or has asked for its slots; one that waited for the message
        // thread would still be inside its job when the restores come.
        auto loadsReachedTheirChains = [&]
        {
            for (auto& u : units)
                if (! u->isLoading() && u->firstDeck()->effectsHost->getNumSlotsToBe() < slots)
                    return false;
            return true;
        };
        for (int waited = 0; waited < hangCapMs && ! loadsReachedTheirChains(); ++waited)
            juce::Thread::sleep (1);
        ASSERT_TRUE (loadsReachedTheirChains());

        // Restored on the message thread and on two host workers, a mix that changes each round,
        // each instance with another state than the round before.
        std::vector<int> byThread[3];
        for (int i = 0; i < instances; ++i)
            byThread[(round + i) % 3].push_back (i);
        auto restore = [&] (int i)
        {
            const auto& state = states[(size_t) ((i + round) % instances)];
            units[(size_t) i]->setStateInformation (state.getData(), (int) state.getSize());
        };
        {
            const HangWatch watch ("Instances restored at once wait for each other (round " + std::to_string (round) + ")", hangCapMs);
            HostWorker first ([&] { for (int i : byThread[1]) restore (i); });
            HostWorker second ([&] { for (int i : byThread[2]) restore (i); });
            for (int i : byThread[0])
                restore (i);
            EXPECT_TRUE (first.joinedWithin (hangCapMs));
            EXPECT_TRUE (second.joinedWithin (hangCapMs));
        }

        // The host's state, the last word, wins over the preset load it came after.
        for (int i = 0; i < instances; ++i)
        {
            settle (*units[(size_t) i]);
            EXPECT_FLOAT_EQ (units[(size_t) i]->firstDeck()->mixerChannel.volumeParam->getPlainValue(),
                             levels[(size_t) ((i + round) % instances)]) << "instance " << i;
        }
    }
    EXPECT_EQ (barred.list(), "");
}

TEST_F (HostCalls, AnInstanceDeletedOnAnotherThreadWhileItsStateIsSavedGoesAfterTheSave)
{
    auto p = started();
    auto* effect = new SaveHoldingUnit();
    p->firstDeck()->effectsHost->getSlot (0)->effect->setPlugin (effect);

    std::atomic<int> order { 0 };
    int savedAt = 0, deletedAt = 0;
    juce::MemoryBlock saved;
    {
        HostWorker saver ([&]
        {
            p->getStateInformation (saved);
            savedAt = ++order;
        });
        while (! effect->inside.load())
            std::this_thread::yield();

        // The host deletes the instance on a thread of its own while the save is inside its deck's
        // effect. The message thread runs meanwhile: a deletion off it parks it on the way.
        auto* instance = p.release();
        HostWorker deleter ([&]
        {
            delete instance;
            deletedAt = ++order;
        });
        rondivo::test::pumpUntil ([&] { return deleter.done.load(); }, 2000);
        effect->letGo.signal();
        EXPECT_TRUE (rondivo::test::pumpUntil ([&] { return saver.done.load() && deleter.done.load(); }, hangCapMs));
    }
    EXPECT_EQ (savedAt, 1) << "the instance went while its state was being saved";
    EXPECT_EQ (deletedAt, 2);
    EXPECT_GT (saved.getSize(), 0u);
}

TEST_F (HostCalls, AHostedEffectIsAskedForItsStateOnTheMessageThreadOnly)
{
    auto p = started();
    auto* effect = new MessageThreadStateEffect();
    p->firstDeck()->effectsHost->getSlot (0)->effect->setPlugin (effect);

    auto savedOnAWorker = [&]
    {
        juce::MemoryBlock blob;
        HostWorker worker ([&] { p->getStateInformation (blob); });
        EXPECT_TRUE (worker.joinedWithin (hangCapMs));
        const auto tree = juce::ValueTree::readFromData (blob.getData(), blob.getSize());
        const auto node = tree.getChildWithName ("turntableManager").getChildWithName ("Turntable0")
                              .getChildWithName ("effectsChain").getChildWithName ("effect0");
        juce::MemoryBlock hosted;
        hosted.loadFromHexString (node.getProperty ("state").toString());
        return hosted.toString();
    };

    EXPECT_EQ (savedOnAWorker(), "first");
    // The effect changes and says so: once the message thread has come round, saves hold it.
    effect->change ("second");
    EXPECT_TRUE (rondivo::test::pumpUntil ([&] { return savedOnAWorker() == "second"; }, hangCapMs));
    EXPECT_EQ (effect->askedElsewhere.load(), 0) << "the hosted effect was asked for its state away from the message thread";
}

TEST_F (HostCalls, BadStatesOnAWorkerReturnAndChangeNothing)
{
    leaveSettingsAndAState (2, 0.4f);

    juce::Random random (96);
    juce::MemoryBlock garbage (50u * 1024u * 1024u);
    for (size_t i = 0; i < garbage.getSize(); ++i)
        garbage[i] = (char) random.nextInt (256);
    const char shortXml[] = { 'V', 'C', '2', '!', 0x00, 0x00, 0x20, 0x03, '<', 'a', '/', '>' };
    juce::ValueTree otherUnit ("SamplePlayer");
    otherUnit.appendChild (juce::ValueTree ("Volume").setProperty ("value", 0.5, nullptr), nullptr);
    juce::MemoryOutputStream otherBytes;
    otherUnit.writeToStream (otherBytes);

    const struct { const char* name; juce::MemoryBlock blob; } cases[] = {
        { "0 bytes", {} },
        { "50 MB of noise", garbage },
        { "an XML header that claims 50 MB", juce::MemoryBlock (shortXml, sizeof (shortXml)) },
        { "another unit's state", otherBytes.getMemoryBlock() },
    };

    auto p = started();
    const auto before = stateOf (*p);
    const float crossfade = p->turntableManager->crossfade->getPlainValue();
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        {
            HostWorker worker ([&] { p->setStateInformation (c.blob.getData(), (int) c.blob.getSize()); });
            EXPECT_TRUE (worker.joinedWithin (hangCapMs));
        }
        settle (*p);
        EXPECT_TRUE (stateOf (*p) == before);
        EXPECT_FLOAT_EQ (p->turntableManager->crossfade->getPlainValue(), crossfade);
    }
}

TEST_F (HostCalls, AnInstanceMadeOnAHostWorkerWhileTheMessageThreadJoinsItIsWholeAtOnce)
{
    constexpr int slots = 3;
    const auto saved = leaveSettingsAndAState (slots, 0.6f);

    const struct { const char* name; bool restores; } cases[] = {
        { "made, saved, played", false },
        { "made, saved, restored, played, saved", true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const BarredWaits barred;

        // The host makes the instance on its worker and uses it there; its message thread joins
        // the worker and runs nothing meanwhile (what the making left for it stays queued).
        std::unique_ptr<RondivoProcessor> p;
        juce::MemoryBlock atOnce, afterUse;
        int hostParameters = -1;
        {
            HostWorker worker ([&]
            {
                p.reset (makeInstanceForHost());
                hostParameters = p->getParameters().size();
                p->getStateInformation (atOnce);
                if (c.restores)
                    p->setStateInformation (saved.getData(), (int) saved.getSize());
                playBlocks (*p, 256, 8);
                p->getStateInformation (afterUse);
            });
            ASSERT_TRUE (worker.joinedWithin (hangCapMs)) << "the making on the host's worker waits for the message thread";
        }
        EXPECT_EQ (barred.list(), "");

        // Once the message thread has done what the making left it, the instance is what the
        // host was shown at once.
        settle (*p);
        EXPECT_EQ (p->getParameters().size(), hostParameters);
        EXPECT_TRUE (p->liveScratch) << "the settings never arrived";
        const auto later = stateOf (*p);
        EXPECT_EQ (longestDeckChainIn (later), slots);
        EXPECT_TRUE (afterUse == later) << "the state saved on the worker is not the one the instance keeps";
        if (c.restores)
        {
            EXPECT_TRUE (later == saved) << "the restored state saves other bytes";
            EXPECT_FLOAT_EQ (p->turntableManager->crossfade->getPlainValue(), 0.6f);
        }
        else
        {
            EXPECT_TRUE (atOnce == later) << "the state saved right after the making differs from the one kept";
        }
    }
}

TEST_F (HostCalls, AnInstanceDeletedBeforeTheWorkItsMakingLeftRanLeavesThatWorkNothingToTouch)
{
    leaveSettingsAndAState (3, 0.2f);
    for (int round = 0; round < 4; ++round)
    {
        SCOPED_TRACE ("round " + std::to_string (round));
        const BarredWaits barred;
        RondivoProcessor* made = nullptr;
        {
            HostWorker worker ([&] { made = makeInstanceForHost(); });
            ASSERT_TRUE (worker.joinedWithin (hangCapMs));
        }
        EXPECT_EQ (barred.list(), "");

        // Deleted before the message thread has turned once: the work the making left (the
        // players joining the library's listeners, the deck chains growing to the settings' length)
        // finds the units gone. The sanitized build fails on any touch of them.
        delete made;
        rondivo::test::pumpMessages (50);

        // A library reply told now reaches only living players.
        auto other = started();
        other->sharedData->getLibrary()->webClient.sendChangeMessage();
        rondivo::test::pumpMessages (50);
        EXPECT_EQ (longestDeckChainIn (stateOf (*other)), 3);
    }
}

TEST_F (HostCalls, ADeckChainHoldingAHostedPlugInDeletedOnAHostWorkerLetsTheMessageThreadOwnItsEnd)
{
    std::atomic<int> owningTheMessageThread { 0 }, elsewhere { 0 };
    for (int round = 0; round < 3; ++round)
    {
        SCOPED_TRACE ("round " + std::to_string (round));
        auto p = started();
        p->firstDeck()->effectsHost->getSlot (0)->effect->setPlugin (new DeletionNotingStandIn (owningTheMessageThread, elsewhere));
        p->prepareToPlay (48000.0, 256);
        juce::AudioBuffer<float> buffer (4, 256);
        juce::MidiBuffer midi;
        p->processBlock (buffer, midi);

        // The message thread keeps delivering meanwhile, as a host's does.
        auto* instance = p.release();
        HostWorker deleter ([instance] { delete instance; });
        EXPECT_TRUE (rondivo::test::pumpUntil ([&] { return deleter.done.load(); }, hangCapMs));
        rondivo::test::pumpMessages (20);
        EXPECT_EQ (owningTheMessageThread.load(), round + 1) << "the hosted plug-in was not deleted";
        EXPECT_EQ (elsewhere.load(), 0) << "the hosted plug-in was deleted away from the message thread";
    }
}
} // namespace
