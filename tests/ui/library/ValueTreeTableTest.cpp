// The value-tree table: columns from rows and from names, sorting, focus, paging against the
// service, dragging rows out, and rows changed from another thread.

#include "library/CellComponent.h"
#include "library/ValueTreeTable.h"
#include "ui/library/MarketFixture.h"
#include "ui/style/SkinColours.h"

#include <set>

using namespace rondivo::test;

namespace
{
// The order of the initializer list becomes the property order of the row, and the table numbers
// its columns by that order, so reordering the arguments changes the column ids a test expects.
// The type matters where rows are sorted by type name.
juce::ValueTree row (std::initializer_list<std::pair<const char*, juce::var>> properties, const char* type = "row")
{
    juce::ValueTree r (type);
    for (auto& p : properties)
        r.setProperty (p.first, p.second, nullptr);
    return r;
}

juce::StringArray titles (const juce::ValueTree& rows, const char* key = "title")
{
    juce::StringArray out;
    for (const auto& r : rows)
        out.add (r[key].toString());
    return out;
}

/** The header's columns in visible order: "id:text". */
juce::StringArray columns (ValueTreeTable& table)
{
    auto& header = table.list.getHeader();
    juce::StringArray out;
    for (int i = 0; i < header.getNumColumns (true); ++i)
    {
        const int id = header.getColumnIdOfIndex (i, true);
        out.add (juce::String (id) + ":" + table.getColumnText (id));
    }
    return out;
}

struct Counter : juce::ChangeListener
{
    int count = 0;
    void changeListenerCallback (juce::ChangeBroadcaster*) override { ++count; }
};

// The condition never holds, so messages are pumped for the full 100 ms. That delivers pending
// work and gives an unwanted callback time to show up.
void settle() { pumpUntil ([] { return false; }, 100); }

class TableService : public MarketFixture {};
} // namespace

TEST (ValueTreeSorterTest, NaturalCaseBlindOrderAndItsEdges)
{
    const auto nine = row ({ { "title", "track 9" } });
    const auto ten = row ({ { "title", "Track 10" } });
    const auto empty = juce::ValueTree ("row");

    struct Case { juce::ValueTree a, b; juce::String property; bool forwards; int sign; };
    const Case cases[] = {
        { nine, ten, "title", true, -1 },
        { ten, nine, "title", true, 1 },
        { nine, ten, "title", false, 1 },
        { empty, ten, "title", true, 0 },              // first without properties: equal
        { ten, empty, "title", true, 1 },              // a missing value is empty text
        { juce::ValueTree(), ten, "title", true, 0 },  // invalid
        { row ({}, "b"), row ({}, "a"), "", true, 1 }, // no property: by type name
    };
    for (const auto& c : cases)
    {
        const int got = ValueTreeSorter (c.property, c.forwards).compareElements (c.a, c.b);
        EXPECT_EQ ((got > 0) - (got < 0), c.sign) << c.a.toXmlString() << " vs " << c.b.toXmlString();
    }

    juce::ValueTree library ("Samples");
    for (auto* artist : { "beta 10", "Alpha", "beta 9" })
        library.appendChild (row ({ { "artist", artist } }), nullptr);
    ValueTreeSorter byArtist ("artist", true);
    library.sort (byArtist, nullptr, false);
    EXPECT_EQ (titles (library, "artist"), juce::StringArray ({ "Alpha", "beta 9", "beta 10" }));
}

