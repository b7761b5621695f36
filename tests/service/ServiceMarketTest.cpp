// What the market shows and to whom: pack listings as one consistent picture, and users' own
// recordings kept to their owners (not even for sale to others) until a preset that names them
// is published.

#include "service/ServiceStoreHelpers.h"

#include <sqlite3.h>

#include <gtest/gtest.h>

#include <thread>

using namespace rondivo::test;

namespace
{
// An empty token gives no headers at all, so the lambdas below can make the same request for a
// signed-in user and for nobody, as sightOf ("") does.
httplib::Headers bearer (const std::string& token)
{
    return token.empty() ? httplib::Headers {} : ServiceUnderTest::bearer (token);
}

// Works on the service's database file through a connection of its own, so the service sees the
// change as one made by another process. SQLite may hand back a handle even when opening fails,
// which is why the close is reached on the failing path too. The result is false if either opening
// or running fails.
bool runSql (const juce::File& database, const std::string& sql)
{
    sqlite3* db = nullptr;
    bool ok = sqlite3_open (database.getFullPathName().toRawUTF8(), &db) == SQLITE_OK;
    // The service has the same file open. Without this wait of up to five seconds, a lock it holds
    // at that moment would fail the statement at once.
    sqlite3_busy_timeout (db, 5000);
    ok = ok && sqlite3_exec (db, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
    sqlite3_close (db);
    return ok;
}
} // namespace

// One thread moves presets over HTTP while this one keeps listing the packs. A move changes which
// pack holds a preset but not how many there are, so a listing taken from one state of the
// database has 30 packs and 60 names. One pieced together from several moments could show a moving
// preset twice or not at all.
TEST (ServiceMarket, PackListingsAreOneConsistentPictureWhilePresetsMove)
{
    // Thirty packs of two presets each.
    TempFolder catalogue;
    // The first row names the columns, and the rows added below must fill the same number of
    // tab-separated fields, empty ones included: 8 for a pack and 11 for a preset.
    juce::StringArray packs { "id\tkind\tproduct\tname\tproducer\tprice\timage\tinstaller" };
    juce::StringArray presets { "id\tpack_id\tproduct\tname\tprice\tversion\ttags\tcomments\tfile\tasset_clip_id\tthumb" };
    // Preset ids are 100 + 2p + i, so pack 1 gets 102 and 103 and pack 30 gets 160 and 161. The
    // mover relies on this when it names 102 and 160.
    for (int p = 1; p <= 30; ++p)
    {
        packs.add (juce::String (p) + "\tpreset\tRondivo\tPack " + juce::String (p) + "\t\t0\t\t");
        for (int i = 0; i < 2; ++i)
            presets.add (juce::String (100 + 2 * p + i) + "\t" + juce::String (p) + "\tRondivo\tPreset " + juce::String (2 * p + i) + "\t0\t1\t\t\t\t-1\t");
    }
    (catalogue / "packs.tsv").replaceWithText (packs.joinIntoString ("\n") + "\n");
    (catalogue / "presets.tsv").replaceWithText (presets.joinIntoString ("\n") + "\n");
    ServiceFixture::Options options;
    options.catalogue = catalogue.get();
    ServiceFixture service (options);
    ASSERT_TRUE (service.isRunning()) << service.problem();
    // Moving presets takes a staff account. The command creates it in the data folder of the
    // service already running, and it has to exist before the log-in below.
    ASSERT_EQ (service.runCommand ({ "create-staff", "--data", service.dataFolder().getFullPathName(),
                                     "--email", "editor@example.com", "--user-name", "editor" }, "editor-password"), 0);
    auto client = patientClient (service.getPort());
    const auto staff = toReply (client.Post ("/customer/login/", httplib::Params { { "email", "editor" }, { "password", "editor-password" } }))
                           .json["token"].toString().toStdString();
    ASSERT_FALSE (staff.empty());

    // Staff moves two presets between the first and the last pack, over and over.
    std::atomic<bool> stop { false };
    // Written by the mover and read here, hence atomic like the stop flag.
    std::atomic<int> moves { 0 };
    std::thread mover ([&]
    {
        auto c = patientClient (service.getPort());
        // The bound ends the thread even if the flag were not raised.
        for (int n = 0; ! stop && n < 100000; ++n)
        {
            // The pattern repeats after four rounds: 102 to pack 30, 160 to pack 30, 102 to pack
            // 1, 160 to pack 1. Each of the two packs thus shrinks and grows in turn. Neither runs
            // empty, since 103 and 161 stay where they are.
            const auto preset = std::to_string (n % 2 == 0 ? 102 : 160);
            const auto pack = std::to_string ((n / 2) % 2 == 0 ? 30 : 1);
            auto r = c.Post ("/presets/add_preset_to_pack/", bearer (staff), httplib::Params { { "preset_id", preset }, { "pack_id", pack } });
            // A request without an answer, or with another status, is not counted and does not
            // fail the test here; the check on the total after the join notices if too few went
            // through.
            moves += r && r->status == 200 ? 1 : 0;
        }
    });

    // Every listing holds each preset exactly once, and each pack's count matches its names.
    int listings = 0, inconsistent = 0;
    std::string example;
    // Four seconds or 3000 listings, whichever comes first. The steady clock keeps the limit
    // unaffected by changes of the system time.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds (4);
    while (std::chrono::steady_clock::now() < end && listings < 3000)
    {
        const auto r = toReply (client.Post ("/presets/list_packs/", httplib::Params { { "product", "Rondivo" } }));
        ASSERT_EQ (r.status, 200) << r.body;
        ++listings;
        int names = 0;
        bool countsMatch = true;
        const auto& list = r.json["packs"];
        for (int i = 0; i < list.size(); ++i)
        {
            // A pack in the middle of the moves may rightly hold one or three presets, so its
            // count is compared with its own names and only the sum is held to a fixed number.
            names += list[i]["presets"].size();
            countsMatch = countsMatch && (int) list[i]["preset_count"] == list[i]["presets"].size();
        }
        if (names != 60 || ! countsMatch || list.size() != 30)
        {
            ++inconsistent;
            // Overwritten each time, so the message shows the last bad listing.
            example = r.body;
        }
    }
    // The flag goes up before the join, which would otherwise wait for the remaining rounds.
    stop = true;
    mover.join();
    // These two minimums keep the result meaningful: with no moves, or hardly any listings, zero
    // inconsistent ones would prove nothing.
    EXPECT_GT (moves.load(), 20) << "the presets moved while the packs were listed";
    EXPECT_GT (listings, 20);
    EXPECT_EQ (inconsistent, 0) << "of " << listings << " listings, e.g. " << example;
}

// Follows one clip through its states in order: private, named in a refused preset, published
// free, behind a price, bought, and private again. Each step builds on the one before, so they
// cannot be reordered.
TEST (ServiceMarket, AUsersRecordingIsTheirsUntilAPresetThatNamesItIsPublished)
{
    ServiceUnderTest s;
    ASSERT_TRUE (s.service.isRunning()) << s.service.problem();
    auto account = [&s] (const std::string& name) { return signUp (s, name).token; };
    const auto owner = account ("recorder"), other = account ("other");
    ASSERT_FALSE (owner.empty());
    ASSERT_FALSE (other.empty());

    const auto clip = toReply (s.client().Post ("/audioclip/upload_audio/", bearer (owner), httplib::MultipartFormDataItems {
        { "title", "Zebra Take", "", "" }, { "pack", "User", "", "" }, { "audio_file", "RIFF take", "Zebra Take.wav", "audio/wav" } }));
    ASSERT_EQ (clip.status, 200) << clip.body;
    const auto id = clip.json["id"].toString().toStdString();
    // Keeps the link from "/market-store/" on, that text included, because the client takes a path
    // and not a whole address. If the text is missing the result is empty, which the next check
    // catches.
    const auto link = clip.json["preview_link"].toString().fromFirstOccurrenceOf ("/market-store/", true, false).toStdString();
    ASSERT_FALSE (link.empty()) << clip.body;

    // What each caller learns of the clip, through every way to it.
    struct Sight { int found, info, download, link; };
    // Asks afresh on every call, so the same clip can be compared before and after each step. The
    // searched word has to match no other clip, since the number found is compared with exactly 1
    // or 0.
    auto sightOf = [&] (const std::string& token)
    {
        const auto search = toReply (s.client().Post ("/audioclip/search_audio/", bearer (token), httplib::Params { { "search", "Zebra" } }));
        return Sight { search.json["clips"].size(),
                       toReply (s.client().Post ("/audioclip/get_audio_info/", bearer (token), httplib::Params { { "id", id } })).status,
                       toReply (s.client().Get (("/audioclip/download/" + id).c_str(), bearer (token))).status,
                       toReply (s.client().Get (link.c_str(), bearer (token))).status };
    };
    // A hidden clip must look like one that does not exist: no search result and 404, not a
    // refusal that would give away its presence.
    auto expectSeen = [] (const Sight& sight, bool seen, const char* who)
    {
        EXPECT_EQ (sight.found, seen ? 1 : 0) << who;
        EXPECT_EQ (sight.info, seen ? 200 : 404) << who;
        EXPECT_EQ (sight.download, seen ? 200 : 404) << who;
        // The store link is judged more loosely when hidden, as 403 and 404 both withhold the
        // file.
        if (seen)
            EXPECT_EQ (sight.link, 200) << who;
        else
            EXPECT_TRUE (sight.link == 403 || sight.link == 404) << who << ": " << sight.link;
    };
    expectSeen (sightOf (owner), true, "the owner");
    expectSeen (sightOf (""), false, "anybody before publishing");
    expectSeen (sightOf (other), false, "another user before publishing");

    // Nobody else can publish it by naming it in a preset of theirs.
    auto presetNaming = [&] (const std::string& token, const std::string& name)
    {
        return toReply (s.client().Post ("/presets/upload_preset/", bearer (token), httplib::MultipartFormDataItems {
            { "name", name, "", "" }, { "product_name", "Rondivo", "", "" }, { "audio_clip", id, "", "" },
            { "preset_file", "<preset/>", "p.fx", "text/xml" } }));
    };
    // The look that follows matters as much as the status: a refusal that had already stored the
    // preset would have made the clip public.
    EXPECT_EQ (presetNaming (other, "Stolen").status, 403);
    expectSeen (sightOf (""), false, "anybody after a refused preset");

    // Its owner's published preset brings it along.
    const auto published = presetNaming (owner, "With Take");
    ASSERT_EQ (published.status, 200) << published.body;
    EXPECT_EQ (published.json["asset"]["id"].toString().toStdString(), id);
    expectSeen (sightOf (""), true, "anybody once published");
    expectSeen (sightOf (other), true, "another user once published");

    // A paid preset shares it only with those who may have the preset.
    const auto presetId = published.json["id"].toString().toStdString();
    // The price is set behind the service's back, with no request telling it so. The checks that
    // follow need visibility to be worked out from the preset's present price, not from what held
    // when it was published.
    ASSERT_TRUE (runSql (s.service.databaseFile(), "UPDATE presets SET price = 3 WHERE id = " + presetId));
    expectSeen (sightOf (""), false, "anybody once the preset costs");
    expectSeen (sightOf (other), false, "another user before buying");
    ASSERT_EQ (toReply (s.client().Post ("/presets/purchase/", bearer (other), httplib::Params { { "preset_id", presetId } })).status, 200);
    expectSeen (sightOf (other), true, "a buyer of the preset");
    // The purchase opens the clip to its buyer and leaves it closed to the rest.
    expectSeen (sightOf (""), false, "anybody else");

    // Deleted, the preset takes the clip's publication with it.
    ASSERT_EQ (toReply (s.client().Post ("/presets/delete/", bearer (owner), httplib::Params { { "id", presetId } })).status, 200);
    // Having paid does not outlast the preset: the buyer's access came through it, while the
    // owner's rests on the clip itself.
    expectSeen (sightOf (other), false, "the buyer once the preset is gone");
    expectSeen (sightOf (owner), true, "the owner, always");
}

// Checks the replies and also the rows of the owned table, because a purchase could be refused in
// its answer and still be recorded.
TEST (ServiceMarket, AUsersUnpublishedRecordingIsForSaleOnlyToItsOwnerAndStaff)
{
    ServiceUnderTest s;
    ASSERT_TRUE (s.service.isRunning()) << s.service.problem();
    auto account = [&s] (const std::string& name) { return signUp (s, name); };
    const auto owner = account ("recorder"), other = account ("other"), staff = account ("keeper");
    ASSERT_FALSE (owner.token.empty() || other.token.empty() || staff.token.empty());
    // The token was issued before this flag was set, so the staff purchase below also needs the
    // right to be read from the database after sign-up.
    ASSERT_TRUE (runSql (s.service.databaseFile(), "UPDATE users SET staff = 1 WHERE id = " + staff.id));

    const auto clip = toReply (s.client().Post ("/audioclip/upload_audio/", bearer (owner.token), httplib::MultipartFormDataItems {
        { "title", "Quiet Take", "", "" }, { "pack", "User", "", "" }, { "audio_file", "RIFF take", "Quiet Take.wav", "audio/wav" } }));
    ASSERT_EQ (clip.status, 200) << clip.body;
    const auto id = clip.json["id"].toString().toStdString();
    // Starts from -1, so a query that could not run is not mistaken for a user who owns nothing.
    auto clipsOwnedBy = [&] (const Account& a)
    {
        sqlite3* db = nullptr;
        int n = -1;
        sqlite3_open (s.service.databaseFile().getFullPathName().toRawUTF8(), &db);
        sqlite3_stmt* q = nullptr;
        const auto sql = "SELECT COUNT(*) FROM owned WHERE kind = 'clip' AND item_id = " + id + " AND user_id = " + a.id;
        if (sqlite3_prepare_v2 (db, sql.c_str(), -1, &q, nullptr) == SQLITE_OK && sqlite3_step (q) == SQLITE_ROW)
            n = sqlite3_column_int (q, 0);
        sqlite3_finalize (q);
        sqlite3_close (db);
        return n;
    };

    // Another user, by every spelling of the request: the clip is not there, as on its other routes.
    struct Case { const char* what; std::string target; int status; };
    // The spellings differ in form but mean the same clip. The digits 0 to 9 are encoded as %30 to
    // %39, so with id 57 the fourth target says %357, which decodes to 5 followed by 7; %63 is the
    // letter c. A check made on the raw text could miss these. Naming the owner as the buyer gives
    // 403 instead, as that is buying in someone else's name.
    const Case strangers[] = {
        { "by id", "/clips/purchase?clip_id=" + id, 404 },
        { "for oneself by user id", "/clips/purchase?user_id=" + other.id + "&clip_id=" + id, 404 },
        { "by id with a leading zero", "/clips/purchase?clip_id=0" + id, 404 },
        { "by an encoded id", "/clips/purchase?clip_id=%3" + id.substr (0, 1) + id.substr (1), 404 },
        { "through an encoded path", "/%63lips/purchase?clip_id=" + id, 404 },
        { "for its owner", "/clips/purchase?user_id=" + owner.id + "&clip_id=" + id, 403 },
    };
    for (auto& c : strangers)
    {
        const auto r = toReply (s.client().Get (c.target.c_str(), bearer (other.token)));
        EXPECT_EQ (r.status, c.status) << c.what << ": " << r.body;
    }
    EXPECT_EQ (toReply (s.client().Get (("/clips/purchase?clip_id=" + id).c_str())).status, 401) << "nobody signed in";
    // None of the requests above may have left a row behind.
    EXPECT_EQ (clipsOwnedBy (other), 0);
    EXPECT_EQ (toReply (s.client().Post ("/presets/CY_asset_purchased/", bearer (other.token), httplib::Params { { "id", id } })).status, 404)
        << "its other routes say the same";

    // Its owner has it already; staff may buy it.
    const auto own = toReply (s.client().Get (("/clips/purchase?clip_id=" + id).c_str(), bearer (owner.token)));
    EXPECT_EQ (own.status, 200) << own.body;
    // The status is 200 here too, so the message is what tells this answer from a real purchase.
    EXPECT_EQ (own.json["error_message"].toString(), "Already Owned");
    const auto staffs = toReply (s.client().Get (("/clips/purchase?clip_id=" + id).c_str(), bearer (staff.token)));
    EXPECT_EQ (staffs.status, 200) << staffs.body;
    EXPECT_EQ (clipsOwnedBy (staff), 1);

    // Once a free preset of its owner's publishes it, anybody may.
    ASSERT_EQ (toReply (s.client().Post ("/presets/upload_preset/", bearer (owner.token), httplib::MultipartFormDataItems {
        { "name", "With Quiet Take", "", "" }, { "product_name", "Rondivo", "", "" }, { "audio_clip", id, "", "" },
        { "preset_file", "<preset/>", "p.fx", "text/xml" } })).status, 200);
    // The same request by the same user was answered 404 above; the owner's preset is what has
    // changed in between.
    EXPECT_EQ (toReply (s.client().Get (("/clips/purchase?clip_id=" + id).c_str(), bearer (other.token))).status, 200);
    EXPECT_EQ (clipsOwnedBy (other), 1);
}

// Each question is asked before a change and again after it, so an answer remembered from the
// first time would show up as a wrong one.
TEST (ServiceMarket, RepeatedAnonymousReadsFollowEveryChangeOfTheDatabase)
{
    ServiceUnderTest s;
    ASSERT_TRUE (s.service.isRunning()) << s.service.problem();
    // Sends no token and takes the form as ready-made text, so repeated calls are identical
    // requests. A reply without a name gives an empty string.
    auto nameOf = [&] (const std::string& target, const std::string& form)
    {
        return toReply (s.client().Post (target.c_str(), form, "application/x-www-form-urlencoded")).json["name"].toString().toStdString();
    };
    ASSERT_EQ (nameOf ("/presets/get_preset/", "preset_id=12"), "Free One");
    // Asked twice on purpose: the second time is when a stored answer could be used.
    ASSERT_EQ (nameOf ("/presets/get_preset/", "preset_id=12"), "Free One");
    // Same path, but the id is in the query and the body is empty. An answer looked up by path
    // alone would be that of preset 12.
    EXPECT_EQ (nameOf ("/presets/get_preset/?preset_id=10", ""), "Wide") << "the query string is part of the question";

    // A change by another process...
    ASSERT_TRUE (runSql (s.service.databaseFile(), "UPDATE presets SET name = 'Renamed' WHERE id = 12"));
    EXPECT_EQ (nameOf ("/presets/get_preset/", "preset_id=12"), "Renamed");

    // ...and by the service itself.
    const auto token = s.signUp ("writer@example.com", "writer");
    // Adds up the names over all packs, so it notices a preset joining any of them.
    const auto listed = [&]
    {
        const auto packs = toReply (s.client().Post ("/presets/list_packs/", "product=Rondivo", "application/x-www-form-urlencoded")).json["packs"];
        int names = 0;
        for (int i = 0; i < packs.size(); ++i)
            names += packs[i]["presets"].size();
        return names;
    };
    const int before = listed();
    const auto search = [&] { return toReply (s.client().Post ("/presets/get_presets/", "product_name=Rondivo&search=Fresh", "application/x-www-form-urlencoded")).json["presets"].size(); };
    // The empty result is asked for first, so that it too could be remembered and would then hide
    // the upload.
    ASSERT_EQ (search(), 0);
    ASSERT_EQ (toReply (s.client().Post ("/presets/upload_preset/", bearer (token), httplib::MultipartFormDataItems {
        { "name", "Fresh", "", "" }, { "product_name", "Rondivo", "", "" }, { "preset_file", "<p/>", "p.fx", "" } })).status, 200);
    EXPECT_EQ (search(), 1);
    EXPECT_EQ (listed(), before) << "a preset in no pack is listed in none";
    // Puts the preset in a pack from outside the service, which must raise the listed total by
    // exactly one.
    ASSERT_TRUE (runSql (s.service.databaseFile(), "UPDATE presets SET pack_id = 2 WHERE name = 'Fresh'"));
    EXPECT_EQ (listed(), before + 1);
}

// Ownership outranks the rest: the caller's own clip wins even if it matches just by its rewritten
// name and a published one matches exactly. A clip the caller may not see counts as missing.
TEST (ServiceMarket, ALookupByNameAnswersTheCallersOwnClipThenAVisibleOneAsUploadedThenAsRewritten)
{
    ServiceUnderTest s;
    ASSERT_TRUE (s.service.isRunning()) << s.service.problem();
    auto account = [&s] (const std::string& name) { return signUp (s, name); };
    const auto x = account ("xavier"), y = account ("yolanda"), z = account ("zoran"), w = account ("walker");
    ASSERT_FALSE (x.token.empty() || y.token.empty() || z.token.empty() || w.token.empty());
    // Reports with EXPECT because ASSERT returns without a value and so cannot stand in a lambda
    // that returns one.
    auto upload = [&] (const Account& a, const std::string& filename)
    {
        const auto r = toReply (s.client().Post ("/audioclip/upload_audio/", bearer (a.token), httplib::MultipartFormDataItems {
            { "audio_file", "RIFF " + filename, filename, "audio/wav" } }));
        EXPECT_EQ (r.status, 200) << filename << ": " << r.body;
        return r.json["id"].toString().toStdString();
    };
    // A free preset naming the clip is what makes it visible to everybody.
    auto publish = [&] (const Account& a, const std::string& clip, const std::string& name)
    {
        const auto r = toReply (s.client().Post ("/presets/upload_preset/", bearer (a.token), httplib::MultipartFormDataItems {
            { "name", name, "", "" }, { "product_name", "Rondivo", "", "" }, { "audio_clip", clip, "", "" },
            { "preset_file", "<preset/>", "p.fx", "text/xml" } }));
        EXPECT_EQ (r.status, 200) << name << ": " << r.body;
    };
    // A clip stored by the previous release, under the name it rewrote the uploaded one to.
    auto stored = [&] (const Account& a, const std::string& rewritten)
    {
        EXPECT_TRUE (runSql (s.service.databaseFile(), "INSERT INTO clips (owner_id, title, filename, file, preview) VALUES ("
                                                           + a.id + ", 'Old', '" + rewritten + "', '', '')"));
        // The highest id is the new row's as long as nothing else adds clips meanwhile, which
        // holds here because the test makes its requests one at a time.
        return number (s.service.databaseFile(), "SELECT MAX(id) FROM clips");
    };

    // Each word is spelled twice, looking alike but differing in bytes: é composed is c3 a9, while
    // decomposed it is a plain e followed by cc 81. A hex escape swallows any hex digits after it,
    // so a letter from a to f directly behind one would need the literal split; m and l are fine.
    const std::string cafe = "Caf\xc3\xa9", cafeApart = "Cafe\xcc\x81", creme = "Cr\xc3\xa8me", cremeApart = "Cre\xcc\x80me";
    const std::string brule = "Br\xc3\xbbl\xc3\xa9", bruleApart = "Bru\xcc\x82le\xcc\x81";
    // X's "Kick (2).wav" from the previous release; Z's upload of the same name now, published.
    const auto xOldKick = stored (x, "Kick _2_.wav");
    const auto zKick = upload (z, "Kick (2).wav");
    publish (z, zKick, "Z Kit");
    // Z's published "Kick.wav", then Y's own of that name.
    const auto zPlain = upload (z, "Kick.wav");
    publish (z, zPlain, "Z Plain");
    const auto yPlain = upload (y, "Kick.wav");
    // X's composed upload now, and one the previous release rewrote from its composed form.
    const auto xCafe = upload (x, cafe + ".wav");
    const auto xOldCafe = stored (x, "Caf__ old.wav");
    // Two of Y's clips whose names differ only in their form, uploaded now and before.
    const auto yCreme = upload (y, creme + ".wav");
    // Its id is not kept, because no look-up below may answer with it: the one uploaded first is
    // expected for both forms.
    upload (y, cremeApart + ".wav");
    const auto yOldBrule = stored (y, "Br__l__.wav");   // "Brûlé.wav" sent composed
    stored (y, "Bru__le__.wav");                        // and sent decomposed

    // No caller means a request without a token, and an empty answer means 404 is expected.
    struct Case { const char* what; const Account* caller; std::string asked; std::string answer; };
    // The old composed clip asked for in decomposed form is the hardest: rewriting the asked bytes
    // directly gives "Cafe__ old.wav", while the stored name is "Caf__ old.wav". The look-up
    // therefore has to try the composed form as well.
    const Case cases[] = {
        { "X's own old clip before Z's published one", &x, "Kick (2).wav", std::to_string (xOldKick) },
        { "X's own old clip by its stored name", &x, "Kick _2_.wav", std::to_string (xOldKick) },
        { "Z's own", &z, "Kick (2).wav", zKick },
        { "another user: the published one, never X's private one", &w, "Kick (2).wav", zKick },
        { "anybody: the published one", nullptr, "Kick (2).wav", zKick },
        { "Y's own before the older published one", &y, "Kick.wav", yPlain },
        { "another user: the published one, not Y's private one", &w, "Kick.wav", zPlain },
        { "decomposed look-up of a composed upload", &x, cafeApart + ".wav", xCafe },
        { "composed look-up of a composed upload", &x, cafe + ".wav", xCafe },
        { "decomposed look-up of an old composed upload", &x, cafeApart + " old.wav", std::to_string (xOldCafe) },
        { "composed look-up of an old composed upload", &x, cafe + " old.wav", std::to_string (xOldCafe) },
        { "two of one owner in two forms, asked composed", &y, creme + ".wav", yCreme },
        { "two of one owner in two forms, asked decomposed", &y, cremeApart + ".wav", yCreme },
        { "two old ones of one owner in two forms, asked composed", &y, brule + ".wav", std::to_string (yOldBrule) },
        { "two old ones of one owner in two forms, asked decomposed", &y, bruleApart + ".wav", std::to_string (yOldBrule) },
        { "another user's private clip is not there", &w, creme + ".wav", "" },
        { "nor another user's private old one", &w, cafe + " old.wav", "" },
    };
    for (auto& c : cases)
    {
        const auto r = toReply (s.client().Post ("/audioclip/get_audio_info/", bearer (c.caller != nullptr ? c.caller->token : std::string()),
                                                 httplib::Params { { "filename", c.asked } }));
        if (c.answer.empty())
        {
            EXPECT_EQ (r.status, 404) << c.what << ": " << r.body;
            // A missing clip has no id to compare.
            continue;
        }
        EXPECT_EQ (r.status, 200) << c.what << ": " << r.body;
        EXPECT_EQ (r.json["id"].toString().toStdString(), c.answer) << c.what;
    }
}
