/*
 * Checks how a sample player writes itself into a scene tree and comes back from one: points,
 * modes, envelope ranges, clip paths, recordings put on disk by a save, market clips and uploads.
 * A typical test builds a player with makePlayer, fills its clip through record or a WAV from
 * writeClip, then calls saved or loadScene and compares the tree, the disk and the player. Clips
 * arrive some time after the call that asks for them, so the tests pump messages until clipLoaded
 * agrees. The user tree and media folders are shared state, which the fixtures reset so that one
 * test's sign-in or files do not reach the next.
 */
#include "sampler/SamplePlayer.h"

#include "framework/EffectHost.h"
#include "framework/globals.h"
#include "library/LibraryManager.h"
#include "online/RawHttpPeer.h"
#include "online/WebRequest.h"
#include "online/ServiceClientTest.h"
#include "online/WebSettings.h"
#include "processor/ProcessorFixture.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <limits>

using rondivo::test::pumpUntil;
using rondivo::test::TempFolder;

namespace
{
// Test files are written at the rate the players are prepared with, and the tests compare frame
// counts such as 5000 or 22050 directly.
constexpr double rate = 44100.0;
constexpr int block = 512;

// A deck with constant answers that belongs to no manager. Players keep a plain pointer to it, so
// it has to outlive them.
struct StillDeck : LinkedDeck
{
    // 8192 entries cover sixteen blocks of 512, each at speed 1. The vector is not resized
    // afterwards, so the pointer handed out by getSpeedArray stays valid as long as the deck
    // lives.
    std::vector<float> speed = std::vector<float> (8192, 1.0f);
    const float* getSpeedArray() const noexcept override { return speed.data(); }
    bool isTouched() const noexcept override { return false; }
    float getFriction() const noexcept override { return 1.0f; }
    float getPlaySpeedSemitones() const noexcept override { return 0.0f; }
};

/** A short stereo WAV whose left channel is a ramp, so a loaded clip can be told apart from another. */
void writeClip (const juce::File& file, int length, float slope)
{
    // With slope 1 and length 4000, left sample 2000 is 0.5 and the last one stays just below 1;
    // the right channel is a flat 0.1.
    juce::AudioBuffer<float> b (2, length);
    for (int i = 0; i < length; ++i)
        for (int c = 0; c < 2; ++c)
            b.setSample (c, i, c == 0 ? slope * (float) i / (float) length : 0.1f);

    // The output stream creates no folders and would append to a file already there, so the folder
    // is made and an old file removed first.
    file.getParentDirectory().createDirectory();
    file.deleteFile();
    juce::WavAudioFormat wav;
    // A writer that was created owns the stream; its destruction at the end of this function
    // completes and closes the file, so callers can load it straight away.
    std::unique_ptr<juce::AudioFormatWriter> writer (
        wav.createWriterFor (new juce::FileOutputStream (file), rate, 2, 32, {}, 0));
    // A fatal assertion needs a function returning void and leaves just this helper; the calling
    // test carries on.
    ASSERT_NE (writer, nullptr);
    writer->writeFromAudioSampleBuffer (b, 0, length);
}

// Builds a player outside any processor. The clip's rate is set by hand because record fills the
// buffer directly, with no file to take a rate from. The deck is borrowed: the fixture's member
// qualifies, since players local to a test body are destroyed before the fixture. Null is allowed
// and leaves the player unlinked.
std::unique_ptr<SamplePlayer> makePlayer (LinkedDeck* deck)
{
    auto p = std::make_unique<SamplePlayer>();
    p->prepareToPlay (rate, block);
    p->clip->setSampleRate ((float) rate);
    p->linkedTurntable = deck;
    return p;
}

/** Gives a player a recording: samples in the clip and no file behind them. */
void record (SamplePlayer& player, int length, float value)
{
    // The samples are prepared before the lock is taken, so clipLock is held for the copy alone.
    // No clip file is set, and that is the state in which a save has to write the take to disk.
    juce::AudioBuffer<float> b (2, length);
    for (int c = 0; c < 2; ++c)
        juce::FloatVectorOperations::fill (b.getWritePointer (c), value, length);
    const juce::ScopedLock sl (player.clip->clipLock);
    player.clip->buffer.makeCopyOf (b);
}

bool clipLoaded (SamplePlayer& player, const juce::File& file)
{
    // The three conditions are needed together. A player that already holds a clip is idle and has
    // samples before a new load begins, so the file name tells the new clip from the old one.
    return pumpUntil ([&] { return ! player.clip->isLoading() && player.clip->getNumSamples() > 0
                                   && player.clip->getClipFile() == file; }, 5000);
}

// Mirrors the layout a save uses: media folder, user id, pack. With nobody signed in the id is -1,
// and a take without a pack goes to "User".
juce::File recordingFolder (int userId, const juce::String& pack)
{
    return mediaDirectory.getChildFile (juce::String (userId)).getChildFile (pack);
}

// Runs the scene tests signed out, with no API address and no media folder, and puts the shared
// settings back afterwards.
struct SceneTest : ::testing::Test
{
    juce::SharedResourcePointer<MySharedData> shared;
    StillDeck deck;
    TempFolder files;