TEST (ValueTreeTableColumns, FromRowsAndFromNames)
{
    // An empty tree: the first row added gives the columns, shown in reverse property order.
    juce::ValueTree results ("results");
    // The table is built before there is a row, so the columns have to come from its reaction to
    // appendChild. No messages are pumped before the check: they must exist when appendChild
    // returns. Ids follow the property order, title 1 to bpm 3, while the display runs backwards.
    ValueTreeTable fresh (results);
    EXPECT_EQ (fresh.list.getHeader().getNumColumns (true), 0);
    results.appendChild (row ({ { "title", "A" }, { "artist", "B" }, { "bpm", 120 } }), nullptr);
    EXPECT_EQ (columns (fresh), juce::StringArray ({ "3:bpm", "2:artist", "1:title" }));

    // A filled tree: one 150 px column per property of the first row, in order.
    juce::ValueTree filled ("results");
    filled.appendChild (row ({ { "title", "A" }, { "user_name", "u" }, { "_hidden", 1 } }), nullptr);
    ValueTreeTable table (filled);
    EXPECT_EQ (columns (table), juce::StringArray ({ "1:title", "2:user", "3:" }));
    auto& header = table.list.getHeader();
    EXPECT_EQ (header.getColumnWidth (1), 150);
    header.setColumnWidth (1, 999);
    EXPECT_EQ (header.getColumnWidth (1), 300);

    table.setColumnNames ({ "name", "user_name" });
    EXPECT_EQ (columns (table), juce::StringArray ({ "1:name", "2:user" }));
    EXPECT_EQ (header.getColumnWidth (1), 120);
    // The minimum is measured on the whole property name, not on the shorter header text. A
    // measured 80.3 rounds up to 81, times 1.5 is 121.5, cut to 121, plus 10 gives 131.
    const int userMinimum = (int) ((float) std::ceil (juce::Font (14.0f).getStringWidthFloat ("user_name")) * 1.5f) + 10;
    EXPECT_EQ (header.getColumnWidth (2), userMinimum);
    EXPECT_EQ (table.getColumnText (99), "");

    // The header keeps what stands before the underscore: pack_name gives pack, name has none and
    // stays whole, and _x has nothing before it, so its header is empty.
    struct Case { const char* name; const char* header; };
    for (auto c : { Case { "user_name", "user" }, Case { "pack_name", "pack" }, Case { "name", "name" }, Case { "_x", "" } })
        EXPECT_EQ (ValueTreeTable::headerTextFor (c.name), c.header);
}

TEST (ValueTreeTableSorting, HeaderClicksToggleAndEveryColumnSorts)
{
    juce::ValueTree rows ("results");
    for (auto [t, u] : { std::pair { "track 9", "bo" }, std::pair { "Track 10", "al" }, std::pair { "alpha", "cy" } })
        rows.appendChild (row ({ { "title", t }, { "user_name", u } }), nullptr);
    ValueTreeTable table (rows);
    table.setColumnNames ({ "title", "user_name" });
    settle();   // the constructor's sort request arrives for a column set that no longer holds it

    // The table keeps its own direction and flips it when the column is clicked again; the flag
    // passed in does not decide. Both calls pass true, yet the first gives descending and the
    // second ascending order.
    table.sortOrderChanged (1, true);
    EXPECT_EQ (titles (rows), juce::StringArray ({ "Track 10", "track 9", "alpha" }));
    table.sortOrderChanged (1, true);
    EXPECT_EQ (titles (rows), juce::StringArray ({ "alpha", "track 9", "Track 10" }));
    // Another column keeps the direction; "user" orders by what its cells show.
    table.sortOrderChanged (2, false);
    EXPECT_EQ (titles (rows, "user_name"), juce::StringArray ({ "al", "bo", "cy" }));

    // A column id without a column orders by type name: all equal, nothing lost.
    table.sortOrderChanged (42, true);
    EXPECT_EQ (rows.getNumChildren(), 3);
}

TEST (ValueTreeTableSorting, ManyRowsEndInOrderWithEveryRowKept)
{
    juce::ValueTree rows ("results");
    // A fixed seed makes each run sort the same data. Of the 700 rows, 14 have no properties; the
    // other 686 draw their titles from 300 numbers, so equal titles are certain and n is what
    // tells such rows apart.
    juce::Random random (7);
    for (int i = 0; i < 700; ++i)
        rows.appendChild (i % 50 == 0 ? juce::ValueTree ("row")
                                      : row ({ { "title", "Take " + juce::String (random.nextInt (300)) }, { "n", i } }), nullptr);
    ValueTreeTable table (rows);
    table.setColumnNames ({ "title" });
    settle();

    for (bool expectedForwards : { false, true })
    {
        table.sortOrderChanged (1, true);
        ASSERT_EQ (table.sortForwards, expectedForwards);
        // Collects one key per row, so a lost or doubled row leaves the set smaller than 700. Rows
        // without n get a negative key from the current size, which grows with each new key: -1
        // into an empty set, -13 when 12 are in.
        std::set<int> kept;
        for (const auto& r : rows)
            kept.insert (r.hasProperty ("n") ? (int) r["n"] : -1 - (int) kept.size());
        EXPECT_EQ (kept.size(), 700u);
        const ValueTreeSorter check ("title", expectedForwards);
        // Neighbours are compared when both have properties. Against a row without any, the result
        // depends on which side it stands on, 0 or 1 in the sorter's case table, so it says
        // nothing about the order. Equal titles give 0, hence less or equal.
        for (int i = 1; i < rows.getNumChildren(); ++i)
            if (rows.getChild (i - 1).getNumProperties() > 0 && rows.getChild (i).getNumProperties() > 0)
                ASSERT_LE (check.compareElements (rows.getChild (i - 1), rows.getChild (i)), 0) << i;
    }
}

