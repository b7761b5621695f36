// Preset metadata of a unit: the merge rule, the linked clip, and the handling of the unit's
// web replies, partly against the real web service on loopback.

#include "TestUnit.h"

#include "framework/globals.h"
#include "online/WebSettings.h"
#include "params/MidiLearner.h"
#include "support/ServiceFixture.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <thread>

using rondivo::test::pumpMessages;
using rondivo::test::pumpUntil;
using rondivo::test::TempFolder;

namespace
{
/** A unit named like the market's product, recording what reaches its reply hooks. */
class MetaUnit : public rondivo::test::TestUnit
{
public:
    // Incoming records are merged only when their product_name equals this text, case included. It
    // is also the name of the unit's folder below presetDir.
    const juce::String getName() const override { return "Rondivo"; }

    // Keeps the address without its query parameters, so the tests can compare it with the base
    // address plus the endpoint path.
    void API_InfoFinished (API_Adaptor::Response r) override { infoReplies.add (r.url.toString (false)); }
    void API_DownloadFinished (API_Adaptor::Response r) override { downloads.add (r.text); }

    /** Stores a reply in the unit's web client as if the service had sent it. */
    void receive (const juce::String& path, const juce::String& json)
    {
        // Only stores the reply. Nothing is handled until APIAdaptorFinished() runs, so a test can
        // queue several replies and have them dispatched together.
        webClient.saveResponse (juce::URL (apiBaseAddress() + path), json);
    }

    int storedReplies()
    {
        // The responses are counted under the web client's own lock, as requests can add to them
        // from other threads.
        const juce::ScopedLock sl (webClient.responseLock);
        return webClient.responses.size();
    }

    // Gives an invalid tree when no row has that name. Reading a property from it yields an empty
    // value, so the checks fail cleanly instead of crashing.
    juce::ValueTree row (const juce::String& name) { return presets.getChildWithProperty ("name", name); }

    juce::StringArray infoReplies, downloads;
};

juce::ValueTree tree (const juce::Identifier& type, std::initializer_list<std::pair<const char*, juce::var>> properties)
{
    juce::ValueTree t (type);
    for (auto& [key, value] : properties)
        t.setProperty (key, value, nullptr);
    return t;
}

/** A preset record as the service describes one of "Rondivo". */
juce::ValueTree record (std::initializer_list<std::pair<const char*, juce::var>> extra)
{
    auto t = tree ("response", { { "name", "Pad" }, { "product_name", "Rondivo" }, { "id", 7 } });
    // The extras are written after the defaults, so a key given twice takes the later value:
    // passing product_name "Other" replaces "Rondivo", and the rest of the record stays valid.
    for (auto& [key, value] : extra)
        t.setProperty (key, value, nullptr);
    return t;
}
} // namespace

