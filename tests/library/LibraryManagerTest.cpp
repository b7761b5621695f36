// The library manager: its files, its rows and its replies, against the real web service.

#include "library/LibraryTestSupport.h"

#include "framework/ValueTreeFiles.h"
#include "library/MarketRecords.h"
#include "online/API_Adaptor.h"
#include "online/DownloadLocations.h"

using namespace rondivo::test;

namespace
{
// Reads from disk, not from the live library, so a call is useful after close(), which is when the
// library saves its trees.
juce::ValueTree savedTree (const juce::String& name) { return ValueTreeFiles::readBinaryFile (libraryDir.getChildFile (name)); }

// Builds a row whose title is the file name without its extension: "/music/uid5.wav" gets the
// title "uid5". The returned tree is a handle to a shared node, so callers can chain setProperty
// on it and append the same row.
juce::ValueTree sampleRow (const juce::String& path, int uid)
{
    juce::ValueTree row ("Sample");
    row.setProperty ("path", path, nullptr).setProperty ("title", juce::File (path).getFileNameWithoutExtension(), nullptr);
    // Zero stands for no UID, and the property is then left out rather than stored as 0.
    if (uid != 0)
        row.setProperty ("UID", uid, nullptr);
    return row;
}

// Counts delivered callbacks, not sends. JUCE delivers change messages asynchronously and merges
// those still pending, so the message loop must run before the count means anything.
struct ChangeCounter : juce::ChangeListener
{
    void changeListenerCallback (juce::ChangeBroadcaster*) override { ++count; }
    int count = 0;
};
} // namespace

TEST_F (LibraryTest, FirstStartMakesItsFoldersAndLeavesFiveFiles)
{
    auto& library = open();
    EXPECT_TRUE (appDir.getChildFile ("Samples/Downloads").isDirectory());
    EXPECT_TRUE (libraryDir.getChildFile ("Settings").existsAsFile());
    EXPECT_EQ (library.scanFolders.getNumPaths(), 0);
    EXPECT_EQ (library.samples.getNumChildren(), 0);
    // The root's order puts Tracks ahead of Samples, which decides what a walk from the root meets
    // first. getClip searches them the other way round.
    EXPECT_EQ (library.root.getChild (0), library.tracks);
    EXPECT_EQ (library.root.getChild (1), library.samples);
    // Takes one UID on purpose: the counter moves on to 10001, the value expected in the saved
    // files below.
    EXPECT_EQ (library.nextUID(), 10000);
    // Closing destroys the library and saves it. The reference `library` dangles from here on, so
    // the remaining checks read the files.
    close();

    // These four files hold a tree whose type equals the file name; Settings is checked apart
    // because its type is the lower-case "settings".
    for (auto* name : { "Samples", "Tracks", "Presets", "Packs" })
        EXPECT_EQ (savedTree (name).getType().toString(), name);
    const auto settings = savedTree ("Settings");
    EXPECT_TRUE (settings.hasType ("settings"));
    // The path list is saved even when it is empty, as it is here.
    EXPECT_TRUE (settings.getChildWithName ("Library").getChildWithName ("PathList").isValid());
    // The counter is stored in both Samples and Tracks. After 10000 was handed out, both hold
    // 10001, the next free number.
    EXPECT_EQ ((int) savedTree ("Samples")["UID"], 10001);
    EXPECT_EQ ((int) savedTree ("Tracks")["UID"], 10001);
}

TEST_F (LibraryTest, APlainFileInTheLibrarysPlaceIsMovedAside)
{
    appDir.createDirectory();
    // Puts a file where the library expects its folder, so opening has to clear the name before it
    // can create the folder and save into it.
    libraryDir.replaceWithText ("not a folder");
    open();
    close();
    EXPECT_TRUE (libraryDir.isDirectory());
    EXPECT_TRUE (libraryDir.getChildFile ("Samples").existsAsFile());
    // The file is renamed with its contents intact, next to the new folder rather than inside it.
    EXPECT_EQ (libraryDir.getSiblingFile ("Library.bad").loadFileAsString(), "not a folder");
}

