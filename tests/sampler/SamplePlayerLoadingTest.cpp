// Loading clips into a sample player: what it records about them, previews, reloads, web replies,
// downloads and the load menu.

#include "sampler/SamplePlayer.h"
#include "sampler/SamplePlayerAdaptors.h"
#include "framework/MySharedData.h"
#include "sampler/ClipMetadata.h"
#include "framework/globals.h"
#include "library/LibraryManager.h"
#include "online/DownloadLocations.h"
#include "online/ServiceClientTest.h"
#include "sampler/AudioFileFixtures.h"
#include "support/OffThreadTreeChanges.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

using namespace rondivo::test;

namespace
{
constexpr double rate = 44100.0;
constexpr int block = 512;

std::unique_ptr<SamplePlayer> makePlayer()
{
    juce::SharedResourcePointer<MySharedData> shared;
    auto player = std::make_unique<SamplePlayer>();
    player->setPlayHead (&shared->playHead);
    player->prepareToPlay (rate, block);
    return player;
}

/** Loads through loadAudio and runs the message loop until the clip-loaded reaction has written
    the clip's path into the metadata. */
bool loadAndWait (SamplePlayer& player, const juce::File& file, const juce::File& expected = {})
{
    // The path to wait for is the requested file's unless the caller names another, as when a
    // preview is asked for and the full clip beside it is loaded.
    const auto path = (expected == juce::File() ? file : expected).getFullPathName();
    player.loadAudio (file);
    // Both conditions are needed: a player that already held a clip can be usable while the new
    // one is still on its way, and the path in the metadata tells the two apart.
    return pumpUntil ([&] {
        return player.isClipUsable() && player.getPresetMetaData()["path"].toString() == path;
    }, 10000);
}

float plain (const SamplePlayer& p, int index) { return p.valueOf (index); }

/** The tagged MP3 fixture: an ID3v2 tag, then silent frames. */
void writeTaggedMp3 (const juce::File& file)
{
    juce::MemoryOutputStream out;
    const auto tag = id3v2Tag (3, { { "TIT2", id3TextBody ("Mp3 Title", 0) }, { "TPE1", id3TextBody ("Mp3 Artist", 1) } });
    out.write (tag.getData(), tag.getSize());
    const auto frames = silentMp3Frames (80);   // about two seconds
    out.write (frames.getData(), frames.getSize());
    file.replaceWithData (out.getData(), out.getDataSize());
}
} // namespace

