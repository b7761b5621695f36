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

    for (int connections : { 1, 3 })
    {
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
        auto total = [&] { return store.searchClips (q).total; };

        addClip ("kick a");
        addClip ("snare");
        EXPECT_EQ (total(), 1);
        EXPECT_EQ (total(), 1);
        addClip ("kick b");
        EXPECT_EQ (total(), 2) << connections << " connections: a change of this process";

        // A change by another connection entirely (another process, say).
        sqlite3* db = nullptr;
        ASSERT_EQ (sqlite3_open ((file + std::to_string (connections)).c_str(), &db), SQLITE_OK);
        sqlite3_busy_timeout (db, 5000);
        ASSERT_EQ (sqlite3_exec (db, "UPDATE clips SET title = 'plain' WHERE title = 'kick a'", nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close (db);
        for (int i = 0; i < connections; ++i)
            EXPECT_EQ (total(), 1) << connections << " connections: an outside change";

        PresetQuery owned;
        owned.ownedBy = 7;
        PresetRecord p;
        p.name = "x";
        const auto preset = store.savePreset (p);
        EXPECT_EQ (store.searchPresets (owned).total, 0);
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
        sqlite3* db = nullptr;
        ASSERT_EQ (sqlite3_open (file.c_str(), &db), SQLITE_OK);
        ASSERT_EQ (sqlite3_exec (db, "CREATE TABLE versions (product TEXT PRIMARY KEY, version TEXT NOT NULL DEFAULT '', "
                                     "download TEXT NOT NULL DEFAULT '');"
                                     "INSERT INTO versions VALUES ('Rondivo', '8.28', 'updates/Rondivo.pkg');",
                                 nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close (db);
    }

    SqliteStore store (file, 2);
    auto rows = store.versions();
    ASSERT_EQ (rows.size(), 1u);
    EXPECT_EQ (rows[0].download, "updates/Rondivo.pkg");
    EXPECT_EQ (rows[0].sha256, "");

    const std::string digest (64, 'a');
    store.saveVersion ({ "Other Tool", "2.5", "updates/Other.pkg", digest });
    rows = store.versions();
    ASSERT_EQ (rows.size(), 2u);
    EXPECT_EQ (rows[0].product, "Other Tool");
    EXPECT_EQ (rows[0].sha256, digest);
}
