// Table cells: texts, asset addresses, previews of real audio, purchases, drags and the staff
// menu, against the real service.

#include "framework/JsonToJuceReader.h"
#include "library/CellComponent.h"
#include "library/ValueTreeTable.h"
#include "online/DownloadLocations.h"
#include "online/RawHttpPeer.h"
#include "ui/library/MarketFixture.h"

using namespace rondivo::test;

namespace
{
// An empty list still gives a valid tree without properties, which is a different case from a
// default juce::ValueTree, the invalid row.
juce::ValueTree row (std::initializer_list<std::pair<const char*, juce::var>> properties)
{
    juce::ValueTree r ("row");
    for (auto& p : properties)
        r.setProperty (p.first, p.second, nullptr);
    return r;
}

/** A table over `rows` and one cell of it, laid out as the list would. */
struct Rig
{
    // The default parent is built anew for each call, so rigs do not share rows unless a test
    // passes the same tree. The purchase tests pass their own, because its searchtype decides how
    // a row is bought.
    Rig (juce::ValueTree r, const juce::String& column, juce::ValueTree parent = juce::ValueTree ("results"))
        : rows (parent), table (rows)
    {
        // A ValueTree is a handle to shared data: what is written to the row through one handle,
        // such as "owned" after a purchase, can be read back through rows.getChild (0).
        rows.appendChild (r, nullptr);
        table.setColumnNames ({ column });
        table.setBounds (0, 0, 400, 200);
        // JUCE's column ids start at 1, since 0 is not a valid id, so this asks the table for the
        // one column set above.
        cell = std::make_unique<CellComponent> (r, table.getColumnText (1), &table);
        cell->setBounds (0, 0, 160, 22);
    }

    // The order of these members matters. The table is built from rows, and the cell, which was
    // given a pointer to the table, is destroyed before it.
    juce::ValueTree rows;
    ValueTreeTable table;
    std::unique_ptr<CellComponent> cell;
};

class CellService : public MarketFixture
{
protected:
    /** Presses the buy button and waits until the cell's purchase has come back. */
    void buy (Rig& rig)
    {
        // Calls the handler directly, so the click arrives whether or not the button is enabled.
        rig.cell->buttonClicked (&rig.cell->buyButton);
        // Both conditions are needed: the cell has finished with the answer, and the table's
        // worker has ended too, so no request is left running when the caller looks at the log. A
        // failed assertion leaves only this helper; the calling test goes on.
        ASSERT_TRUE (waitFor ([&] { return ! rig.cell->isBusy() && ! rig.table.webClient.isThreadRunning(); }));
    }

    // Asks the service itself, on the calling thread and with a limit of five seconds, so the
    // answer shows what the service holds and not what a cell believes. A reply without "presets"
    // gives an invalid tree, which hasPreset walks as an empty list.
    juce::ValueTree presetsOfPack (int packId)
    {
        const auto url = juce::URL (service.baseAddress() + "presets/get_presets/")
                             .withParameter ("product_name", "Rondivo")
                             .withParameter ("pack_id", juce::String (packId));
        juce::ValueTree tree ("reply");
        JsonToJuceReader reader;
        reader.ReadJsonSynchronous (API_Adaptor::fetchText (url, 5000), tree);
        return tree.getChildWithName ("presets");
    }

    static bool hasPreset (const juce::ValueTree& list, int id)
    {
        // The cast lets an id that came as text match as well; an entry without an id counts as 0.
        for (const auto& p : list)
            if ((int) p["id"] == id)
                return true;
        return false;
    }
};
} // namespace

