/*
 * Runs SqliteStore against real database files, each test in a temporary folder of its own. Rows
 * mostly go in through the store's save calls; raw sqlite3 connections stand in where a test needs
 * a schema, a duplicate or an outside change that the store itself would not write, and each is
 * closed before the store is next used. The two filter tests work out their expected rows in plain
 * C++ from the records they saved, so the SQL is held against an independent answer, and they read
 * the query plan as text as well.
 */
#include "service/SqliteStore.h"

#include "support/TestSupport.h"

#include <sqlite3.h>

#include <gtest/gtest.h>

using namespace rondivo::service;

// Search totals are remembered between identical searches; every kind of change must show.
TEST (SqliteStore, SearchTotalsFollowEveryChange)
{
    rondivo::test::TempFolder folder;
    const auto file = (folder / "store.sqlite").getFullPathName().toStdString();

    // With one connection each search meets the same one; with three, anything remembered per
    // connection could go stale on one and not on another.
    for (int connections : { 1, 3 })
    {
        // The count becomes part of the path (store.sqlite1, then store.sqlite3), so the second
        // round starts from an empty database.
        SqliteStore store (file + std::to_string (connections), connections);
        auto addClip = [&store] (const std::string& title)
        {
            ClipRecord c;
            c.title = title;
            c.bpm = 120;
            return store.saveClip (c);
        };
        ClipQuery q;
        q.search = "kick";
        // Captures q by reference and nothing changes q afterwards, so each call is the identical
        // search that may be answered from a remembered total.
        auto total = [&] { return store.searchClips (q).total; };

        addClip ("kick a");
        addClip ("snare");
        // Asked twice on purpose: the first call counts, the second may use the remembered number
        // and has to agree with it.
        EXPECT_EQ (total(), 1);
        EXPECT_EQ (total(), 1);
        addClip ("kick b");
        EXPECT_EQ (total(), 2) << connections << " connections: a change of this process";

        // A change by another connection entirely (another process, say).
        sqlite3* db = nullptr;
        ASSERT_EQ (sqlite3_open ((file + std::to_string (connections)).c_str(), &db), SQLITE_OK);
        // The store still has this file open, so wait up to 5000 ms for a lock instead of failing
        // at once with a busy error.
        sqlite3_busy_timeout (db, 5000);
        // Of the two matching titles only "kick b" is left, so a remembered total of 2 is now
        // wrong by one.
        ASSERT_EQ (sqlite3_exec (db, "UPDATE clips SET title = 'plain' WHERE title = 'kick a'", nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close (db);
        // One search per connection, so a store that hands its connections out in turn has to
        // notice the change on each of them.
        for (int i = 0; i < connections; ++i)
            EXPECT_EQ (total(), 1) << connections << " connections: an outside change";

        PresetQuery owned;
        owned.ownedBy = 7;
        PresetRecord p;
        p.name = "x";
        const auto preset = store.savePreset (p);
        // The search must run once before the grant; otherwise no total of 0 could have been
        // remembered and the check after it would prove little.
        EXPECT_EQ (store.searchPresets (owned).total, 0);
        // A grant leaves the preset itself untouched, so a total that followed only changes to
        // presets would still say 0 here.
        store.grant (7, ItemKind::preset, preset);
        EXPECT_EQ (store.searchPresets (owned).total, 1) << "a purchase shows in the owner's listing";
    }
}

// Versions carry their package's digest; a database made before the digest existed keeps its
// rows and gains the column empty.
TEST (SqliteStore, VersionsKeepTheirDigestAndOldDatabasesGainIt)
{
    rondivo::test::TempFolder folder;
    const auto file = (folder / "old.sqlite").getFullPathName().toStdString();
    {
        // The table is made by hand with three columns before the store has ever seen the file, so
        // the store finds versions already there and cannot rely on creating it in its present
        // form.
        sqlite3* db = nullptr;
        ASSERT_EQ (sqlite3_open (file.c_str(), &db), SQLITE_OK);
        ASSERT_EQ (sqlite3_exec (db, "CREATE TABLE versions (product TEXT PRIMARY KEY, version TEXT NOT NULL DEFAULT '', "
                                     "download TEXT NOT NULL DEFAULT '');"
                                     "INSERT INTO versions VALUES ('Rondivo', '8.28', 'updates/Rondivo.pkg');",
                                 nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close (db);
    }

    // Opening is the whole upgrade: no other call stands between the old file and the reads below.
    SqliteStore store (file, 2);
    auto rows = store.versions();
    ASSERT_EQ (rows.size(), 1u);
    EXPECT_EQ (rows[0].download, "updates/Rondivo.pkg");
    EXPECT_EQ (rows[0].sha256, "");

    // 64 characters is the length of a SHA-256 digest written in hex.
    const std::string digest (64, 'a');
    store.saveVersion ({ "Other Tool", "2.5", "updates/Other.pkg", digest });
    rows = store.versions();
    ASSERT_EQ (rows.size(), 2u);
    // Listed first although it was saved second, so the rows do not come in the order of saving;
    // "Other Tool" sorts before "Rondivo".
    EXPECT_EQ (rows[0].product, "Other Tool");
    EXPECT_EQ (rows[0].sha256, digest);
}

// Names are unique per product as stored, by the database itself: a database from before keeps
// every row, its names in composed form and the younger of two equal names suffixed.
TEST (SqliteStore, PresetNamesAreUniqueAsStoredAndAnOlderDatabaseKeepsItsDuplicates)
{
    rondivo::test::TempFolder folder;
    const auto file = (folder / "names.sqlite").getFullPathName().toStdString();
    // The same visible name in two byte forms: a single code point U+00E9 (5 bytes in all), or a
    // plain e followed by the combining accent U+0301 (6 bytes). A comparison of bytes calls them
    // different.
    const std::string composed = "Caf\xc3\xa9", decomposed = "Cafe\xcc\x81";
    {
        // Opened and closed at once, only to create the tables that the raw inserts below need.
        SqliteStore made (file, 1);
    }
    {
        // As a database without the unique index could hold them.
        sqlite3* db = nullptr;
        ASSERT_EQ (sqlite3_open (file.c_str(), &db), SQLITE_OK);
        // With the index in place the clashing rows could not go in. Rows 1 and 2 differ only in
        // letter case, rows 3 and 4 only in the form of the accent. Row 5 already holds the suffix
        // that row 2 would be given first, and row 6 has the same name under another product,
        // which is no clash.
        const auto sql = "DROP INDEX IF EXISTS presets_unique_name;"
                         "INSERT INTO presets (id, product, name, file) VALUES "
                         "(1, 'Rondivo', 'Wide', 'a.fx'), (2, 'rondivo', 'WIDE', 'b.fx'), (3, 'Rondivo', '" + decomposed + "', 'c.fx'), "
                         "(4, 'Rondivo', '" + composed + "', 'd.fx'), (5, 'Rondivo', 'Wide (2)', 'e.fx'), (6, 'Other', 'Wide', 'f.fx');";
        ASSERT_EQ (sqlite3_exec (db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close (db);
    }

    // The first opening repairs the names; the second must find nothing left to do and not add
    // another suffix to the repaired ones.
    for (int opening = 0; opening < 2; ++opening)
    {
        SqliteStore store (file, 2);
        struct Expected { Id id; const char* product; std::string name; const char* file; };
        // The lower id keeps its name. Row 2 skips "(2)", because row 5 holds "Wide (2)" and case
        // does not count, and becomes "WIDE (3)" with its own capitals kept. Row 3 is only
        // composed; row 4 then equals it and takes "(2)".
        const Expected rows[] = {
            { 1, "Rondivo", "Wide", "a.fx" },
            { 2, "rondivo", "WIDE (3)", "b.fx" },
            { 3, "Rondivo", composed, "c.fx" },
            { 4, "Rondivo", composed + " (2)", "d.fx" },
            { 5, "Rondivo", "Wide (2)", "e.fx" },
            { 6, "Other", "Wide", "f.fx" },
        };
        for (auto& e : rows)
        {
            const auto r = store.findPreset (e.id);
            ASSERT_TRUE (r.has_value()) << "opening " << opening << ", row " << e.id;
            EXPECT_EQ (r->product, e.product) << e.id;
            EXPECT_EQ (r->name, e.name) << e.id;
            EXPECT_EQ (r->file, e.file) << e.id;
        }

        PresetRecord p;
        p.product = "RONDIVO";
        // No id is set, so these are attempts to add new presets. They clash with row 1 by case,
        // with row 3 in either accent form, and with row 2 under its repaired name.
        for (const auto& taken : { std::string ("wide"), decomposed, composed, std::string ("wide (3)") })
        {
            p.name = taken;
            EXPECT_EQ (store.savePreset (p), -1) << taken << " is taken";
        }
        // With an id this is a change to row 1, and the name asked for belongs to row 5.
        p.id = 1;
        p.name = "Wide (2)";
        EXPECT_EQ (store.savePreset (p), -1) << "a row is not renamed onto another's name";
        // SQL that replaces on conflict would delete row 5 to make way for row 1, so its file is
        // read back.
        EXPECT_EQ (store.findPreset (5)->file, "e.fx") << "nor is the other row replaced";
        ASSERT_TRUE (store.findPresetByName ("Rondivo", decomposed).has_value());
        EXPECT_EQ (store.findPresetByName ("Rondivo", decomposed)->id, 3) << "either form finds the name";
    }
}

// Every filter of the preset list is answered through an index (the catalogue runs to thousands
// of presets), and gives exactly the rows a plain walk over all of them picks.
TEST (SqliteStore, PresetFiltersUseAnIndexAndPickWhatAWalkOverEveryRowPicks)
{
    rondivo::test::TempFolder folder;
    SqliteStore store ((folder / "store.sqlite").getFullPathName().toStdString(), 2);
    // The returned ids are not read: the presets below name packs 1 to 6 and count on a new
    // database numbering them from 1.
    for (int k = 1; k <= 6; ++k)
    {
        PackRecord pack;
        pack.name = "Pack " + std::to_string (k);
        store.savePack (pack);
    }
    UserRecord buyer;
    buyer.email = "buyer@example.com";
    buyer.userName = "buyer";
    const auto buyerId = *store.createUser (buyer);
    std::vector<PresetRecord> all;
    // Different divisors make the properties overlap unevenly. Pack 3 gets i = 2, 8, 20 and so on,
    // but not 14, since 14 % 7 is 0 and that preset is in no pack. Presets 0 and 88 are both owned
    // by the buyer and granted to them, so a listing that simply added the two sources would show
    // them twice.
    for (int i = 0; i < 90; ++i)
    {
        PresetRecord p;
        p.product = i % 3 == 0 ? "Other" : "Rondivo";
        p.name = "Preset " + std::to_string (i) + (i % 4 == 0 ? " warm" : "");
        p.tags = i % 5 == 0 ? "wide" : "";
        p.packId = i % 7 == 0 ? -1 : 1 + i % 6;
        p.ownerId = i % 11 == 0 ? buyerId : -1;
        p.id = store.savePreset (p);
        ASSERT_GE (p.id, 0);
        if (i % 8 == 0)
            store.grant (buyerId, ItemKind::preset, p.id);
        all.push_back (p);
    }

    // An empty text or -1 leaves that filter out, so the loops cover all 16 mixes from no filter
    // to four at once.
    const std::string products[] = { "", "Rondivo" }, searches[] = { "", "warm" };
    const Id packs[] = { -1, 3 }, owners[] = { -1, buyerId };
    for (auto& product : products)
        for (auto& search : searches)
            for (auto pack : packs)
                for (auto owner : owners)
                {
                    PresetQuery q;
                    q.product = product;
                    q.search = search;
                    q.packId = pack;
                    q.ownedBy = owner;
                    // Larger than the 90 presets, so one page holds every match and its rows can
                    // be compared with the total.
                    q.pageSize = 1000;
                    const auto what = "product \"" + product + "\", search \"" + search + "\", pack " + std::to_string (pack)
                                      + ", owner " + std::to_string (owner);

                    std::vector<Id> walked;
                    // Being the named owner and holding a grant count alike: preset 8 belongs to
                    // the buyer's list by grant, 11 by ownership, 88 by both but once.
                    for (auto& p : all)
                        if ((product.empty() || p.product == product) && (search.empty() || p.name.find (search) != std::string::npos)
                            && (pack == -1 || p.packId == pack)
                            && (owner == -1 || p.ownerId == owner || store.owns (owner, ItemKind::preset, p.id)))
                            walked.push_back (p.id);
                    const auto found = store.searchPresets (q);
                    std::vector<Id> picked;
                    for (auto& r : found.rows)
                        picked.push_back (r.id);
                    // The comparison includes order, so the search has to list its rows in the
                    // order they were saved.
                    EXPECT_EQ (picked, walked) << what;
                    EXPECT_EQ (found.total, (std::int64_t) walked.size()) << what;

                    // A search alone has words to find anywhere in the text, which no index holds;
                    // every other filter, alone or with others, is looked up.
                    if (product.empty() && pack == -1 && owner == -1)
                        continue;
                    // The newline in the first pattern matters: it matches only a plain scan of
                    // the whole table, not a step that goes on with "USING INDEX". The second
                    // check then asks for a real lookup by key.
                    const auto plan = store.presetSearchPlan (q);
                    EXPECT_EQ (plan.find ("SCAN r\n"), std::string::npos) << what << ":\n" << plan;
                    EXPECT_NE (plan.find ("SEARCH r USING"), std::string::npos) << what << ":\n" << plan;
                }
}

// The market search likewise: its pack and owner filters are looked up, never a scan of every
// clip, and every mix of filters and viewers gives what a plain walk over all clips gives.
TEST (SqliteStore, ClipFiltersUseAnIndexAndPickWhatAWalkOverEveryRowPicks)
{
    rondivo::test::TempFolder folder;
    SqliteStore store ((folder / "store.sqlite").getFullPathName().toStdString(), 2);
    for (int k = 1; k <= 4; ++k)
    {
        PackRecord pack;
        pack.kind = "clip";
        pack.name = "Pack " + std::to_string (k);
        store.savePack (pack);
    }
    auto user = [&store] (const std::string& name)
    {
        UserRecord u;
        u.email = name + "@example.com";
        u.userName = name;
        return *store.createUser (u);
    };
    const auto alice = user ("alice"), bob = user ("bob");

    std::vector<ClipRecord> all;
    // Clip 5 is in no pack and odd, so Bob's; clip 9 is in pack 2 and names Alice as owner. Tempos
    // run from 80 to 159, one per clip.
    for (int i = 0; i < 80; ++i)
    {
        ClipRecord c;
        c.title = "Loop " + std::to_string (i) + (i % 3 == 0 ? " kick" : "");
        c.filename = "loop" + std::to_string (i) + ".wav";
        c.packId = i % 5 == 0 ? -1 : 1 + i % 4;
        // Recordings of users are in no pack; a few catalogue clips name an owner as well.
        c.ownerId = c.packId == -1 ? (i % 2 == 0 ? alice : bob) : (i % 9 == 0 ? alice : -1);
        c.genre = i % 4 == 0 ? "house" : "techno";
        c.type = i % 6 == 0 ? "one-shot" : "loop";
        c.bpm = 80 + i;
        c.id = store.saveClip (c);
        ASSERT_GE (c.id, 0);
        all.push_back (c);
    }
    // One of Bob's recordings is the sound of a free preset: everyone may find it.
    const auto sharedClip = all[5].id;
    // Without this preset clip 5 would be found only by Bob himself and by staff.
    PresetRecord free;
    free.name = "Free";
    free.assetClipId = sharedClip;
    ASSERT_GE (store.savePreset (free), 0);

    struct Viewer { Id id; bool staff; };
    // The stored genre is "house", so the capitals check that the genre filter ignores case.
    const std::string searches[] = { "", "kick" }, genres[] = { "", "HOUSE" };
    const Id packs[] = { -1, 2 }, owners[] = { -1, alice };
    const std::pair<double, double> tempos[] = { { 0.0, 0.0 }, { 100.0, 130.0 } };
    // Nobody signed in, an ordinary user with recordings of her own, and a viewer with staff
    // rights.
    const Viewer viewers[] = { { -1, false }, { alice, false }, { bob, true } };
    for (auto& search : searches)
        for (auto& genre : genres)
            for (auto pack : packs)
                for (auto owner : owners)
                    for (auto [low, high] : tempos)
                        for (auto viewer : viewers)
                        {
                            ClipQuery q;
                            q.search = search;
                            q.genre = genre;
                            q.packId = pack;
                            q.artistId = owner;
                            q.bpmLow = low;
                            q.bpmHigh = high;
                            q.viewer = viewer.id;
                            q.viewerSeesAll = viewer.staff;
                            q.pageSize = 1000;
                            const auto what = "search \"" + search + "\", genre \"" + genre + "\", pack " + std::to_string (pack)
                                              + ", owner " + std::to_string (owner) + ", tempo " + std::to_string (low) + "-"
                                              + std::to_string (high) + ", viewer " + std::to_string (viewer.id);

                            std::vector<Id> walked;
                            for (auto& c : all)
                            {
                                // What hides a clip is having an owner and no pack: clip 10,
                                // Alice's recording, is not shown to viewer -1, while clip 9 is,
                                // because it is in a pack.
                                const bool visible = viewer.staff || c.ownerId < 0 || c.packId != -1 || c.ownerId == viewer.id
                                                     || c.id == sharedClip;
                                // Both tempo bounds are inclusive and 0 means no bound, so 100 to
                                // 130 takes clips 20 to 50 with both ends.
                                if (visible && (search.empty() || c.title.find (search) != std::string::npos)
                                    && (genre.empty() || c.genre == "house") && (pack == -1 || c.packId == pack)
                                    && (owner == -1 || c.ownerId == owner) && (low <= 0 || c.bpm >= low) && (high <= 0 || c.bpm <= high))
                                    walked.push_back (c.id);
                            }
                            const auto found = store.searchClips (q);
                            std::vector<Id> picked;
                            for (auto& r : found.rows)
                                picked.push_back (r.id);
                            EXPECT_EQ (picked, walked) << what;
                            EXPECT_EQ (found.total, (std::int64_t) walked.size()) << what;

                            // Words, genre and tempo on their own carry no promise of an index;
                            // only the pack and owner filters do.
                            if (pack == -1 && owner == -1)
                                continue;
                            const auto plan = store.clipSearchPlan (q);
                            EXPECT_EQ (plan.find ("SCAN c\n"), std::string::npos) << what << ":\n" << plan;
                            EXPECT_NE (plan.find ("SEARCH c USING"), std::string::npos) << what << ":\n" << plan;
                        }
}

// A statement kept for reuse keeps its plan whatever is bound to it: searches with new words each
// time (as every typed search is) are never prepared again, which costs more than the search.
TEST (SqliteStore, SearchesWithNewWordsReuseTheirStatements)
{
    rondivo::test::TempFolder folder;
    SqliteStore store ((folder / "store.sqlite").getFullPathName().toStdString(), 2);
    ClipRecord clip;
    clip.title = "Loop kick";
    store.saveClip (clip);
    PresetRecord preset;
    preset.product = "Rondivo";
    preset.name = "Warm pad";
    store.savePreset (preset);

    // Includes the LIKE wildcards % and _ and a word that matches nothing, since SQLite may
    // prepare a statement again by itself when a newly bound value could change its plan.
    const std::string words[] = { "kick", "pad", "Loop k", "warm", "%", "x_y", "zz" };
    for (int round = 0; round < 3; ++round)
        for (auto& w : words)
        {
            ClipQuery clips;
            clips.search = w;
            clips.bpmLow = 90;
            store.searchClips (clips);
            PresetQuery presets;
            presets.search = w;
            presets.product = "Rondivo";
            store.searchPresets (presets);
        }
    // Must be exactly zero after 21 searches of each kind, so the first preparation of a statement
    // is not part of this count.
    EXPECT_EQ (store.statementsPreparedAgain(), 0);
}