TEST (SamplePlayerLoading, MetadataTempoAndLoopLengthOfLoadedClips)
{
    TempFolder folder;
    // One file and what the player should hold after loading it. A length of 0 seconds marks the
    // MP3, whose duration is not compared because its exact decoded length is not fixed here.
    struct Case
    {
        const char* name;
        double seconds;
        bool looping;
        const char* title;
        const char* artist;
        const char* album;
        double bpm;           // -1: what the decoded length implies
        float syncedLength;   // -1: left as it was
        float syncLock;
    };
    // The tempos fit whole beats into the file: 2 s at 120 bpm is 4 beats, one 4/4 measure; 1 s is
    // 2 beats, so 0.5; 3 s at 80 bpm is again 4 beats. The 90 s file gets no tempo and loses its
    // sync lock. Titles taken from file names drop spaces, brackets and hyphens, as "two (sec)"
    // becomes "twosec".
    const Case cases[] = {
        { "two (sec).wav", 2.0, true, "twosec", "Unknown", "", 120.0, 1.0f, 1.0f },
        { "one.wav", 1.0, true, "one", "Unknown", "", 120.0, 0.5f, 1.0f },
        { "three.wav", 3.0, true, "three", "Unknown", "", 80.0, 1.0f, 1.0f },
        { "three-shot.wav", 3.0, false, "threeshot", "Unknown", "", 80.0, -1.0f, 1.0f },
        { "long track.wav", 90.0, false, "longtrack", "Unknown", "", 0.0, -1.0f, 0.0f },
        { "tagged.flac", 2.0, true, "Flac Title", "unknown", "unknown", 120.0, 1.0f, 1.0f },
        { "tagged.mp3", 0.0, false, "Mp3 Title", "Mp3 Artist", "unknown", -1.0, -1.0f, 1.0f },   // bpm from its decoded length
    };

    for (auto& c : cases)
    {
        const auto file = folder / c.name;
        if (file.hasFileExtension ("mp3"))
        {
            writeTaggedMp3 (file);
        }
        else
        {
            ASSERT_TRUE (writeTone (file, c.seconds)) << c.name;
            if (file.hasFileExtension ("flac"))
            {
                ASSERT_TRUE (addFlacComments (file, { "TITLE=Flac Title" }));
            }
        }

        // A new player for each case, so no title, tempo or loop point can carry over from the
        // file before.
        auto player = makePlayer();
        player->setLooping (c.looping);
        // Starting values that differ from what the looping cases expect, so a load that failed to
        // set the length or reset the loop points would show. The one-shot cases expect this 4.0
        // to survive.
        player->param (SamplePlayer::syncedLengthIndex)->setParamValue (4.0f);
        player->loopPoints[0]->setParamValue (0.25f);
        player->loopPoints[1]->setParamValue (0.5f);

        ASSERT_TRUE (loadAndWait (*player, file)) << c.name << ": " << player->clip->getLastError();
        pumpMessages (20);

        const auto meta = player->getPresetMetaData();
        EXPECT_EQ (meta["title"].toString(), c.title) << c.name;
        EXPECT_EQ (meta["artist"].toString(), c.artist) << c.name;
        EXPECT_EQ (meta["album"].toString(), c.album) << c.name;
        EXPECT_EQ (player->getTrackTitle(), c.title) << c.name;
        // For the MP3 the expected tempo is worked out from the length the player decoded, with
        // the same function the metadata code offers, because encoder frames need not add up to a
        // round number of seconds.
        const auto bpm = c.bpm >= 0.0 ? c.bpm : ClipMetadata::tempoForLength (player->getClipLength() / rate);
        EXPECT_GT (player->getClipLength(), 0) << c.name;
        EXPECT_DOUBLE_EQ ((double) meta["bpm"], bpm) << c.name;
        EXPECT_DOUBLE_EQ ((double) meta["tempo"], bpm) << c.name;
        if (c.seconds > 0.0)
        {
            EXPECT_NEAR ((double) meta["duration"], c.seconds, 1.0e-3) << c.name;
        }
        EXPECT_EQ (plain (*player, SamplePlayer::syncLockIndex), c.syncLock) << c.name;
        // Looping cases get a fitted length and whole-clip loop points. The others take the branch
        // below, which checks that the synced length was not touched.
        if (c.syncedLength > 0.0f)
        {
            EXPECT_FLOAT_EQ (plain (*player, SamplePlayer::syncedLengthIndex), c.syncedLength) << c.name;
            EXPECT_EQ (player->loopPoints[0]->getPlainValue(), 0.0f) << c.name << ": a new clip loops whole";
            EXPECT_EQ (player->loopPoints[1]->getPlainValue(), 1.0f) << c.name;
        }
        else
        {
            EXPECT_FLOAT_EQ (plain (*player, SamplePlayer::syncedLengthIndex), 4.0f) << c.name;
        }
    }
}

TEST (SamplePlayerLoading, PreviewGivesWayAndTheUsersFilesStay)
{
    TempFolder folder;
    const auto preview = folder / "kick_p.mp3";
    // Plain text cannot be decoded, so the load can succeed only by moving on to a full clip of
    // the same base name. Both a WAV and a FLAC are there, and the FLAC is the one expected.
    preview.replaceWithText ("not audio");
    ASSERT_TRUE (writeTone (folder / "kick.wav", 0.5));
    ASSERT_TRUE (writeTone (folder / "kick.flac", 0.5));

    auto player = makePlayer();
    ASSERT_TRUE (loadAndWait (*player, preview, folder / "kick.flac"));
    EXPECT_EQ (player->clip->getClipFile(), folder / "kick.flac");
    // Giving way must not delete the preview, since it lies in the user's own folder.
    EXPECT_TRUE (preview.existsAsFile());

    // The user's own "X_p.mp3" beside a loaded "X.wav" is theirs too.
    const auto userPreview = folder / "snare_p.mp3";
    userPreview.replaceWithText ("kept");
    ASSERT_TRUE (writeTone (folder / "snare.wav", 0.5));
    ASSERT_TRUE (loadAndWait (*player, folder / "snare.wav"));
    EXPECT_EQ (userPreview.loadFileAsString(), "kept");

    // The clip's own file again, in any letter case: only the dirty mark.
    player->setDirty (false);
    player->loadAudio (juce::File ((folder / "SNARE.WAV").getFullPathName()));
    // Read straight after the call, without running the message loop, so a decode started by the
    // request would still have its chance to show as loading.
    EXPECT_FALSE (player->clip->isLoading());
    EXPECT_TRUE (player->isDirty());
    EXPECT_EQ (player->clip->getClipFile(), folder / "snare.wav");
}

