// The market browser against the real service: the local pass over a unit's presets, the market
// search and its replies, pack tiles and rows, purchases, staff artwork and the browser window.

#include "effects/GainProcessor.h"
#include "framework/globals.h"
#include "library/MarketRecords.h"
#include "library/PresetBrowser.h"
#include "library/SearchCols.h"
#include "library/SearchLayout.h"
#include "library/ValueTreeTable.h"
#include "online/DownloadLocations.h"
#include "processor/PluginProcessor.h"
#include "sampler/SamplePlayer.h"
#include "framework/JsonToJuceReader.h"
#include "ui/editor/Screen.h"
#include "ui/editor/SettingsWindow.h"
#include "ui/ClippedControls.h"
#include "ui/library/MarketFixture.h"
#include "ui/style/StyleSheet.h"
#include "support/ZipWriter.h"

using namespace rondivo::test;

namespace
{
// Leaves "path" and "id" off the row unless they are given, so a test can tell a missing property
// from an empty one. "pack" is set even when the name is empty, so a row with no pack at all needs
// the property removed afterwards.
juce::ValueTree presetRow (const juce::String& name, const juce::String& pack, const juce::File& file, int id = -1)
{
    juce::ValueTree r ("preset");
    r.setProperty ("name", name, nullptr);
    r.setProperty ("pack", pack, nullptr);
    // A default-constructed File stands for a row without a file.
    if (file != juce::File())
        r.setProperty ("path", file.getFullPathName(), nullptr);
    if (id >= 0)
        r.setProperty ("id", id, nullptr);
    return r;
}

// Keeps the order of the children, duplicates included. A child without the key adds an empty
// string, so the size of the result is the number of rows.
juce::StringArray names (const juce::ValueTree& list, const char* key = "name")
{
    juce::StringArray out;
    for (const auto& r : list)
        out.add (r[key].toString());
    return out;
}

// Safe to chain before any result is in: a child looked up in an invalid ValueTree is again an
// invalid tree. Callers can test the outcome with isValid() instead of checking each step.
juce::ValueTree packNode (SearchLayout& view, const juce::String& name)
{
    return view.results.getChildWithName ("packs").getChildWithProperty ("name", name);
}

// The tree returned shares its data with the view's results. Appending to it or changing a row
// changes what the view holds and notifies its listeners, which is how several tests plant rows of
// their own.
juce::ValueTree packRows (SearchLayout& view, const juce::String& name)
{
    return packNode (view, name).getChildWithName ("presets");
}

// Finds a tile among those built so far. The column builds its tiles in an asynchronous update, so
// callers run flushPendingUpdate() first, and look the tile up again after a change that may
// rebuild the column. Returns null when there is no such tile.
PackItem* tileNamed (SearchLayout& view, const juce::String& name)
{
    for (auto* t : view.columns->packColumn->tiles)
        if (t->getTileName() == name)
            return t;
    return nullptr;
}

// Searches the rows of the preset column, which shows the selected pack. A test that wants a row
// of a certain pack clicks that pack's tile first.
PresetItem* rowNamed (SearchLayout& view, const juce::String& name)
{
    for (auto* r : view.columns->presetColumn->rows)
        if (r->row["name"].toString() == name)
            return r;
    return nullptr;
}

// Shared base of the market tests. It inherits the constructors of MarketFixture so that a derived
// fixture can hand over a function that builds another catalogue. The helpers below make units
// with empty preset lists, wait for searches to finish and count requests in the service's log.
class SearchService : public MarketFixture
{
protected:
    using MarketFixture::MarketFixture;

    void SetUp() override
    {
        MarketFixture::SetUp();
        StyleSheet::installIfNeeded();
        // createTempFile only picks an unused name and creates nothing, so the folder has to be
        // made in a separate step.
        files = juce::File::createTempFile ("search-layout");
        files.createDirectory();
        library().webClient.removeOldResponses();
    }

    void TearDown() override
    {
        files.deleteRecursively();
        MarketFixture::TearDown();
    }

    // Makes a unit whose preset list holds just what the test adds. The list is cleared last: the
    // loader must be idle and its posted messages delivered first, or presets found at start-up
    // could still arrive after the clearing.
    std::unique_ptr<InternalPlugin> gain()
    {
        std::unique_ptr<InternalPlugin> unit (InternalPlugin::CreatePluginInstance (GainProcessor::typeCode));
        EXPECT_TRUE (unit->waitForLoadSaveIdle (5000));
        // The condition never comes true, so this simply turns the message loop for 50 ms. The
        // same idiom is used below wherever messages need time to arrive.
        pumpUntil ([] { return false; }, 50);
        unit->presets.removeAllChildren (nullptr);
        return unit;
    }

    // Like gain(), but with the master processor, whose searches go out under the product name
    // "Rondivo". The packs of the test catalogue belong to that name, so tests that expect "Delay
    // Pack" or "Free Pack" from the service use this unit.
    std::unique_ptr<RondivoProcessor> master()
    {
        auto p = std::make_unique<RondivoProcessor>();
        p->setAsMasterProcessor();
        p->initParams();
        EXPECT_TRUE (p->waitForLoadSaveIdle (5000));
        pumpUntil ([] { return false; }, 50);
        p->presets.removeAllChildren (nullptr);
        return p;
    }

    // Writes a real file because the local pass checks that a row's path exists and removes rows
    // whose file has gone. The content is no valid preset; for the listing its existence is
    // enough.
    juce::File file (const juce::String& name)
    {
        auto f = files.getChildFile (name);
        f.replaceWithText ("preset");
        return f;
    }

    /** Waits until the view's local pass is merged and the market's search reply is handled: the
        client's worker stops between two queued requests, so its queue must be empty as well. */
    bool settle (SearchLayout& view)
    {
        auto& client = library().webClient;
        auto queueEmpty = [&client]
        {
            // The queue is shared with the client's worker thread, so it is read under the same
            // lock.
            const juce::ScopedLock sl (client.requestLock);
            return client.requests.isEmpty();
        };
        // All three conditions are needed. The local pass runs apart from the network, and an idle
        // worker with a request still queued would look finished although a reply is yet to come.
        const bool ok = waitFor ([&] { return ! view.isLocalPassPending() && queueEmpty() && ! client.isThreadRunning(); });
        // The worker may have stopped just after posting its change message. Turning the loop a
        // little longer lets the view handle that reply before the columns are brought up to date.
        pumpUntil ([] { return false; }, 100);
        // Builds the tiles and rows now rather than at the next turn of the message loop, so that
        // callers can inspect them straight after settle(). This also happens after a timeout,
        // which the return value reports.
        view.columns->flushPendingUpdate();
        return ok;
    }

    void type (SearchLayout& view, const juce::String& text)
    {
        // The synchronous notification makes the view react before this returns, as if the user
        // had typed. Two calls in a row therefore start two searches with no message loop in
        // between.
        view.searchBox.setText (text, juce::sendNotificationSync);
    }

    // The log grows as the test runs, so most tests take this count before an action and compare
    // it with the count afterwards.
    int logged (const juce::String& path) { return service.requestLogLinesFor (path).size(); }

    juce::File files;
};

/** The service with one preset per page. */
ServiceFixture::Options onePerPage (const juce::File& folder)
{
    auto o = marketCatalogue (folder);
    // With three matching presets in the catalogue, this page size gives three pages.
    o.extraArguments.addArray ({ "--page-size", "1" });
    return o;
}

/** The catalogue with an installer for the free pack. */
ServiceFixture::Options withInstaller (const juce::File& folder)
{
    auto o = marketCatalogue (folder);
    const auto packs = folder.getChildFile ("packs.tsv");
    // The text replaced must match the catalogue's line to the tab. If that line is changed in
    // marketCatalogue, nothing is replaced here and the pack stays without an installer.
    packs.replaceWithText (packs.loadFileAsString().replace ("2\tpreset\tRondivo\tFree Pack\t\t0\t\t",
                                                             "2\tpreset\tRondivo\tFree Pack\t\t0\t\tpacks/2/free.zip"));
    // The path inside the archive matters: the installer test expects the file at this same
    // relative path below the application folder.
    writeZip (folder.getChildFile ("files/packs/2/free.zip"),
              { { "Presets/Rondivo/Free Pack/Installed.fx", "<preset name=\"Installed\"/>" } });
    return o;
}

// Passes its catalogue through the constructor, so the tests use the SetUp() and helpers of
// SearchService unchanged.
class InstallerService : public SearchService
{
protected:
    InstallerService() : SearchService (withInstaller) {}
};

class PagedService : public SearchService
{
protected:
    PagedService() : SearchService (onePerPage) {}
};
} // namespace