TEST (ValueTreeTableSorting, KeptColumnsAreSortedDescendingOnceTheHeaderReports)
{
    juce::ValueTree rows ("results");
    for (auto* t : { "b", "c", "a" })
        rows.appendChild (row ({ { "title", t } }), nullptr);
    // The columns stay as the constructor made them, so its pending sort request still finds its
    // column. Delivered by settle(), it turns the direction to descending: b, c, a becomes c, b,
    // a.
    ValueTreeTable table (rows);
    settle();
    EXPECT_EQ (titles (rows), juce::StringArray ({ "c", "b", "a" }));
}

TEST (ValueTreeTableFocus, ClicksPublishCopiesAndDoubleClicksNotify)
{
    juce::ValueTree rows ("results");
    for (auto* t : { "a", "b", "c" })
        rows.appendChild (row ({ { "title", t }, { "name", t } }), nullptr);
    ValueTreeTable table (rows);
    table.setColumnNames ({ "name" });
    table.setBounds (0, 0, 400, 300);
    Counter changes;
    table.addChangeListener (&changes);

    CellComponent cell (rows.getChild (1), "name", &table);
    cell.setBounds (0, 0, 100, 22);
    cell.mouseDown (mouseAt (cell, { 60.0f, 10.0f }));
    settle();
    ASSERT_EQ (table.focusedItem.getNumChildren(), 1);
    // isEquivalentTo compares contents, while != on trees compares the underlying object, so
    // together these checks demand an equal but separate tree. Adding the row itself would take it
    // out of the results, since a tree has one parent.
    EXPECT_TRUE (table.focusedItem.getChild (0).isEquivalentTo (rows.getChild (1)));
    EXPECT_NE (table.focusedItem.getChild (0), rows.getChild (1));   // a copy, not the row
    EXPECT_EQ (table.list.getSelectedRow(), 1);
    EXPECT_EQ (changes.count, 0);

    cell.mouseDoubleClick (mouseAt (cell, { 60.0f, 10.0f }));
    ASSERT_TRUE (pumpUntil ([&] { return changes.count == 1; }));

    // A copy of a row is published but selects nothing.
    table.setFocusedItem (rows.getChild (2).createCopy(), false);
    // Selection looks for the row itself, so an equal copy leaves row 1 selected. The copy still
    // replaces the published child instead of joining it, which is why the count stays 1.
    EXPECT_EQ (table.list.getSelectedRow(), 1);
    EXPECT_EQ (table.focusedItem.getChild (0)["title"], "c");
    EXPECT_EQ (table.focusedItem.getNumChildren(), 1);
    // The counter is declared after the table and so is destroyed first; the table must not keep
    // its address.
    table.removeChangeListener (&changes);
}