//==============================================================================
TEST (PresetMetadata, MergeRules)
{
    // One rule per case: prepareRow shapes the unit's existing row, incoming is the tree handed to
    // updateMetadata(), and check sees the row and the number of rows afterwards. An empty
    // prepareRow leaves the starting row as it is.
    struct Case
    {
        const char* what;
        std::function<void (juce::ValueTree&)> prepareRow;
        juce::ValueTree incoming;
        std::function<void (const juce::ValueTree& row, int numRows)> check;
    };

    // The starting row has exactly three properties, name, pack and product_name. A count of three
    // and no tags therefore shows that the refused tree left nothing behind, and one row shows
    // that no second one was made.
    const auto untouched = [] (const juce::ValueTree& row, int numRows)
    {
        EXPECT_EQ (numRows, 1);
        EXPECT_EQ (row.getNumProperties(), 3) << row.toXmlString();
        EXPECT_FALSE (row.hasProperty ("tags"));
    };

    // Every row starts as preset "Pad" of pack "User". Most refused trees carry tags "x" as a
    // marker that would show up if they were taken. In the version case the row's 8.28 counts as
    // newer than the incoming 8.2.
    const Case cases[] = {
        { "no id", {}, tree ("response", { { "name", "Pad" }, { "product_name", "Rondivo" }, { "tags", "x" } }), untouched },
        { "another unit", {}, record ({ { "product_name", "Other" }, { "tags", "x" } }), untouched },
        { "product name differs in case", {}, record ({ { "product_name", "rondivo" }, { "tags", "x" } }), untouched },
        { "no name", {}, tree ("response", { { "preset_name", "Pad" }, { "product_name", "Rondivo" }, { "id", 7 }, { "tags", "x" } }), untouched },
        { "an asset", {}, [] { juce::ValueTree a ("Asset"); a.copyPropertiesFrom (record ({ { "tags", "x" } }), nullptr); return a; }(), untouched },
        { "newer row", [] (auto& row) { row.setProperty ("product_version", "8.28", nullptr); },
          record ({ { "product_version", "8.2" }, { "tags", "x" } }),
          [] (const auto& row, int) { EXPECT_FALSE (row.hasProperty ("tags")); } },
        { "keys taken, bookkeeping never, old keys dropped",
          [] (auto& row) { row.setProperty ("group", "g", nullptr); row.setProperty ("state", "00", nullptr); },
          record ({ { "tags", "x" }, { "state", "ff 01" }, { "Dirty", true }, { "dirty", true }, { "group", "h" }, { "userEmail", "a@b" },
                    { "comments", "" }, { "preset_name", "" } }),
          [] (const auto& row, int)
          {
              EXPECT_EQ (row["tags"].toString(), "x");
              EXPECT_EQ (row["state"].toString(), "00") << "the row's own state stays, the tree's is not taken";
              EXPECT_FALSE (row.hasProperty ("dirty"));
              // Both sides had a group, "g" in the row and "h" in the tree. Neither may remain, so
              // dropping the old key and then copying the new one would not do.
              EXPECT_FALSE (row.hasProperty ("group"));
              EXPECT_FALSE (row.hasProperty ("userEmail"));
              EXPECT_FALSE (row.hasProperty ("preset_name")) << "an empty name is not taken";
              EXPECT_TRUE (row.hasProperty ("comments")) << "other empty keys are";
              EXPECT_EQ ((int) row["id"], 7);
          } },
        { "owned stays on", [] (auto& row) { row.setProperty ("owned", true, nullptr); }, record ({ { "owned", false } }),
          [] (const auto& row, int) { EXPECT_TRUE ((bool) row["owned"]); } },
        { "owned turns on", {}, record ({ { "owned", true } }), [] (const auto& row, int) { EXPECT_TRUE ((bool) row["owned"]); } },
        { "a row of id -1 learns the id", [] (auto& row) { row.setProperty ("id", -1, nullptr); }, record ({}),
          [] (const auto& row, int) { EXPECT_EQ ((int) row["id"], 7); } },
        { "links to the preset file are not taken", {},
          record ({ { "download_link", "https://x/presets/Pad.fx" }, { "preview_link", "https://x/Pad_p.mp3" } }),
          [] (const auto& row, int)
          {
              // This link ends in the preset's .fx file and is left out, while the preview link
              // from the same record is kept.
              EXPECT_FALSE (row.hasProperty ("download_link"));
              EXPECT_TRUE (row.hasProperty ("preview_link"));
          } },
        { "another service preset of the same name and pack replaces the row",
          [] (auto& row) { row.setProperty ("id", 3, nullptr); row.setProperty ("pack", "Core", nullptr); row.setProperty ("tags", "old", nullptr); },
          record ({ { "pack", "core" }, { "comments", "new" }, { "state", "ff" } }),
          [] (const auto& row, int)
          {
              // The id goes from 3 to 7 because the name matches and the packs "Core" and "core"
              // compare without case. The old tags vanish, which tells a replacement from a merge,
              // and the record's state is still not taken.
              EXPECT_EQ ((int) row["id"], 7);
              EXPECT_FALSE (row.hasProperty ("tags"));
              EXPECT_EQ (row["comments"].toString(), "new");
              EXPECT_FALSE (row.hasProperty ("state"));
          } },
        { "another service preset of another pack changes nothing",
          [] (auto& row) { row.setProperty ("id", 3, nullptr); row.setProperty ("pack", "Core", nullptr); },
          record ({ { "pack", "User" }, { "comments", "new" } }),
          [] (const auto& row, int)
          {
              // Here the packs are "Core" and "User", so the record with id 7 describes a
              // different preset that merely shares the name. The row keeps id 3.
              EXPECT_EQ ((int) row["id"], 3);
              EXPECT_FALSE (row.hasProperty ("comments"));
          } },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        MetaUnit unit;
        // getMetaForPreset() adds a row with just the name when there is none, so the list holds
        // exactly one row before the merge.
        auto row = unit.getMetaForPreset ("Pad");
        row.setProperty ("pack", "User", nullptr);
        row.setProperty ("product_name", "Rondivo", nullptr);
        // Cases without preparation hold an empty std::function, and calling one throws.
        if (c.prepareRow)
            c.prepareRow (row);

        unit.updateMetadata (c.incoming);
        // The row is looked up again by name instead of reusing the local handle, so the check
        // sees what the list now contains even if the merge swapped the tree.
        c.check (unit.row ("Pad"), unit.presets.getNumChildren());
    }
}