//==============================================================================
TEST_F (SearchService, LocalPassGroupsEveryRowIntoItsPackAndAll)
{
    // Fifteen rows go in: two that share id 501, one of "Free Pack", ten with an empty pack name,
    // one with no pack property and one whose file does not exist.
    auto unit = gain();
    // This file is never written, so the row that points to it is the one the local pass finds
    // missing.
    const auto gone = files.getChildFile ("gone.fx");
    unit->presets.appendChild (presetRow ("Warm", "Delay Pack", file ("warm.fx"), 501), nullptr);
    unit->presets.appendChild (presetRow ("Warm again", "Delay Pack", file ("warm2.fx"), 501), nullptr);
    unit->presets.appendChild (presetRow ("Bright", "Free Pack", file ("bright.fx"), 502), nullptr);
    for (int i = 0; i < 10; ++i)
        unit->presets.appendChild (presetRow ("Mine " + juce::String (i), {}, file ("mine" + juce::String (i) + ".fx")), nullptr);
    auto noPack = presetRow ("Loose", {}, file ("loose.fx"));
    // An empty pack name and a missing one are treated differently. The "Mine" rows, whose name is
    // empty, are listed under "User", while this row is left out of the results.
    noPack.removeProperty ("pack", nullptr);
    unit->presets.appendChild (noPack, nullptr);
    unit->presets.appendChild (presetRow ("Vanished", "User", gone), nullptr);

    SearchLayout view (unit.get());
    ASSERT_TRUE (settle (view));

    EXPECT_EQ (names (packRows (view, "Delay Pack")), juce::StringArray ("Warm"));   // one row per id
    EXPECT_EQ (names (packRows (view, "Free Pack")), juce::StringArray ("Bright"));
    const auto user = names (packRows (view, "User"));
    // Ten "Mine" rows and "Vanished" make eleven.
    EXPECT_EQ (user.size(), 11);
    for (int i = 0; i < 10; ++i)
        EXPECT_TRUE (user.contains ("Mine " + juce::String (i)));
    EXPECT_TRUE (user.contains ("Vanished"));   // still listed in the search that found it gone
    const auto all = names (packRows (view, "All"));
    // 2 + 1 + 10 + 1 = 14. Both rows of id 501 count here, although their own pack lists that id
    // once; "Loose" is the one left out.
    EXPECT_EQ (all.size(), 14);
    EXPECT_FALSE (all.contains ("Loose"));
    EXPECT_EQ (packNode (view, "All")["id"].toString(), "-1");

    // The pass also tidies the unit's own list: of the fifteen rows, the one without a file is
    // removed. "Loose" stays, since being left out of the results is no reason to drop it.
    EXPECT_FALSE (unit->presets.getChildWithProperty ("name", "Vanished").isValid());
    EXPECT_TRUE (unit->presets.getChildWithProperty ("name", "Loose").isValid());
    EXPECT_EQ (unit->presets.getNumChildren(), 14);

    // The tiles follow the packs; the first is selected and its rows shown.
    ASSERT_NE (tileNamed (view, "All"), nullptr);
    EXPECT_TRUE (tileNamed (view, "All")->selected);
    EXPECT_EQ (view.columns->presetColumn->rows.size(), 14);
}

TEST_F (SearchService, TypedWordsFilterCaseBlindAndAnOlderPassIsDropped)
{
    auto unit = gain();
    // Even numbers make 100 "Wide" rows and odd numbers 100 "Narrow" ones, spread over five packs.
    // The many rows give the first pass something to do while the second search is typed.
    for (int i = 0; i < 200; ++i)
        unit->presets.appendChild (presetRow ((i % 2 == 0 ? "Wide " : "Narrow ") + juce::String (i), "P" + juce::String (i % 5),
                                              file ("p" + juce::String (i) + ".fx")), nullptr);
    // A very long name and a pack name outside ASCII go through the same filter. As the name is
    // nothing but "x", a search for part of the pack's name can match this row by its pack alone.
    unit->presets.appendChild (presetRow (juce::String::repeatedString ("x", 10000), juce::String::fromUTF8 ("Ünïcødé"), file ("long.fx")), nullptr);

    SearchLayout view (unit.get());
    type (view, "zzz");
    type (view, "wIDe");   // typed while the earlier pass may still run
    ASSERT_TRUE (settle (view));
    const auto all = names (packRows (view, "All"));
    // The earlier words match no row, so had their pass been merged last the list would be empty,
    // and had it been added to, the count would be off. Exactly the 100 even rows may remain.
    EXPECT_EQ (all.size(), 100);
    for (auto& n : all)
        EXPECT_TRUE (n.startsWith ("Wide")) << n;

    // Matches in the middle of the pack name and with the case of its letters mixed, so the
    // comparison has to fold case beyond plain ASCII text as well.
    type (view, juce::String::fromUTF8 ("NïC"));
    ASSERT_TRUE (settle (view));
    EXPECT_EQ (packRows (view, juce::String::fromUTF8 ("Ünïcødé")).getNumChildren(), 1);
}

TEST_F (SearchService, MarketSearchSendsTheViewsOwnSearchAndShowsPackTiles)
{
    auto unit = master();
    SearchLayout view (unit.get());
    // Opening the view starts a search of its own. It has to be over before the count is taken, or
    // its request would be counted as the one caused by typing.
    ASSERT_TRUE (settle (view));
    const int before = logged ("presets/get_presets/");

    type (view, "Wide");
    ASSERT_TRUE (settle (view));
    const auto sent = service.requestLogLinesFor ("presets/get_presets/");
    // One change of the text may cost one request, not one for each part of the view that hears of
    // it. The newest line of the log is then the one to examine.
    ASSERT_EQ (sent.size() - before, 1) << sent.joinIntoString ("\n");
    EXPECT_TRUE (sent[sent.size() - 1].contains ("product_name=Rondivo")) << sent[sent.size() - 1];
    EXPECT_TRUE (sent[sent.size() - 1].contains ("search=Wide"));
    // The pack's price comes with a reply of its own that may arrive after the search's. The
    // columns are flushed on each try because the tile appears only when they are updated.
    ASSERT_TRUE (waitFor ([&] { view.columns->flushPendingUpdate(); return tileNamed (view, "Delay Pack") != nullptr; }));
    EXPECT_NE (tileNamed (view, "All"), nullptr);
    EXPECT_EQ (tileNamed (view, "Delay Pack")->priceText(), "$10");
    EXPECT_EQ (names (packRows (view, "Delay Pack")), juce::StringArray ("Wide"));
    // The unit's own list was emptied, so this row came from the service and has no file on disk
    // yet.
    EXPECT_FALSE (packRows (view, "Delay Pack").getChild (0).hasProperty ("path"));

    type (view, "SEARCH");   // the placeholder in any case clears the words
    ASSERT_TRUE (settle (view));
    EXPECT_TRUE (view.getSearch().search.isEmpty());
    ASSERT_TRUE (waitFor ([&] { view.columns->flushPendingUpdate(); return tileNamed (view, "Free Pack") != nullptr; }));
    EXPECT_EQ (tileNamed (view, "Free Pack")->priceText(), "FREE");
    const int searches = logged ("presets/get_presets/");
    type (view, "search");   // nothing to clear: nothing sent
    // That something is not sent cannot be waited for with a condition, so the loop turns for a
    // fixed time in which a stray request would have reached the log.
    pumpUntil ([] { return false; }, 200);
    EXPECT_EQ (logged ("presets/get_presets/"), searches);
}