// Distinguishes decoding the same file again, which keeps the performer's loop points, synced
// length and asset, from loading a different file, which resets them.
TEST (SamplePlayerLoading, ReloadsKeepLoopPointsANewClipStartsAfresh)
{
    TempFolder folder;
    const auto first = folder / "first loop.wav";
    const auto second = folder / "second.wav";
    ASSERT_TRUE (writeTone (first, 2.0));
    ASSERT_TRUE (writeTone (second, 1.0));

    auto player = makePlayer();
    player->setLooping (true);
    ASSERT_TRUE (loadAndWait (*player, first));
    // Lets reactions still queued from the first load run now, so they cannot overwrite the values
    // set next.
    pumpMessages (20);

    // Values a fresh load would not give: it would set the loop points to 0 and 1 and, for this 2
    // s file, a synced length of 1.
    player->loopPoints[0]->setParamValue (0.25f);
    player->loopPoints[1]->setParamValue (0.75f);
    player->param (SamplePlayer::syncedLengthIndex)->setParamValue (2.0f);
    player->getPresetMetaData().getOrCreateChildWithName ("asset", nullptr).setProperty ("id", 20, nullptr);

    // Shared by the two reload cases; the text names the one that failed.
    auto expectKept = [&] (const char* what)
    {
        EXPECT_EQ (player->loopPoints[0]->getPlainValue(), 0.25f) << what;
        EXPECT_EQ (player->loopPoints[1]->getPlainValue(), 0.75f) << what;
        EXPECT_FLOAT_EQ (plain (*player, SamplePlayer::syncedLengthIndex), 2.0f) << what;
        EXPECT_EQ ((int) player->getPresetMetaData().getChildWithName ("asset")["id"], 20) << what << ": same asset";
    };

    // A host rate change decodes the same file again.
    player->prepareToPlay (48000.0, block);
    // The length tells the new decode from the old: 2 s is 88200 samples at 44100 Hz and 96000 at
    // 48000 Hz. Waiting for a usable clip alone could end on the one already held.
    ASSERT_TRUE (pumpUntil ([&] { return player->isClipUsable() && player->getClipLength() == 96000; }, rondivo::test::ServiceFixture::answerWaitMs));
    pumpMessages (50);
    expectKept ("rate change");

    // A scene hands the clip its file directly, with loop points restored beforehand.
    player->clip->clear();
    player->clip->loadFileToClip (first);
    ASSERT_TRUE (pumpUntil ([&] { return player->isClipUsable(); }, rondivo::test::ServiceFixture::answerWaitMs));
    pumpMessages (50);
    expectKept ("scene load");

    // Another clip: fresh loop points, length and track data.
    ASSERT_TRUE (loadAndWait (*player, second));
    pumpMessages (20);
    EXPECT_EQ (player->loopPoints[0]->getPlainValue(), 0.0f);
    EXPECT_EQ (player->loopPoints[1]->getPlainValue(), 1.0f);
    // The id set by hand earlier belonged to the first clip. Had it stayed, the second clip would
    // be taken for the same asset. The check holds whether the asset child is gone or merely has
    // no id, since an invalid tree has no properties.
    EXPECT_FALSE (player->getPresetMetaData().getChildWithName ("asset").hasProperty ("id"));
    EXPECT_EQ (player->getPresetMetaData()["title"].toString(), "second");
}

TEST (SamplePlayerLoading, ALoadBeforeAnyPrepareHoldsTheFileAndPlaysOncePrepared)
{
    // As in a standalone run without an audio device: a file reaches a player nothing prepared.
    TempFolder folder;
    const auto file = folder / "early.wav";
    ASSERT_TRUE (writeTone (file, 1.0, 44100.0));
    juce::SharedResourcePointer<MySharedData> shared;
    // Built by hand because makePlayer would prepare it, and this test needs a clip that has no
    // sample rate yet.
    auto player = std::make_unique<SamplePlayer>();
    player->setPlayHead (&shared->playHead);
    // Confirms the starting point: without this the test could pass on a player that had been
    // given a rate some other way.
    ASSERT_FALSE (player->clip->getSampleRate() > 0.0f);

    ASSERT_TRUE (loadAndWait (*player, file)) << player->clip->getLastError();
    // One second at 44100 Hz is 44100 samples, so nothing was resampled while no device rate was
    // known.
    EXPECT_EQ (player->getClipLength(), 44100) << "held at the file's own rate";
    EXPECT_TRUE (player->clip->getLastError().isEmpty()) << player->clip->getLastError();

    // The device comes: the clip is brought to its rate and plays.
    player->prepareToPlay (48000.0, block);
    // The same second at the device's rate is 48000 samples, which marks the end of the
    // conversion.
    ASSERT_TRUE (pumpUntil ([&] { return player->isClipUsable() && player->getClipLength() == 48000; }, rondivo::test::ServiceFixture::answerWaitMs));
    EXPECT_EQ (player->clip->getSampleRate(), 48000.0f);
    // Held while the samples are read, because the buffer is shared with the clip's own threads.
    const juce::ScopedLock sl (player->clip->clipLock);
    // A clip of the right length could still be silent, so the level is checked as well.
    EXPECT_GT (player->clip->buffer.getMagnitude (0, 0, player->getClipLength()), 0.01f) << "the tone, converted";
}