TEST_F (LibraryTest, RowsPacksAndFoldersComeBackAfterARestart)
{
    TempFolder kept, gone;
    {
        auto& library = open();
        // This row takes UID 10000 and the track below takes 10001, so the check before close()
        // gets 10002 and the counter is saved as 10003.
        library.samples.appendChild (sampleRow ("/music/a.wav", library.nextUID()), nullptr);
        // The line break and the non-ASCII letters must survive the trip through the binary file
        // unchanged.
        library.tracks.appendChild (sampleRow ("/music/long.wav", library.nextUID()).setProperty ("name", juce::String::fromUTF8 ("long\nline ünïcode"), nullptr), nullptr);
        juce::ValueTree pack ("pack");
        pack.setProperty ("id", 77, nullptr).setProperty ("name", "Kept Pack", nullptr);
        library.updatePackMeta ("Rondivo", pack);
        library.getPresetsListFor ("Delay").appendChild (juce::ValueTree ("preset").setProperty ("name", "Echo", nullptr), nullptr);
        library.scanFolders.add (kept.get());
        library.scanFolders.add (gone.get());
        EXPECT_EQ (library.nextUID(), 10002);
        close();
    }
    // Deleted while the library is closed, so the loss has to be noticed on loading the saved
    // list.
    gone.get().deleteRecursively();

    auto& library = open();
    // Numbering continues where the first session stopped, so a new row cannot share a UID with
    // the rows numbered 10000 and 10001.
    EXPECT_EQ (library.nextUID(), 10003) << "the first UID handed out is the saved counter";
    ASSERT_EQ (library.samples.getNumChildren(), 1);
    EXPECT_EQ (library.samples.getChild (0)["path"].toString(), "/music/a.wav");
    EXPECT_EQ (library.tracks.getChild (0)["name"].toString(), juce::String::fromUTF8 ("long\nline ünïcode"));
    EXPECT_EQ (library.getPackMeta ("Rondivo", 77)["name"].toString(), "Kept Pack");
    EXPECT_EQ (library.getPresetsListFor ("Delay").getChild (0)["name"].toString(), "Echo");
    ASSERT_EQ (library.scanFolders.getNumPaths(), 1) << "a vanished folder is dropped";
    EXPECT_EQ (library.scanFolders[0], kept.get());
}

TEST_F (LibraryTest, DamagedFilesAreMovedAsideAndTheRestLoads)
{
    {
        auto& library = open();
        library.samples.appendChild (sampleRow ("/music/a.wav", 5), nullptr);
        library.tracks.appendChild (sampleRow ("/music/b.wav", 6), nullptr);
        close();
    }

    // One way of spoiling a saved file. The name is added to the failure messages, since the same
    // checks run for each entry.
    struct Case { const char* what; std::function<void (const juce::File&)> damage; };
    const Case cases[] = {
        { "garbage", [] (const juce::File& f) { f.replaceWithText ("garbage, not a tree"); } },
        { "truncated", [] (const juce::File& f) {
              juce::MemoryBlock data;
              // The bytes must be read before the file is replaced; writing back the first half
              // leaves a file that starts like a real tree and stops short.
              f.loadFileAsData (data);
              f.replaceWithData (data.getData(), data.getSize() / 2);
          } },
        { "one byte", [] (const juce::File& f) { ValueTreeFiles::writeBinaryFileAtomically (juce::ValueTree ("Tracks"), f); f.replaceWithText ("\x01"); } },
    };
    // Every round starts with a good Tracks file holding one row and ends by saving such a file
    // again. The order matters for the truncated case, which needs real contents to cut in half.
    for (const auto& c : cases)
    {
        const auto tracksFile = libraryDir.getChildFile ("Tracks");
        const auto aside = libraryDir.getChildFile ("Tracks.bad");
        // Removes the copy left by the round before; otherwise the check that a damaged file was
        // moved aside could pass on an old one.
        aside.deleteFile();
        c.damage (tracksFile);
        juce::MemoryBlock damaged;
        tracksFile.loadFileAsData (damaged);

        auto& library = open();
        // Samples was not touched, so its row must load even though its neighbour is unreadable.
        EXPECT_EQ (library.samples.getNumChildren(), 1) << c.what;
        EXPECT_EQ (library.tracks.getNumChildren(), 0) << c.what;
        EXPECT_TRUE (aside.existsAsFile()) << c.what << ": kept for rescue, never deleted";
        close();

        EXPECT_TRUE (savedTree ("Tracks").hasType ("Tracks")) << c.what << ": a fresh file after the save";
        // Put the row back for the next case.
        auto& again = open();
        again.tracks.appendChild (sampleRow ("/music/b.wav", 6), nullptr);
        close();
    }
}