// Replies are put into the client by hand and the view's callback is called directly, so the order
// in which they are seen is fixed and no network timing is involved.
TEST_F (SearchService, RepliesOfAnotherSearchOrBrokenRepliesLeaveTheResults)
{
    auto unit = gain();
    unit->presets.appendChild (presetRow ("Mine", "User", file ("mine.fx")), nullptr);
    SearchLayout view (unit.get());
    ASSERT_TRUE (settle (view));
    auto& client = library().webClient;
    const auto base = service.baseAddress();

    // The first two addresses differ from the view's own search, one in the product and one in the
    // words. The last two match it, but their text holds no usable result. In each case the rows
    // already listed must survive.
    struct Case { const char* what; juce::URL url; juce::String text; };
    const Case cases[] = {
        { "another unit's search", juce::URL (base + "presets/get_presets/").withParameter ("product_name", "Other"),
          R"({"presets":[{"id":900,"name":"Foreign","pack":"Elsewhere"}]})" },
        { "older words", juce::URL (base + "presets/get_presets/").withParameter ("product_name", "Gain").withParameter ("search", "old"),
          R"({"presets":[{"id":901,"name":"Stale","pack":"Elsewhere"}]})" },
        { "not JSON", juce::URL (base + "presets/get_presets/").withParameter ("product_name", "Gain"), "<html>500</html>" },
        { "empty", juce::URL (base + "presets/get_presets/").withParameter ("product_name", "Gain"), "" },
    };
    for (auto& c : cases)
    {
        client.saveResponse (c.url, c.text);
        view.changeListenerCallback (&client);
        view.columns->flushPendingUpdate();
        EXPECT_FALSE (packNode (view, "Elsewhere").isValid()) << c.what;
        // The local row is the witness that the results were not cleared and rebuilt from the
        // unusable reply.
        EXPECT_EQ (names (packRows (view, "User")), juce::StringArray ("Mine")) << c.what;
    }

    // Its own search's reply is grouped once, with hostile local keys dropped, even after a newer pack reply.
    client.saveResponse (juce::URL (base + "presets/get_presets/").withParameter ("product_name", "Gain"),
                         R"({"presets":[{"id":902,"name":"Ours","pack":"Market","path":"/etc/passwd","source":"/etc/shadow","originalFile":"~/x"}],"pagination":{"page":2,"pages":5}})");
    // This pack reply is now newer than the presets reply, so a view that looked at the latest
    // response alone would miss the presets. Its price must also end up on the node of the pack it
    // names.
    client.saveResponse (juce::URL (base + "presets/get_pack/"), R"({"name":"Market","price":7})");
    view.changeListenerCallback (&client);
    // The client's change message does not say which reply is new, so the same replies can be seen
    // twice. The second call must not add the row again.
    view.changeListenerCallback (&client);
    const auto market = packRows (view, "Market");
    ASSERT_EQ (market.getNumChildren(), 1);
    for (auto* key : { "path", "source", "originalFile" })
        EXPECT_FALSE (market.getChild (0).hasProperty (key)) << key;
    EXPECT_EQ ((int) packNode (view, "Market")["price"], 7);
    // "Mine" from the disk and "Ours" from the service. The market row is listed in "All" as well
    // as in its own pack.
    EXPECT_EQ (packRows (view, "All").getNumChildren(), 2);
    // The page numbers are taken from the reply, not counted by the view; the "more" button
    // depends on them.
    EXPECT_EQ (view.getSearch().page, 2);
    EXPECT_EQ (view.getSearch().pages, 5);
}

TEST_F (SearchService, PurchaseRepliesMarkEveryNodeOfThatIdOwned)
{
    auto unit = master();
    SearchLayout view (unit.get());
    ASSERT_TRUE (settle (view));
    // Id 10 has to be listed before the purchase replies are played in, since they mark rows that
    // are already there.
    ASSERT_TRUE (waitFor ([&] { return packRows (view, "Delay Pack").getChildWithProperty ("id", 10).isValid(); }));
    auto& client = library().webClient;
    const auto base = service.baseAddress();

    // Clip rows (with "title") of id 20 in two packs.
    for (auto* pack : { "Delay Pack", "All" })
    {
        juce::ValueTree clip ("clip");
        clip.setProperty ("id", 20, nullptr);
        clip.setProperty ("title", "Clip", nullptr);
        packRows (view, pack).appendChild (clip, nullptr);
    }
    const int infoBefore = logged ("audioclip/get_audio_info/");
    // The address tells the view what was bought, and the text gives its id. No purchase is made
    // at the service; this tests what the view does with the answer.
    client.saveResponse (juce::URL (base + "clips/purchase"), R"({"clip_id":20})");
    view.changeListenerCallback (&client);
    int marked = 0, unmarked = 0, titled = 0;
    // Walks the whole tree, as an id can occur at different depths: as a row of a pack or as an
    // asset inside a preset. It is a std::function so that the lambda can call itself.
    std::function<void (const juce::ValueTree&)> count = [&] (const juce::ValueTree& t)
    {
        for (const auto& c : t)
        {
            if ((int) c["id"] == 20)
            {
                ((bool) c["owned"] ? marked : unmarked)++;
                // Counts the nodes that look like clip rows. Each of them can cause one request
                // for its audio info, which gives the upper limit checked below.
                titled += c.hasProperty ("title") ? 1 : 0;
            }
            count (c);
        }
    };
    count (view.results);
    EXPECT_GE (marked, 2);   // the two clip rows, and the assets of "Wide" wherever it is listed
    EXPECT_EQ (unmarked, 0);
    EXPECT_GE (titled, 2);
    // One request each; the client drops a request while the same one is still queued.
    ASSERT_TRUE (waitFor ([&] { return logged ("audioclip/get_audio_info/") > infoBefore && ! client.isThreadRunning(); }));
    EXPECT_LE (logged ("audioclip/get_audio_info/") - infoBefore, titled);

    // Preset rows ask for the preset again, with the e-mail only when signed in.
    const int presetBefore = logged ("presets/get_preset/");
    client.saveResponse (juce::URL (base + "presets/purchase/"), R"({"preset_id":10})");
    view.changeListenerCallback (&client);
    ASSERT_TRUE (waitFor ([&] { return logged ("presets/get_preset/") > presetBefore; }));
    // Nobody is signed in at this point, so no request so far may carry an address.
    EXPECT_FALSE (service.requestLogLinesFor ("presets/get_preset/").joinIntoString ("\n").contains ("user_email"));
    EXPECT_TRUE ((bool) packRows (view, "Delay Pack").getChildWithProperty ("id", 10)["owned"]);

    signInAsBuyer();
    // The additional value makes this text differ from the earlier purchase reply, which was saved
    // under the same address.
    client.saveResponse (juce::URL (base + "presets/purchase/"), R"({"preset_id":10,"x":1})");
    view.changeListenerCallback (&client);
    ASSERT_TRUE (waitFor ([&] { return service.requestLogLinesFor ("presets/get_preset/").joinIntoString ("\n").contains ("user_email"); }));

    // No positive id marks nothing.
    packRows (view, "Delay Pack").getChildWithProperty ("id", 11).removeProperty ("owned", nullptr);
    // -11 is the negative of an id that is listed. Had the sign been dropped on the way, row 11
    // would be marked.
    client.saveResponse (juce::URL (base + "presets/purchase/"), R"({"preset_id":-11})");
    view.changeListenerCallback (&client);
    EXPECT_FALSE (packRows (view, "Delay Pack").getChildWithProperty ("id", 11).hasProperty ("owned"));
}

// Follows one row through its states. A click on the same spot at its right edge first fetches the
// audio and later, when the audio is on disk, buys the row.
TEST_F (SearchService, RowMarksFetchBuyPreviewAndLoad)
{
    auto unit = master();
    signInAsBuyer();
    SearchLayout view (unit.get());
    // The size the view has inside the browser window. Rows need a real width here because the
    // clicks are placed relative to their right edge.
    view.setBounds (0, 0, 442, 666);
    type (view, "Wide");
    ASSERT_TRUE (settle (view));
    ASSERT_TRUE (waitFor ([&] { view.columns->flushPendingUpdate(); return tileNamed (view, "Delay Pack") != nullptr; }));
    view.columns->tileClicked (*tileNamed (view, "Delay Pack"), false);
    auto* item = rowNamed (view, "Wide");
    ASSERT_NE (item, nullptr);
    const auto asset = getAssetURL (item->row);
    ASSERT_TRUE (asset.contains ("_p")) << asset;
    const auto local = getLocalFileForDownload (juce::URL (asset));
    // The download folder may still hold this file from an earlier test. With it in place the
    // first click would not fetch but go on to the next step.
    local.deleteFile();

    // Rightmost 20 px: not on disk, so it is fetched.
    const juce::Point<int> right (item->getWidth() - 5, 5);
    view.columns->rowClicked (*item, right, false);
    // The file can exist before the download is complete, so the client must report that it is
    // idle too.
    ASSERT_TRUE (waitFor ([&] { return local.existsAsFile() && ! library().webClient.isDownloading(); }));
    EXPECT_TRUE (item->selected);

    // Leftmost 20 px: the local audio is previewed.
    item->preview();
    // The preview has to play the downloaded copy, not the address it came from.
    EXPECT_EQ (preview()->previewFile, local);

    // The next click buys it: the balance falls, the preview goes and the row is owned.
    view.columns->rowClicked (*item, right, false);
    // The row is marked when the service's answer has been handled, so this wait covers the whole
    // round trip of the purchase.
    ASSERT_TRUE (waitFor ([&] { return (bool) item->row["owned"]; }));
    EXPECT_EQ (balance(), 97.0);   // 100 at the start, "Wide" costs 3
    EXPECT_FALSE (local.existsAsFile());

    // Double click loads the preset of that name.
    auto e = mouseAt (*item, { 40.0f, 5.0f }, leftButton(), { -1.0f, -1.0f }, 2);
    view.columns->mouseDoubleClick (e);
    // Loading goes on in the background. Depending on how far it has come, the name is either
    // still pending or already current, and both show that the right preset was chosen.
    EXPECT_TRUE (unit->pendingPresetName == "Wide" || unit->getCurrentPresetName() == "Wide")
        << unit->pendingPresetName << " / " << unit->getCurrentPresetName();
}

