// The processor's global settings: first start, a new instance, and files from older versions.

#include "framework/EffectHost.h"
#include "framework/globals.h"
#include "processor/PluginProcessor.h"
#include "processor/Turntable.h"
#include "processor/TurntableMidiAdaptor.h"
#include "processor/VinylAdaptor.h"
#include "sampler/SamplePlayer.h"
#include "support/DeckChainsInState.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <atomic>
#include <mutex>
#include <thread>

using rondivo::test::longestDeckChainIn;

namespace
{
class ProcessorSettings : public ::testing::Test
{
protected:
    void SetUp() override { settingsFile().deleteFile(); }
    void TearDown() override { settingsFile().deleteFile(); }

    static juce::File settingsFile() { return mapsDir.getChildFile ("Rondivo"); }

    /** A processor as the plug-in wrapper makes it, once its first settings load is done. */
    static std::unique_ptr<RondivoProcessor> start()
    {
        auto p = std::make_unique<RondivoProcessor>();
        p->setAsMasterProcessor();
        p->initParams();
        EXPECT_TRUE (p->waitForLoadSaveIdle (5000));
        return p;
    }

    static VinylAdaptor& vinyl (RondivoProcessor& p) { return *p.firstDeck()->vinylAdaptor; }
    static TurntableMidiAdaptor& platter (RondivoProcessor& p) { return *p.firstDeck()->midiAdaptor; }
    static MidiParam& inputGain (RondivoProcessor& p) { return *vinyl (p).inputNode.volumeParam; }

    static void expectRange (MidiParam& p, float low, float high)
    {
        const auto& props = p.pvo->unquantisedProps;
        EXPECT_EQ (props.fullRange.start, low);
        EXPECT_EQ (props.fullRange.end, high);
        EXPECT_EQ (props.currentRange.start, low);
        EXPECT_EQ (props.currentRange.end, high);
    }

    /** Lets a parameter hold a value outside the ranges of today, as an older version saved it. */
    static void setOutsideToday (MidiParam& p, float low, float high, float value)
    {
        auto& props = p.pvo->unquantisedProps;
        props.fullRange.start = low;
        props.fullRange.end = high;
        p.setRange (low, high);
        p.setParamValue (value);
    }


    /** Leaves a settings file behind whose deck chains hold `slots` effects. */
    static void keepDeckChainsOf (int slots)
    {
        auto p = start();
        for (auto* deck : p->turntableManager->turntables)
            while (deck->effectsHost->getNumSlots() < slots)
                deck->effectsHost->addEffect();
    }