TEST (CellText, ColumnRulesAndFallbacks)
{
    struct Case { const char* column; juce::ValueTree row; const char* text; };
    // For user_name each row pits one source against the next, which fixes the order user_name,
    // producer, artist, producer_name, username. Prices lose their fraction before they are
    // judged, so 12.5 shows $12 while 0.5 becomes 0 and shows Owned. A length of 3725 is 3600 + 2
    // * 60 + 5 seconds, hence 1:02:05. A missing text gives "-", a missing length 00:00, and an
    // invalid row an empty string.
    const Case cases[] = {
        { "user_name", row ({ { "user_name", "ann" }, { "producer", "p" } }), "Ann" },
        { "user_name", row ({ { "producer", "pro" }, { "artist", "art" } }), "Pro" },
        { "user_name", row ({ { "artist", "art" }, { "producer_name", "pn" } }), "Art" },
        { "user_name", row ({ { "producer_name", "pn" }, { "username", "un" } }), "Pn" },
        { "user_name", row ({ { "username", "un" } }), "Un" },
        { "user_name", row ({}), "-" },
        { "name", row ({ { "title", "kick" } }), "Kick" },
        { "name", juce::ValueTree(), "" },
        { "price", row ({ { "price", 12 } }), "$12" },
        { "price", row ({ { "price", 12.5 } }), "$12" },
        { "price", row ({ { "price", 0 } }), "Owned" },
        { "price", row ({ { "price", 0.5 } }), "Owned" },
        { "price", row ({}), "Owned" },
        { "price", row ({ { "price", 9 }, { "owned", true } }), "Owned" },
        { "length", row ({ { "length", 5 } }), "00:05" },
        { "length", row ({ { "length", 75 } }), "01:15" },
        { "length", row ({ { "length", 3725 } }), "1:02:05" },
        { "length", row ({}), "00:00" },
        { "bpm", row ({ { "bpm", 127.8 } }), "127" },
        { "bpm", row ({ { "bpm", "127.8" } }), "127" },
        { "pack_name", row ({ { "pack", "old" }, { "pack_name", "new" } }), "New" },
        { "pack", row ({ { "pack", "old" }, { "pack_subdir", "sub" } }), "Sub" },
        { "group", row ({ { "group_name", "g" } }), "G" },
        { "preset", row ({ { "presetName", "wide" } }), "Wide" },
        { "title", row ({ { "title", "/Users/me/Drums/kick.wav" } }), "/Users/me/Drums/kick.wav" },
        { "genre", row ({}), "-" },
    };
    for (const auto& c : cases)
    {
        // An invalid tree cannot be a child of the table's rows, so the rig starts with an empty
        // row, and setRow then hands the cell the case's own tree, valid or not.
        Rig rig (c.row.isValid() ? c.row : juce::ValueTree ("row"), c.column);
        rig.cell->setRow (c.row);
        EXPECT_EQ (rig.cell->getCellTextValue(), c.text) << c.column << " " << c.row.toXmlString();
    }

    // The child form of a value: the child's first property.
    auto withChild = row ({});
    withChild.appendChild (juce::ValueTree ("genre").setProperty ("label", "house", nullptr), nullptr);
    Rig rig (withChild, "genre");
    EXPECT_EQ (rig.cell->getCellTextValue(), "House");
}

TEST (CellText, PathsPaintAsTheirFolderAndLongTextsPaint)
{
    // The cell's text value keeps the full path, as the table of cases above shows; the short form
    // exists only in the painting, so it has to be compared as pixels. Both rows carry the same
    // path, which leaves the title as their only difference.
    Rig rig (row ({ { "title", "/Users/me/Drums/kick.wav" }, { "path", "/Users/me/Drums/kick.wav" } }), "title");
    // "../Drums" is what the cell draws: compare with a cell whose text is that.
    Rig plain (row ({ { "title", "../Drums" }, { "path", "/Users/me/Drums/kick.wav" } }), "title");
    EXPECT_TRUE (samePixels (rig.cell->createComponentSnapshot (rig.cell->getLocalBounds()),
                             plain.cell->createComponentSnapshot (plain.cell->getLocalBounds())));

    // A very long title and one of multi-byte UTF-8 characters must both leave something painted.
    for (auto title : { juce::String::repeatedString ("x", 10000), juce::String (juce::CharPointer_UTF8 ("\xe3\x83\x89\xe3\x83\xa9\xe3\x83\xa0 \xf0\x9f\xa5\x81")) })
    {
        Rig big (row ({ { "title", title } }), "title");
        EXPECT_GT (paintedPixels (big.cell->createComponentSnapshot (big.cell->getLocalBounds())), 0);
    }
}