    // The API address outlives a single test, so the earlier one is kept here for TearDown.
    juce::String previousBase;

    // No web API: the market lookup of a scene load answers at once with nothing.
    void SetUp() override
    {
        previousBase = apiBaseAddress();
        setApiBaseAddress ({});
        // Without this property the user counts as -1, which the expected "-1/User" folders depend
        // on.
        shared->userTree.removeProperty ("id", nullptr);
        // Some tests take the mere existence of this folder as the sign that a save wrote
        // something, so it must be gone at the start.
        mediaDirectory.deleteRecursively();
    }

    void TearDown() override
    {
        shared->userTree.removeProperty ("id", nullptr);
        mediaDirectory.deleteRecursively();
        // The market test places its clip in the download folder; left there, it could satisfy a
        // later lookup without a download.
        downloadDirectory.deleteRecursively();
        setApiBaseAddress (previousBase);
    }

    // Saves into a fresh tree and returns the child that holds the player's settings. A ValueTree
    // shares its data by reference count, so the child stays usable after the local parent is
    // gone.
    static juce::ValueTree saved (SamplePlayer& player)
    {
        juce::ValueTree tree ("SamplePlayer");
        player.saveScene (tree);
        return tree.getChildWithName ("samplePlayer");
    }
};
} // namespace

//==============================================================================
TEST_F (SceneTest, AnEmptyPlayerStoresItsPointsAndNoFile)
{
    auto player = makePlayer (&deck);
    // Moves both loop points off the ends of the clip, so the stored values can be told from a
    // plain 0 and 1.
    player->loopPoints[0]->setParamValue (0.25f);
    player->loopPoints[1]->setParamValue (0.75f);
    player->entranceType = 3;

    const auto child = saved (*player);
    juce::StringArray keys;
    for (int i = 0; i < child.getNumProperties(); ++i)
        keys.add (child.getPropertyName (i).toString());
    // Compares names and order in one string, so adding, dropping or moving a stored property
    // fails here. The cues run from 7 down to 0, and loop point 1 comes before loop point 0.
    EXPECT_EQ (keys.joinIntoString (","),
               "playMode,path,linkedTT,fileToLoad,playPoint7,playPoint6,playPoint5,playPoint4,playPoint3,playPoint2,"
               "playPoint1,playPoint0,loopPoint1,loopPoint0,entranceType,soloEntranceType,tempoEntranceType");

    juce::StringArray children;
    for (const auto& c : child)
        children.add (c.getType().toString());
    // The effects chain, four envelope parameters and clip record are child trees, not properties,
    // and their order is fixed too.
    EXPECT_EQ (children.joinIntoString (","), "effectsChain,Attack,Decay,Sustain,Release,AudioClip");

    EXPECT_EQ (child["path"].toString(), "");
    EXPECT_EQ (child["fileToLoad"].toString(), "");
    EXPECT_EQ (child.getChildWithName ("AudioClip")["path"].toString(), "");
    EXPECT_EQ ((int) child["linkedTT"], 1) << "a deck outside any manager counts as the first";
    // No cue was set in this test: 0.25 is cue 1's starting value and merely equals the loop point
    // set above. Cue 7 starts unset and is stored as -1.
    EXPECT_DOUBLE_EQ ((double) child["playPoint1"], 0.25);
    EXPECT_DOUBLE_EQ ((double) child["playPoint7"], -1.0);
    EXPECT_DOUBLE_EQ ((double) child["loopPoint0"], 0.25);
    EXPECT_DOUBLE_EQ ((double) child["loopPoint1"], 0.75);
    EXPECT_EQ ((int) child["entranceType"], 3);
    EXPECT_EQ ((int) child["playMode"], SamplePlayer::oneShotMode);

    // Deck numbers in a scene start at 1, which leaves 0 to mean no link.
    player->linkedTurntable = nullptr;
    EXPECT_EQ ((int) saved (*player)["linkedTT"], 0);
    EXPECT_FALSE (mediaDirectory.exists()) << "nothing to write for an empty player";
}

namespace
{
using ProcessorSceneTest = rondivo::test::ProcessorFixture;
}