    juce::SharedResourcePointer<MySharedData> shared;
};

TEST_F (ProcessorSettings, FirstStartTakesTheDefaults)
{
    auto p = start();
    EXPECT_EQ (vinyl (*p).timecodeReader->getTimecodeType(), 0);
    EXPECT_TRUE (vinyl (*p).enabled.load());
    EXPECT_TRUE (vinyl (*p).useNoiseF.load());
    EXPECT_TRUE (vinyl (*p).useControlFilter.load());
    EXPECT_TRUE (platter (*p).useControl.load());
    EXPECT_EQ (platter (*p).preferredDevice, "all");
    EXPECT_EQ (platter (*p).midiTouchMode.load(), 0);
    EXPECT_FALSE (p->liveScratch);
    EXPECT_EQ (p->turntableManager->crossfade->getPlainValue(), 0.5f);

    expectRange (inputGain (*p), 0.0f, 40.0f);
    EXPECT_EQ (inputGain (*p).pvo->unquantisedProps.defaultValue, 0.0f) << "reset goes to 0 dB";
    expectRange (*vinyl (*p).freq, 10.0f, 40.0f);
    for (auto* player : p->samplePlayers)
        EXPECT_EQ (player->linkedTurntable, p->firstDeck());
}

TEST_F (ProcessorSettings, ANewInstanceGetsTheSettingsBackButACentredCrossfader)
{
    {
        auto p = start();
        vinyl (*p).setTimecodeType (3);
        vinyl (*p).enabled = false;
        vinyl (*p).useNoiseF = false;
        vinyl (*p).useControlFilter = false;
        inputGain (*p).setParamValue (30.0f);
        vinyl (*p).freq->setParamValue (25.0f);
        vinyl (*p).cutoff->setParamValue (-30.0f);
        platter (*p).preferredDevice = "Deck Controller";
        platter (*p).midiTouchMode = 2;
        platter (*p).useControl = false;
        auto& manager = *p->turntableManager;
        manager.crossfade->setParamValue (0.2f);
        manager.crossfade->invertedFlag = true;
        manager.crossfadeCurve->setParamValue (2.0f);
        manager.crossfadeOffset->setParamValue (1.5f);
        p->liveScratch = true;
    } // closing the plug-in writes the settings

    ASSERT_TRUE (settingsFile().existsAsFile());
    auto p = start();
    EXPECT_EQ (vinyl (*p).timecodeReader->getTimecodeType(), 3);
    EXPECT_TRUE (vinyl (*p).enabled.load()) << "the timecode input always comes back on";
    EXPECT_FALSE (vinyl (*p).useNoiseF.load());
    EXPECT_FALSE (vinyl (*p).useControlFilter.load());
    EXPECT_FLOAT_EQ (inputGain (*p).getPlainValue(), 30.0f) << "a gain inside today's range survives";
    EXPECT_FLOAT_EQ (vinyl (*p).freq->getPlainValue(), 25.0f);
    EXPECT_FLOAT_EQ (vinyl (*p).cutoff->getPlainValue(), -30.0f);
    EXPECT_EQ (platter (*p).preferredDevice, "Deck Controller");
    EXPECT_EQ (platter (*p).midiTouchMode.load(), 2);
    EXPECT_FALSE (platter (*p).useControl.load());
    auto& manager = *p->turntableManager;
    EXPECT_EQ (manager.crossfade->getPlainValue(), 0.5f);
    EXPECT_TRUE (manager.crossfade->invertedFlag) << "the crossfader's inversion is a setting";
    EXPECT_FLOAT_EQ (manager.crossfadeCurve->getPlainValue(), 2.0f);
    EXPECT_FLOAT_EQ (manager.crossfadeOffset->getPlainValue(), 1.5f);
    EXPECT_TRUE (p->liveScratch);
}

TEST_F (ProcessorSettings, HostsCrossfaderPositionBeforeTheFirstLoadIsKept)
{
    {
        auto p = start();
        p->turntableManager->crossfade->setParamValue (0.2f);
    }
    // A host may restore or automate the instance before its worker has read the settings.
    auto p = std::make_unique<RondivoProcessor>();
    p->turntableManager->crossfade->setParamValue (0.3f);
    p->setAsMasterProcessor();
    ASSERT_TRUE (p->waitForLoadSaveIdle (5000));
    EXPECT_FLOAT_EQ (p->turntableManager->crossfade->getPlainValue(), 0.3f);
}

TEST_F (ProcessorSettings, AStateRestoredWhileTheSettingsLoadRunsEndsAndKeepsBoth)
{
    juce::MemoryBlock saved;
    int slots = 0;
    {
        auto first = start();
        first->liveScratch = true;
        first->turntableManager->crossfade->setParamValue (0.7f);
        // A longer chain than a new deck has: the load asks for a slot only the message thread
        // makes.
        first->firstDeck()->effectsHost->addEffect();
        slots = first->firstDeck()->effectsHost->getNumSlots();
        first->getStateInformation (saved);
    }

    // The Standalone app restores its saved state on the message thread while the settings load
    // runs on the worker; neither may wait for the other. A hang here ends the run with a reason
    // rather than at the suite's time-out.
    auto p = std::make_unique<RondivoProcessor>();
    p->setAsMasterProcessor();
    p->initParams();
    // The message loop does not run meanwhile: the slots the settings ask for are not made yet.
    auto settingsLoadBegun = [&] { return p->loadSaveJob.load() == InternalPlugin::settingsJob || p->settingsIntact.load(); };
    for (int i = 0; i < 5000 && ! settingsLoadBegun(); ++i)
        juce::Thread::sleep (1);
    ASSERT_TRUE (settingsLoadBegun()) << "the settings load has not started";

    std::mutex m;
    std::condition_variable cv;
    bool restored = false;
    std::thread watchdog ([&]
    {
        std::unique_lock<std::mutex> lock (m);
        if (! cv.wait_for (lock, std::chrono::seconds (120), [&] { return restored; }))
        {
            std::fprintf (stderr, "The state restore and the settings load wait for each other\n");
            std::abort();
        }
    });
    p->setStateInformation (saved.getData(), (int) saved.getSize());
    {
        const std::lock_guard<std::mutex> lock (m);
        restored = true;
    }
    cv.notify_one();
    watchdog.join();

    EXPECT_TRUE (p->waitForLoadSaveIdle (5000));
    EXPECT_TRUE (p->liveScratch) << "the settings arrived";
    EXPECT_EQ (p->firstDeck()->effectsHost->getNumSlots(), slots) << "the chain grew";
    EXPECT_FLOAT_EQ (p->turntableManager->crossfade->getPlainValue(), 0.7f) << "the state arrived";
}

TEST_F (ProcessorSettings, AnInstanceClosedBeforeItsSettingsLoadedLeavesThemAsTheyWere)
{
    {
        auto p = start();
        p->liveScratch = true;
    }
    // A host scanning plug-ins opens and closes instances at once: their settings load may not
    // have started, or be running, when they close.
    for (int round = 0; round < 20; ++round)
    {
        auto p = std::make_unique<RondivoProcessor>();
        p->setAsMasterProcessor();
    }
    EXPECT_TRUE (start()->liveScratch);
}

TEST_F (ProcessorSettings, StoredValuesFromOlderRangesAndUnknownTypesComeBackSafe)
{
    struct Case { float gain, freq; int type; float expectedGain, expectedFreq; int expectedType; };
    const Case cases[] = {
        { 60.0f, 150.0f, 9, 40.0f, 40.0f, 0 },  // above today's ranges; a type from a newer version
        { -30.0f, 5.0f, 7, 0.0f, 10.0f, 7 },    // below them; the last known type
        { 12.0f, 20.0f, 1, 12.0f, 20.0f, 1 },
    };
    for (const auto& c : cases)
    {
        {
            auto p = start();
            setOutsideToday (inputGain (*p), -80.0f, 80.0f, c.gain);
            setOutsideToday (*vinyl (*p).freq, 1.0f, 200.0f, c.freq);
            vinyl (*p).setTimecodeType (c.type);
        }
        auto p = start();
        EXPECT_FLOAT_EQ (inputGain (*p).getPlainValue(), c.expectedGain) << c.gain;
        EXPECT_FLOAT_EQ (vinyl (*p).freq->getPlainValue(), c.expectedFreq) << c.freq;
        EXPECT_EQ (vinyl (*p).timecodeReader->getTimecodeType(), c.expectedType) << c.type;
        expectRange (inputGain (*p), 0.0f, 40.0f);
        expectRange (*vinyl (*p).freq, 10.0f, 40.0f);
    }
}

TEST_F (ProcessorSettings, PlayersKeepTheirOwnSettings)
{
    {
        auto p = start();
        for (int i = 0; i < RondivoProcessor::numPlayers; ++i)
            p->player (i)->param (SamplePlayer::muteIndex)->invertedFlag = (i % 2 == 1);
    }
    auto p = start();
    for (int i = 0; i < RondivoProcessor::numPlayers; ++i)
        EXPECT_EQ (p->player (i)->param (SamplePlayer::muteIndex)->invertedFlag, i % 2 == 1) << i;
}
} // namespace