TEST (PresetMetadata, MergeSkipsWhileTheUnitLoadsOrSaves)
{
    MetaUnit unit;
    // The first event tells the test that the worker has the lock, the second tells the worker to
    // give it back.
    juce::WaitableEvent held, release;
    // The lock is taken on a second thread because a juce::CriticalSection can be entered again by
    // the thread that owns it. Held on this thread, it would not keep the merge out.
    std::thread worker ([&] {
        const juce::ScopedLock sl (unit.loadSaveLock);
        held.signal();
        // The limit of five seconds keeps the worker from waiting for good if the signal never
        // comes.
        release.wait (5000);
    });
    // Without this wait the merge could run before the worker has the lock and would then succeed.
    held.wait (5000);

    unit.updateMetadata (record ({ { "tags", "x" } }));
    EXPECT_EQ (unit.presets.getNumChildren(), 0) << "the merge neither waits nor touches the list";

    release.signal();
    // Joining makes sure the lock is free again. The same record is then merged, which shows that
    // the lock alone stopped it before.
    worker.join();
    unit.updateMetadata (record ({ { "tags", "x" } }));
    EXPECT_EQ (unit.row ("Pad")["tags"].toString(), "x");
}

TEST (PresetMetadata, RowsAreFoundByNameAndTheCurrentNameWinsOverCase)
{
    MetaUnit unit;
    auto pad = unit.getMetaForPreset ("Pad");
    // Comparing ValueTrees asks whether both handles refer to the same node, not whether the
    // contents are equal, so this shows that no second row was made.
    EXPECT_EQ (unit.getMetaForPreset ("Pad"), pad);
    EXPECT_NE (unit.getMetaForPreset ("PAD"), pad) << "other names compare with case";
    EXPECT_EQ (unit.presets.getNumChildren(), 2);

    // meta becomes another handle to the row itself, not a copy. That is why the pack set through
    // pad below is what getPack() returns, and before it is set the answer is "User".
    unit.meta = pad;
    EXPECT_EQ (unit.getMetaForPreset ("pad"), pad) << "the current preset's name in another case";
    EXPECT_EQ (unit.getPack(), "User");
    pad.setProperty ("pack", "Core", nullptr);
    EXPECT_EQ (unit.getPack(), "Core");
}

TEST (PresetMetadata, StateMetadataFollowsTheTreeWithoutRenamingAnotherPresetsRow)
{
    MetaUnit unit;
    auto a = unit.getMetaForPreset ("A");
    unit.meta = a;

    // Besides real metadata the tree carries state and dirty, which are bookkeeping, and two
    // children, of which only the asset belongs in the metadata.
    auto state = tree ("Rondivo", { { "name", "B" }, { "tags", "b" }, { "state", "00" }, { "dirty", true } });
    state.appendChild (tree ("asset", { { "id", 5 }, { "title", "Loop" } }), nullptr);
    state.appendChild (tree ("Volume", { { "value", 0.5 } }), nullptr);
    unit.LoadVar (state, false);

    // meta pointed at row A when preset B was loaded. Writing B's keys into the current meta would
    // have renamed A in the presets list, so loading has to give meta another tree first.
    EXPECT_EQ (a["name"].toString(), "A") << "the row of the former preset keeps its name";
    EXPECT_FALSE (a.hasProperty ("tags"));
    EXPECT_EQ (unit.getCurrentPresetName(), "B");
    EXPECT_EQ (unit.meta["tags"].toString(), "b");
    EXPECT_FALSE (unit.meta.hasProperty ("state"));
    EXPECT_EQ (unit.getAssetId(), 5);
    EXPECT_EQ (unit.meta.getChildWithName ("asset")["title"].toString(), "Loop");

    // The same preset again: meta stays the same tree and learns the new keys.
    const auto before = unit.meta;
    // This tree has no tags. The old "b" must survive next to the new comments, so keys that are
    // absent from a state of the same preset are kept.
    unit.LoadVar (tree ("Rondivo", { { "name", "B" }, { "comments", "c" } }), false);
    EXPECT_EQ (unit.meta, before);
    EXPECT_EQ (unit.meta["tags"].toString(), "b");
    EXPECT_EQ (unit.meta["comments"].toString(), "c");
    // The unit is destroyed at the end of this scope, so load work still under way is allowed to
    // finish first.
    unit.waitForLoadSaveIdle (5000);
}