TEST_F (ProcessorSceneTest, PlayersNameTheirDeckByItsPlaceInTheManager)
{
    for (int i = 0; i < 5; ++i)
    {
        juce::ValueTree tree ("SamplePlayer");
        processor->player (i)->saveScene (tree);
        EXPECT_EQ ((int) tree.getChildWithName ("samplePlayer")["linkedTT"], 1) << i;
    }

    // For a player owned by the processor an unlisted deck gives 0, whereas the stand-alone
    // players of SceneTest get 1 for the same kind of deck.
    StillDeck stray;
    processor->player (0)->linkedTurntable = &stray;
    EXPECT_EQ (processor->player (0)->getLinkedDeckNumber(), 0) << "a deck its manager does not list";
    // The stray deck dies at the end of this body while the processor lives on, so the link has to
    // go back to the real deck first.
    processor->player (0)->linkedTurntable = &deck();
}

TEST_F (SceneTest, RecordingsGetUniqueSafeNamesUnderTheUsersFolder)
{
    // A null pack or title means the property is not set at all. The expected path is relative to
    // the media folder.
    struct Case { int userId; const char* pack; const char* title; const char* expected; };
    // The rows trace the cleaning of names. "my.take" loses everything from the dot and becomes
    // "my.wav"; the separators in "a/../b" turn into spaces, giving one folder "a .. b"; "/etc"
    // loses its leading slash. A pack or title made up of nothing but dots and slashes falls back
    // to "User" or "untitled".
    const Case cases[] = {
        { -1, nullptr, nullptr, "-1/User/untitled.wav" },
        { -1, nullptr, "my.take", "-1/User/my.wav" },
        { 42, "Drum Pack", "Kick", "42/Drum Pack/Kick.wav" },
        { -1, "../../..", "..", "-1/User/untitled.wav" },
        { -1, "a/../b", "x\\y", "-1/a .. b/x y.wav" },
        { -1, "/etc", "passwd", "-1/etc/passwd.wav" },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.expected);
        // Two rows expect the same untitled.wav. Without a clean folder the later one would find
        // the name taken and get a different file.
        mediaDirectory.deleteRecursively();
        if (c.userId != -1)
            shared->userTree.setProperty ("id", c.userId, nullptr);
        else
            shared->userTree.removeProperty ("id", nullptr);

        auto player = makePlayer (&deck);
        if (c.pack != nullptr)
            player->meta.setProperty ("pack", c.pack, nullptr);
        if (c.title != nullptr)
            player->meta.setProperty ("title", c.title, nullptr);
        record (*player, 3000, 0.5f);

        // One save has four results to agree on: the file on disk, the clip's own file, and the
        // paths in the player's record and in its AudioClip child.
        const auto child = saved (*player);
        const auto expected = mediaDirectory.getChildFile (c.expected);
        EXPECT_TRUE (expected.existsAsFile());
        EXPECT_TRUE (expected.isAChildOf (mediaDirectory));
        EXPECT_EQ (player->clip->getClipFile(), expected);
        EXPECT_EQ (child["path"].toString(), expected.getFullPathName());
        EXPECT_EQ (child["fileToLoad"].toString(), expected.getFullPathName());
        EXPECT_EQ (child.getChildWithName ("AudioClip")["path"].toString(), expected.getFullPathName());
    }
}

TEST_F (SceneTest, TwoUnsavedRecordingsNeverShareOrReplaceAFile)
{
    // Somebody's earlier take already has the default name.
    const auto earlier = recordingFolder (-1, "User").getChildFile ("untitled.wav");
    earlier.getParentDirectory().createDirectory();
    // Plain text instead of audio, so that a take written over this file would show in the
    // comparison below.
    earlier.replaceWithText ("an earlier take");

    auto first = makePlayer (&deck);
    auto second = makePlayer (&deck);
    record (*first, 3000, 0.25f);
    record (*second, 5000, 0.5f);

    // The first take is on disk before the second is saved, so the second has two occupied names
    // to avoid: the earlier file and the first take.
    const auto a = juce::File (saved (*first)["path"].toString());
    const auto b = juce::File (saved (*second)["path"].toString());

    EXPECT_EQ (earlier.loadFileAsString(), "an earlier take");
    ASSERT_TRUE (a.existsAsFile());
    ASSERT_TRUE (b.existsAsFile());
    EXPECT_NE (a, b);
    EXPECT_NE (a, earlier);
    EXPECT_NE (b, earlier);
    EXPECT_EQ (a.getParentDirectory(), earlier.getParentDirectory());

    // A second save keeps the file the first one wrote.
    EXPECT_EQ (juce::File (saved (*first)["path"].toString()), a);
    // Three files are the earlier take and one for each player; a fourth would mean that the
    // repeated save wrote the first take again.
    EXPECT_EQ (recordingFolder (-1, "User").getNumberOfChildFiles (juce::File::findFiles), 3);

    // The written take loads back with its samples.
    auto reader = makePlayer (&deck);
    // A scene holding just a path is enough to load a clip.
    juce::ValueTree tree ("SamplePlayer");
    tree.getOrCreateChildWithName ("samplePlayer", nullptr).setProperty ("path", b.getFullPathName(), nullptr);
    reader->loadScene (tree);
    ASSERT_TRUE (clipLoaded (*reader, b));
    // The takes differ in length, 3000 and 5000 samples, so the count shows which one was loaded.
    EXPECT_EQ (reader->clip->getNumSamples(), 5000);
}