TEST (SamplePlayerLoading, FinishedLoopPlaysWholeMeasuresInTime)
{
    juce::SharedResourcePointer<MySharedData> shared;
    // At 120 bpm in 4/4 a measure lasts 4 beats of half a second, 2 s or 88200 samples at the test
    // rate. The position is set before the player is made, as the player takes its measure length
    // from this shared play head.
    auto position = CustomPlayHead::defaultPosition();
    position.setBpm (120.0);
    position.setTimeSignature (juce::AudioPlayHead::TimeSignature { 4, 4 });
    position.setPpqPosition (0.0);
    position.setIsPlaying (true);
    shared->playHead.setPosition (position);

    auto player = makePlayer();
    const int measure = (int) player->getMeasureLength();
    {
        const juce::ScopedLock sl (player->clip->clipLock);
        // Two measures and 100 samples over, as a recording that stopped slightly late. The
        // surplus must be ignored: the synced length expected below is exactly 2.
        player->clip->buffer.setSize (2, 2 * measure + 100);
        player->clip->buffer.clear();
    }
    // An altered speed, so that its return to 1.0 can be seen. A loop recorded in time with the
    // host has to play at its own speed to stay in time.
    player->param (SamplePlayer::tempoIndex)->setParamValue (1.5f);

    // Calls the listener directly with the recorder as the source, as its change message would.
    // The reaction runs within this call, so the checks need no message loop.
    player->changeListenerCallback (player->loopRecorder.get());
    EXPECT_FLOAT_EQ (plain (*player, SamplePlayer::syncedLengthIndex), 2.0f);
    EXPECT_FLOAT_EQ (plain (*player, SamplePlayer::tempoIndex), 1.0f);
    EXPECT_TRUE (player->isLooping());
    EXPECT_EQ (player->playMode.load(), (int) SamplePlayer::loopMode);
    EXPECT_TRUE (player->playing.load());
}

//==============================================================================
namespace
{
/** The process's library with its Samples and Tracks emptied for each test. */
struct LoadMenuTest : ::testing::Test
{
    void SetUp() override
    {
        // The library fills its trees in the background. Emptying them before it has loaded, or
        // during a scan, could let rows come back in the middle of a test.
        ASSERT_TRUE (pumpUntil ([this] { return library->hasLoaded() && ! library->isScanning(); }, rondivo::test::ServiceFixture::answerWaitMs));
        library->samples.removeAllChildren (nullptr);
        library->tracks.removeAllChildren (nullptr);
    }
    void TearDown() override
    {
        // The library is shared by the process, so rows left here would turn up in the menus of
        // later tests.
        library->samples.removeAllChildren (nullptr);
        library->tracks.removeAllChildren (nullptr);
    }

    // Leaves out what is empty instead of storing blank values. A uid of 0 gives a row with no UID
    // property, which is the case where building the menu has to assign one.
    static juce::ValueTree row (const char* type, const juce::String& title, const juce::String& artist, const juce::File& file, int uid)
    {
        juce::ValueTree r (type);
        r.setProperty ("title", title, nullptr);
        if (artist.isNotEmpty())
            r.setProperty ("artist", artist, nullptr);
        if (file != juce::File())
            r.setProperty ("path", file.getFullPathName(), nullptr);
        if (uid != 0)
            r.setProperty ("UID", uid, nullptr);
        return r;
    }

    struct Entry { juce::String text; int id; bool isSubMenu; bool isSeparator; };
    // Lists one level of the menu; submenus are flagged but not entered. Text and ids are copied,
    // so the result may outlive a temporary menu passed in.
    static std::vector<Entry> entries (const juce::PopupMenu& menu)
    {
        std::vector<Entry> out;
        for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        {
            auto& item = it.getItem();
            out.push_back ({ item.text, item.itemID, item.subMenu != nullptr, item.isSeparator });
        }
        return out;
    }
    // The pointer refers into the given menu, which must stay alive while it is used. Null comes
    // back both for an unknown name and for an item without a submenu.
    static const juce::PopupMenu* subMenu (const juce::PopupMenu& menu, const juce::String& name)
    {
        for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
            if (it.getItem().text == name)
                return it.getItem().subMenu.get();
        return nullptr;
    }