TEST (CellAsset, AddressPrefersWebLinksThenAClipAddress)
{
    const auto base = apiBaseAddress();
    struct Case { juce::ValueTree row; juce::String address; };
    // The cases run from the strongest source to none. A download link beats a preview link, but
    // the text "null" counts as no link. A row with a nonzero id gets the service's address even
    // when it has a path, and id 0 leaves the path as it is.
    const Case cases[] = {
        { row ({ { "download_link", "https://a.example/d.wav" }, { "preview_link", "https://a.example/p.mp3" } }), "https://a.example/d.wav" },
        { row ({ { "download_link", "null" }, { "preview_link", "https://a.example/p.mp3" } }), "https://a.example/p.mp3" },
        { row ({ { "path", "/tmp/x.wav" }, { "id", 7 } }), base + "audioclip/download/7" },
        { row ({ { "path", "/tmp/x.wav" }, { "id", 0 } }), "/tmp/x.wav" },
        { row ({}), "" },
    };
    for (const auto& c : cases)
    {
        Rig rig (c.row, "name");
        EXPECT_EQ (rig.cell->getNodeAssetURL(), c.address) << c.row.toXmlString();
    }
}

TEST (CellBuyButton, OfferedOnlyForUnownedRowsWithAWholePrice)
{
    struct Case { juce::ValueTree row; bool enabled; };
    // The whole part of the price decides: 3 can be bought, while 0.5 counts as 0 and is treated
    // like a missing price.
    const Case cases[] = {
        { row ({ { "price", 3 } }), true },
        { row ({ { "price", 3 }, { "owned", true } }), false },
        { row ({ { "price", 0 } }), false },
        { row ({ { "price", 0.5 } }), false },
        { row ({}), false },
    };
    for (const auto& c : cases)
    {
        Rig rig (c.row, "price");
        ASSERT_TRUE (rig.cell->buyButton.isVisible());
        // The cell is painted before the check, so that a button state which is brought up to date
        // during painting is already in place.
        rig.cell->createComponentSnapshot (rig.cell->getLocalBounds());
        EXPECT_EQ (rig.cell->buyButton.isEnabled(), c.enabled) << c.row.toXmlString();
    }
    // Whether the button shows at all depends on the column: the same price of 3 under "name" has
    // none.
    Rig nameColumn (row ({ { "price", 3 } }), "name");
    EXPECT_FALSE (nameColumn.cell->buyButton.isVisible());
}

TEST (CellDrag, TenPixelsStartADragOfTheRowsFile)
{
    Rig rig (row ({ { "title", "Kick" }, { "path", "/tmp/kick.wav" } }), "name");
    juce::StringArray started;
    juce::Image image;
    // Replaces the real drag, which would need a drag container and a held mouse, with a record of
    // what would have been dragged.
    rig.cell->startRowDrag = [&] (const juce::String& description, const juce::Image& i) { started.add (description); image = i; };
    // The press was at x = 20. At 29 the pointer has moved 9 pixels and nothing may start; at 30
    // it has moved 10 and the drag begins.
    rig.cell->mouseDrag (mouseAt (*rig.cell, { 29, 10 }, leftButton(), { 20, 10 }));
    EXPECT_TRUE (started.isEmpty());
    rig.cell->mouseDrag (mouseAt (*rig.cell, { 30, 10 }, leftButton(), { 20, 10 }));
    EXPECT_EQ (started, juce::StringArray ({ "/tmp/kick.wav" }));
    // The drag image has its own size of 200 by 20 and does not follow the cell's 160 by 22.
    EXPECT_EQ (image.getBounds(), juce::Rectangle<int> (0, 0, 200, 20));
    EXPECT_GT (paintedPixels (image), 0);

    // Without a path the links describe the drag.
    rig.cell->setRow (row ({ { "name", "Web" }, { "preview_link", "https://a.example/p.mp3" } }));
    rig.cell->mouseDrag (mouseAt (*rig.cell, { 40, 10 }, leftButton(), { 20, 10 }));
    // The second entry belongs to this drag. Had none started, StringArray would return an empty
    // string for the index, and the comparison would fail without a crash.
    EXPECT_EQ (started[1], "https://a.example/p.mp3");
}