//==============================================================================
TEST (PresetMetadata, AssetLinksAndClipInformation)
{
    struct LinkCase
    {
        std::initializer_list<std::pair<const char*, juce::var>> links;
        const char* expected;
    };
    // The cases fix the preference: download_link before audio_link before preview_link. The
    // properties are added in the opposite order, so simply taking the first link found would fail
    // the first case.
    const LinkCase links[] = {
        { { { "preview_link", "https://x/a_p.mp3" }, { "audio_link", "https://x/a.mp3" }, { "download_link", "https://x/a.wav" } }, "https://x/a.wav" },
        { { { "preview_link", "https://x/a_p.mp3" }, { "audio_link", "https://x/a.mp3" } }, "https://x/a.mp3" },
        { { { "preview_link", "https://x/a_p.mp3" } }, "https://x/a_p.mp3" },
        { {}, "" },
    };
    for (auto& c : links)
    {
        MetaUnit unit;
        unit.meta.appendChild (tree ("asset", c.links), nullptr);
        EXPECT_EQ (unit.getAssetURL().toString (false), c.expected);
        // An empty File is expected exactly when there is no link, so both sides of the comparison
        // are true only in the last case.
        EXPECT_EQ (unit.getAssetFile() == juce::File(), juce::String (c.expected).isEmpty());
    }

    MetaUnit unit;
    {
        // Loads ask on their workers while the message thread may replace the trees: asking only
        // reads, and tells the trees' listeners nothing (they would be told from two threads).
        struct Ear : juce::ValueTree::Listener
        {
            // One counter covers property changes, added children and removed children, so
            // creating an empty asset on the way and deleting it again would be noticed too.
            int heard = 0;
            void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier&) override { ++heard; }
            void valueTreeChildAdded (juce::ValueTree&, juce::ValueTree&) override { ++heard; }
            void valueTreeChildRemoved (juce::ValueTree&, juce::ValueTree&, int) override { ++heard; }
        } ear;
        unit.meta.addListener (&ear);
        EXPECT_EQ (unit.getAssetId(), -1);
        EXPECT_TRUE (unit.getAssetURL().isEmpty());
        // The listener lives in this block and the unit does not, so it has to be taken off before
        // the block ends.
        unit.meta.removeListener (&ear);
        EXPECT_EQ (ear.heard, 0);
        EXPECT_FALSE (unit.meta.getChildWithName ("asset").isValid()) << "asking for the asset made one";
    }

    unit.addAssetMetaData (tree ("response", { { "title", "no id" } }));
    unit.addAssetMetaData (tree ("response", { { "id", -1 }, { "title", "unknown" } }));
    // Passes both when no asset child exists and when an empty one does, since an invalid tree
    // reports zero properties as well. What counts is that neither title was taken.
    EXPECT_EQ (unit.meta.getChildWithName ("asset").getNumProperties(), 0);

    unit.addAssetMetaData (tree ("response", { { "id", 4 }, { "title", "Loop" }, { "owned", true } }));
    // The first record with a real id links the clip. This one has the same id 4 and is merged,
    // adding bpm, while the next one with id 9 is about another clip and is ignored as a whole.
    unit.addAssetMetaData (tree ("response", { { "id", 4 }, { "bpm", 120 }, { "owned", false } }));
    unit.addAssetMetaData (tree ("response", { { "id", 9 }, { "title", "Other clip" } }));
    const auto asset = unit.meta.getChildWithName ("asset");
    EXPECT_EQ (unit.getAssetId(), 4);
    EXPECT_EQ (asset["title"].toString(), "Loop");
    EXPECT_EQ ((int) asset["bpm"], 120);
    EXPECT_TRUE ((bool) asset["owned"]) << "ownership is never taken back";
}

//==============================================================================
TEST (PresetMetadata, RepliesAreDispatchedByEndpoint)
{
    MetaUnit unit;
    juce::SharedResourcePointer<MySharedData> shared;
    // The user tree is shared through MySharedData and may hold values from elsewhere, so it is
    // emptied before the test and again at the end.
    shared->userTree.removeAllProperties (nullptr);
    juce::StringArray notices;
    // The handler refers to the local list, so it has to be cleared before the test returns.
    MidiLearner::setNoticeHandler ([&notices] (const juce::String& text) { notices.add (text); });

    unit.receive ("presets/get_pack/", R"({"id": 1, "name": "Delay Pack", "price": 10})");
    unit.receive ("presets/purchase/", R"({"balance": 97.0, "preset_id": 10})");
    unit.receive ("registration/get_user_info/", R"({"user_name": "somebody"})");
    unit.receive ("presets/get_preset/", R"({"id": 7, "name": "Pad", "product_name": "Rondivo", "tags": "t"})");
    unit.receive ("audioclip/get_audio_info/", R"({"error_message": "Not Found"})");
    // The upload belongs to another product. It still produces the "Preset Saved" notice, but its
    // record is not merged into this unit's presets.
    unit.receive ("presets/upload_preset/", R"({"id": 8, "name": "Lead", "product_name": "Other", "tags": "t"})");
    unit.receive ("marketing/get_news/", R"({"news": []})");
    // One call works through all seven stored replies and picks the handling by the endpoint in
    // each address.
    unit.APIAdaptorFinished();

    EXPECT_EQ ((int) unit.packs.getChildWithName ("Delay Pack")["id"], 1);
    EXPECT_EQ ((int) unit.packs.getChildWithName ("Delay Pack")["price"], 10);
    // The service sent 97.0, which JSON parsing reads as a floating-point number. The balance has
    // to be stored as a whole number.
    EXPECT_TRUE (shared->userTree["balance"].isInt());
    EXPECT_EQ ((int) shared->userTree["balance"], 97);
    EXPECT_FALSE (shared->userTree.hasProperty ("user_name")) << "a user record without e-mail is not ours";
    EXPECT_EQ (unit.row ("Pad")["tags"].toString(), "t");
    EXPECT_FALSE (unit.row ("Lead").isValid()) << "another product's preset is not merged";
    EXPECT_EQ (notices, juce::StringArray ("Preset Saved"));
    // Only three of the seven replies are passed on to API_InfoFinished(), and the one with an
    // error_message is not among them.
    EXPECT_EQ (unit.infoReplies.size(), 3) << unit.infoReplies.joinIntoString (", ");
    EXPECT_FALSE (unit.infoReplies.contains (apiBaseAddress() + "audioclip/get_audio_info/")) << "refusals reach no hook";
    EXPECT_EQ (unit.storedReplies(), 0) << "handled replies are removed";

    // An id of -1 means the service does not know the pack. The entry keeps its price of 10 from
    // the earlier reply and only its id changes.
    unit.receive ("presets/get_pack/", R"({"id": -1, "name": "Delay Pack"})");
    unit.receive ("registration/get_user_info/", R"({"email": "me@example.com", "user_name": "me"})");
    unit.APIAdaptorFinished();
    EXPECT_EQ ((int) unit.packs.getChildWithName ("Delay Pack")["id"], -1);
    EXPECT_EQ ((int) unit.packs.getChildWithName ("Delay Pack")["price"], 10) << "an unknown pack only loses its id";
    EXPECT_EQ (shared->userTree["user_name"].toString(), "me");

    MidiLearner::setNoticeHandler ({});
    shared->userTree.removeAllProperties (nullptr);
}