TEST_F (SceneTest, TheClipsLibraryRowTakesTheScenesSettings)
{
    const auto loop = files / "library loop.wav";
    writeClip (loop, 3000, 1.0f);
    juce::SharedResourcePointer<MySharedData> shared;
    auto& library = *shared->getLibrary();
    // The library's rows are replaced below, so its own loading and scanning must be over before
    // the tree is touched.
    ASSERT_TRUE (rondivo::test::pumpUntil ([&] { return library.hasLoaded() && ! library.isScanning(); }, rondivo::test::ServiceFixture::answerWaitMs));
    // A deep copy, put back at the end because the library is shared with other holders of
    // MySharedData.
    const auto savedSamples = library.samples.createCopy();
    library.samples.removeAllChildren (nullptr);
    juce::ValueTree artist ("Artist"), other ("Sample"), row ("Sample");
    other.setProperty ("path", (files / "else.wav").getFullPathName(), nullptr);
    // This row names its clip through "audioFile" and sits one level down, below an artist. The
    // save must still find it and also gives it a "path"; the sibling with another path must stay
    // as it is.
    row.setProperty ("audioFile", loop.getFullPathName(), nullptr);
    artist.appendChild (other, nullptr);
    artist.appendChild (row, nullptr);
    library.samples.appendChild (artist, nullptr);

    auto empty = makePlayer (&deck);
    // The result is ignored: the call is made for its effect on the library. Messages are pumped
    // before the check so that a copy made late would be seen as well.
    saved (*empty);
    rondivo::test::pumpMessages (20);
    EXPECT_FALSE (row.hasProperty ("playMode")) << "no clip file, nothing copied";

    auto player = makePlayer (&deck);
    player->clip->loadFileToClip (loop);
    ASSERT_TRUE (clipLoaded (*player, loop));
    player->cuePoints.set (0, 0.5f);
    saved (*player);
    rondivo::test::pumpMessages (20);
    // The row takes the mode and points from the player, so the cue of 0.5 set just before the
    // save has to appear in it.
    EXPECT_EQ ((int) row["playMode"], player->playMode.load());
    EXPECT_DOUBLE_EQ ((double) row["playPoint0"], 0.5);
    EXPECT_EQ (row["path"].toString(), loop.getFullPathName());
    EXPECT_FALSE (other.hasProperty ("playMode"));

    library.samples.removeAllChildren (nullptr);
    library.samples.copyPropertiesAndChildrenFrom (savedSamples, nullptr);
}

TEST_F (SceneTest, ARecordingStillRunningIsNotWritten)
{
    auto player = makePlayer (&deck);
    record (*player, 3000, 0.5f);
    // The clip does hold samples, so this flag alone keeps the save from writing: the path stays
    // empty and the media folder is not created.
    player->recording = true;
    EXPECT_EQ (saved (*player)["path"].toString(), "");
    EXPECT_FALSE (mediaDirectory.exists());
    player->recording = false;
}