TEST_F (LibraryTest, ClipsAreFoundByIdThenUidAndAskedForOnce)
{
    auto& library = open();
    juce::ValueTree clip ("clip");
    clip.setProperty ("id", 5, nullptr);
    // Placed ahead of the clip with id 5 so that position alone would pick this row. getClip must
    // try ids across Samples before it falls back to UIDs.
    library.samples.appendChild (sampleRow ("/music/uid5.wav", 5), nullptr);
    library.samples.appendChild (clip, nullptr);
    library.tracks.appendChild (juce::ValueTree ("Track").setProperty ("id", 7, nullptr), nullptr);
    // Here the UID match is in Samples and the id match in Tracks. The sample wins, so both kinds
    // of match are tried in Samples before Tracks is searched at all.
    library.samples.appendChild (sampleRow ("/music/uid7.wav", 7), nullptr);

    // Comparing two ValueTrees tests whether they are the same node, not whether their contents
    // are alike.
    EXPECT_EQ (library.getClip (5), clip) << "id before UID";
    EXPECT_EQ (library.getClip (7)["path"].toString(), "/music/uid7.wav") << "Samples before Tracks";

    const auto before = library.samples.getNumChildren();
    // A miss adds a bare "clip" row with the id at once and sends a request for its details. The
    // handle kept here shares that row, so it shows the title once the reply is handled.
    auto unknown = library.getClip (21);
    EXPECT_EQ (library.samples.getNumChildren(), before + 1);
    EXPECT_TRUE (unknown.hasType ("clip"));
    EXPECT_EQ ((int) unknown["id"], 21);
    ASSERT_TRUE (pumpUntil ([&] { return unknown["title"].toString() == "Snare 100%"; }, rondivo::test::ServiceFixture::answerWaitMs))
        << "the row takes the clip's details";
    EXPECT_TRUE (unknown["download_link"].toString().isNotEmpty());

    EXPECT_EQ (library.getClip (21), unknown);
    // Gives a wrongly repeated request time to reach the service's log before the lines are
    // counted.
    pumpMessages (300);
    const auto asked = logged ("audioclip/get_audio_info/");
    EXPECT_EQ (asked.size(), 1);
    EXPECT_TRUE (asked.joinIntoString ("\n").contains ("id=21"));
    EXPECT_EQ (library.samples.getNumChildren(), before + 1);
}