TEST_F (SearchService, PackPurchaseNeedsAnAccountAndReportsTheServicesAnswer)
{
    auto unit = master();
    SearchLayout view (unit.get());
    ASSERT_TRUE (settle (view));
    ASSERT_TRUE (waitFor ([&] { view.columns->flushPendingUpdate(); return tileNamed (view, "Delay Pack") != nullptr; }));
    auto* tile = tileNamed (view, "Delay Pack");

    // triggerClick() posts the click instead of running it, so the message window appears only
    // after the loop has turned.
    tile->buy.triggerClick();
    ASSERT_TRUE (waitFor ([] { return wasShown ("Not Logged In!"); }));
    // Gives a purchase sent in spite of the message time to show up in the log before the zero is
    // checked.
    pumpUntil ([] { return false; }, 200);
    EXPECT_EQ (logged ("presets/purchase_pack/"), 0);

    signInAsBuyer();
    const double was = balance();
    // Calls the purchase directly; the way through the button was covered by the click above.
    tile->buyPack();
    ASSERT_TRUE (waitFor ([] { return wasShown ("Purchase Complete!"); }));
    const auto url = juce::URL (service.baseAddress() + "presets/get_presets/")
                         .withParameter ("product_name", "Rondivo")
                         .withParameter ("pack_id", "1")
                         .withParameter ("user_email", "buyer@example.com");
    juce::ValueTree listed ("reply");
    JsonToJuceReader reader;
    // Reads the ownership from the service itself, with a request separate from the view. That way
    // the test shows the purchase was recorded there and not just marked in the window.
    reader.ReadJsonSynchronous (API_Adaptor::fetchText (url, 5000), listed);
    const auto rows = listed.getChildWithName ("presets");
    // Without this check an empty reply would pass the loop below without testing a single row.
    ASSERT_GT (rows.getNumChildren(), 0) << listed.toXmlString();
    for (const auto& r : rows)
        EXPECT_TRUE ((bool) r["owned"]) << r.toXmlString();
    (void) was;

    // A second purchase is refused by the service, whose own text is shown.
    closeMessageWindows();
    // The message windows were closed first, so that what is found now belongs to this attempt and
    // not to the first purchase.
    tile->buyPack();
    ASSERT_TRUE (waitFor ([] { return wasShown ("Already Owned"); }));
    EXPECT_FALSE (wasShown ("Purchase Complete!"));
}

TEST_F (SearchService, ABoughtPackShowsAsOwnedOnItsTileAndRowsAtOnce)
{
    auto unit = master();
    signInAsBuyer();
    SearchLayout view (unit.get());
    view.setBounds (0, 0, 442, 666);
    ASSERT_TRUE (settle (view));
    ASSERT_TRUE (waitFor ([&] { view.columns->flushPendingUpdate(); return tileNamed (view, "Delay Pack") != nullptr; }));
    auto* tile = tileNamed (view, "Delay Pack");
    // Selecting the tile puts the rows of its pack into the preset column, where they are examined
    // before and after the purchase.
    view.columns->tileClicked (*tile, false);
    view.columns->flushPendingUpdate();
    ASSERT_NE (rowNamed (view, "Narrow"), nullptr);
    EXPECT_EQ (tile->priceText(), "$10");
    // A copy of "Narrow" left on disk would count as present, and its mark would then not offer
    // the download that is checked at the end.
    for (const auto& f : presetDir.getChildFile (unit->getName()).findChildFiles (juce::File::findFiles, true, "Narrow.fx"))
        f.deleteFile();

    // Taken before the purchase: the tile and its rows have to change through marks on the
    // existing results, without searching again.
    const int searches = logged ("presets/get_presets/");
    tile->buyPack();
    ASSERT_TRUE (waitFor ([] { return wasShown ("Purchase Complete!"); }));
    rondivo::test::pumpMessages (50);
    view.columns->flushPendingUpdate();

    // The tile: no price, no buy button.
    tile = tileNamed (view, "Delay Pack");
    // The tile was looked up again above because the update may have replaced the object that was
    // clicked.
    ASSERT_NE (tile, nullptr);
    EXPECT_EQ (tile->priceText(), "OWNED");
    EXPECT_FALSE (tile->buy.isVisible());
    EXPECT_TRUE (tile->view.isVisible());

    // The rows: owned, and each offers its download, "Narrow" too, whose asset has no address.
    for (auto* name : { "Wide", "Narrow" })
    {
        auto* item = rowNamed (view, name);
        ASSERT_NE (item, nullptr) << name;
        EXPECT_TRUE (MarketRecords::isOwned (item->row)) << name;
        juce::Image image (juce::Image::ARGB, item->getWidth(), item->getHeight(), true);
        {
            // The inner block ends the drawing context before the pixels are read, so that the
            // drawing is complete in the image.
            juce::Graphics g (image);
            item->paintEntireComponent (g, false);
        }
        // The top middle of the row shows its ground, away from the marks at the two ends.
        const auto ground = image.getPixelAt (item->getWidth() / 2, 0);
        // Tells a reddish ground from a neutral one. Red 100 with green 20 fails, as 100 is more
        // than 48, while a grey of 60 and 60 passes. The added 8 keeps nearly black pixels, such
        // as red 5 and green 0, from counting as red.
        EXPECT_FALSE (ground.getRed() > 2 * ground.getGreen() + 8) << name << " is drawn as unavailable: " << ground.toDisplayString (true).toStdString();
    }
    auto* narrow = rowNamed (view, "Narrow");
    EXPECT_TRUE (getAssetURL (narrow->row).isEmpty());
    EXPECT_TRUE (narrow->isFetchablePreset()) << "its mark fetches the preset";
    // "All" holds its own copies of the rows, and rows of other packs too, so the pack named in
    // each row decides whether it has to be owned.
    for (const auto& r : packRows (view, "All"))
        if (r["pack"].toString() == "Delay Pack")
            EXPECT_TRUE (MarketRecords::isOwned (r)) << r["name"].toString() << " in All";
    EXPECT_EQ (logged ("presets/get_presets/"), searches) << "no new search was needed";

    // The mark asks the service for the preset itself.
    view.columns->rowClicked (*narrow, { narrow->getWidth() - 5, 5 }, false);
    // The asset of this row has no address to download from, so the request must name the preset
    // instead.
    EXPECT_TRUE (waitFor ([&] { return service.requestLogLinesFor ("presets/download_preset/").joinIntoString ("\n").contains ("preset_name=Narrow"); }));
}

