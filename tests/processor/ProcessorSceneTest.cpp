// The song scene: its layout, a host state carried into a fresh instance, and staff packs.

#include "framework/ChainTestHelpers.h"
#include "framework/TestPlugins.h"
#include "framework/globals.h"
#include "processor/PluginProcessor.h"
#include "processor/Turntable.h"
#include "processor/TurntableManager.h"
#include "sampler/SamplePlayer.h"
#include "support/OffThreadTreeChanges.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <thread>

namespace
{
using rondivo::test::pumpUntil;

// The fixture clears the settings file between tests, not within one. A test that closes one
// processor and then starts another has the second read the settings the first wrote, so a value
// found in the second may come from those settings as well as from the song.
class SongScene : public ::testing::Test
{
protected:
    // Closing a processor writes the machine's settings: each test starts and ends without them.
    void SetUp() override { mapsDir.getChildFile ("Rondivo").deleteFile(); }
    // This runs after the test body's locals are destroyed, so the processors a test held have
    // closed and written their settings by now. The file can therefore be removed for good.
    void TearDown() override { mapsDir.getChildFile ("Rondivo").deleteFile(); }

    // Returns a processor whose first settings load has ended. The check inside is an EXPECT
    // because GoogleTest's ASSERT macros need a function returning void, so after a time-out the
    // caller still gets the processor and its test goes on.
    static std::unique_ptr<RondivoProcessor> start()
    {
        auto p = std::make_unique<RondivoProcessor>();
        p->setAsMasterProcessor();
        p->initParams();
        // The settings load may hand slots of a saved chain map to the message thread.
        EXPECT_TRUE (pumpUntil ([&] { return p->waitForLoadSaveIdle (0); }));
        // One more pump lets messages run that were still queued when the load went idle.
        rondivo::test::pumpMessages (20);
        return p;
    }

    static MidiParam& stackDecay (RondivoProcessor& p, int i) { return *p.player (i)->param (SamplePlayer::stackDecayIndex); }

    /** A short stereo WAV file of length samples at the test rate. */
    static void writeClip (const juce::File& file, int length)
    {
        // The wave moves 0.01 radians a sample and peaks at 0.5, so even the shortest clip of 1000
        // samples covers about one and a half cycles and is not silent.
        juce::AudioBuffer<float> b (2, length);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < length; ++i)
                b.setSample (c, i, 0.5f * std::sin (0.01f * (float) i));
        juce::WavAudioFormat wav;
        // On success the writer owns the stream and completes the file when it is destroyed at the
        // end of this function. FileOutputStream appends to an existing file, so each call needs a
        // path not used before.
        std::unique_ptr<juce::AudioFormatWriter> writer (
            wav.createWriterFor (new juce::FileOutputStream (file), rate, 2, 32, {}, 0));
        // A failure here leaves writeClip only. The calling test carries on and fails later, when
        // the clip does not load.
        ASSERT_NE (writer, nullptr);
        writer->writeFromAudioSampleBuffer (b, 0, length);
    }

    // The files are written at this rate and the players' clips are set to it as well, so a loaded
    // clip is expected to have as many samples as were written.
    static constexpr double rate = 44100.0;

    // As a fixture member this is built before SetUp and destroyed after TearDown, so it outlives
    // the processors a test keeps in local variables.
    rondivo::test::SharedWithNativeEffects listed;
};

TEST_F (SongScene, HoldsAnEmptyMarkerThePlayerTreesAndThenTheDecks)
{
    auto p = start();
    juce::ValueTree scene ("Rondivo");
    p->saveScene (scene);

    const auto marker = scene.getChildWithName ("rondivo");
    ASSERT_TRUE (marker.isValid());
    EXPECT_EQ (marker.getNumProperties(), 0);
    EXPECT_EQ (marker.getNumChildren(), 0);

    // indexOf gives -1 for a missing child, so the assertion below stops the test before the order
    // checks compare against a meaningless position.
    const int decksAt = scene.indexOf (scene.getChildWithName ("turntableManager"));
    ASSERT_GE (decksAt, 0);
    for (int i = 0; i < RondivoProcessor::numPlayers; ++i)
    {
        const auto sampler = scene.getChildWithName ("Sampler" + juce::String (i));
        ASSERT_TRUE (sampler.isValid()) << i;
        EXPECT_LT (scene.indexOf (sampler), decksAt) << i;
        EXPECT_TRUE (sampler.getChildWithName (p->player (i)->getPlugID()).isValid()) << i;
    }
    EXPECT_TRUE (scene.getChildWithName ("turntableManager").getChildWithName ("Turntable0").isValid());

    // A load reads the song and fills nothing in: an empty one stays empty (it may be the unit's
    // own tree, which other threads hear from), and a save still holds every part.
    juce::ValueTree empty ("Rondivo");
    p->loadScene (empty);
    EXPECT_EQ (empty.getNumChildren(), 0);
    juce::ValueTree after ("Rondivo");
    p->saveScene (after);
    for (auto* name : { "rondivo", "Sampler0", "Sampler4", "turntableManager" })
        EXPECT_TRUE (after.getChildWithName (name).isValid()) << name;
}