//==============================================================================
TEST_F (SceneTest, StoredPathsAreCleanedAndNeverLeaveTheirFolders)
{
    const auto loop = (files / "loops").getChildFile ("loop.wav");
    const auto other = files / "other.wav";
    writeClip (loop, 4000, 1.0f);
    writeClip (other, 6000, 0.5f);
    const auto loopPath = loop.getFullPathName();
    // Turns a path such as /tmp/loops/loop.wav into C:\tmp\loops\loop.wav. Loading has to drop the
    // drive and turn the slashes to reach the same file.
    const auto windowsStyle = "C:" + loopPath.replace ("/", "\\");
    // This path leads to a file that exists, so when nothing loads the reason is the ".." step and
    // not a missing file.
    const auto climbing = (files / "loops").getFullPathName() + "/../loops/loop.wav";
    // The user's own preview-named file beside the clip is not a download: loading keeps it.
    const auto usersPreview = loop.getSiblingFile ("loop_p.mp3");
    usersPreview.replaceWithText ("the user's own file");

    // A void path or fileToLoad leaves that property out, and an empty clipPath leaves out the
    // AudioClip child. An empty expected file means that nothing may load.
    struct Case
    {
        const char* name;
        juce::var path, fileToLoad;
        juce::String clipPath;
        juce::File expected;
    };
    // Together the rows fix the order of choice: path first, then fileToLoad, then the path in the
    // clip record. A relative or missing path lets the clip record take over, while a climbing
    // path is refused in the clip record as well.
    const Case cases[] = {
        { "path", loopPath, {}, {}, loop },
        { "path wins over fileToLoad", loopPath, other.getFullPathName(), {}, loop },
        { "fileToLoad alone", {}, loopPath, {}, loop },
        { "back-slashes and drive", windowsStyle, {}, {}, loop },
        { "doubled separators", loopPath.replace ("/loops/", "//loops//"), {}, {}, loop },
        { "relative path ignored", "loops/loop.wav", {}, {}, {} },
        { "relative path, clip record used", "loops/loop.wav", {}, other.getFullPathName(), other },
        { "missing file, clip record used", (files / "gone.wav").getFullPathName(), {}, other.getFullPathName(), other },
        { "climbing path refused", climbing, {}, {}, {} },
        { "climbing clip record refused", {}, {}, climbing, {} },
        { "home-relative", "~/" + loop.getRelativePathFrom (juce::File ("~")), {}, {}, loop },
        { "another account's home", "~root/loop.wav", {}, {}, {} },
        { "a folder", files.get().getFullPathName(), {}, {}, {} },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // A new player for each row, so a clip from the row before cannot pass for this row's
        // result.
        auto player = makePlayer (&deck);
        juce::ValueTree tree ("SamplePlayer");
        auto child = tree.getOrCreateChildWithName ("samplePlayer", nullptr);
        if (! c.path.isVoid())
            child.setProperty ("path", c.path, nullptr);
        if (! c.fileToLoad.isVoid())
            child.setProperty ("fileToLoad", c.fileToLoad, nullptr);
        if (c.clipPath.isNotEmpty())
            child.getOrCreateChildWithName ("AudioClip", nullptr).setProperty ("path", c.clipPath, nullptr);

        player->loadScene (tree);
        if (c.expected == juce::File())
        {
            // A refused path gives no signal to wait for, so messages are pumped for a while and
            // the clip must still be empty afterwards.
            rondivo::test::pumpMessages (20);
            EXPECT_EQ (player->clip->getClipFile(), juce::File());
            EXPECT_EQ (player->clip->getNumSamples(), 0);
        }
        else
        {
            EXPECT_TRUE (clipLoaded (*player, c.expected));
        }
    }

    EXPECT_TRUE (loop.existsAsFile());
    EXPECT_TRUE (other.existsAsFile());
    EXPECT_EQ (usersPreview.loadFileAsString(), "the user's own file");
}

TEST_F (SceneTest, LoadingRestoresPointsModesAndEnvelopeRanges)
{
    auto player = makePlayer (&deck);
    // The player starts out looping, recording and playing, with its own loop points and solo
    // entrance set. The scene must end in a different state for each of these, so a setting that
    // loadScene skips would show.
    player->shifter.looping->setParamValue (1.0f);
    player->param (SamplePlayer::recordIndex)->setParamValue (1.0f);
    player->loopPoints[0]->setParamValue (0.5f);
    player->loopPoints[1]->setParamValue (0.9f);
    player->soloEntranceType = true;
    player->playing = true;

    juce::ValueTree tree ("SamplePlayer");
    auto child = tree.getOrCreateChildWithName ("samplePlayer", nullptr);
    // Cue 1, both loop points and the solo entrance are left out on purpose, because absence has
    // different results: a cue keeps its value, loop points go to 0 and the solo entrance is
    // switched off.
    child.setProperty ("playMode", SamplePlayer::gatedMode, nullptr)
        .setProperty ("playPoint0", 0.125, nullptr)
        .setProperty ("playPoint6", 0.5, nullptr)
        .setProperty ("entranceType", 2, nullptr)
        .setProperty ("tempoEntranceType", 0, nullptr);
    player->loadScene (tree);

    EXPECT_EQ (player->playMode.load(), SamplePlayer::oneShotMode) << "gated while looping ends as one-shot";
    EXPECT_FALSE (player->isLooping());
    EXPECT_FLOAT_EQ (player->valueOf (SamplePlayer::recordIndex), 0.0f);
    EXPECT_FALSE (player->playing.load());
    EXPECT_FALSE (player->launched.load());
    EXPECT_FLOAT_EQ (player->cuePoints[0], 0.125f);
    EXPECT_FLOAT_EQ (player->cuePoints[1], 0.25f) << "an absent cue keeps its value";
    EXPECT_FLOAT_EQ (player->cuePoints[6], 0.5f);
    EXPECT_FLOAT_EQ (player->loopPoints[0]->getPlainValue(), 0.0f) << "absent loop points become 0";
    EXPECT_FLOAT_EQ (player->loopPoints[1]->getPlainValue(), 0.0f);
    EXPECT_EQ (player->entranceType, 2);
    EXPECT_FALSE (player->soloEntranceType);
    EXPECT_EQ (player->tempoEntranceType, 0);

    // Loading also sets the reach of the envelope times: attack, decay and release must end at
    // 6000 in both the current and the full range.
    auto& env = player->shifter.envelope;
    struct Range { MidiParam* p; float start; };
    for (auto r : { Range { &env.attackParam, 0.1f }, Range { &env.decayParam, 0.1f }, Range { &env.releaseParam, 1.0f } })
    {
        if (r.p != &env.releaseParam)  // the one-shot setup that follows gives Release 0.1 ms again
        {
            EXPECT_FLOAT_EQ (r.p->pvo->getCurrentRange().start, r.start) << r.p->learnerId.toString();
        }
        EXPECT_FLOAT_EQ (r.p->pvo->getCurrentRange().end, 6000.0f) << r.p->learnerId.toString();
        EXPECT_FLOAT_EQ (r.p->pvo->getFullRange().end, 6000.0f) << r.p->learnerId.toString();
    }

    // Damaged values count as absent.
    child.setProperty ("playMode", 99, nullptr)
        .setProperty ("playPoint0", std::numeric_limits<double>::quiet_NaN(), nullptr)
        .setProperty ("loopPoint1", std::numeric_limits<double>::infinity(), nullptr);
    // Mode 99 leaves the player in one-shot, the NaN cue keeps the 0.125 from the first load, and
    // the infinite loop point becomes 0, just as if it were missing.
    player->loadScene (tree);
    EXPECT_EQ (player->playMode.load(), SamplePlayer::oneShotMode);
    EXPECT_FLOAT_EQ (player->cuePoints[0], 0.125f);
    EXPECT_FLOAT_EQ (player->loopPoints[1]->getPlainValue(), 0.0f);

    // A loop scene switches looping on.
    child.setProperty ("playMode", SamplePlayer::loopMode, nullptr);
    // The child still carries the damaged points from above; the mode alone must be enough to turn
    // looping on.
    player->loadScene (tree);
    EXPECT_TRUE (player->isLooping());
    EXPECT_EQ (player->playMode.load(), SamplePlayer::loopMode);
}