TEST_F (SearchService, SearchesAskTheMarketOnlyForPacksItCanHave)
{
    auto unit = master();
    // With the pack records of this unit emptied, each look-up of a pack misses, and whatever the
    // view is willing to ask the market for shows in the log.
    library().packs.getOrCreateChildWithName (unit->getName(), nullptr).removeAllChildren (nullptr);
    // A preset fetched into the unit's own folder, rows of the user's own pack, and one of a
    // market pack the library has no record of yet.
    const auto fetched = presetDir.getChildFile (unit->getName()).getChildFile ("Fetched.fx");
    fetched.getParentDirectory().createDirectory();
    fetched.replaceWithText ("preset");
    // The pack name of this row is the name of the unit, because the file lies directly in the
    // unit's folder. It has to be listed under "User" and not become a pack of its own.
    unit->presets.appendChild (presetRow ("Fetched", unit->getName(), fetched), nullptr);
    unit->presets.appendChild (presetRow ("Mine", "User", file ("mine.fx")), nullptr);
    unit->presets.appendChild (presetRow ("Unfiled", "", file ("unfiled.fx")), nullptr);
    unit->presets.appendChild (presetRow ("Kept", "Delay Pack", file ("kept.fx")), nullptr);

    SearchLayout view (unit.get());
    view.setBounds (0, 0, 442, 666);
    ASSERT_TRUE (settle (view));
    // Repeats the search with words that match several rows, one row and, with nothing typed, the
    // full list, since each new result can cause look-ups again.
    for (auto* words : { "e", "Fetched", "" })
    {
        type (view, words);
        ASSERT_TRUE (settle (view)) << words;
    }
    view.columns->flushPendingUpdate();

    int localAsks = 0, marketAsks = 0;
    for (const auto& line : service.requestLogLinesFor ("presets/get_pack/"))
    {
        // The last two conditions catch an empty pack name, whether another parameter follows it
        // or it ends the line.
        if (line.contains ("pack_name=User") || line.contains ("pack_name=All") || line.contains ("pack_name=" + unit->getName())
            || line.contains ("pack_name=&") || line.endsWith ("pack_name="))
            ++localAsks;
        // Compares the first word alone, so it does not matter how the space in the name is
        // written in the address.
        if (line.contains ("pack_name=Delay"))
            ++marketAsks;
    }
    EXPECT_EQ (localAsks, 0) << service.requestLogLinesFor ("presets/get_pack/").joinIntoString ("\n");
    EXPECT_GE (marketAsks, 1) << "a market pack of a local row is still looked up";
    EXPECT_EQ (tileNamed (view, unit->getName()), nullptr) << "the unit's folder is no pack";
    EXPECT_TRUE (names (packRows (view, "User")).contains ("Fetched")) << names (packRows (view, "User")).joinIntoString (",");
    // This file lies in the unit's real preset folder, which the removal of the test's temporary
    // folder does not reach.
    fetched.deleteFile();
}

TEST_F (SearchService, StaffArtworkDropsUploadAndAskThePackAgain)
{
    auto unit = master();
    SearchLayout view (unit.get());
    ASSERT_TRUE (settle (view));
    ASSERT_TRUE (waitFor ([&] { view.columns->flushPendingUpdate(); return tileNamed (view, "Delay Pack") != nullptr; }));
    auto* tile = tileNamed (view, "Delay Pack");
    const auto png = files.getChildFile ("art.png");
    const auto data = pngPicture();
    png.replaceWithData (data.getData(), data.getSize());
    const auto gif = files.getChildFile ("art.gif");
    // The same picture data under another extension, so the file is refused for its name and not
    // for its content.
    gif.replaceWithData (data.getData(), data.getSize());

    EXPECT_FALSE (tile->isInterestedInFileDrag ({ png.getFullPathName() }));
    tile->filesDropped ({ png.getFullPathName() }, 1, 1);   // not staff: nothing
    signInAsStaff();
    tile->filesDropped ({ gif.getFullPathName() }, 1, 1);   // not a PNG or JPEG: nothing
    pumpUntil ([] { return false; }, 300);
    // Covers both drops above, the one without staff rights and the one with the wrong type, after
    // waiting long enough for either request to be logged.
    EXPECT_EQ (logged ("presets/pack/update/"), 0);

    EXPECT_TRUE (tile->isInterestedInFileDrag ({ png.getFullPathName() }));
    const int asked = logged ("presets/get_pack/");
    tile->filesDropped ({ png.getFullPathName() }, 1, 1);
    // The upload is sent once, and the pack is then asked for again so that the tile can pick up
    // the new picture.
    ASSERT_TRUE (waitFor ([&] { return logged ("presets/pack/update/") == 1 && logged ("presets/get_pack/") > asked; }));
    EXPECT_TRUE (service.requestLogLinesFor ("presets/pack/update/")[0].contains ("pack_image"));
}

TEST_F (SearchService, PlayerViewSearchesTheLibrarysClipsByDownloadFolder)
{
    auto player = std::make_unique<SamplePlayer>();
    // The folder name differs from the "pack" property given to the sample below. The clip is
    // expected under the folder, which shows that the property is not what groups downloaded
    // clips.
    const auto folder = downloadDirectory.getChildFile ("Crate Folder");
    folder.createDirectory();
    const auto clipFile = folder.getChildFile ("kick.wav");
    const auto wav = toneWav();
    clipFile.replaceWithData (wav.getData(), wav.getSize());
    juce::ValueTree sample ("Sample");
    sample.setProperty ("title", "Kick", nullptr);
    sample.setProperty ("pack", "Whatever", nullptr);
    sample.setProperty ("path", clipFile.getFullPathName(), nullptr);
    library().samples.appendChild (sample, nullptr);
    juce::ValueTree unpacked ("Sample");
    unpacked.setProperty ("title", "Unpacked", nullptr);
    // With neither a path nor a pack there is nothing to group this sample by, so it must not be
    // listed even under "All".
    library().samples.appendChild (unpacked, nullptr);

    SearchLayout view (player.get());
    ASSERT_TRUE (settle (view));
    EXPECT_EQ (view.getSearch().kind, SearchParameters::audioClips);
    EXPECT_EQ (view.kindButton.getButtonText(), "Audio");
    EXPECT_EQ (names (packRows (view, "Crate Folder"), "title"), juce::StringArray ("Kick"));
    EXPECT_FALSE (names (packRows (view, "All"), "title").contains ("Unpacked"));

    // The samples belong to the library and not to the view, so they are taken out again by hand,
    // along with the folder on disk.
    library().samples.removeChild (sample, nullptr);
    library().samples.removeChild (unpacked, nullptr);
    folder.deleteRecursively();
}

TEST_F (SearchService, TwoViewsKeepTheirOwnSearches)
{
    auto player = std::make_unique<SamplePlayer>();
    auto unit = master();
    // Both views listen to the same client and so hear of each other's replies. Each has to keep
    // its own kind, words and results.
    SearchLayout clips (player.get());
    SearchLayout presets (unit.get());
    type (presets, "Wide");
    ASSERT_TRUE (settle (presets));
    ASSERT_TRUE (settle (clips));
    EXPECT_EQ (clips.getSearch().kind, SearchParameters::audioClips);
    EXPECT_EQ (presets.getSearch().search, "Wide");
    EXPECT_TRUE (clips.getSearch().search.isEmpty());
    // Waits until the pack has arrived in one view, so that its absence in the other below means
    // it was refused and not merely late.
    ASSERT_TRUE (waitFor ([&] { return packRows (presets, "Delay Pack").isValid(); }));
    EXPECT_FALSE (packRows (clips, "Delay Pack").isValid()) << "a preset search reply is not the player's";
}

//==============================================================================
TEST_F (SearchService, LayoutsNarrowAndWide)
{
    auto unit = gain();
    PresetBrowserLayout browser (unit.get());
    EXPECT_EQ (browser.getBounds().getWidth(), 450);
    // The view keeps 4 px free at each side: 450 - 2 * 4 = 442.
    EXPECT_EQ (browser.searchView.getBounds(), juce::Rectangle<int> (4, 30, 442, 666));
    auto& v = browser.searchView;
    // The box takes half the width and is centred: 442 / 2 = 221, and (442 - 221) / 2 gives 110
    // after rounding down. The kind button follows 4 px after its right end, at 110 + 221 + 4 =
    // 335.
    EXPECT_EQ (v.searchBox.getBounds(), juce::Rectangle<int> (110, 0, 221, 20));
    EXPECT_EQ (v.kindButton.getBounds(), juce::Rectangle<int> (335, 0, 40, 20));
    // The columns begin 4 px under the 20 px search box and take the rest of the height: 666 - 24
    // = 642.
    EXPECT_EQ (v.columns->getBounds(), juce::Rectangle<int> (0, 24, 442, 642));
    EXPECT_FALSE (v.table->isVisible());
    browser.setSize (500, 800);
    EXPECT_FALSE (browser.details.isVisible());
    EXPECT_FALSE (browser.loadButton.isVisible());

    SearchLayout wide (unit.get());
    wide.setBounds (0, 0, 800, 300);
    EXPECT_EQ (wide.searchBox.getBounds(), juce::Rectangle<int> (79, 4, 115, 20));
    // In the wide layout the table fills the space to the right of the other controls with 4 px
    // free around it: 800 - 206 - 4 = 590 wide and 300 - 2 * 4 = 292 high.
    EXPECT_EQ (wide.table->getBounds(), juce::Rectangle<int> (206, 4, 590, 292));
    EXPECT_TRUE (wide.table->isVisible());
    // Passes through a narrow size and back to the same wide one. The layout thus depends on the
    // sizes the view has had, not on the current one alone.
    wide.setBounds (0, 0, 300, 300);
    wide.setBounds (0, 0, 800, 300);
    EXPECT_FALSE (wide.table->isVisible()) << "once narrow, the table stays hidden";
}