// Gives each player its own values, saves the song from one instance, closes it and restores the
// song into another. Because the values differ from player to player, a mix-up between two players
// fails too, not just a lost value.
TEST_F (SongScene, HostStateRestoresEveryPlayerAndTheDeckInAFreshInstance)
{
    rondivo::test::TempFolder folder;
    juce::Array<juce::File> clips;
    for (int i = 0; i < RondivoProcessor::numPlayers; ++i)
    {
        clips.add (folder / ("clip " + juce::String (i) + ".wav"));
        writeClip (clips.getLast(), 1000 * (i + 1));
    }
    // The expected values are computed from the index in both halves of the test. Player 3, for
    // example, has a clip of 4000 samples, a cue at 0.4 and a loop start at 0.15.
    auto clipLength = [] (int i) { return 1000 * (i + 1); };
    auto cue = [] (int i) { return 0.1f * (float) (i + 1); };
    auto loopIn = [] (int i) { return 0.05f * (float) i; };

    juce::MemoryBlock blob;
    {
        auto a = start();
        for (int i = 0; i < RondivoProcessor::numPlayers; ++i)
        {
            auto& player = *a->player (i);
            // This test does not call prepareToPlay, so the clip is given its rate by hand before
            // the file is loaded.
            player.clip->setSampleRate ((float) rate);
            player.clip->loadFileToClip (clips[i]);
            // isLoading is also false before a load has begun, so the sample count is needed to
            // tell a finished load from one that has not started.
            ASSERT_TRUE (pumpUntil ([&] { return ! player.clip->isLoading() && player.clip->getNumSamples() > 0; }));
            // Player i uses cue slot i, so the slot must survive the reload along with the value.
            player.cuePoints.set (i, cue (i));
            player.loopPoints[0]->setParamValue (loopIn (i));
            player.loopPoints[1]->setParamValue (0.9f);
            stackDecay (*a, i).setParamValue (10.0f * (float) (i + 1));
            player.outputNode.volumeParam->setParamValue (-3.0f * (float) (i + 1));
            player.playMode = SamplePlayer::loopMode;
            player.param (SamplePlayer::syncLockIndex)->setParamValue (1.0f);
            player.refreshMode();
        }
        auto& deck = *a->firstDeck();
        deck.mixerChannel.volumeParam->setParamValue (-9.0f);
        auto slot = deck.effectsHost->getSlot (0);
        slot->loadPlugin (rondivo::test::gainDescription(), true);
        // The state is taken a few lines further on, so the effect has to be in its slot by then
        // to be part of what is saved.
        ASSERT_TRUE (rondivo::test::waitUntilLoaded (*slot));
        // Sync and play speed are moved here to show that they do not travel. The last checks
        // expect sync at 1 and speed at 0 in the second instance, not the 0 and 2 set here.
        deck.param (Turntable::syncIndex)->setParamValue (0.0f);
        deck.param (Turntable::playSpeedIndex)->setParamValue (2.0f);
        a->getStateInformation (blob);
    }

    auto b = start();
    for (auto* player : b->samplePlayers)
    {
        // A started processor already links its players to the first deck. Clearing the link makes
        // the later check prove that the restore sets it, rather than that it was there from the
        // start.
        player->linkedTurntable = nullptr;
        player->clip->setSampleRate ((float) rate);
    }
    b->setStateInformation (blob.getData(), (int) blob.getSize());

    auto& deck = *b->firstDeck();
    // The restore finishes in stages, so the test pumps until the five stack decays read 10 to 50
    // and the deck's effect has an instance. Only then are the other values worth reading.
    ASSERT_TRUE (pumpUntil ([&]
    {
        for (int i = 0; i < RondivoProcessor::numPlayers; ++i)
            if (std::abs (stackDecay (*b, i).getPlainValue() - 10.0f * (float) (i + 1)) > 1.0e-3f)
                return false;
        return deck.effectsHost->getSlot (0)->effect->hasInstance();
    })) << "player 0 came back with " << stackDecay (*b, 0).getPlainValue();

    for (int i = 0; i < RondivoProcessor::numPlayers; ++i)
    {
        auto* player = b->player (i);
        // The saved volume is -3 dB times the player's number counted from one, so adding that
        // amount back should leave nearly zero. For player 4 this is -15 + 15.
        ASSERT_TRUE (pumpUntil ([&] { return std::abs (player->outputNode.volumeParam->getPlainValue() + 3.0f * (float) (i + 1)) < 1.0e-3f; }))
            << "player " << i;
        // The file is compared as well as the loading flag, since a player that has not yet begun
        // its load is not loading either.
        ASSERT_TRUE (pumpUntil ([&] { return player->clip->getClipFile() == clips[i] && ! player->clip->isLoading(); }))
            << "player " << i << " holds " << player->clip->getClipFile().getFullPathName();
        ASSERT_TRUE (player->waitForLoadSaveIdle (5000));
        EXPECT_EQ (player->clip->getNumSamples(), clipLength (i)) << "player " << i;
        EXPECT_FLOAT_EQ (player->cuePoints[i], cue (i)) << "player " << i;
        EXPECT_NEAR (player->loopPoints[0]->getPlainValue(), loopIn (i), 1.0e-5f) << "player " << i;
        EXPECT_NEAR (player->loopPoints[1]->getPlainValue(), 0.9f, 1.0e-5f) << "player " << i;
        EXPECT_EQ (player->linkedTurntable, &deck) << "player " << i;
        EXPECT_EQ (player->playMode.load(), SamplePlayer::loopMode) << "player " << i;
        EXPECT_EQ (player->param (SamplePlayer::syncLockIndex)->getPlainValue(), 1.0f) << "player " << i;
    }
    EXPECT_FLOAT_EQ (deck.mixerChannel.volumeParam->getPlainValue(), -9.0f);
    EXPECT_EQ (deck.param (Turntable::syncIndex)->getPlainValue(), 1.0f);
    EXPECT_EQ (deck.param (Turntable::playSpeedIndex)->getPlainValue(), 0.0f);
    EXPECT_TRUE (b->waitForLoadSaveIdle (5000));
}