    // Declared before the library pointer, which is initialised from it, and keeps the shared data
    // alive for the length of the test.
    juce::SharedResourcePointer<MySharedData> shared;
    LibraryManager* library = shared->getLibrary();
};
} // namespace

TEST_F (LoadMenuTest, EmptyLibraryGivesTheFixedItems)
{
    auto player = makePlayer();
    const auto top = entries (player->getLoadMenu());
    ASSERT_EQ (top.size(), 6u);
    EXPECT_EQ (top[0].text, "Samples");
    EXPECT_TRUE (top[0].isSubMenu);
    EXPECT_EQ (top[1].text, "Tracks");
    EXPECT_TRUE (top[2].isSeparator);
    // The ids are checked as numbers because loadMenuCallback receives just the id, so menu and
    // callback have to agree on them.
    EXPECT_EQ (top[3].id, 217);
    EXPECT_EQ (top[3].text, "Open File");
    EXPECT_EQ (top[4].id, 219);
    EXPECT_EQ (top[4].text, "Scan for Audio");
    EXPECT_EQ (top[5].id, 220);
    EXPECT_EQ (top[5].text, "Browse Online");

    // Ids that name nothing do nothing.
    for (int id : { 0, 1, 218, 221, 222, 100000, 100001 })
        player->loadMenuCallback (id);
    // With the library empty, 100000 and 100001 would mean rows with UID 0 and 1, which do not
    // exist; the small ids are outside the fixed items.
    EXPECT_FALSE (player->clip->isLoading());
}

TEST_F (LoadMenuTest, RowsGroupByArtistAndLoadByUid)
{
    TempFolder folder;
    const auto kick = folder / "kick.wav";
    const auto song = folder / "song.wav";
    ASSERT_TRUE (writeTone (kick, 0.5));
    ASSERT_TRUE (writeTone (song, 0.5));

    // The rows cover one without a UID, one without a file, one whose file is missing, and a track
    // without an artist. "Artist 10" goes in first so that the menu's order cannot be mere
    // insertion order.
    library->samples.appendChild (row ("Sample", "Kick", "Artist 10", kick, 0), nullptr);
    library->samples.appendChild (row ("Sample", "Hat", "Artist 2", {}, 5), nullptr);
    library->samples.appendChild (row ("Sample", "Clap", "Artist 2", folder / "missing.wav", 6), nullptr);
    library->tracks.appendChild (row ("Track", "Song", "", song, 7), nullptr);

    auto player = makePlayer();
    // Read before the menu is built, since building it is what hands out the missing UID and moves
    // the counter on.
    const int next = library->uidCounter.load();
    const auto menu = player->getLoadMenu();
    // Kick was appended first but is now the third child: building the menu has put the library's
    // own rows in artist order, with the two of Artist 2 ahead.
    const int kickUid = library->samples.getChild (2)["UID"];
    EXPECT_EQ (kickUid, next) << "a row without a UID gets the library's next one";
    EXPECT_EQ (library->uidCounter.load(), next + 1);

    const auto* samples = subMenu (menu, "Samples");
    ASSERT_NE (samples, nullptr);
    const auto artists = entries (*samples);
    ASSERT_EQ (artists.size(), 2u);
    EXPECT_EQ (artists[0].text, "Artist 2") << "natural order";
    EXPECT_EQ (artists[1].text, "Artist 10");
    const auto artist2 = entries (*subMenu (*samples, "Artist 2"));
    ASSERT_EQ (artist2.size(), 2u);
    // Row ids are the library offset plus the UID: 100000 + 5. The offset keeps them apart from
    // fixed items such as 217.
    EXPECT_EQ (artist2[0].id, 100005);
    EXPECT_EQ (artist2[0].text, "Hat");
    const auto* tracks = subMenu (menu, "Tracks");
    ASSERT_NE (tracks, nullptr);
    ASSERT_EQ (entries (*tracks).size(), 1u) << "rows without an artist under an empty name";

    // A row without a usable file or link does nothing; a track loads like a sample.
    player->loadMenuCallback (100006);
    EXPECT_FALSE (player->clip->isLoading());
    player->loadMenuCallback (100007);
    ASSERT_TRUE (pumpUntil ([&] { return player->getPresetMetaData()["path"].toString() == song.getFullPathName(); }, rondivo::test::ServiceFixture::answerWaitMs));
    // Uses the UID assigned while the menu was built, so this also shows that it was stored in the
    // row and can be looked up.
    player->loadMenuCallback (SamplePlayer::libraryItemOffset + kickUid);
    ASSERT_TRUE (pumpUntil ([&] { return player->getPresetMetaData()["path"].toString() == kick.getFullPathName(); }, rondivo::test::ServiceFixture::answerWaitMs));
}