TEST_F (SceneTest, OutputStageRestoredByTheUnitSurvivesTheScene)
{
    auto source = makePlayer (&deck);
    source->outputNode.volumeParam->setParamValue (-6.0f);
    source->outputNode.panParam->setParamValue (30.0f);
    // The unit's own tree carries the output stage, and a scene is restored along with it.
    const auto unitTree = source->SaveVar (false);

    auto target = makePlayer (&deck);
    target->LoadVar (unitTree, false);
    // LoadVar finishes later, so the first wait is for the volume to arrive. The second lets the
    // remaining work end, and only then are the values checked again, so a late step that reset
    // them would be caught. The exact comparison works because -6 has an exact float value.
    ASSERT_TRUE (pumpUntil ([&] { return target->outputNode.volumeParam->getPlainValue() == -6.0f; }, rondivo::test::ServiceFixture::answerWaitMs));
    ASSERT_TRUE (target->waitForLoadSaveIdle (5000));
    EXPECT_FLOAT_EQ (target->outputNode.volumeParam->getPlainValue(), -6.0f);
    EXPECT_FLOAT_EQ (target->outputNode.panParam->getPlainValue(), 30.0f);
}

//==============================================================================
TEST_F (SceneTest, APlayerRoundTripsThroughItsUnitTreeAndHostBlob)
{
    const auto loop = files / "round trip.wav";
    writeClip (loop, 22050, 1.0f);

    auto source = makePlayer (&deck);
    source->clip->loadFileToClip (loop);
    ASSERT_TRUE (clipLoaded (*source, loop));
    // Cues and loop points are set once the clip is in, so the end of that load cannot replace
    // them.
    source->cuePoints.set (2, 0.375f);
    source->cuePoints.set (5, 0.625f);
    source->loopPoints[0]->setParamValue (0.2f);
    source->loopPoints[1]->setParamValue (0.8f);
    source->param (SamplePlayer::stackDecayIndex)->setParamValue (40.0f);
    source->param (SamplePlayer::sliceOffsetIndex)->setParamValue (0.3f);
    source->shifter.envelope.sustainParam.setParamValue (-6.0f);
    source->entranceType = 0;
    source->tempoEntranceType = 2;

    // The blob is taken once, before the loop. The source is not changed afterwards, so both ways
    // start from the same state.
    juce::MemoryBlock blob;
    source->getStateInformation (blob);

    struct Way { const char* name; bool viaBlob; };
    for (auto way : { Way { "unit tree", false }, Way { "host blob", true } })
    {
        SCOPED_TRACE (way.name);
        auto target = makePlayer (&deck);
        if (way.viaBlob)
            target->setStateInformation (blob.getData(), (int) blob.getSize());
        else
            target->LoadVar (source->SaveVar (false), false);

        // The waits come in this order because the clip, the rest of the restore and the clip's
        // change message finish separately, and each could still alter the points compared below.
        ASSERT_TRUE (clipLoaded (*target, loop));
        ASSERT_TRUE (target->waitForLoadSaveIdle (5000));
        rondivo::test::pumpMessages (50);  // the clip's change message has been handled

        EXPECT_EQ (target->clip->getNumSamples(), 22050);
        // Goes through the whole set of cues and not just the two that were changed, so unset ones
        // must survive as well.
        for (int i = 0; i < SamplePlayer::numCues; ++i)
            EXPECT_FLOAT_EQ (target->cuePoints[i], source->cuePoints[i]) << i;
        EXPECT_FLOAT_EQ (target->loopPoints[0]->getPlainValue(), 0.2f);
        EXPECT_FLOAT_EQ (target->loopPoints[1]->getPlainValue(), 0.8f);
        EXPECT_FLOAT_EQ (target->valueOf (SamplePlayer::stackDecayIndex), 40.0f);
        EXPECT_FLOAT_EQ (target->valueOf (SamplePlayer::sliceOffsetIndex), 0.3f);
        EXPECT_FLOAT_EQ (target->shifter.envelope.sustainParam.getPlainValue(), -6.0f);
        EXPECT_EQ (target->entranceType, 0);
        EXPECT_EQ (target->tempoEntranceType, 2);
        EXPECT_EQ (target->playMode.load(), source->playMode.load());
    }
}