TEST (PresetMetadata, EmptyOrFailedRepliesAreDroppedAndTheOlderOnesStillHandled)
{
    // forgetsId tells whether the current preset must lose its id. An empty or failed preset
    // answer takes it away, while a bad answer about a clip says nothing about the preset.
    struct Case { const char* what; const char* path; const char* text; bool forgetsId; };
    const Case cases[] = {
        { "empty preset answer", "presets/get_preset/", "{}", true },
        { "failed preset answer", "presets/get_preset/", "", true },
        { "unreadable clip answer", "audioclip/get_audio_info/", "not json", false },
    };
    for (const auto& c : cases)
    {
        MetaUnit unit;
        unit.meta.setProperty ("name", "Pad", nullptr);
        unit.meta.setProperty ("id", 7, nullptr);

        // This reply is stored before the bad one, so it is the older of the two. Stopping at the
        // bad reply would leave it unhandled, which the pack count and the empty store below would
        // show.
        unit.receive ("presets/get_pack/", R"({"id": 1, "name": "Delay Pack"})");
        unit.receive (c.path, c.text);
        unit.APIAdaptorFinished();

        EXPECT_EQ (unit.meta.hasProperty ("id"), ! c.forgetsId) << c.what;
        EXPECT_EQ (unit.packs.getNumChildren(), 1) << c.what << ": the older reply is handled";
        EXPECT_EQ (unit.storedReplies(), 0) << c.what << ": nothing is left to expire unhandled";
    }
}

TEST (PresetMetadata, FinishedDownloadsLoadOnlyTheUnitsOwnWaitingPreset)
{
    MetaUnit unit;
    const auto own = presetDir.getChildFile ("Rondivo/Lead.fx");
    const auto foreign = presetDir.getChildFile ("Other/Bass.fx");
    const auto clip = downloadDirectory.getChildFile ("API/clip.wav");
    // All three files really exist on disk, so a case that does not load is refused for its
    // folder, its kind or its name and not because the file is absent.
    for (auto& f : { own, foreign, clip })
    {
        f.getParentDirectory().createDirectory();
        f.replaceWithText ("<Preset name=\"" + f.getFileNameWithoutExtension() + "\"/>");
    }

    // pending is the preset the unit is waiting for, and loads tells whether this file may satisfy
    // it.
    struct Case
    {
        juce::File file;
        const char* pending;
        bool loads;
    };
    const Case cases[] = {
        { foreign, "Bass", false },   // another unit's folder is not read as ours
        { clip, "clip", false },      // not a preset
        { own, "Other Name", false }, // ours, but nobody waits for it
        { own, "Lead", true },
    };
    for (auto& c : cases)
    {
        SCOPED_TRACE (c.file.getFullPathName() + " pending " + c.pending);
        // One unit serves all the cases, so its records are cleared each time. Otherwise the
        // counts would add up from case to case.
        unit.loadedPresets.clear();
        unit.downloads.clear();
        unit.pendingPresetName = c.pending;
        // A finished download is stored under the file's own URL with its full path as the text,
        // and that text is what the hook receives.
        unit.webClient.saveResponse (juce::URL (c.file), c.file.getFullPathName());
        unit.APIAdaptorFinished();

        EXPECT_EQ (unit.downloads, juce::StringArray (c.file.getFullPathName())) << "every finished download reaches the hook";
        EXPECT_EQ (unit.loadedPresets.size(), c.loads ? 1 : 0);
        // The pending name is cleared only by a load. In the first three cases the unit goes on
        // waiting, so the right file can still arrive later.
        EXPECT_EQ (unit.pendingPresetName.isEmpty(), c.loads);
    }
    presetDir.deleteRecursively();
    downloadDirectory.deleteRecursively();
}