//==============================================================================
namespace
{
// Runs a player against the test service. It adds a prepared player and the process's library to
// the client fixture, and removes the library row a test may have added.
struct PlayerWebTest : ServiceClientTest
{
    void SetUp() override
    {
        ServiceClientTest::SetUp();
        // A skip in the base set-up does not stop this function by itself. Returning leaves the
        // player null and the row invalid, and the teardown copes with both.
        if (IsSkipped())
            return;
        player = makePlayer();
        ASSERT_TRUE (pumpUntil ([this] { return library->hasLoaded() && ! library->isScanning(); }, rondivo::test::ServiceFixture::answerWaitMs));
    }
    void TearDown() override
    {
        if (added.isValid())
            library->samples.removeChild (added, nullptr);
        // The player goes before the base fixture is torn down, so its web client and workers are
        // not left running against a service that has ended.
        player.reset();
        ServiceClientTest::TearDown();
    }

    juce::URL clipInfo() const { return juce::URL (apiBaseAddress() + "audioclip/get_audio_info/"); }

    // Builds the reply of a finished download by hand, with the local file as its address and the
    // full path as its text, so a test can offer the player whichever path it likes.
    static API_Adaptor::Response downloaded (const juce::File& file)
    {
        API_Adaptor::Response r;
        r.url = juce::URL (file);
        r.text = file.getFullPathName();
        return r;
    }

    juce::SharedResourcePointer<MySharedData> shared;
    LibraryManager* library = shared->getLibrary();
    juce::ValueTree added;
    std::unique_ptr<SamplePlayer> player;
};
} // namespace

TEST_F (PlayerWebTest, ClipRecordsMergeIntoTheAsset)
{
    // By id, synchronously (the waveform viewer's info button).
    player->getPresetMetaData().getOrCreateChildWithName ("asset", nullptr).setProperty ("id", 20, nullptr);
    // Asked synchronously, so the record is merged when the call returns and the next line can
    // read it without pumping messages.
    player->refreshAssetMeta (true);
    EXPECT_EQ (player->getPresetMetaData().getChildWithName ("asset")["title"].toString(), "Kick One");

    // By file name after a load: asked in the background, merged when the reply arrives. The
    // record's file is then fetched, but it does not replace the clip the performer loaded.
    TempFolder folder;
    const auto file = folder / "kick one.wav";
    ASSERT_TRUE (writeTone (file, 0.5));
    auto other = makePlayer();
    ASSERT_TRUE (loadAndWait (*other, file));
    // This player was given no id, so 20 can have come only from the record found under the file's
    // name.
    ASSERT_TRUE (pumpUntil ([&] { return other->getAssetId() == 20; }, rondivo::test::ServiceFixture::answerWaitMs));
    EXPECT_TRUE (pumpUntil ([&] { return logged ("audioclip/get_audio_info/").joinIntoString ("\n").contains ("filename=kick%20one.wav"); }, rondivo::test::ServiceFixture::answerWaitMs));
    const auto fetched = other->getAssetFile();
    ASSERT_TRUE (fetched.isAChildOf (downloadDirectory));
    // The file may exist before the download has ended, so both are awaited. The pump after it
    // gives the finished-download reply time to reach the player, where it might replace the clip.
    ASSERT_TRUE (pumpUntil ([&] { return fetched.existsAsFile() && ! other->webClient.isDownloading(); }, rondivo::test::ServiceFixture::answerWaitMs));
    pumpMessages (100);
    EXPECT_EQ (other->clip->getClipFile(), file);
    EXPECT_TRUE (other->isClipUsable());

    // A song naming the file: the player's load worker looks the clip up and adds its record
    // itself, under the player's trees lock, never beside the message thread's changes.
    auto song = other->SaveVar (false);
    // Without its asset the saved song carries just the file, so the id seen later must come from
    // a lookup and not from the saved state.
    song.removeChild (song.getChildWithName ("asset"), nullptr);
    auto third = makePlayer();
    {
        rondivo::test::OffThreadTreeChanges changes;
        // Watching starts before the load so that its first tree changes are covered too.
        changes.watch (*third);
        third->LoadVar (song, false);
        // The zero timeout makes this a poll: the message loop keeps running between tries, which
        // a blocking wait here would prevent.
        ASSERT_TRUE (pumpUntil ([&] { return third->getAssetId() == 20 && third->waitForLoadSaveIdle (0); }, rondivo::test::ServiceFixture::answerWaitMs));
        changes.stopWatching();
        EXPECT_TRUE (changes.changes().isEmpty()) << changes.changes().joinIntoString ("; ");
    }

    // Replies of other addresses, and records without an id, change nothing.
    API_Adaptor::Response unrelated;
    // Each reply fails on one point: this has a valid id but another request's address, while the
    // next has the right address but no id.
    unrelated.url = juce::URL (apiBaseAddress() + "presets/get_preset/");
    unrelated.tree.setProperty ("id", 99, nullptr);
    other->API_InfoFinished (unrelated);
    API_Adaptor::Response noId;
    noId.url = clipInfo();
    noId.tree.setProperty ("title", "Nobody", nullptr);
    other->API_InfoFinished (noId);
    const auto asset = other->getPresetMetaData().getChildWithName ("asset");
    EXPECT_EQ ((int) asset["id"], 20);
    EXPECT_NE (asset["title"].toString(), "Nobody");
}