TEST_F (CellService, PreviewSquarePlaysTheClipFromTheServiceAndAClickStopsIt)
{
    Rig rig (row ({ { "title", "Snare" }, { "path", "/nowhere/snare.wav" }, { "id", 21 } }), "title");
    // The path names no file on this machine; since the row has an id, the clip comes from the
    // service.
    EXPECT_EQ (rig.cell->getNodeAssetURL(), service.baseAddress() + "audioclip/download/21");

    // Right of the square: nothing plays.
    rig.cell->mouseDown (mouseAt (*rig.cell, { 30, 10 }));
    EXPECT_FALSE (preview()->isPlaying());

    rig.cell->mouseDown (mouseAt (*rig.cell, { 10, 10 }));
    ASSERT_TRUE (preview()->isPlaying());
    EXPECT_TRUE (rig.cell->isCurrentlyPreviewing());
    // Playing is reported as soon as the square is pressed, but the download is logged later, so
    // it is waited for. Exactly one line is expected.
    EXPECT_TRUE (waitFor ([this] { return logged ("audioclip/download/21").size() == 1; }));

    // Any cell of the previewing row stops it, wherever it is pressed.
    CellComponent other (rig.rows.getChild (0), "user", &rig.table);
    other.setBounds (0, 0, 100, 22);
    other.mouseDown (mouseAt (other, { 80, 10 }));
    EXPECT_FALSE (preview()->isPlaying());
}

TEST_F (CellService, BuyingPresetsAndClipsFollowsTheRowsParent)
{
    signInAsBuyer();
    const double start = 100.0;   // the service's starting balance

    juce::ValueTree presets ("results");
    // The parent's searchtype chooses the kind of purchase, and its case counts: "presets" buys a
    // preset, "Presets" below does nothing, and a parent without the property buys a clip.
    presets.setProperty ("searchtype", "presets", nullptr);
    Rig preset (row ({ { "id", 10 }, { "name", "Wide" }, { "price", 3 } }), "price", presets);
    buy (preset);
    EXPECT_TRUE ((bool) preset.rows.getChild (0)["owned"]);
    EXPECT_LT (balance(), start);
    EXPECT_TRUE (waitFor ([this] { return wasShown ("Purchase Complete!"); }));

    juce::ValueTree capital ("results");
    capital.setProperty ("searchtype", "Presets", nullptr);
    Rig ignored (row ({ { "id", 11 }, { "price", 3 } }), "price", capital);
    // Taken after the preset purchase and compared at the end of the test, so it covers both the
    // ignored click and the clip, neither of which may use the preset address.
    const int purchasesBefore = logged ("presets/purchase/").size();
    ignored.cell->buttonClicked (&ignored.cell->buyButton);
    // Checked straight after the click and without buy(): a purchase that had started would still
    // show as busy here.
    EXPECT_FALSE (ignored.cell->isBusy());
    EXPECT_FALSE (ignored.rows.getChild (0).hasProperty ("owned"));

    Rig clip (row ({ { "id", 20 }, { "title", "Kick One" }, { "price", 2 } }), "price");
    buy (clip);
    EXPECT_TRUE ((bool) clip.rows.getChild (0)["owned"]);
    // A clip purchase has two follow-up requests, the report of the purchase and a fetch of the
    // clip's details. Their log lines may come after the row is already marked as owned.
    EXPECT_TRUE (waitFor ([this] { return logged ("presets/CY_asset_purchased/").size() == 1
                                          && logged ("audioclip/get_audio_info/").size() >= 1; }));
    EXPECT_EQ (logged ("presets/purchase/").size(), purchasesBefore);
}