TEST_F (LibraryTest, PackRecordsFollowTheMarket)
{
    auto& library = open();
    const auto rondivo = library.packs.getChildWithName ("Rondivo");
    // Nothing in the test asks for this list, so opening the library must have requested it.
    ASSERT_TRUE (pumpUntil ([&] { return library.packs.getChildWithName ("Rondivo").getNumChildren() == 2; }, rondivo::test::ServiceFixture::answerWaitMs));
    EXPECT_TRUE (pumpUntil ([&] { return logged ("presets/list_packs/").joinIntoString ("\n").contains ("product=Rondivo"); }, rondivo::test::ServiceFixture::answerWaitMs));
    // getPackMeta takes a name or an id, hence the explicit String here and the plain number on
    // the next line. Ids are compared as text, which works whether they are stored as numbers or
    // strings.
    EXPECT_EQ (library.getPackMeta ("Rondivo", juce::String ("Delay Pack"))["id"].toString(), "1");
    EXPECT_EQ (library.getPackMeta ("Rondivo", 2)["name"].toString(), "Free Pack");

    // A miss returns an invalid tree straight away; the request it starts fills the record in
    // later, so callers have to ask again.
    EXPECT_FALSE (library.getPackMeta ("Sample Player", 3).isValid()) << "asked for, not there yet";
    ASSERT_TRUE (pumpUntil ([&] { return library.getPackMeta ("Sample Player", 3).isValid(); }, rondivo::test::ServiceFixture::answerWaitMs));
    EXPECT_EQ (library.getPackMeta ("Sample Player", 3)["name"].toString(), "Drum Pack");
    EXPECT_EQ (library.getPackMeta ("Sample Player", 3)["producer"].toString(), "Beatsmith");

    // A renumbered pack replaces the row of its name; a pack without a name changes nothing.
    auto branch = library.packs.getChildWithName ("Rondivo");
    branch.getChild (0).appendChild (juce::ValueTree ("presets"), nullptr);
    juce::ValueTree renumbered ("pack");
    renumbered.setProperty ("id", 40, nullptr).setProperty ("name", "Delay Pack", nullptr);
    library.updatePackMeta ("Rondivo", renumbered);
    // Still two rows: the pack numbered 40 took the place of the one numbered 1, because they
    // share a name.
    EXPECT_EQ (branch.getNumChildren(), 2);
    EXPECT_EQ (library.getPackMeta ("Rondivo", juce::String ("Delay Pack"))["id"].toString(), "40");
    juce::ValueTree nameless ("pack");
    nameless.setProperty ("id", 40, nullptr).setProperty ("price", 99, nullptr);
    library.updatePackMeta ("Rondivo", nameless);
    // The nameless pack's id does match a row, yet its price must not be copied there: an update
    // without a name is dropped whole.
    EXPECT_FALSE (library.getPackMeta ("Rondivo", 40).hasProperty ("price"));

    // Refreshing a row makes its properties exactly the pack's and leaves its children.
    auto free = library.getPackMeta ("Rondivo", 2);
    free.appendChild (juce::ValueTree ("presets"), nullptr);
    juce::ValueTree update ("pack");
    update.setProperty ("id", 2, nullptr).setProperty ("name", "Free Pack", nullptr).setProperty ("price", 1, nullptr);
    library.updatePackMeta ("Rondivo", update);
    // Exactly id, name and price remain. Whatever else the market had sent for this pack is
    // removed, not merged.
    EXPECT_EQ (free.getNumProperties(), 3);
    EXPECT_EQ (free.getNumChildren(), 1);
}

TEST_F (LibraryTest, AListReplyWithoutItsProductEndsTheWalk)
{
    auto& library = open();
    // Waits for the client's own requests to end, then pumps out their pending messages, so that
    // nothing but the two replies saved below can cause a change.
    ASSERT_TRUE (pumpUntil ([&] { return ! library.webClient.isThreadRunning(); }, rondivo::test::ServiceFixture::answerWaitMs));
    pumpMessages (200);
    library.webClient.saveResponse (juce::URL (apiBaseAddress() + "pack/get_pack_info/"),
                                    R"({"id": 60, "name": "Older Pack", "producer": "x"})");
    // Saved last, so it is met first: replies are walked from the newest back. Its address carries
    // no product, which stops the walk before it reaches pack 60.
    library.webClient.saveResponse (juce::URL (apiBaseAddress() + "presets/list_packs/"), R"({"packs": []})");
    ChangeCounter changes;
    library.addChangeListener (&changes);
    library.changeListenerCallback (&library.webClient);
    // A change message would arrive asynchronously, so without this pause the count would be 0
    // even if one had been sent.
    pumpMessages (100);
    EXPECT_EQ (changes.count, 0) << "no change message";
    EXPECT_FALSE (library.packs.getChildWithName ("Sample Player").getChildWithProperty ("id", 60).isValid())
        << "older replies are not handled";
    // The library outlives this test body, while the counter is a local that the broadcaster holds
    // by pointer.
    library.removeChangeListener (&changes);
}