TEST_F (PlayerWebTest, DownloadsLoadOnlyFromTheirFolders)
{
    // A library row that only has a link: the download is asked for, the clip loads when it is done.
    API_Adaptor client;
    // A separate client fetches the record just to learn its download link; the player under test
    // has not asked for anything yet.
    client.getClipInfo (21, true, false);
    const auto link = client.getMostRecentResponseOfType (clipInfo()).tree["download_link"].toString();
    ASSERT_TRUE (link.isNotEmpty());
    juce::ValueTree row ("clip");
    row.setProperty ("download_link", link, nullptr);
    row.setProperty ("UID", 31, nullptr);
    // The tree is a handle to the same node that joins the library, so the teardown can remove
    // this row even if an assertion ends the test early.
    added = row;
    library->samples.appendChild (row, nullptr);

    player->loadMenuCallback (100031);
    const auto local = getLocalFileForDownload (juce::URL (link));
    ASSERT_TRUE (local.isAChildOf (downloadDirectory));
    // The reply dispatch hands the finished download to the player, which tries to load it: the
    // catalogue's file is a stand-in, not audio, so that leaves the player empty. Made audio, the
    // same download reply loads it.
    ASSERT_TRUE (pumpUntil ([&] { return local.existsAsFile() && ! player->webClient.isDownloading(); }, rondivo::test::ServiceFixture::answerWaitMs));
    // The error naming the file proves the player did try the download, so the empty clip awaited
    // next is the result of a failed load and not of a load still to come.
    ASSERT_TRUE (pumpUntil ([&] { return player->clip->getLastError().contains ("snare"); }, rondivo::test::ServiceFixture::answerWaitMs)) << player->clip->getLastError();
    // Waits for the clip's thread to stop, so that the file is not rewritten while it is still
    // being read.
    ASSERT_TRUE (pumpUntil ([&] { return ! player->clip->isThreadRunning() && player->clip->getClipFile() == juce::File(); }, rondivo::test::ServiceFixture::answerWaitMs));
    ASSERT_TRUE (writeTone (local, 0.5));
    player->API_DownloadFinished (downloaded (local));
    ASSERT_TRUE (pumpUntil ([&] { return player->getPresetMetaData()["path"].toString() == local.getFullPathName(); }, rondivo::test::ServiceFixture::answerWaitMs));

    // The same row again: the file is on disk now, so it loads without another download.
    const auto before = logged ("").size();
    player->clip->clear();
    player->loadMenuCallback (100031);
    // A clip this short may have finished loading by the time it is checked, so either state
    // counts as started.
    EXPECT_TRUE (player->clip->isLoading() || player->isClipUsable());
    EXPECT_EQ (logged ("").size(), before);

    // Paths that are not inside the download folders are never loaded.
    TempFolder elsewhere;
    const auto outside = elsewhere / "outside.wav";
    ASSERT_TRUE (writeTone (outside, 0.5));
    // The text starts with the download folder and then climbs out again, so comparing path
    // prefixes alone would accept it.
    const auto climbing = juce::File (downloadDirectory.getFullPathName() + "/../" + elsewhere.get().getFileName() + "/outside.wav");
    API_Adaptor::Response relative;
    relative.url = juce::URL ("file:///x");
    relative.text = "outside.wav";
    for (auto response : { downloaded (outside), downloaded (climbing), relative })
    {
        player->API_DownloadFinished (response);
        // Gives a load that was wrongly started time to show before the clip's file is compared.
        pumpMessages (20);
        EXPECT_NE (player->clip->getClipFile(), outside) << response.text;
    }
    EXPECT_TRUE (SamplePlayer::isInsideDownloadFolders (local));
    EXPECT_FALSE (SamplePlayer::isInsideDownloadFolders (climbing));
}