// Saving a song can write the song's pack into a player's meta. This happens when the user's
// address matches the staff list and the player has no pack or the pack "User"; a pack such as
// "Own" is kept.
TEST_F (SongScene, OnlyStaffFileUnpackedPlayersUnderTheSongsPack)
{
    juce::SharedResourcePointer<MySharedData> shared;
    // A null playerPack means the player has no pack property at all, and a null expected means it
    // must still read as empty after the save.
    struct Case { const char* email; const char* playerPack; const char* expected; };
    const Case cases[] = {
        { "dj@example.com", nullptr, nullptr },      // not on the staff list: nothing changes
        { "boss@quorvel.com", nullptr, "Club" },
        { "boss@quorvel.com", "User", "Club" },
        { "boss@quorvel.com", "Own", "Own" },
    };
    shared->settingsFile->setValue (MySharedData::staffListKey, "@quorvel.com");
    auto p = start();
    p->meta.setProperty ("pack", "Club", nullptr);
    for (const auto& c : cases)
    {
        shared->userTree.setProperty ("email", c.email, nullptr);
        // This is a reference to the player's own tree, so the change made by saveScene can be
        // read back through it below.
        auto& meta = p->player (2)->meta;
        // The previous case may have left "Club" behind, and without this removal the next case
        // would start with a pack already filed.
        meta.removeProperty ("pack", nullptr);
        if (c.playerPack != nullptr)
            meta.setProperty ("pack", c.playerPack, nullptr);

        juce::ValueTree scene ("Rondivo");
        p->saveScene (scene);
        EXPECT_EQ (meta.getProperty ("pack").toString(), juce::String (c.expected != nullptr ? c.expected : ""))
            << c.email << " / " << (c.playerPack != nullptr ? c.playerPack : "none");
    }
    // The user tree and the settings are shared across the process, so both are put back or later
    // tests would save as staff.
    shared->userTree.removeProperty ("email", nullptr);
    shared->settingsFile->setValue (MySharedData::staffListKey, "");
}
} // namespace