TEST_F (CellService, SignedOutOrFailedPurchasesChangeNothingAndReportNothing)
{
    Rig clip (row ({ { "id", 20 }, { "price", 2 } }), "price");
    buy (clip);
    EXPECT_TRUE (waitFor ([this] { return wasShown ("Not Logged In!"); }));
    EXPECT_FALSE (clip.rows.getChild (0).hasProperty ("owned"));
    // Signed out, the click ends in a message window, and none of the three requests of a clip
    // purchase reaches the service.
    EXPECT_EQ (logged ("clips/purchase").size(), 0);
    EXPECT_EQ (logged ("presets/CY_asset_purchased/").size(), 0);
    EXPECT_EQ (logged ("audioclip/get_audio_info/").size(), 0);

    // Signed in from here on, so the failures below come from the answers and not from the missing
    // login.
    signInAsBuyer();
    // Three ways to fail: an error status, a success whose nine bytes are no JSON, and a success
    // with an empty body. A 200 status alone must not mark the row as owned.
    for (auto answer : { "HTTP/1.1 500 Internal Server Error\r\nContent-Length: 0\r\nConnection: close\r\n\r\n",
                         "HTTP/1.1 200 OK\r\nContent-Length: 9\r\nConnection: close\r\n\r\nnot json!",
                         "HTTP/1.1 200 OK\r\nContent-Length: 0\r\nConnection: close\r\n\r\n" })
    {
        // The peer lives for one round. buy() waits for the worker to end, so the request is over
        // before the peer is destroyed.
        RawHttpPeer peer (answer, false);
        setApiBaseAddress (peer.address());
        // Closes the windows of the round before, so that an earlier "Purchase Failed!" is not
        // taken for the answer to this one.
        closeMessageWindows();
        Rig failing (row ({ { "id", 20 }, { "price", 2 } }), "price");
        buy (failing);
        EXPECT_FALSE (failing.rows.getChild (0).hasProperty ("owned")) << answer;
        EXPECT_TRUE (waitFor ([this] { return wasShown ("Purchase Failed!"); })) << answer;
    }

    // The service down.
    setApiBaseAddress (service.baseAddress());
    service.stop();
    Rig down (row ({ { "id", 20 }, { "price", 2 } }), "price");
    buy (down);
    EXPECT_FALSE (down.rows.getChild (0).hasProperty ("owned"));
    // The count is still zero for the whole test: no failed purchase was reported as made.
    EXPECT_EQ (logged ("presets/CY_asset_purchased/").size(), 0);
}

TEST_F (CellService, StaffMenuListsPacksMovesAndDeletesPresets)
{
    signInAsStaff();
    Rig rig (row ({ { "id", 11 }, { "name", "Narrow" }, { "pack", "Free Pack" } }), "name");

    // The menu is built from the service's pack list, the row's pack ticked.
    juce::ValueTree packs ("response");
    JsonToJuceReader reader;
    reader.ReadJsonSynchronous (API_Adaptor::fetchText (juce::URL (service.baseAddress() + "presets/list_packs/")
                                                            .withParameter ("product", "Rondivo"), 5000), packs);
    const auto menu = rig.cell->buildStaffMenu (packs);
    juce::PopupMenu::MenuItemIterator items (menu);
    ASSERT_TRUE (items.next());
    EXPECT_EQ (items.getItem().text, "Packs");
    ASSERT_NE (items.getItem().subMenu, nullptr);
    // Keyed by item id, which is 1000 plus the pack's id, so the checks do not depend on the order
    // of the packs. A missing pack reads as an empty name and fails the comparison.
    std::map<int, std::pair<juce::String, bool>> packItems;
    for (juce::PopupMenu::MenuItemIterator sub (*items.getItem().subMenu); sub.next();)
        packItems[sub.getItem().itemID] = { sub.getItem().text, sub.getItem().isTicked };
    EXPECT_EQ (packItems[1001].first, "Delay Pack");
    EXPECT_FALSE (packItems[1001].second);
    EXPECT_EQ (packItems[1002].first, "Free Pack");
    EXPECT_TRUE (packItems[1002].second);
    ASSERT_TRUE (items.next());
    EXPECT_EQ (items.getItem().itemID, 1);
    EXPECT_EQ (items.getItem().text, "Delete");
    int rowLines = 0;
    // Ids from 2000 on are the row lines; other entries that follow Delete, such as separators,
    // are passed over.
    while (items.next())
        rowLines += items.getItem().itemID >= 2000 ? 1 : 0;
    EXPECT_EQ (rowLines, 3);

    // Dismissing and the row lines do nothing; 1000 + 2 moves preset 11 into pack 2.
    const int movesBefore = logged ("presets/add_preset_to_pack/").size();
    // JUCE reports 0 for a menu closed without a choice. None of these results may start a
    // request, so the cell must not be busy afterwards.
    for (int result : { 0, 2000, 2002 })
        adminMenuCallback (result, rig.cell.get());
    EXPECT_FALSE (rig.cell->isBusy());
    adminMenuCallback (1002, rig.cell.get());
    ASSERT_TRUE (waitFor ([&] { return ! rig.cell->isBusy(); }));
    // The service logs a request once its answer is out: the line may come a little after it.
    EXPECT_TRUE (waitFor ([&] { return logged ("presets/add_preset_to_pack/").size() == movesBefore + 1; }))
        << logged ("presets/add_preset_to_pack/").joinIntoString ("\n");
    // Asked of the service from both sides: the preset has to appear in its new pack and also
    // leave the old one, so a copy would not pass.
    EXPECT_TRUE (hasPreset (presetsOfPack (2), 11));
    EXPECT_FALSE (hasPreset (presetsOfPack (1), 11));

    // Delete: gone from the listings, and the cell shows nothing until it gets another row.
    adminMenuCallback (1, rig.cell.get());
    ASSERT_TRUE (waitFor ([&] { return ! rig.cell->isBusy(); }));
    // The cell drops its row once the preset is deleted, so later code must expect an invalid tree
    // here.
    EXPECT_FALSE (rig.cell->row.isValid());
    EXPECT_FALSE (hasPreset (presetsOfPack (2), 11));
}