TEST_F (PlayerWebTest, UploadsRunOffTheCallingThreadOnlyForUnknownClips)
{
    juce::SharedResourcePointer<MySharedData> shared;
    auto account = API_Adaptor::customerRegistration ("clips@example.com", "clipper", "correct horse");
    ASSERT_FALSE (account.hasProperty ("error_message")) << account.toXmlString();
    shared->update_QV_UserData (account);

    TempFolder folder;
    const auto known = folder / "known.wav";
    const auto mine = folder / "mine.wav";
    ASSERT_TRUE (writeTone (known, 0.5));
    ASSERT_TRUE (writeTone (mine, 0.5));

    // A clip with a market record is never sent.
    ASSERT_TRUE (loadAndWait (*player, known));
    // The id is what marks the clip as known to the market. With it in place, uploadAssets must
    // leave the clip alone.
    player->getPresetMetaData().getOrCreateChildWithName ("asset", nullptr).setProperty ("id", 20, nullptr);
    player->uploadAssets (false);
    // Waiting for the queue to drain makes the empty log meaningful: an upload still waiting would
    // otherwise be missed.
    ASSERT_TRUE (player->clipUploads->waitUntilIdle (20000));
    EXPECT_TRUE (logged ("audioclip/upload_audio/").isEmpty());

    // One without: queued and sent by the upload thread, with its pack.
    ASSERT_TRUE (loadAndWait (*player, mine));
    // Loading another file has to drop the id set above; if it stayed, this clip would count as
    // known and would not be sent.
    ASSERT_EQ (player->getAssetId(), -1);
    player->getPresetMetaData().setProperty ("pack", "Drum Pack", nullptr);
    player->uploadAssets (false);
    ASSERT_TRUE (player->clipUploads->waitUntilIdle (20000));
    juce::StringArray sent;
    // The result is left unchecked because the size assertion below reports a timeout as well, and
    // also catches a clip sent twice.
    pumpUntil ([&] { sent = logged ("audioclip/upload_audio/"); return sent.size() >= 1; }, 5000);
    ASSERT_EQ (sent.size(), 1);
    EXPECT_TRUE (sent[0].contains ("pack")) << sent[0];

    // The shared data may outlive this test, so the account is taken out again and later tests do
    // not start signed in.
    shared->userTree.removeProperty ("id", nullptr);
    shared->userTree.removeProperty ("email", nullptr);
}

TEST (SamplePlayerLoading, AnAssetAlreadyOnDiskLoadsIntoAnEmptyPlayerThroughItsMetadata)
{
    // Starts from an empty download folder, so the file found later is the one written here and
    // not a leftover.
    downloadDirectory.deleteRecursively();
    const juce::URL link ("https://files.rondivo.invalid/clips/7/asset%20clip.wav");
    const auto local = getLocalFileForDownload (link);
    ASSERT_TRUE (local.getParentDirectory().createDirectory());
    ASSERT_TRUE (writeTone (local, 0.25));

    // Linking the clip (an id, then its address) is all it takes for an empty player.
    auto empty = makePlayer();
    auto asset = empty->getPresetMetaData().getOrCreateChildWithName ("asset", nullptr);
    // The two properties arrive one after the other, and the player has to act once both are
    // there, although no load is asked for.
    asset.setProperty ("id", 7, nullptr);
    asset.setProperty ("download_link", link.toString (true), nullptr);
    EXPECT_TRUE (pumpUntil ([&] { return empty->isClipUsable() && empty->clip->getClipFile() == local; }, rondivo::test::ServiceFixture::answerWaitMs))
        << "the player holds " << empty->clip->getClipFile().getFullPathName();

    // A player that holds a clip keeps it.
    TempFolder folder;
    const auto own = folder / "own.wav";
    ASSERT_TRUE (writeTone (own, 0.25));
    auto holding = makePlayer();
    ASSERT_TRUE (loadAndWait (*holding, own));
    auto held = holding->getPresetMetaData().getOrCreateChildWithName ("asset", nullptr);
    held.setProperty ("id", 7, nullptr);
    held.setProperty ("download_link", link.toString (true), nullptr);
    // There is no event to wait for when nothing should happen, so the loop runs for a fixed time
    // in which a wrong load could show.
    pumpMessages (200);
    EXPECT_EQ (holding->clip->getClipFile(), own);
    downloadDirectory.deleteRecursively();
}