TEST_F (LibraryTest, ABoughtClipIsOwnedAndARefusalChangesNothing)
{
    auto& library = open();
    auto reply = API_Adaptor::customerRegistration ("buyer@example.com", "buyer", "correct horse");
    ASSERT_FALSE (reply.hasProperty ("error_message")) << reply.toXmlString();
    data().update_QV_UserData (reply);

    // True says the purchase was started; ownership shows up later, when the reply has been
    // handled on the message thread.
    EXPECT_TRUE (library.webClient.purchaseAudioClip (20));
    // Asking for clip 20 also creates its row if it is missing and requests its details, which is
    // why a title can be awaited below.
    ASSERT_TRUE (pumpUntil ([&] { return MarketRecords::isOwned (library.getClip (20)); }, rondivo::test::ServiceFixture::answerWaitMs));
    EXPECT_EQ ((int) library.getClip (20)["owned"], 1);
    EXPECT_TRUE (pumpUntil ([&] { return library.getClip (20)["title"].toString() == "Kick One"; }, rondivo::test::ServiceFixture::answerWaitMs))
        << "its details arrive and keep the purchase";
    // Checked a second time because the details reply updates the same row and must not wipe the
    // ownership mark.
    EXPECT_TRUE (MarketRecords::isOwned (library.getClip (20)));

    // A refusal that names a clip does not make it owned.
    auto refused = library.getClip (23);
    library.webClient.saveResponse (juce::URL (apiBaseAddress() + "clips/purchase"),
                                    R"({"error_message": "Insufficient Balance", "clip_id": 23})");
    pumpMessages (200);
    EXPECT_FALSE (MarketRecords::isOwned (refused));
}

TEST_F (LibraryTest, AFreePacksInstallerInstallsIntoTheMakerFolder)
{
    auto& library = open();
    // The record can exist before its installer link does, so the wait is for the property and not
    // just the row.
    ASSERT_TRUE (pumpUntil ([&] { return library.getPackMeta ("Rondivo", 2).hasProperty ("installer_link_mac"); }, rondivo::test::ServiceFixture::answerWaitMs));
    const juce::URL link (library.getPackMeta ("Rondivo", 2)["installer_link_mac"].toString());
    const auto zip = getLocalFileForDownload (link);
    ASSERT_TRUE (zip.isAChildOf (appDir));

    library.downloadFile (link);
    // The message is the signal that installing has ended. `shown` is filled by the callback that
    // open() sets on the library.
    ASSERT_TRUE (pumpUntil ([&] { return shown.size() == 1; }, rondivo::test::ServiceFixture::answerWaitMs));
    EXPECT_EQ (shown[0], "New Presets Installed");
    // Paths in the zip are taken relative to the maker folder, so one archive can fill both
    // Presets and SampleBanks.
    EXPECT_EQ (appDir.getChildFile ("Presets/Rondivo/Free Pack/Free One.fx").loadFileAsString(), "<preset name=\"Free One\"/>");
    EXPECT_EQ (appDir.getChildFile ("SampleBanks/Free/kit.txt").loadFileAsString(), "kit");
    EXPECT_FALSE (zip.exists());
    EXPECT_FALSE (appDir.getChildFile (".installing").exists());
    // Held to the end of the test, which covers the whole loop over the client's list of replies.
    const juce::ScopedLock sl (library.webClient.responseLock);
    for (const auto& r : library.webClient.responses)
        EXPECT_FALSE (r.url.toString (false).startsWith ("file")) << "the reply is gone: " << r.text;
}