TEST_F (CellService, StaffMenuAnsweredAfterTheCellIsGoneDoesNothing)
{
    signInAsStaff();
    auto rig = std::make_unique<Rig> (row ({ { "id", 12 }, { "name", "Free One" } }), "name");

    // The pack list is asked for on the table's worker; the cell goes before it arrives.
    juce::WaitableEvent release;
    // Holds the worker for up to 20 seconds, so the cell's request for the packs has to queue
    // behind it. The job refers to a local event, which must outlive it; the wait after the signal
    // sees to that.
    rig->table.webClient.addJob ([&] { release.wait (20000); });
    // The right button is set in JUCE's global modifiers as well as in the event, for code that
    // reads either, and is cleared at once so that later input does not inherit it.
    juce::ModifierKeys::currentModifiers = juce::ModifierKeys (juce::ModifierKeys::rightButtonModifier);
    rig->cell->mouseDown (mouseAt (*rig->cell, { 60, 10 }, rightButton()));
    juce::ModifierKeys::currentModifiers = {};
    // Still busy means that the request is pending when the cell is destroyed, which is the case
    // under test.
    EXPECT_TRUE (rig->cell->isBusy());
    rig->cell.reset();
    // Counted while the worker is still held, so the request that is waiting cannot be part of the
    // number.
    const int asked = logged ("presets/list_packs/").size();
    release.signal();
    ASSERT_TRUE (waitFor ([&] { return logged ("presets/list_packs/").size() > asked
                                       && ! rig->table.webClient.isThreadRunning(); }))
        << logged ("presets/list_packs/").joinIntoString ("\n");
    // The condition never holds, so this simply runs the message loop for 200 ms and gives a late
    // answer time to arrive.
    pumpUntil ([] { return false; }, 200);
    // The call returns whether a menu was open, so false shows that none appeared for the
    // destroyed cell.
    EXPECT_FALSE (juce::PopupMenu::dismissAllActiveMenus());

    // With the cell alive the menu opens. JUCE closes the menus of an application that is not in
    // the foreground at the menu's first timer tick, and a headless test process has no focused
    // window: the table's window takes the focus first, as the click that opens the menu would give
    // it, so the check below does not race with that tick.
    rig->cell = std::make_unique<CellComponent> (rig->rows.getChild (0), "name", &rig->table);
    rig->table.setVisible (true);
    rig->table.addToDesktop (0);
    rig->table.addAndMakeVisible (*rig->cell);
    ASSERT_TRUE (waitFor ([&]
    {
        // Repeated on each try, because the window system may grant the focus only some time after
        // it is asked.
        rig->table.toFront (true);
        return juce::Process::isForegroundProcess() && rig->table.getPeer()->isFocused();
    }));
    rig->cell->openStaffMenu();
    EXPECT_TRUE (waitFor ([&] { return ! rig->cell->isBusy(); }));
    pumpUntil ([] { return false; }, 200);   // past the menu's first timer ticks
    // Does two jobs: true proves that the menu was still open, and the call closes it.
    EXPECT_TRUE (juce::PopupMenu::dismissAllActiveMenus());
    // Lets the closing menu finish before the window it belongs to leaves the desktop.
    pumpUntil ([] { return false; }, 100);
    rig->table.removeFromDesktop();
}