namespace
{
// Nothing pumps messages between the restore and the reads, so the values must be in place when
// setStateInformation returns, not after a later message.
TEST_F (SongScene, HostParametersReadTheLoadedStateAsSoonAsTheRestoreReturns)
{
    juce::MemoryBlock blob;
    const float saved[] = { 0.3f, 0.6f, 0.0f, 1.0f, 0.0f, 1.0f, 0.0f };
    {
        auto a = start();
        for (int i = 0; i < 7; ++i)
            a->getParameters()[i]->setValueNotifyingHost (saved[i]);
        rondivo::test::pumpMessages (50);
        a->getStateInformation (blob);
    }

    auto b = start();
    // Each parameter is first set to the mirror of its saved value, 0.3 to 0.7 and 0 to 1. One
    // that the restore skipped is then certain to read wrong.
    for (int i = 0; i < 7; ++i)
        b->getParameters()[i]->setValueNotifyingHost (1.0f - saved[i]);
    b->setStateInformation (blob.getData(), (int) blob.getSize());
    for (int i = 0; i < 7; ++i)
        EXPECT_NEAR (b->getParameters()[i]->getValue(), saved[i], 1.0e-4f) << b->getParameters()[i]->getName (32);
    juce::MemoryBlock again;
    b->getStateInformation (again);
    EXPECT_TRUE (again == blob);
}
} // namespace

namespace
{
/** The song tree of a host blob, as XML text for readable failures. */
juce::String songText (const juce::MemoryBlock& blob)
{
    return juce::ValueTree::readFromData (blob.getData(), blob.getSize()).toXmlString();
}

// Waits until the players, their clips and the processor have finished with a restored song, and
// returns false at the first wait that times out. It must be called on the message thread, because
// it pumps messages.
bool settledSong (RondivoProcessor& p)
{
    for (auto* player : p.samplePlayers)
        if (! player->waitForLoadSaveIdle (5000) || ! pumpUntil ([player] { return ! player->clip->isLoading(); }))
            return false;
    // Messages posted by the players may give the processor new work, so they are run before its
    // own idle check, which has to come last.
    rondivo::test::pumpMessages (100);
    return p.waitForLoadSaveIdle (5000);
}

TEST_F (SongScene, AFreshSongSavesTheSameBytesAfterAReloadFromAnyThread)
{
    juce::MemoryBlock blob;
    {
        auto a = start();
        a->getStateInformation (blob);
    }

    struct Case { const char* thread; bool onMessageThread; };
    for (const auto c : { Case { "message thread", true }, Case { "host thread", false } })
    {
        auto b = start();
        juce::MemoryBlock early;
        // Restore and save run back to back on one thread. In the host thread case the message
        // thread is blocked in join meanwhile, so the save cannot rely on any message having run.
        auto restoreAndSave = [&]
        {
            b->setStateInformation (blob.getData(), (int) blob.getSize());
            b->getStateInformation (early);
        };
        if (c.onMessageThread)
            restoreAndSave();
        else
            std::thread (restoreAndSave).join();
        EXPECT_TRUE (early == blob) << c.thread << ": a save straight after the restore";

        ASSERT_TRUE (settledSong (*b)) << c.thread;
        juce::MemoryBlock again;
        b->getStateInformation (again);
        // The text is compared before the bytes, so that a mismatch prints both songs instead of a
        // bare false.
        EXPECT_EQ (songText (again), songText (blob)) << c.thread;
        EXPECT_TRUE (again == blob) << c.thread;
    }
}
} // namespace