TEST_F (LibraryTest, HostileOrBrokenInstallersWriteNothing)
{
    auto& library = open();
    settingsDir.getChildFile ("user").replaceWithText ("mine");   // written again at shutdown, but not by a zip

    // An upper-case extension is not an installer: it stays where it landed, untouched.
    library.downloadFile (storeFile ("hostile/UPPER.ZIP"));
    const auto upper = getLocalFileForDownload (storeFile ("hostile/UPPER.ZIP"));
    // The file can appear while the client is still busy with it, so both conditions are needed.
    ASSERT_TRUE (pumpUntil ([&] { return upper.existsAsFile() && ! library.webClient.isDownloading(); }, rondivo::test::ServiceFixture::answerWaitMs));
    pumpMessages (200);
    EXPECT_TRUE (shown.isEmpty());
    EXPECT_FALSE (presetDir.getChildFile ("Rondivo/Upper").exists());

    // Apart from "corrupt", which is no archive, each zip has a harmless Presets/ok.fx ahead of
    // its bad entry. If ok.fx is missing afterwards, the zip was refused as a whole instead of
    // being unpacked up to the bad entry.
    for (auto* name : { "climb", "absolute", "user", "outside", "link", "corrupt" })
    {
        // Emptied for each zip, so that a size of 1 means this zip's message.
        shown.clear();
        const auto url = storeFile ("hostile/" + juce::String (name) + ".zip");
        library.downloadFile (url);
        ASSERT_TRUE (pumpUntil ([&] { return shown.size() == 1; }, rondivo::test::ServiceFixture::answerWaitMs)) << name;
        EXPECT_EQ (shown[0], "Install Failed") << name;
        EXPECT_FALSE (getLocalFileForDownload (url).exists()) << name << ": the zip is deleted";
        EXPECT_FALSE (presetDir.getChildFile ("ok.fx").exists()) << name << ": nothing written";
        EXPECT_FALSE (presetDir.getChildFile ("link").exists()) << name;
        // "../climbed.txt" counted from the maker folder would land beside it, hence the sibling.
        EXPECT_FALSE (appDir.getSiblingFile ("climbed.txt").exists()) << name;
        // A missing file reads as an empty string, so this holds whether or not plugins.xml
        // exists.
        EXPECT_FALSE (appDir.getChildFile ("plugins.xml").loadFileAsString().contains ("evil")) << name;
        EXPECT_EQ (settingsDir.getChildFile ("user").loadFileAsString(), "mine") << name;
    }
    EXPECT_FALSE (juce::File ("/etc/rondivo-absolute.txt").exists());

    // Only web addresses are fetched.
    const auto before = library.webClient.downloadTasks.size();
    // A local file, an ftp address and plain http to an outside host must each leave the list of
    // download tasks as long as it was.
    library.downloadFile (juce::URL (juce::File ("/etc/passwd")));
    library.downloadFile (juce::URL ("ftp://example.com/x.zip"));
    library.downloadFile (juce::URL ("http://example.com/x.zip"));
    EXPECT_EQ (library.webClient.downloadTasks.size(), before);
}

TEST_F (LibraryTest, NodesAreFoundDepthFirstFromTheRoot)
{
    auto& library = open();
    juce::ValueTree artist ("Artist"), inner ("Sample"), later ("Sample");
    inner.setProperty ("path", "/x.wav", nullptr);
    later.setProperty ("path", "/x.wav", nullptr);
    // Nests one match inside an earlier sibling of the other. A search level by level would return
    // `later`; going depth first reaches `inner` before it.
    artist.appendChild (inner, nullptr);
    library.samples.appendChild (artist, nullptr);
    library.samples.appendChild (later, nullptr);
    EXPECT_EQ (library.getNodeWithProp ("path", "/x.wav"), inner);
    EXPECT_FALSE (library.getNodeWithProp ("path", "/y.wav").isValid());
    // Two invalid trees compare equal, so this is another way to say that nothing was found.
    EXPECT_EQ (library.getNodeWithProp ("UID", 10), juce::ValueTree());
}