//==============================================================================
namespace
{
/** The real service with the sample catalogue plus a newer free preset "Fresh" and a sample-bank clip. */
class MetadataServiceTest : public ::testing::Test
{
protected:
    // Runs as the argument that builds the service member, so the extra rows and files are in
    // place before the service starts. It is static because it must not depend on members that are
    // not constructed yet.
    static rondivo::test::ServiceFixture::Options catalogueWithExtras (const juce::File& folder)
    {
        auto options = rondivo::test::ServiceFixture::withSampleCatalogue (folder);
        // The row gives "Fresh" version 8.30, newer than the 8.28 used for local files. Its path
        // has to match the file written below files/, or the download would find nothing.
        folder.getChildFile ("presets.tsv").appendText ("13\t2\tRondivo\tFresh\t0\t8.30\t\t\tpresets/fresh.fx\t-1\t\n");
        folder.getChildFile ("clips.tsv").appendText ("25\t3\tKit\tKit_sample.flac\tBeatsmith\tBeatsmith\thouse\tloop\t120\t4\t0\tclips/25/kit.flac\t\t\n");
        folder.getChildFile ("files/clips/25").createDirectory();
        folder.getChildFile ("files/presets/fresh.fx").replaceWithText ("<Preset name=\"Fresh\" product_version=\"8.30\"/>");
        folder.getChildFile ("files/clips/25/kit.flac").replaceWithText ("kit audio");
        return options;
    }

    void SetUp() override
    {
        ASSERT_TRUE (service.isRunning()) << service.problem();
        // Remembered only after the service is known to run, and before the address is replaced.
        // TearDown() uses an empty value as the sign that nothing was changed.
        previousBase = apiBaseAddress();
        setApiBaseAddress (service.baseAddress());
        presetDir.deleteRecursively();
        downloadDirectory.deleteRecursively();
    }

    void TearDown() override
    {
        // TearDown() also runs when SetUp() stopped at its assertion. In that case the base
        // address was never replaced and there is nothing to restore.
        if (previousBase.isNotEmpty())
            setApiBaseAddress (previousBase);
        presetDir.deleteRecursively();
        downloadDirectory.deleteRecursively();
    }

    // Counts the log lines whose text after the first tab is exactly this path. The closing tab in
    // the comparison keeps longer addresses that begin the same way from being counted.
    int requestsTo (const juce::String& path) const
    {
        int n = 0;
        for (auto& line : service.requestLogLines())
            if (line.fromFirstOccurrenceOf ("\t", false, false).startsWith ("/" + path + "\t"))
                ++n;
        return n;
    }

    static std::unique_ptr<MetaUnit> masterUnit()
    {
        auto unit = std::make_unique<MetaUnit>();
        // Only the master unit sends metadata requests, so tests of the refresh need one. Waiting
        // for idle keeps work started here from mixing with the loads a test makes itself.
        unit->setAsMasterProcessor();
        unit->waitForLoadSaveIdle (5000);
        return unit;
    }

    // The folder is declared before the service because the service's initialiser uses it.
    // Destruction runs the other way, so the folder is still there while the service shuts down.
    TempFolder catalogue;
    rondivo::test::ServiceFixture service { catalogueWithExtras (catalogue.get()) };
    juce::String previousBase;
};
} // namespace

TEST_F (MetadataServiceTest, MetadataRefreshMergesTheServicesRecord)
{
    auto unit = masterUnit();
    auto row = unit->getMetaForPreset ("Free One");
    row.setProperty ("group", "old", nullptr);
    // meta and row are now the same tree, so the answer merged into the unit's presets can be
    // watched through the local handle.
    unit->meta = row;

    unit->refreshPresetMeta (false);
    ASSERT_TRUE (pumpUntil ([&] { return row.hasProperty ("id"); }, rondivo::test::ServiceFixture::answerWaitMs));

    EXPECT_EQ ((int) row["id"], 12);
    EXPECT_EQ (row["pack"].toString(), "Free Pack");
    EXPECT_FALSE (row.hasProperty ("group"));
    EXPECT_TRUE (unit->infoReplies.contains (service.baseAddress() + "presets/get_preset/"));

    // A preset the service does not know: the refusal changes nothing.
    MetaUnit plain;
    // This unit is not a master, so its call must send nothing. The request count stays at 1, from
    // the refresh above.
    plain.refreshPresetMeta (true);
    EXPECT_TRUE (pumpUntil ([&] { return requestsTo ("presets/get_preset/") == 1; }, rondivo::test::ServiceFixture::answerWaitMs)) << "only the master unit asks";
    auto unknown = unit->getMetaForPreset ("Nobody Has This");
    unit->meta = unknown;
    unit->refreshPresetMeta (true);
    unit->APIAdaptorFinished();
    // The single property is the name that getMetaForPreset() gave the row.
    EXPECT_EQ (unknown.getNumProperties(), 1) << unknown.toXmlString();
    EXPECT_TRUE (pumpUntil ([&] { return requestsTo ("presets/get_preset/") == 2; }, rondivo::test::ServiceFixture::answerWaitMs));
}