TEST_F (SearchService, ColumnsLayTilesButtonsRowsAndMoreOutAtTwoWidths)
{
    // Twenty packs of one row each and one of thirty rows: both columns need their scroll bars.
    auto unit = gain();
    for (int p = 0; p < 20; ++p)
        unit->presets.appendChild (presetRow ("One of " + juce::String (p), "Pack " + juce::String (p),
                                              file ("p" + juce::String (p) + ".fx"), 700 + p), nullptr);
    for (int r = 0; r < 30; ++r)
        unit->presets.appendChild (presetRow ("Long " + juce::String (r), "Long Pack", file ("l" + juce::String (r) + ".fx"), 800 + r), nullptr);
    SearchLayout view (unit.get());
    ASSERT_TRUE (settle (view));
    auto& cols = *view.columns;
    PackItem* longPack = tileNamed (view, "Long Pack");
    ASSERT_NE (longPack, nullptr);

    // The second width repeats the layout with the same tiles, so positions left over from the
    // first one would show.
    for (const int width : { 442, 600 })
    {
        SCOPED_TRACE (width);
        cols.setSize (width, 400);
        cols.tileClicked (*longPack, false);
        cols.flushPendingUpdate();
        const int half = width / 2;

        // Pack column: scroll bar on the left, tiles right of it and 4 px in.
        auto& packBar = cols.packViewport.getVerticalScrollBar();
        const int t = cols.packViewport.getScrollBarThickness();
        // A hidden bar would make the expected positions below meaningless, so the test stops here
        // if the content does not overflow.
        ASSERT_TRUE (packBar.isVisible());
        EXPECT_EQ (packBar.getBounds(), juce::Rectangle<int> (0, 0, t, 400));
        // The width of a tile is half the view less the 4 px inset and the bar. If the bar were 8
        // px thick, a view of 442 would give 221 - 4 - 8 = 209.
        const int w = half - 4 - t;
        int y = 0;
        auto& tiles = cols.packColumn->tiles;
        for (auto* tile : tiles)
        {
            // The selected tile is as high as it is wide and the others are half as high, so one
            // change of selection moves the tiles below it. The gap between two tiles is 2 px.
            const int h = tile == longPack ? w : w / 2;
            EXPECT_EQ (cols.getLocalArea (tile, tile->getLocalBounds()), juce::Rectangle<int> (4 + t, y, w, h)) << tile->getTileName();
            y += h + 2;
        }
        // The loop added a gap after the last tile too. It is taken off again before the 16 px of
        // free space at the end are added.
        EXPECT_EQ (cols.packColumn->getHeight(), y - 2 + 16);

        // The selected tile is square with three buttons of W/6 evenly along its bottom; the
        // buttons of a half-height tile lie below it.
        const int b = w / 6, c = (w - 3 * b) / 4, by = (w / 2 + w / 2) - b - 4;
        // For a tile of 209 px the buttons are 34 wide with gaps of 26, which puts them at x = 26,
        // 86 and 146. The halves are rounded down before they are added, so the bottom is reckoned
        // from 208 and y is 208 - 34 - 4 = 170.
        EXPECT_EQ (longPack->view.getBounds(), juce::Rectangle<int> (c, by, b, b));
        EXPECT_EQ (longPack->download.getBounds(), juce::Rectangle<int> (2 * c + b, by, b, b));
        EXPECT_EQ (longPack->buy.getBounds(), juce::Rectangle<int> (2 * b + 3 * c, by, b, b));
        auto* other = tileNamed (view, "Pack 3");
        ASSERT_NE (other, nullptr);
        // The layout places the buttons from the square shape, so on a tile of half the height
        // they fall beyond its lower edge.
        EXPECT_GE (other->view.getY(), other->getHeight());
        EXPECT_GE (other->buy.getY(), other->getHeight());
        // Only buttons that lie whole on their tile show: the selected market pack's.
        for (auto* tile : tiles)
        {
            EXPECT_EQ (clippedControls (*tile), juce::StringArray()) << tile->getTileName();
            // A button that would be cut off is hidden rather than left partly visible, which
            // leaves the selected tile as the one with buttons.
            EXPECT_EQ (tile->view.isVisible(), tile == longPack) << tile->getTileName();
            EXPECT_EQ (tile->buy.isVisible(), tile == longPack) << tile->getTileName();
        }

        // Preset column: 20 px rows on a 24 px pitch, 4 px in; scroll bar on the right.
        auto& presetBar = cols.presetViewport.getVerticalScrollBar();
        const int pt = cols.presetViewport.getScrollBarThickness();
        ASSERT_TRUE (presetBar.isVisible());
        // Measured inside the preset viewport, which takes what the pack column leaves: width -
        // half. The bar lies against its right edge.
        EXPECT_EQ (presetBar.getBounds(), juce::Rectangle<int> (width - half - pt, 0, pt, 400));
        const int rw = half - 4 - pt;
        auto& column = *cols.presetColumn;
        ASSERT_GE (column.rows.size(), 10);
        // Ten of the thirty rows are enough to show the pitch; the position of "more" below
        // depends on the full number.
        for (int i = 0; i < 10; ++i)
            EXPECT_EQ (column.rows[i]->getBounds(), juce::Rectangle<int> (4, 24 * i, rw, 20)) << i;

        // "more" 8 px under the last row, green; 16 px free under it.
        EXPECT_EQ (column.more.getBounds(), juce::Rectangle<int> (4, 24 * 30 + 8, rw, 20));
        EXPECT_EQ (column.more.findColour (juce::TextButton::buttonColourId), juce::Colours::green);
        // Thirty rows of 24 px make 720. "more" begins at 728, is 20 px high, and with 16 px free
        // below it the column is 764 px high.
        EXPECT_EQ (column.getHeight(), 24 * 30 + 8 + 20 + 16);
    }

    // With no packs the column is 16 high, and "more" stays 8 px down with no rows.
    cols.setResults (juce::ValueTree ("Results"));
    cols.flushPendingUpdate();
    // Without tiles there is no trailing gap to take off, so just the free space at the end
    // remains.
    EXPECT_EQ (cols.packColumn->getHeight(), 16);
    EXPECT_EQ (cols.presetColumn->more.getY(), 8);
    EXPECT_FALSE (cols.presetColumn->more.isVisible());
}