TEST (ValueTreeTableCells, CellsAreReusedPerColumnAndRowsOutOfRangeAreInvalid)
{
    juce::ValueTree rows ("results");
    rows.appendChild (row ({ { "name", "one" } }), nullptr);
    ValueTreeTable table (rows);
    table.setColumnNames ({ "name" });

    std::unique_ptr<juce::Component> made (table.refreshComponentForCell (0, 1, false, nullptr));
    auto* cell = dynamic_cast<CellComponent*> (made.get());
    ASSERT_NE (cell, nullptr);
    EXPECT_EQ (table.refreshComponentForCell (5, 1, false, cell), cell);
    EXPECT_FALSE (cell->row.isValid());

    // After the columns are renamed, id 1 is another column: a new cell shows it, and the old
    // one, handed over by the list, is deleted.
    table.setColumnNames ({ "price" });
    // The SafePointer turns null when the component is deleted, which is how the test sees it.
    // release() gives up ownership first, because refreshComponentForCell deletes the old cell
    // itself and a second delete must not follow.
    juce::Component::SafePointer<juce::Component> old (made.get());
    std::unique_ptr<juce::Component> other (table.refreshComponentForCell (0, 1, false, made.release()));
    EXPECT_EQ (old.getComponent(), nullptr);
    ASSERT_NE (other.get(), nullptr);
    EXPECT_EQ (dynamic_cast<CellComponent*> (other.get())->columnName, "price");

    // Shown: after renaming, each row of the list holds exactly one cell per column.
    table.setBounds (0, 0, 300, 200);
    table.list.updateContent();
    table.setColumnNames ({ "name", "price" });
    table.list.updateContent();
    int cells = 0;
    std::function<void (juce::Component&)> count = [&] (juce::Component& c)
    {
        for (auto* child : c.getChildren())
        {
            cells += dynamic_cast<CellComponent*> (child) != nullptr ? 1 : 0;
            count (*child);
        }
    };
    count (table.list);
    EXPECT_EQ (cells, 2);

    // Braces are needed: with parentheses this line would declare a function. An invalid tree
    // counts as no rows.
    ValueTreeTable none { juce::ValueTree() };
    EXPECT_EQ (none.getNumRows(), 0);
}

TEST (ValueTreeTablePainting, RowBackgroundsAlternateAndSelectionBlends)
{
    ValueTreeTable table { juce::ValueTree ("results") };
    const auto base = table.findColour (skinColour01);
    struct Case { int row; bool selected; juce::Colour expected; };
    // Even rows get the contrasting shade and odd rows the plain base. The selected case uses an
    // odd row, so the blend starts from the base.
    const Case cases[] = {
        { 0, false, base.contrasting (0.1f) },
        { 1, false, base },
        { 1, true, base.interpolatedWith (table.findColour (skinColour05), 0.5f) },
    };
    for (const auto& c : cases)
    {
        auto image = paintInto (10, 10, [&] (juce::Graphics& g) { table.paintRowBackground (g, c.row, 10, 10, c.selected); });
        EXPECT_EQ (image.getPixelAt (5, 5).toString(), c.expected.toString()) << c.row << c.selected;
    }
}

TEST (ValueTreeTableRefresh, BurstsCoalesceAndOtherThreadsMayChangeRows)
{
    juce::ValueTree rows ("results");
    ValueTreeTable table (rows);
    table.setBounds (0, 0, 400, 300);
    settle();

    // Taken after settle(), so updates left from construction and sizing are already counted. The
    // 100 appends run without pumping messages, so their requests merge and the total grows by 1,
    // not 100.
    const int before = table.getListUpdateCount();
    for (int i = 0; i < 100; ++i)
        rows.appendChild (row ({ { "title", juce::String (i) } }), nullptr);
    settle();
    EXPECT_EQ (table.getListUpdateCount(), before + 1);
    EXPECT_EQ (table.getNumRows(), 100);

    // A search thread fills the tree while the message thread runs.
    juce::ValueTree other ("results");
    ValueTreeTable shown (other);
    std::atomic<bool> done { false };
    std::thread filler ([&] {
        for (int i = 0; i < 50; ++i)
            other.appendChild (row ({ { "title", juce::String (i) }, { "user_name", "u" } }), nullptr);
        done = true;
    });
    // EXPECT, not ASSERT: an early return would destroy a thread that has not been joined, and
    // that ends the program. Once done is set the last append has returned, and settle() lets the
    // final refresh arrive.
    EXPECT_TRUE (pumpUntil ([&] { return done.load(); }, 30000));
    filler.join();
    settle();
    EXPECT_EQ (shown.getNumRows(), 50);
    EXPECT_EQ (columns (shown), juce::StringArray ({ "2:user", "1:title" }));
}