TEST_F (MetadataServiceTest, ANewerPresetReplacesTheLocalFileOnlyOnceItHasArrived)
{
    auto unit = masterUnit();
    const auto local = presetDir.getChildFile ("Rondivo/Fresh.fx");
    local.getParentDirectory().createDirectory();
    ASSERT_TRUE (local.replaceWithText ("<Preset name=\"Fresh\" product_version=\"8.28\"/>"));
    auto row = unit->getMetaForPreset ("Fresh");
    row.setProperty ("product_version", "8.28", nullptr);
    row.setProperty ("product_name", "Rondivo", nullptr);
    unit->meta = row;
    // Marks the preset as waited for, so the finished download is also loaded. Without this name
    // the file would only be stored.
    unit->pendingPresetName = "Fresh";

    unit->refreshPresetMeta (false);
    // The download lands at the loose place and is then imported into its pack folder.
    const auto fresh = [&] { return unit->getFileForPreset ("Fresh"); };
    // The file is looked up anew on each try because the import moves it. Both conditions are
    // needed: the new content shows that the file is in place, the hook entry that the unit has
    // handled the download.
    ASSERT_TRUE (pumpUntil ([&] { return fresh().loadFileAsString().contains ("8.30") && unit->downloads.size() > 0; }, rondivo::test::ServiceFixture::answerWaitMs));

    EXPECT_EQ (row["product_version"].toString(), "8.30");
    EXPECT_EQ (unit->downloads, juce::StringArray (local.getFullPathName()));
    EXPECT_TRUE (unit->pendingPresetName.isEmpty());
    EXPECT_EQ (unit->loadedPresets, juce::StringArray ("Fresh")) << "the waiting preset loads once it is there";
    // The search goes through subfolders as well, so a count of one also rules out an old copy
    // left at the loose place after the import.
    EXPECT_EQ (local.getParentDirectory().findChildFiles (juce::File::findFiles, true).size(), 1)
        << "no partial file is left beside the preset";

    // A newer preset the service cannot deliver: the local file stays as it was.
    const auto ghost = presetDir.getChildFile ("Rondivo/Ghost.fx");
    ASSERT_TRUE (ghost.replaceWithText ("<Preset name=\"Ghost\" product_version=\"8.28\"/>"));
    auto ghostRow = unit->getMetaForPreset ("Ghost");
    ghostRow.setProperty ("product_version", "8.28", nullptr);
    // The reply is made up: it announces version 9.10 of a preset that is not in the catalogue.
    // The unit sees that as newer than 8.28 and asks for a download that must fail.
    unit->receive ("presets/get_preset/", R"({"id": 77, "name": "Ghost", "product_name": "Rondivo", "product_version": "9.10"})");
    unit->APIAdaptorFinished();
    // The count of two includes the earlier download of Fresh. Checking isDownloading() as well
    // makes sure the failed attempt is over before the file is inspected.
    ASSERT_TRUE (pumpUntil ([&] { return requestsTo ("presets/download_preset/") >= 2 && ! unit->webClient.isDownloading(); }, rondivo::test::ServiceFixture::answerWaitMs));
    pumpMessages (50);
    EXPECT_TRUE (unit->getFileForPreset ("Ghost").loadFileAsString().contains ("8.28"));
    EXPECT_EQ (presetDir.findChildFiles (juce::File::findFiles, true, "*.part").size(), 0);
}