TEST_F (SearchService, MoreShowsOnlyWhenThereIsMore)
{
    auto unit = gain();
    SearchLayout view (unit.get());
    view.setBounds (0, 0, 442, 666);
    ASSERT_TRUE (settle (view));
    auto& cols = *view.columns;

    // A result pack (its id, its stated count of presets, the rows found in it), the search
    // that found it (the pack it lists, the words, the page of pages), and whether "more" offers
    // anything.
    struct Case { const char* what; int id; int stated; int rows; int listed; const char* words; int page; int pages; bool more; };
    // The cases follow two rules. For general results, or when the search already lists this pack,
    // "more" depends on a further page. For a market pack found by a wider search it depends on
    // the stated count exceeding the rows shown; with no stated count, having some rows is enough.
    const Case cases[] = {
        { "nothing found, words typed", -1, 0, 0, -1, "zz", 1, 0, false },
        { "nothing found in a market pack", 5, 0, 0, -1, "zz", 1, 1, false },
        { "results of one page, not yet paged", -1, 0, 3, -1, "e", 0, 1, false },
        { "results of one page", -1, 0, 3, -1, "e", 1, 1, false },
        { "the last of three pages", -1, 0, 3, -1, "e", 3, 3, false },
        { "the first of three pages", -1, 0, 3, -1, "e", 1, 3, true },
        { "a market pack whose every preset is shown", 5, 3, 3, -1, "e", 1, 1, false },
        { "a market pack holding more than was found", 5, 10, 3, -1, "e", 1, 1, true },
        { "a market pack of no stated size", 5, 0, 3, -1, "e", 1, 1, true },
        { "the listed pack, one page of two", 5, 0, 3, 5, "", 1, 2, true },
        { "the listed pack, all of it shown", 5, 0, 3, 5, "", 1, 1, false },
    };
    for (const auto& c : cases)
    {
        juce::ValueTree pack ("Shown Pack");
        pack.setProperty ("name", "Shown Pack", nullptr);
        // -1 and 0 stand for a property that the pack does not have, so it is left off instead of
        // being set to that number.
        if (c.id != -1)
            pack.setProperty ("id", c.id, nullptr);
        if (c.stated > 0)
            pack.setProperty ("preset_count", c.stated, nullptr);
        auto rows = pack.getOrCreateChildWithName ("presets", nullptr);
        for (int i = 0; i < c.rows; ++i)
            rows.appendChild (juce::ValueTree ("Preset", { { "name", "Row " + juce::String (i) }, { "id", 900 + i } }), nullptr);
        juce::ValueTree results ("Results");
        results.getOrCreateChildWithName ("packs", nullptr).appendChild (pack, nullptr);
        cols.setResults (results);
        cols.flushPendingUpdate();

        // This is the search the columns themselves consult. It is set after the results and
        // before the click, since the click is what works out the button again.
        auto& search = *cols.search;
        search.packId = c.listed;
        search.search = c.words;
        search.page = c.page;
        search.pages = c.pages;
        auto* tile = tileNamed (view, "Shown Pack");
        ASSERT_NE (tile, nullptr) << c.what;
        cols.tileClicked (*tile, false);
        cols.flushPendingUpdate();
        EXPECT_EQ (cols.presetColumn->more.isVisible(), c.more) << c.what;
        // The text for an empty result goes with the number of rows alone, whether or not "more"
        // is offered.
        EXPECT_EQ (cols.presetColumn->nothingFoundText().isNotEmpty(), c.rows == 0) << c.what;

        // Rows leaving afterwards (a new search found nothing) take "more" with them.
        rows.removeAllChildren (nullptr);
        cols.flushPendingUpdate();
        // A later layout must not bring the button back either, so it is forced once more with the
        // rows already gone.
        cols.resized();
        EXPECT_FALSE (cols.presetColumn->more.isVisible()) << c.what << ", its rows gone";
    }
}

TEST_F (SearchService, NoAllPackIsAskedForAndAMissedPackIdIsAskedAgain)
{
    auto unit = master();
    // Makes the first look-up of the pack miss, so that the view has to ask the market for the
    // record.
    library().packs.getOrCreateChildWithName (unit->getName(), nullptr).removeAllChildren (nullptr);
    unit->presets.appendChild (presetRow ("Mine", "Delay Pack", file ("mine.fx")), nullptr);
    SearchLayout view (unit.get());
    ASSERT_TRUE (settle (view));
    for (const auto& line : service.requestLogLinesFor ("presets/get_pack/"))
        EXPECT_FALSE (line.contains ("pack_name=All")) << line;

    // The first row's look-up missed and asked the market; the record is in now.
    ASSERT_TRUE (waitFor ([&] { return library().getPackMeta (unit->getName(), "Delay Pack").hasProperty ("id"); }));
    auto rows = packRows (view, "Delay Pack");
    ASSERT_TRUE (rows.isValid());
    // Adding a row to the results is what triggers the look-up. The pack id is on the row as soon
    // as appendChild returns, because tree listeners are called synchronously.
    juce::ValueTree next ("preset");
    next.setProperty ("name", "Later", nullptr).setProperty ("pack", "Delay Pack", nullptr);
    rows.appendChild (next, nullptr);
    EXPECT_EQ (next["pack_id"].toString(), "1") << "the next row of the pack is looked up again";

    // A copy in "All" names its own pack and asks nothing.
    const int asked = service.requestLogLinesFor ("presets/get_pack/").size();
    auto copy = next.createCopy();
    // The copy brought the id along from the row it was made from. It is removed so that the check
    // below can tell whether the look-up has put it back.
    copy.removeProperty ("pack_id", nullptr);
    packRows (view, "All").appendChild (copy, nullptr);
    EXPECT_FALSE (copy.hasProperty ("pack_id"));
    // Lets any request caused by the copy reach the log before the log is read.
    settle (view);
    for (const auto& line : service.requestLogLinesFor ("presets/get_pack/"))
        EXPECT_FALSE (line.contains ("pack_name=All")) << line;
    EXPECT_EQ (service.requestLogLinesFor ("presets/get_pack/").size(), asked);
}

TEST_F (SearchService, AnEmptyResultSaysSoInTheBrowser)
{
    auto unit = gain();
    PresetBrowserLayout browser (unit.get());
    ASSERT_TRUE (settle (browser.searchView));
    auto& column = *browser.searchView.columns->presetColumn;
    EXPECT_EQ (column.nothingFoundText(), "No presets found");

    // The words are drawn where the rows would be.
    auto& cols = *browser.searchView.columns;
    const auto image = cols.createComponentSnapshot (cols.getLocalBounds());
    // The place of the first row inside the column, converted to the coordinates of the snapshot.
    const auto area = cols.getLocalArea (&column, juce::Rectangle<int> (4, 8, cols.presetRowWidth(), 20));
    // Taken 6 px below the text area, where nothing is written, and used as the colour that the
    // text has to stand out from.
    const auto ground = image.getPixelAt (area.getX() + 1, area.getBottom() + 6);
    int inked = 0;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            inked += image.getPixelAt (x, y) != ground ? 1 : 0;
    // Asks for more than a few stray pixels, so that the text must really have been drawn and not
    // just be returned by nothingFoundText().
    EXPECT_GT (inked, 40);

    // A result with rows says nothing of the kind.
    unit->presets.appendChild (presetRow ("Found", "Some Pack", file ("found.fx"), 900), nullptr);
    // The row was added to the unit after the search had run, so the view has to search again to
    // find it.
    browser.searchView.refreshSearch();
    ASSERT_TRUE (settle (browser.searchView));
    EXPECT_EQ (browser.searchView.columns->presetColumn->nothingFoundText(), "");
}

TEST_F (SearchService, BrowserHandsTheFocusedTreeToTheDetailsAndAsksNoUser)
{
    auto unit = gain();
    const int before = logged ("registration/get_user_info/");
    PresetBrowserLayout browser (unit.get());
    // Comparing two ValueTrees asks whether they refer to the same data and not whether their
    // contents are alike. The details must therefore hold the very tree that the search view
    // changes.
    ASSERT_TRUE (waitFor ([&] { return browser.details.item == browser.searchView.focused; }, 5000));
    EXPECT_TRUE (browser.loadButton.isEnabled());

    juce::ValueTree byId ("row");
    // The id of a row is the id of a preset, not of a user. Without a "userId" the details have
    // nobody to ask for.
    byId.setProperty ("id", 42, nullptr);
    browser.details.setItem (byId);
    pumpUntil ([] { return false; }, 300);
    EXPECT_EQ (logged ("registration/get_user_info/"), before);

    const int author = makeAccount ("author@example.com", "author", "author password 1");
    juce::ValueTree byAuthor ("row");
    byAuthor.setProperty ("id", 42, nullptr);
    // The same row id as before, now with an author that exists at the service, so the request can
    // be put down to this property.
    byAuthor.setProperty ("userId", author, nullptr);
    browser.details.setItem (byAuthor);
    // The profile box asks for the author, and its picture box asks again through its own client
    // for the picture: at least one request, whichever of the two the service logs first.
    ASSERT_TRUE (waitFor ([&] { return logged ("registration/get_user_info/") >= before + 1; }));
    // Index "before" is the first line logged after the count was taken. What follows its last tab
    // is the query, which has to name the author and not the row's id 42.
    EXPECT_EQ (service.requestLogLinesFor ("registration/get_user_info/")[before].fromLastOccurrenceOf ("\t", false, false),
               "user_id=" + juce::String (author));
}

namespace
{
/** The title of the newest overlay screen's window, which is then closed; empty when none. */
juce::String takeScreenTitle()
{
    auto& desktop = juce::Desktop::getInstance();
    // Goes from the end of the desktop's list, where the newest window is. Deleting a screen
    // shortens that list, which does no harm because the function returns right after it.
    for (int i = desktop.getNumComponents(); --i >= 0;)
        if (auto* screen = dynamic_cast<Screen*> (desktop.getComponent (i)))
        {
            juce::String title;
            if (auto* window = dynamic_cast<SettingsWindow*> (screen->getContent()))
                title = window->getTitle();
            delete screen;
            return title;
        }
    return {};
}
} // namespace