TEST (ValueTreeTableDrag, OnlyAFarDragBelowTheHeaderWithALocalFileStartsAFileDrag)
{
    TempFolder folder;
    juce::ValueTree rows ("results");
    rows.appendChild (row ({ { "name", "local" }, { "path", (folder / "kick.wav").getFullPathName() } }), nullptr);
    rows.appendChild (row ({ { "name", "web" }, { "download_link", "https://files.example.com/a.wav" } }), nullptr);
    rows.appendChild (row ({ { "name", "relative" }, { "path", "kick.wav" } }), nullptr);
    ValueTreeTable table (rows);
    table.setColumnNames ({ "name" });
    table.setBounds (0, 0, 300, 200);
    juce::StringArray dragged;
    table.startExternalFileDrag = [&] (const juce::File& f) { dragged.add (f.getFullPathName()); };

    struct Case { int selected; juce::Point<float> from, to; bool starts; };
    // The limit is 10 px inclusive: 29 - 20 = 9 starts nothing, 30 - 20 = 10 does. The last three
    // cases move 20 px, far enough, so it is the header or the row's path that stops them.
    const Case cases[] = {
        { 0, { 20, 40 }, { 29, 40 }, false },   // 9 px
        { 0, { 20, 40 }, { 30, 40 }, true },    // 10 px
        { 0, { 20, 5 }, { 40, 5 }, false },     // on the header
        { 1, { 20, 40 }, { 40, 40 }, false },   // a web link
        { 2, { 20, 40 }, { 40, 40 }, false },   // not an absolute path
    };
    for (const auto& c : cases)
    {
        dragged.clear();
        table.list.selectRow (c.selected);
        table.mouseDrag (mouseAt (table, c.to, leftButton(), c.from));
        EXPECT_EQ (dragged.size(), c.starts ? 1 : 0) << c.selected << " " << c.to.toString();
    }
    table.list.selectRow (1);
    // A web row is dragged inside the program, with its link as the description. A local row
    // returns void, which tells JUCE to start no drag of its own, leaving it to the file drag in
    // mouseDrag.
    EXPECT_EQ (table.getDragSourceDescription (table.list.getSelectedRows()).toString(), "https://files.example.com/a.wav");
    table.list.selectRow (0);
    EXPECT_TRUE (table.getDragSourceDescription (table.list.getSelectedRows()).isVoid());
}

TEST_F (TableService, WheelAtTheEndAsksForOneNextPageUnlessTheClientWorks)
{
    juce::ValueTree rows ("results");
    for (int i = 0; i < 60; ++i)
        rows.appendChild (row ({ { "title", "clip " + juce::String (i) } }), nullptr);
    ValueTreeTable table (rows);
    table.setBounds (0, 0, 300, 200);
    table.list.updateContent();
    auto* viewport = table.list.getViewport();
    const int range = viewport->getViewedComponent()->getHeight() - viewport->getViewHeight();
    ASSERT_GT (range, 0);

    auto& client = library().webClient;
    client.searchParameters.kind = SearchParameters::audioClips;
    client.searchParameters.packId = -1;
    client.searchParameters.page = 1;
    client.searchParameters.pages = 5;
    const int before = logged ("audioclip/search_audio/").size();

    // Busy: nothing is asked and the view stays at the end.
    juce::WaitableEvent release;
    std::atomic<bool> started { false };
    // Keeps the client busy until release is signalled. Waiting for started makes sure the job is
    // running when the wheel turns. The job refers to locals of this test, so it has to end before
    // they do.
    client.addJob ([&] { started = true; release.wait (20000); });
    ASSERT_TRUE (waitFor ([&] { return started.load(); }));
    viewport->setViewPosition (0, range);
    table.mouseWheelMove (mouseAt (table, { 50, 100 }), {});
    EXPECT_EQ (viewport->getViewPositionY(), range);
    release.signal();
    waitForLibraryIdle();

    // Idle: exactly one next-page search, and the view moves back to 95 %.
    table.mouseWheelMove (mouseAt (table, { 50, 100 }), {});
    // Stepping back, for example from 1000 to 950, takes the view off its end, so the next wheel
    // event cannot ask for another page at once.
    EXPECT_EQ (viewport->getViewPositionY(), juce::roundToInt (range * 0.95));
    table.mouseWheelMove (mouseAt (table, { 50, 100 }), {});   // no longer at the end
    ASSERT_TRUE (waitFor ([&] { return logged ("audioclip/search_audio/").size() == before + 1; }));
    waitForLibraryIdle();
    // Checked again once the library is idle: a second search started by the last wheel event
    // would be in the log by now.
    EXPECT_EQ (logged ("audioclip/search_audio/").size(), before + 1);
    EXPECT_EQ (client.searchParameters.page, 2);
}