TEST_F (MetadataServiceTest, LinkedClipIsResolvedAndFetched)
{
    // By id: the clip's information arrives at once and its file is fetched.
    {
        MetaUnit unit;
        unit.meta.appendChild (tree ("asset", { { "id", 21 } }), nullptr);
        unit.refreshAssetMeta (true);
        const auto asset = unit.meta.getChildWithName ("asset");
        EXPECT_EQ (asset["title"].toString(), "Snare 100%");
        const auto file = unit.getAssetFile();
        ASSERT_NE (file, juce::File());
        // The hook entry is awaited, not just the file's existence, so the content is read only
        // after the download has been completed and handled.
        ASSERT_TRUE (pumpUntil ([&] { return unit.downloads.contains (file.getFullPathName()); }, rondivo::test::ServiceFixture::answerWaitMs));
        EXPECT_EQ (file.loadFileAsString(), "snare audio");
        EXPECT_TRUE (file.isAChildOf (downloadDirectory));
    }

    // By the sample bank's file name when the preset has no clip id.
    {
        MetaUnit unit;
        // "Kit" leads to the clip whose file is Kit_sample.flac, id 25 in the extra catalogue row.
        // The id is read straight after the refresh without a wait, so it has to be set by the
        // time the call returns.
        unit.meta.setProperty ("SampleBankName", "Kit", nullptr);
        unit.refreshAssetMeta (false);
        EXPECT_EQ (unit.getAssetId(), 25);
        ASSERT_TRUE (pumpUntil ([&] { return unit.getAssetFile().existsAsFile(); }, rondivo::test::ServiceFixture::answerWaitMs));
        EXPECT_EQ (unit.getAssetFile().loadFileAsString(), "kit audio");
    }

    // Reading an address of the file store asks for fresh information once, and the clip keeps
    // its metadata meanwhile.
    {
        MetaUnit unit;
        // The link contains the marker of the file store, which is what makes getAssetURL() ask
        // for new information. The tags are a local value that has to survive the answer.
        unit.meta.appendChild (tree ("asset", { { "id", 20 }, { "tags", "mine" },
                                                { "preview_link", service.baseAddress() + marketStoreHostMarker() + "/clips/20/kick%20one_p.mp3" } }),
                               nullptr);
        const auto first = unit.getAssetURL();
        const auto second = unit.getAssetURL();
        EXPECT_EQ (first.toString (true), second.toString (true));
        const auto asset = unit.meta.getChildWithName ("asset");
        EXPECT_EQ (asset["tags"].toString(), "mine");
        // The hand-made asset has no title, so its appearance shows that the answer has been
        // merged.
        ASSERT_TRUE (pumpUntil ([&] { return asset.hasProperty ("title"); }, rondivo::test::ServiceFixture::answerWaitMs));
        EXPECT_EQ (asset["title"].toString(), "Kick One");
        EXPECT_EQ (asset["tags"].toString(), "mine");
        // One by id and one by file name above, and one for the two reads here.
        EXPECT_TRUE (pumpUntil ([&] { return requestsTo ("audioclip/get_audio_info/") >= 3; }, rondivo::test::ServiceFixture::answerWaitMs));
        // The wait above ends as soon as three requests are logged. Pumping on gives a fourth one
        // the chance to show up before the exact count is checked.
        pumpMessages (100);
        EXPECT_EQ (requestsTo ("audioclip/get_audio_info/"), 3);
    }
}

TEST_F (MetadataServiceTest, PresetDownloadsAreAskedOnceAndStayInTheirFolder)
{
    MetaUnit unit;
    unit.downloadPreset ("Free One");
    // The second call comes while the first is still under way, so it must join that download
    // instead of sending another request.
    unit.downloadPreset ("Free One");
    const auto file = presetDir.getChildFile ("Rondivo/Free One.fx");
    ASSERT_TRUE (pumpUntil ([&] { return unit.downloads.contains (file.getFullPathName()); }, rondivo::test::ServiceFixture::answerWaitMs));
    EXPECT_EQ (unit.getFileForPreset ("Free One").loadFileAsString(), "<preset name=\"Free One\"/>");

    for (auto* name : { "../../escape", "..", "~", "" })
        unit.downloadPreset (name);
    // A request that should not happen gives nothing to wait for, so messages are pumped for a
    // fixed time before the log is counted.
    pumpMessages (200);
    EXPECT_EQ (requestsTo ("presets/download_preset/"), 1) << "the same name is asked once; names leaving the folder never";
    EXPECT_FALSE (presetDir.getChildFile ("escape.fx").exists());
}

TEST_F (MetadataServiceTest, AStateOfAnotherVersionRefreshesTheMastersMetadata)
{
    auto unit = masterUnit();
    // This first load carries the unit's own version, 8.28, and must not ask the service. It is
    // finished before the 8.17 state follows, so a request it did cause would raise the total to
    // 2.
    unit->LoadVar (tree ("Rondivo", { { "name", "Free One" }, { "product_version", "8.28" } }), false);
    unit->waitForLoadSaveIdle (5000);
    unit->LoadVar (tree ("Rondivo", { { "name", "Free One" }, { "product_version", "8.17" } }), false);
    // The answer is merged into the presets row of that name.
    ASSERT_TRUE (pumpUntil ([&] { return unit->row ("Free One").hasProperty ("id"); }, rondivo::test::ServiceFixture::answerWaitMs));
    EXPECT_EQ ((int) unit->row ("Free One")["id"], 12);
    EXPECT_TRUE (pumpUntil ([&] { return requestsTo ("presets/get_preset/") >= 1; }, rondivo::test::ServiceFixture::answerWaitMs));
    pumpMessages (100);
    EXPECT_EQ (requestsTo ("presets/get_preset/"), 1) << "a state of this version asks nothing";
    unit->waitForLoadSaveIdle (5000);
}