TEST_F (SceneTest, TheMarketClipFillsOnlyAnEmptyPlayer)
{
    auto player = makePlayer (&deck);
    // An asset record with an id and a link is what makes this a market clip; getAssetFile works
    // out the local file from it.
    player->meta.getOrCreateChildWithName ("asset", nullptr)
        .setProperty ("id", 5, nullptr)
        .setProperty ("download_link", "https://files.example.com/clips/5/market loop.wav", nullptr);
    const auto assetFile = player->getAssetFile();
    ASSERT_TRUE (assetFile.isAChildOf (downloadDirectory));
    // The clip is put where the download would land, so the load can find it with no API address
    // set.
    writeClip (assetFile, 3000, 1.0f);

    // This scene has no samplePlayer child at all, so it names no file and the market clip may
    // fill the player.
    juce::ValueTree empty ("SamplePlayer");
    player->loadScene (empty);
    EXPECT_TRUE (clipLoaded (*player, assetFile));

    // A scene that names its own file keeps it.
    const auto own = files / "own.wav";
    writeClip (own, 5000, 0.5f);
    juce::ValueTree named ("SamplePlayer");
    named.getOrCreateChildWithName ("samplePlayer", nullptr).setProperty ("path", own.getFullPathName(), nullptr);
    // The asset record is still set and its file is already loaded, yet the scene's own file must
    // win. The lengths, 5000 against 3000, tell the two apart.
    player->loadScene (named);
    EXPECT_TRUE (clipLoaded (*player, own));
    EXPECT_EQ (player->clip->getNumSamples(), 5000);
}

//==============================================================================
TEST_F (SceneTest, ASaveNeverWaitsForAHangingUpload)
{
    // The library asks the web API for its packs when it is built: built first, it does not
    // take the peer's one connection.
    shared->getLibrary();

    // A server that takes the request and never answers.
    RawHttpPeer peer ({}, true);
    setApiBaseAddress (peer.address());
    // A user id is what makes a save send the take; signed out, it would only be written to disk
    // and the peer would see no request.
    shared->userTree.setProperty ("id", 7, nullptr);

    auto player = makePlayer (&deck);
    record (*player, 3000, 0.5f);
    const auto child = saved (*player);
    ASSERT_TRUE (juce::File (child["path"].toString()).existsAsFile());

    // The save has returned while the upload is still held open by the server.
    EXPECT_TRUE (pumpUntil ([&] { return peer.accepted() == 1; }, rondivo::test::ServiceFixture::answerWaitMs));
    // A wait of 0 just asks for the state. It comes after the peer has accepted the connection, so
    // the upload is known to be under way and not merely queued.
    EXPECT_FALSE (player->clipUploads->waitUntilIdle (0));

    // The peer holds its answer until this call, so it has to come before the long wait, which
    // would otherwise run out.
    peer.release();
    EXPECT_TRUE (player->clipUploads->waitUntilIdle (30000));
}

namespace
{
// Runs scene saves and loads against the test service, whose log shows which requests arrived.
struct ServiceSceneTest : ServiceClientTest
{
    // The longest wait for one of the service's answers, or for the work that waits on one.
    static constexpr int answerWaitMs = rondivo::test::ServiceFixture::answerWaitMs;