namespace
{
TEST_F (SongScene, AHostsTriggerMoveAfterARestoreOffTheMessageThreadStays)
{
    // A plug-in's message thread is not the host's: the players' hand-over of a restored song
    // runs there later, and must neither read nor save as a release, nor undo a host's move.
    auto p = start();
    auto& play3 = *p->getParameters()[4];
    // The test finds the trigger by index, so this guards against a changed parameter order making
    // it test something else.
    ASSERT_EQ (play3.getName (32), "Play 3");
    play3.setValueNotifyingHost (1.0f);
    juce::MemoryBlock song;
    p->getStateInformation (song);
    // The song was saved with the trigger on. Turning it off now means that the 1 read after the
    // restore can only come from the song.
    play3.setValueNotifyingHost (0.0f);

    std::thread ([&] { p->setStateInformation (song.getData(), (int) song.getSize()); }).join();
    EXPECT_EQ (play3.getValue(), 1.0f);

    // No messages have run since the restore, so this move falls between the restore and the
    // players' hand-over, which is the gap under test.
    play3.setValueNotifyingHost (0.0f);
    juce::MemoryBlock beforeHandOver;
    p->getStateInformation (beforeHandOver);
    const auto tree = juce::ValueTree::readFromData (beforeHandOver.getData(), beforeHandOver.getSize());
    // Player names count from one and the trees from zero, so "Play 3" is saved under Sampler2.
    EXPECT_EQ ((double) tree.getChildWithName ("Sampler2").getChildWithName ("SamplePlayer").getChildWithName ("Launch")["value"], 0.0)
        << "a player still loading saves the trigger the host has moved";

    ASSERT_TRUE (settledSong (*p));
    EXPECT_EQ (play3.getValue(), 0.0f) << "the hand-over keeps the host's move";
    juce::MemoryBlock settled;
    p->getStateInformation (settled);
    EXPECT_TRUE (settled == beforeHandOver);
}

TEST_F (SongScene, ARichSongSavesTheSameBytesAfterAReload)
{
    // Five clips, loops and cues, shaped envelopes, and chains with an internal and a hosted effect.
    rondivo::test::TempFolder folder;
    juce::VST3PluginFormat vst3;
    auto hosted = rondivo::test::describePassThrough (vst3);
    ASSERT_NE (hosted, nullptr);
    // The hosted effect is entered in the shared plug-in list before any processor starts, so it
    // is listed while both instances exist.
    listed.shared->knownPlugins.addType (*hosted);

    auto prepared = [this]
    {
        auto p = start();
        p->prepareToPlay (rate, 512);
        return p;
    };
    // Blocks are as long as the 512 samples given to prepareToPlay. The buffer is cleared each
    // time because processBlock writes its output into it.
    auto runBlocks = [] (RondivoProcessor& p, int count)
    {
        juce::AudioBuffer<float> buffer (4, 512);
        juce::MidiBuffer midi;
        for (int b = 0; b < count; ++b)
        {
            buffer.clear();
            p.processBlock (buffer, midi);
        }
    };

    juce::MemoryBlock blob;
    {
        auto a = prepared();
        for (int i = 0; i < RondivoProcessor::numPlayers; ++i)
        {
            auto& player = *a->player (i);
            const auto clip = folder / ("clip " + juce::String (i) + ".wav");
            writeClip (clip, 2000 * (i + 1));
            player.clip->setSampleRate ((float) rate);
            player.clip->loadFileToClip (clip);
            ASSERT_TRUE (pumpUntil ([&] { return ! player.clip->isLoading() && player.clip->getNumSamples() > 0; }));
            player.cuePoints.set (i, 0.1f * (float) (i + 1));
            player.loopPoints[0]->setParamValue (0.05f * (float) i);
            player.loopPoints[1]->setParamValue (0.9f);
            player.param (SamplePlayer::attackIndex)->setParamValue (10.0f * (float) (i + 1));
            player.param (SamplePlayer::releaseIndex)->setParamValue (100.0f + (float) i);
            player.param (SamplePlayer::sustainIndex)->setParamValue (-6.0f);
            // Players 0, 2 and 4 loop and the other two do not, so both states have to survive the
            // reload.
            if (i % 2 == 0)
                player.setLooping (true);
            player.refreshMode();
        }

        auto& chain = *a->firstDeck()->effectsHost;
        // The added slot gives the deck's chain two effects, the internal one in slot 0 and the
        // hosted one in slot 1.
        chain.addEffect();
        auto internal = chain.getSlot (0), external = chain.getSlot (1);
        internal->loadPlugin (rondivo::test::gainDescription(), true);
        external->loadPlugin (*hosted, true);
        ASSERT_TRUE (rondivo::test::waitUntilLoaded (*internal));
        ASSERT_TRUE (rondivo::test::waitUntilLoaded (*external));
        rondivo::test::unitIn (*internal)->getControlParameter (0)->setParamValue (0.4f);
        external->effect->mixParam.updateValue (0.6f, true, 0.0);
        for (auto* p : external->effect->getInstance()->getParameters())
            p->setValueNotifyingHost (0.3f);

        auto playerChainSlot = a->player (1)->unitEffects->getSlot (0);
        playerChainSlot->loadPlugin (rondivo::test::gainDescription(), true);
        ASSERT_TRUE (rondivo::test::waitUntilLoaded (*playerChainSlot));

        // Both instances process four blocks before their settled save, so a change that
        // processing makes to the saved state would show up in the comparison.
        runBlocks (*a, 4);
        ASSERT_TRUE (settledSong (*a));
        a->getStateInformation (blob);
    }

    auto b = prepared();
    b->setStateInformation (blob.getData(), (int) blob.getSize());
    juce::MemoryBlock early;
    b->getStateInformation (early);
    EXPECT_EQ (songText (early), songText (blob)) << "a save before the players and effects have loaded";

    auto& chain = *b->firstDeck()->effectsHost;
    // The slot count is checked first because slot 1 does not exist until the chain has grown.
    // Growing it takes the message thread, hence the pump.
    ASSERT_TRUE (pumpUntil ([&] { return chain.getNumSlots() == 2 && chain.getSlot (1)->effect->hasInstance(); }));
    ASSERT_TRUE (settledSong (*b));
    // Player 4 has the longest clip, 2000 * 5 = 10000 samples, so this count shows that its file
    // is in.
    ASSERT_TRUE (pumpUntil ([&] { return b->player (4)->clip->getNumSamples() == 10000; }));
    runBlocks (*b, 4);
    ASSERT_TRUE (settledSong (*b));

    juce::MemoryBlock later;
    b->getStateInformation (later);
    EXPECT_EQ (songText (later), songText (blob));
    EXPECT_TRUE (later == blob);
}
TEST_F (SongScene, ALoadAwayFromTheMessageThreadChangesNoTreeOfTheSongsUnits)
{
    // A song's load on the master's worker or on a host's thread reads the song; the players and
    // decks load their parts on their own workers. None of them fills in what a song lacks by
    // writing it into the trees it holds: those trees are swapped and marked on the message thread.
    auto p = start();
    juce::MemoryBlock saved;
    p->getStateInformation (saved);
    const auto full = juce::ValueTree::readFromData (saved.getData(), saved.getSize());
    ASSERT_GT (full.getNumChildren(), 1);
    // This song keeps the type and properties of the full one but has none of the players' or
    // decks' parts, which is the case where a load might be tempted to fill them in.
    juce::ValueTree markerOnly (full.getType());
    markerOnly.copyPropertiesFrom (full, nullptr);
    markerOnly.appendChild (juce::ValueTree ("rondivo"), nullptr);

    // The watch must be in place before a load starts. It covers the processor, its players and
    // its decks, since each of them holds trees of its own.
    auto watchAll = [&p] (rondivo::test::OffThreadTreeChanges& changes)
    {
        changes.watch (*p);
        for (auto* player : p->samplePlayers)
            changes.watch (*player);
        for (auto* deck : p->turntableManager->turntables)
            changes.watch (*deck);
    };

    struct Case { const char* what; juce::ValueTree tree; };
    for (const auto& c : { Case { "its whole song", full }, Case { "a song holding only its marker", markerOnly } })
    {
        {
            rondivo::test::OffThreadTreeChanges changes;
            watchAll (changes);
            // The load gets a copy, so the case's own tree is still unchanged when the second half
            // writes it to a stream.
            p->LoadVar (c.tree.createCopy(), false);
            // This is an EXPECT so that a time-out still reaches stopWatching and the report of
            // changes below.
            EXPECT_TRUE (settledSong (*p)) << c.what;
            changes.stopWatching();
            EXPECT_TRUE (changes.changes().isEmpty()) << c.what << ", loaded on the master's worker: "
                                                      << changes.changes().joinIntoString ("; ");
        }
        {
            juce::MemoryOutputStream out;
            c.tree.writeToStream (out);
            rondivo::test::OffThreadTreeChanges changes;
            watchAll (changes);
            std::thread host ([&] { p->setStateInformation (out.getData(), (int) out.getDataSize()); });
            host.join();
            // The restore has returned, but the players and decks may still be loading. The watch
            // therefore stays on until they settle, and their workers are covered too.
            EXPECT_TRUE (settledSong (*p)) << c.what;
            changes.stopWatching();
            EXPECT_TRUE (changes.changes().isEmpty()) << c.what << ", restored on a host's thread: "
                                                      << changes.changes().joinIntoString ("; ");
        }
    }
}
} // namespace