namespace
{
TEST_F (ProcessorSettings, AStateTakenAtOnceIsTheStateTheInstanceWillHave)
{
    constexpr int slots = 4;
    keepDeckChainsOf (slots);

    // Taken on the message thread before any message has run: the settings load cannot have
    // grown a chain yet, for that waits for this very thread.
    auto p = std::make_unique<RondivoProcessor>();
    p->setAsMasterProcessor();
    p->initParams();
    juce::MemoryBlock atOnce;
    p->getStateInformation (atOnce);

    ASSERT_TRUE (p->waitForLoadSaveIdle (20000));
    rondivo::test::pumpMessages (50);
    juce::MemoryBlock later;
    p->getStateInformation (later);
    EXPECT_EQ (longestDeckChainIn (atOnce), slots);
    EXPECT_EQ (longestDeckChainIn (later), slots);
    EXPECT_TRUE (atOnce == later) << "the state taken at once differs from the one taken once the settings are in";

    // Loaded into another instance and saved again, it gives the same bytes.
    auto other = start();
    other->setStateInformation (atOnce.getData(), (int) atOnce.getSize());
    ASSERT_TRUE (other->waitForLoadSaveIdle (20000));
    rondivo::test::pumpMessages (50);
    juce::MemoryBlock again;
    other->getStateInformation (again);
    EXPECT_TRUE (again == atOnce) << "a reload of the state taken at once saves other bytes";
}

TEST_F (ProcessorSettings, AStateTakenOnAHostThreadBeforeTheSettingsArriveHoldsThem)
{
    constexpr int slots = 4;
    keepDeckChainsOf (slots);

    auto p = std::make_unique<RondivoProcessor>();
    p->setAsMasterProcessor();
    p->initParams();

    // The host's thread saves while this (message) thread runs nothing: the settings load, read
    // on the worker or on the host's thread itself, asks for chain slots this thread makes later.
    std::atomic<bool> saved { false };
    juce::MemoryBlock fromHost;
    std::thread host ([&]
    {
        p->getStateInformation (fromHost);
        saved = true;
    });
    for (int i = 0; i < 60000 && ! saved.load(); ++i)
        juce::Thread::sleep (1);
    EXPECT_TRUE (saved.load()) << "the save waited for the message thread";
    ASSERT_TRUE (rondivo::test::pumpUntil ([&] { return saved.load(); }, 60000));
    host.join();
    EXPECT_LT (p->firstDeck()->effectsHost->getNumSlots(), slots) << "the message thread made slots while it ran nothing";

    ASSERT_TRUE (p->waitForLoadSaveIdle (20000));
    rondivo::test::pumpMessages (50);
    juce::MemoryBlock later;
    p->getStateInformation (later);
    EXPECT_EQ (longestDeckChainIn (fromHost), slots);
    EXPECT_EQ (p->firstDeck()->effectsHost->getNumSlots(), slots);
    EXPECT_TRUE (fromHost == later);
}
} // namespace