TEST_F (SearchService, EveryOpenerShowsTheBrowserTitledAfterItsUnit)
{
    auto unit = gain();
    PresetBrowserLayout::open (unit.get());
    EXPECT_EQ (takeScreenTitle(), "Gain Presets");

    auto player = std::make_unique<SamplePlayer>();
    // The player reaches the browser through its load menu, so the title shows that this way in
    // passes on the right unit too.
    player->loadMenuCallback (SamplePlayer::browseOnlineItem);
    EXPECT_EQ (takeScreenTitle(), "Sample Player Presets");
}

TEST_F (PagedService, ARepliedPageIsKeptAndMoreAsksForTheNext)
{
    auto unit = master();
    SearchLayout view (unit.get());
    view.setBounds (0, 0, 442, 666);
    ASSERT_TRUE (settle (view));
    EXPECT_EQ (view.getSearch().page, 1);
    // One preset on each page and three presets in the catalogue.
    EXPECT_EQ (view.getSearch().pages, 3);
    type (view, "e");   // "Wide", "Narrow" and "Free One"
    ASSERT_TRUE (settle (view));
    EXPECT_EQ (view.getSearch().pages, 3);

    // With no pack chosen there is no single pack to list in full, so "more" continues the current
    // search.
    view.columns->moreClicked();   // no pack chosen and words typed: the next page
    ASSERT_TRUE (settle (view));
    EXPECT_EQ (view.getSearch().page, 2);
    // The client keeps the parameters as well, and they have to agree with the view's, or the next
    // request would ask for the wrong page.
    EXPECT_EQ (library().webClient.searchParameters.page, 2);
    EXPECT_EQ (library().webClient.searchParameters.pages, 3);
    // One row from each of the two pages: the second page is added to the first and does not
    // replace it.
    EXPECT_EQ (packRows (view, "All").getNumChildren(), 2);
}

TEST_F (InstallerService, InstallerAndArtworkOfATile)
{
    auto unit = master();
    SearchLayout view (unit.get());
    view.setBounds (0, 0, 442, 666);
    ASSERT_TRUE (settle (view));
    ASSERT_TRUE (waitFor ([&] { view.columns->flushPendingUpdate(); return tileNamed (view, "Free Pack") != nullptr; }));
    auto* tile = tileNamed (view, "Free Pack");
    const auto installed = appDir.getChildFile ("Presets/Rondivo/Free Pack/Installed.fx");
    // A file left from an earlier run would end the wait below before anything had been installed.
    installed.deleteFile();
    view.columns->tileClicked (*tile, false); // the selected tile shows its buttons
    tile->row.setProperty ("installer_link_mac", storeAddress ("packs/2/free.zip"), nullptr);
    tile->repaint();
    auto shot = tile->createComponentSnapshot (tile->getLocalBounds());
    EXPECT_TRUE (tile->download.isVisible());
    // The click is posted and the download and unpacking follow it, so the unpacked file itself is
    // what the test waits for.
    tile->download.triggerClick();
    ASSERT_TRUE (waitFor ([&] { return installed.existsAsFile(); })) << service.requestLogLines().joinIntoString ("\n");
    EXPECT_EQ (installed.loadFileAsString(), "<preset name=\"Installed\"/>");

    // Not a web address: nothing is fetched.
    const int tasks = library().webClient.downloadTasks.size();
    tile->row.setProperty ("installer_link_mac", "/etc/passwd", nullptr);
    tile->downloadInstaller();
    // The number of tasks is compared right after the call, since a download would have been added
    // to the list by then.
    EXPECT_EQ (library().webClient.downloadTasks.size(), tasks);

    // Artwork that is no picture is deleted, to be fetched again; a real one is drawn.
    struct Case { const char* path; bool drawn; };
    // Two files that cannot be read as pictures and one that can. All three are downloaded in the
    // same way; the difference appears when they are read for painting.
    for (auto c : { Case { "packs/6/text.png", false }, Case { "packs/7/cut.png", false }, Case { "packs/1/art.png", true } })
    {
        juce::ValueTree row ("pack");
        row.setProperty ("name", "Art", nullptr).setProperty ("id", 6, nullptr).setProperty ("image_link", storeAddress (c.path), nullptr);
        // A tile made outside the column, so that nothing but this row and its picture link
        // decides what it shows.
        PackItem art (*view.columns, row);
        art.setBounds (0, 0, 200, 200);
        const auto local = getLocalFileForDownload (juce::URL (storeAddress (c.path)));
        ASSERT_TRUE (waitFor ([&] { return local.existsAsFile() && ! library().webClient.isDownloading(); })) << c.path;
        // The paint asks the picture reader for it; the picture (or its refusal) comes back later.
        auto image = art.createComponentSnapshot (art.getLocalBounds());
        // The pending read is cleared whether it brought a picture or not, so its end can be
        // awaited in all three cases.
        ASSERT_TRUE (waitFor ([&] { return art.artworkRead == nullptr; })) << c.path;
        EXPECT_EQ (art.artwork.isValid(), c.drawn) << c.path;
        // An unreadable file must not stay, because a file on disk would keep the tile from
        // fetching the artwork again.
        EXPECT_EQ (local.existsAsFile(), c.drawn) << c.path;
    }
}

TEST_F (SearchService, TheBrowserClosesWhenItsUnitIsDeleted)
{
    auto unit = gain();
    PresetBrowserLayout::open (unit.get());
    // Walks the desktop afresh on each call and returns null when no browser is open. The last
    // check can therefore ask whether the window has gone without touching a pointer to it.
    auto findBrowser = []() -> PresetBrowserLayout*
    {
        auto& desktop = juce::Desktop::getInstance();
        for (int i = desktop.getNumComponents(); --i >= 0;)
            if (auto* screen = dynamic_cast<Screen*> (desktop.getComponent (i)))
                if (auto* content = screen->getContent())
                    for (auto* c : content->getChildren())
                        if (auto* b = dynamic_cast<PresetBrowserLayout*> (c))
                            return b;
        return nullptr;
    };
    auto* browser = findBrowser();
    ASSERT_NE (browser, nullptr);
    ASSERT_TRUE (settle (browser->searchView));

    unit.reset();
    // A finished download and a double click reach a view whose unit is gone: nothing happens.
    library().webClient.saveResponse (juce::URL (juce::File (files.getChildFile ("x.fx"))), "file");
    // The browser pointer is still good here: the window closes later from the message loop, and
    // nothing has turned that loop since the unit was deleted.
    browser->searchView.changeListenerCallback (&library().webClient);
    ASSERT_TRUE (waitFor ([&] { return findBrowser() == nullptr; }, 5000));
}

TEST_F (SearchService, ABalanceOnTheFocusedItemMarksItAndItsSelectedTableRowOwned)
{
    auto unit = gain();
    SearchLayout view (unit.get());
    ASSERT_TRUE (settle (view));
    auto other = presetRow ("Other", "P", {}, 8);
    auto bought = presetRow ("Bought", "P", {}, 7);
    view.table->rows.appendChild (other, nullptr);
    view.table->rows.appendChild (bought, nullptr);
    // The list has to know its rows before one of them can be selected.
    view.table->flushPendingUpdate();
    view.table->setFocusedItem (bought, false);
    ASSERT_EQ (view.table->list.getSelectedRow(), 1);
    // As the two are separate trees, marking the focused item does not mark the row in the table.
    // The view has to find the selected row and compare the ids.
    ASSERT_NE (view.focused.getChild (0), bought) << "the focused item is a copy";

    // The balance is what a completed purchase leaves on the focused tree. Setting it calls the
    // view's listener at once, so the marks can be checked without waiting.
    view.focused.setProperty ("balance", 12.5, nullptr);
    EXPECT_EQ ((int) view.focused.getChild (0)["owned"], 1);
    EXPECT_EQ ((int) bought["owned"], 1);
    EXPECT_EQ (bought["name"].toString(), "Bought");
    EXPECT_FALSE (other.hasProperty ("owned"));

    // A selected row of another id is left as it is.
    view.table->list.selectRow (0);
    // Removed so that the mark checked below must come from the second change of the balance.
    view.focused.getChild (0).removeProperty ("owned", nullptr);
    // The amount has to differ from 12.5, because a ValueTree does not notify its listeners when a
    // property is set to the value it already has.
    view.focused.setProperty ("balance", 11.5, nullptr);
    EXPECT_EQ ((int) view.focused.getChild (0)["owned"], 1);
    EXPECT_FALSE (other.hasProperty ("owned"));
}
