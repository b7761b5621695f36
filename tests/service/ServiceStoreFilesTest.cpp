// The file store follows the rows that name its files: a deleted preset's file and a replaced
// picture leave at once, with their quota; names are stored whole or refused.

#include "service/RawHttp.h"

#include <sqlite3.h>

#include <gtest/gtest.h>

#include <csignal>
#include <set>
#include <thread>

using namespace rondivo::test;

namespace
{
struct Account
{
    std::string token, id;
};

Account signUp (ServiceUnderTest& s, const std::string& name)
{
    auto r = toReply (s.client().Post ("/customer/register/", httplib::Params {
        { "email", name + "@example.com" }, { "password", "correct horse" }, { "user_name", name } }));
    return { r.json["token"].toString().toStdString(), r.json["id"].toString().toStdString() };
}

Reply uploadPreset (ServiceUnderTest& s, const Account& a, const std::string& name, const std::string& content)
{
    return toReply (s.client().Post ("/presets/upload_preset/", ServiceUnderTest::bearer (a.token), httplib::MultipartFormDataItems {
        { "name", name, "", "" }, { "product_name", "Rondivo", "", "" }, { "preset_file", content, "p.fx", "text/xml" } }));
}

Reply deletePreset (ServiceUnderTest& s, const Account& a, const std::string& id)
{
    return toReply (s.client().Post ("/presets/delete/", ServiceUnderTest::bearer (a.token), httplib::Params { { "id", id } }));
}

Reply uploadPicture (ServiceUnderTest& s, const Account& a, size_t bytes)
{
    std::string jpeg = "\xFF\xD8\xFF\xE0";
    jpeg.resize (bytes, 'j');
    return toReply (s.client().Post ("/registration/upload_profile_image/", ServiceUnderTest::bearer (a.token), httplib::MultipartFormDataItems {
        { "profile_image", jpeg, "me.jpg", "image/jpeg" } }));
}

std::set<std::string> filesBelow (const juce::File& store, const juce::String& folder)
{
    std::set<std::string> out;
    for (auto& f : store.getChildFile (folder).findChildFiles (juce::File::findFiles, true))
        out.insert (f.getRelativePathFrom (store).toStdString());
    return out;
}

/** Every value of one column of the service's database. */
std::set<std::string> column (const juce::File& database, const char* sql)
{
    std::set<std::string> out;
    sqlite3* db = nullptr;
    if (sqlite3_open_v2 (database.getFullPathName().toRawUTF8(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK)
    {
        sqlite3_busy_timeout (db, 5000);
        sqlite3_stmt* s = nullptr;
        if (sqlite3_prepare_v2 (db, sql, -1, &s, nullptr) == SQLITE_OK)
            while (sqlite3_step (s) == SQLITE_ROW)
                if (auto* text = sqlite3_column_text (s, 0); text != nullptr && *text != 0)
                    out.insert ((const char*) text);
        sqlite3_finalize (s);
    }
    sqlite3_close (db);
    return out;
}

std::string linkPath (const juce::var& link)
{
    return link.toString().fromFirstOccurrenceOf ("/market-store/", true, false).toStdString();
}
} // namespace

TEST (ServiceStoreFiles, DeletingAPresetFreesItsFileAndQuotaBeforeTheAnswer)
{
    ServiceUnderTest s ({ "--max-upload", "2000", "--user-quota", "3000" });
    ASSERT_TRUE (s.service.isRunning()) << s.service.problem();
    const auto store = s.service.dataFolder().getChildFile ("store");
    const auto author = signUp (s, "author");
    const auto mine = "presets/" + author.id;

    const auto first = uploadPreset (s, author, "First", std::string (1400, 'a'));
    ASSERT_EQ (first.status, 200) << first.body;
    ASSERT_EQ (uploadPreset (s, author, "Second", std::string (1400, 'b')).status, 200);
    EXPECT_EQ (uploadPreset (s, author, "Third", std::string (1400, 'c')).status, 507) << "the quota is used up";
    ASSERT_EQ (filesBelow (store, mine).size(), 2u);

    ASSERT_EQ (deletePreset (s, author, first.json["id"].toString().toStdString()).status, 200);
    EXPECT_EQ (filesBelow (store, mine).size(), 1u) << "the deleted preset's file is gone when the answer comes";
    EXPECT_EQ (uploadPreset (s, author, "Third", std::string (1400, 'c')).status, 200) << "and its quota is free again";

    // A catalogue preset deleted by staff leaves the disk as well; a file another row names stays.
    ASSERT_EQ (s.service.runCommand ({ "create-staff", "--data", s.service.dataFolder().getFullPathName(),
                                       "--email", "editor@example.com", "--user-name", "editor" }, "editor-password"), 0);
    const auto staff = toReply (s.client().Post ("/customer/login/", httplib::Params { { "email", "editor" }, { "password", "editor-password" } }));
    const Account editor { staff.json["token"].toString().toStdString(), {} };
    ASSERT_TRUE (store.getChildFile ("presets/narrow.fx").existsAsFile());
    ASSERT_EQ (deletePreset (s, editor, "11").status, 200);
    EXPECT_FALSE (store.getChildFile ("presets/narrow.fx").exists());
    EXPECT_TRUE (store.getChildFile ("presets/wide.fx").existsAsFile());
}

TEST (ServiceStoreFiles, AReplacedPictureIsRemovedAndItsLinkEnds)
{
    ServiceUnderTest s ({ "--user-quota", "3000000" });
    ASSERT_TRUE (s.service.isRunning()) << s.service.problem();
    const auto store = s.service.dataFolder().getChildFile ("store");
    const auto me = signUp (s, "pictured");

    std::vector<int> statuses;
    std::vector<std::string> links;
    for (int i = 0; i < 5; ++i)
    {
        const auto r = uploadPicture (s, me, 900000);
        statuses.push_back (r.status);
        links.push_back (linkPath (r.json["profile_image"]));
    }
    EXPECT_EQ (statuses, std::vector<int> (5, 200)) << "each picture replaces the one before";
    EXPECT_EQ (filesBelow (store, "profiles/" + me.id).size(), 1u);
    EXPECT_EQ (toReply (s.client().Get (links.back())).status, 200);
    for (size_t i = 0; i + 1 < links.size(); ++i)
        EXPECT_EQ (toReply (s.client().Get (links[i])).status, 404) << i;
}

TEST (ServiceStoreFiles, AKillDuringDeletionsAndReplacementsLeavesOnlyWhatTheStartUpSweepRemoves)
{
    // Every store file counts as old, so the sweep at start removes whatever no row names.
    ServiceUnderTest s ({ "--orphan-age", "0" });
    ASSERT_TRUE (s.service.isRunning()) << s.service.problem();
    const auto store = s.service.dataFolder().getChildFile ("store");
    const auto author = signUp (s, "busy");
    std::vector<std::string> ids;
    for (int i = 0; i < 40; ++i)
    {
        const auto r = uploadPreset (s, author, "Preset " + std::to_string (i), std::string (500, 'p'));
        ASSERT_EQ (r.status, 200) << r.body;
        ids.push_back (r.json["id"].toString().toStdString());
    }

    // Deletions and picture changes one after another, until the service is killed among them.
    std::atomic<bool> stop { false };
    std::atomic<int> done { 0 };
    std::thread work ([&]
    {
        for (size_t i = 0; i < ids.size() && ! stop; ++i)
        {
            const bool deleted = deletePreset (s, author, ids[i]).status == 200;
            const bool replaced = uploadPicture (s, author, 20000).status == 200;
            done += deleted && replaced ? 1 : 0;
        }
    });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (60);
    while (done < 10 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
    ::kill (s.service.processId(), SIGKILL);
    stop = true;
    work.join();
    ASSERT_LT (done.load(), (int) ids.size()) << "the kill came while the work went on";

    s.service.restart();
    ASSERT_TRUE (s.service.isRunning()) << s.service.problem();
    auto named = column (s.service.databaseFile(), "SELECT file FROM presets UNION SELECT profile_image FROM users");
    auto held = filesBelow (store, "presets/" + author.id);
    const auto pictures = filesBelow (store, "profiles/" + author.id);
    held.insert (pictures.begin(), pictures.end());
    for (auto& f : held)
        EXPECT_EQ (named.count (f), 1u) << f << " is named by no row";
    EXPECT_EQ (pictures.size(), 1u);
    for (auto& f : named)
        EXPECT_TRUE (store.getChildFile (f).existsAsFile()) << f << " is named but missing";
    EXPECT_GE (ids.size() - held.size() + 1, 10u) << "the deletions before the kill are kept";
}

TEST (ServiceStoreFiles, NamesAreUniqueAsStoredAndLongerOnesRefusedWhole)
{
    ServiceUnderTest s;
    ASSERT_TRUE (s.service.isRunning()) << s.service.problem();
    const auto first = signUp (s, "first"), second = signUp (s, "second");
    const std::string longest (200, 'Q');

    ASSERT_EQ (uploadPreset (s, first, longest, "<first/>").status, 200);
    struct Case { const char* what; std::string name; };
    const Case cases[] = {
        { "one byte over the stored width, equal to a taken name within it", longest + "Z" },
        { "far over", std::string (5000, 'R') },
        { "over in two-byte characters", [] { std::string e; for (int i = 0; i < 101; ++i) e += "\xc3\xa9"; return e; }() },
    };
    for (auto& c : cases)
    {
        const auto refused = uploadPreset (s, second, c.name, "<second/>");
        EXPECT_TRUE (refused.status == 400 || refused.status == 413) << c.what << ": " << refused.status;
        EXPECT_TRUE (refused.json["error_message"].toString().containsIgnoreCase ("long")) << c.what << ": " << refused.body;
    }
    EXPECT_EQ (uploadPreset (s, second, longest, "<second/>").status, 409) << "the stored name is taken";
    const auto product = toReply (s.client().Post ("/presets/upload_preset/", ServiceUnderTest::bearer (second.token), httplib::MultipartFormDataItems {
        { "name", "Short", "", "" }, { "product_name", std::string (201, 'P'), "", "" }, { "preset_file", "<p/>", "p.fx", "" } }));
    EXPECT_EQ (product.status, 400);
    const auto title = toReply (s.client().Post ("/audioclip/upload_audio/", ServiceUnderTest::bearer (second.token), httplib::MultipartFormDataItems {
        { "title", std::string (201, 'T'), "", "" }, { "audio_file", "RIFF", "t.wav", "audio/wav" } }));
    EXPECT_EQ (title.status, 400) << "titles are not cut either";

    // One row per stored name, and the name leads to its own author's file.
    EXPECT_EQ (column (s.service.databaseFile(), "SELECT owner_id FROM presets WHERE name LIKE 'QQ%'").size(), 1u);
    const auto file = s.client().Get (("/presets/download_preset/?product_name=Rondivo&preset_name=" + longest).c_str());
    ASSERT_TRUE (file);
    EXPECT_EQ (file->body, "<first/>");
}