    juce::SharedResourcePointer<MySharedData> shared;
    StillDeck deck;

    /** The service's log lines for `path`, with every request answered so far in them: the service
        writes a request's line only after it has sent the answer, so a client can be done before
        the line is there. A request sent now is logged after those answered before it. */
    juce::StringArray settledLog (const juce::String& path)
    {
        // Earlier calls leave their own lines, so the count has to grow: with 2 lines logged
        // before, the wait ends at 3.
        const auto fences = logged ("marketing/get_news/").size();
        WebRequest::send (juce::URL (service.baseAddress() + "marketing/get_news/"), WebRequest::Method::post, answerWaitMs);
        EXPECT_TRUE (pumpUntil ([&] { return logged ("marketing/get_news/").size() > fences; }, answerWaitMs));
        return logged (path);
    }

    void TearDown() override
    {
        // Registering a customer fills these shared properties; left in place, they would sign the
        // next test in.
        shared->userTree.removeProperty ("id", nullptr);
        shared->userTree.removeProperty ("email", nullptr);
        ServiceClientTest::TearDown();
    }
};
} // namespace

TEST_F (ServiceSceneTest, ASignedInUsersRecordingIsUploadedOnceWhenSaved)
{
    auto player = makePlayer (&deck);
    record (*player, 3000, 0.5f);

    // Nobody signed in: the take is written but not sent.
    juce::ValueTree tree ("SamplePlayer");
    player->saveScene (tree);
    // A missing line proves nothing while work is pending, so the uploads are drained first and
    // the log is settled after that.
    EXPECT_TRUE (player->clipUploads->waitUntilIdle (5000));
    EXPECT_TRUE (settledLog ("audioclip/upload_audio/").isEmpty());

    auto reply = API_Adaptor::customerRegistration ("taker@example.com", "taker", "correct horse");
    ASSERT_FALSE (reply.hasProperty ("error_message")) << reply.toXmlString();
    shared->update_QV_UserData (reply);
    // The id names the recording folder and switches uploads on, so the rest of the test has no
    // meaning without it.
    ASSERT_GT (shared->getUserId(), 0);

    auto second = makePlayer (&deck);
    second->meta.setProperty ("title", "First Take", nullptr);
    record (*second, 4000, 0.5f);
    second->saveScene (tree);
    const auto written = recordingFolder (shared->getUserId(), "User").getChildFile ("First Take.wav");
    EXPECT_TRUE (written.existsAsFile());

    // The upload must be over before settledLog sends its own request, which is logged only after
    // those already answered.
    ASSERT_TRUE (second->clipUploads->waitUntilIdle (answerWaitMs));
    EXPECT_EQ (settledLog ("audioclip/upload_audio/").size(), 1);

    // Saving again sends nothing new, and a clip the market already knows is never sent.
    second->saveScene (tree);
    auto known = makePlayer (&deck);
    // An asset id marks the take as known to the market: it is still saved, but the count of
    // uploads must stay at 1.
    known->meta.getOrCreateChildWithName ("asset", nullptr).setProperty ("id", 20, nullptr);
    record (*known, 2000, 0.5f);
    known->saveScene (tree);
    ASSERT_TRUE (second->clipUploads->waitUntilIdle (answerWaitMs));
    EXPECT_EQ (settledLog ("audioclip/upload_audio/").size(), 1);
}

TEST_F (ServiceSceneTest, AClipMissingHereIsFoundInTheMarketByItsNameAndFetched)
{
    auto player = makePlayer (&deck);
    juce::ValueTree tree ("SamplePlayer");
    // No such file exists on the test machine, so the name at the end of the path is what remains
    // to search the market with.
    tree.getOrCreateChildWithName ("samplePlayer", nullptr)
        .setProperty ("path", "C:\\Samples\\kick one.wav", nullptr);
    player->loadScene (tree);

    // Checked without pumping messages: the lookup is complete when loadScene returns, while the
    // download is not and is waited for below.
    EXPECT_EQ (player->getAssetId(), 20);
    EXPECT_TRUE (pumpUntil ([&] { return logged ("audioclip/get_audio_info/").size() >= 1; }, answerWaitMs));
    EXPECT_TRUE (logged ("audioclip/get_audio_info/")[0].contains ("kick")) << logged ("audioclip/get_audio_info/")[0];
    // Asked for after the lookup, because the local file is worked out from the asset record that
    // the lookup filled in.
    const auto assetFile = player->getAssetFile();
    EXPECT_TRUE (assetFile.isAChildOf (downloadDirectory));
    EXPECT_TRUE (pumpUntil ([&] { return assetFile.existsAsFile(); }, answerWaitMs));
}
