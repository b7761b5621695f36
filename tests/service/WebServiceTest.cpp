// The web service binary, driven over loopback HTTP(S) the way the plug-in drives it.

#include "service/RawHttp.h"
#include "support/ServiceFixture.h"
#include "support/TestSupport.h"

#include <httplib.h>
#include <sqlite3.h>

#include <gtest/gtest.h>

using rondivo::test::ServiceFixture;
using rondivo::test::TempFolder;

namespace
{
// One reply, copied out of the httplib result so that it can be kept and compared later. A status
// of 0 means that no reply came at all, which no expected status equals.
struct Answer
{
    int status = 0;
    std::string body;
    juce::var json;

    // Gives an empty string for a missing key as well as for an empty value; where the difference
    // matters, has() tells them apart.
    juce::String text (const char* key) const { return json.getProperty (key, {}).toString(); }
    bool has (const char* key) const { return json.hasProperty (key); }
};

// The request helpers of the fixture all end here, so a failed connection shows up as a wrong
// status in the test and not as a crash on an empty result.
Answer toAnswer (const httplib::Result& r)
{
    Answer a;
    if (! r)
        return a;
    a.status = r->status;
    a.body = r->body;
    // A body that is no JSON, such as audio, leaves json void; tests of such answers compare body
    // instead.
    a.json = juce::JSON::parse (juce::String (r->body));
    return a;
}

// An empty token sends no Authorization header at all, which is how the tests act as a caller who
// is not signed in.
httplib::Headers bearer (const juce::String& token)
{
    if (token.isEmpty())
        return {};
    return { { "Authorization", "Bearer " + token.toStdString() } };
}

// GoogleTest builds a new object for each test, so every test has its own folder, its own running
// service and an empty set of accounts, and none depends on what another one bought or uploaded.
class ServiceTest : public ::testing::Test
{
protected:
    // Static because it runs while the members are still being initialised; it may use only what
    // it is handed.
    static ServiceFixture::Options catalogueOptions (const TempFolder& folder, juce::StringArray extra = {})
    {
        auto o = ServiceFixture::withSampleCatalogue (folder.get());
        o.extraArguments = extra;
        return o;
    }

    // A fatal failure here keeps the test body from running, so no test goes on to use a client
    // that was never made.
    void SetUp() override
    {
        ASSERT_TRUE (service.isRunning()) << service.problem();
        client = std::make_unique<httplib::Client> ("127.0.0.1", service.getPort());
        rondivo::test::patient (*client);
    }

    // Sends the fields as an ordinary URL-encoded form; upload() is the multipart counterpart.
    Answer post (const char* path, const httplib::Params& params, const juce::String& token = {})
    {
        return toAnswer (client->Post (path, bearer (token), params));
    }

    // The path is sent as given, so callers put the query string and any percent-encoding in
    // themselves.
    Answer get (const std::string& path, const juce::String& token = {})
    {
        return toAnswer (client->Get (path.c_str(), bearer (token)));
    }

    // Each item is a field name, its content, a file name and a content type; plain fields leave
    // the last two empty.
    Answer upload (const char* path, const httplib::MultipartFormDataItems& items, const juce::String& token)
    {
        return toAnswer (client->Post (path, bearer (token), items));
    }

    /** Registers an account and returns its login answer (id, token ...). */
    Answer signUp (const std::string& email, const std::string& name, const std::string& password = "correct horse")
    {
        return post ("/customer/register/", { { "email", email }, { "password", password }, { "user_name", name } });
    }

    // The order of these members counts. The folder must exist before the service is started on
    // it, and destruction runs backwards: first the client goes, then the service, then the folder
    // with the files it was using.
    TempFolder catalogue;
    // Two rows to a page spread the five sample clips over three pages, and a cap of 1000 bytes
    // lets the upload tests reach the limit with tiny files.
    ServiceFixture service { catalogueOptions (catalogue, { "--page-size", "2", "--max-upload", "1000" }) };
    std::unique_ptr<httplib::Client> client;
};

//==============================================================================
TEST_F (ServiceTest, AccountRoundTripAndRefusals)
{
    const auto reg = signUp ("dj@example.com", "dj_one");
    ASSERT_EQ (reg.status, 200) << reg.body;
    EXPECT_GT ((int) reg.json["id"], 0);
    EXPECT_FALSE (reg.text ("token").isEmpty());

    // The field is called email but takes the user name too, and in any letter case: the account
    // was registered as "dj_one".
    const auto login = post ("/customer/login/", { { "email", "DJ_ONE" }, { "password", "correct horse" } });
    ASSERT_EQ (login.status, 200) << login.body;
    EXPECT_EQ (login.text ("email"), "dj@example.com");
    const auto token = login.text ("token");

    const auto info = post ("/registration/get_user_info/", { { "user_email", "dj@example.com" } }, token);
    ASSERT_EQ (info.status, 200) << info.body;
    EXPECT_EQ ((int) info.json["userId"], (int) reg.json["id"]);

    struct Case { const char* what; httplib::Params params; const char* path; juce::String token; int status; };
    // A wrong password and an unknown account get the same 401, so the status does not tell which
    // accounts exist. Malformed input is 400 and an e-mail already in use is 409, even when
    // written in other capitals. Reading private details without the right token is 403, changing
    // them without one is 401.
    const Case cases[] = {
        { "wrong password", { { "email", "dj_one" }, { "password", "wrong horse" } }, "/customer/login/", {}, 401 },
        { "unknown account", { { "email", "nobody" }, { "password", "correct horse" } }, "/customer/login/", {}, 401 },
        { "missing password", { { "email", "dj_one" } }, "/customer/login/", {}, 400 },
        { "duplicate e-mail", { { "email", "DJ@example.com" }, { "password", "long enough" }, { "user_name", "other" } }, "/customer/register/", {}, 409 },
        { "bad user name", { { "email", "x@example.com" }, { "password", "long enough" }, { "user_name", "a b" } }, "/customer/register/", {}, 400 },
        { "short password", { { "email", "y@example.com" }, { "password", "short" }, { "user_name", "shorty" } }, "/customer/register/", {}, 400 },
        { "private info without token", { { "user_email", "dj@example.com" } }, "/registration/get_user_info/", {}, 403 },
        { "private info with a forged token", { { "user_email", "dj@example.com" } }, "/registration/get_user_info/", "00ff", 403 },
        { "profile change without token", { { "name", "Mallory" } }, "/registration/set_user_info/", {}, 401 },
    };
    // Besides the status, each refusal must carry a text for the user in error_message.
    for (auto& c : cases)
    {
        const auto a = post (c.path, c.params, c.token);
        EXPECT_EQ (a.status, c.status) << c.what << ": " << a.body;
        EXPECT_FALSE (a.text ("error_message").isEmpty()) << c.what;
    }

    // Somebody else's token does not open this account's private details.
    const auto other = signUp ("eve@example.com", "eve");
    // A valid token for the wrong account is refused with the same 403 as no token.
    EXPECT_EQ (post ("/registration/get_user_info/", { { "user_email", "dj@example.com" } }, other.text ("token")).status, 403);

    // The public form by id shows the profile but no e-mail.
    ASSERT_EQ (post ("/registration/set_user_info/", { { "user_email", "dj@example.com" }, { "name", "DJ One" }, { "email", "x@y.z" } }, token).status, 200);
    // Sent without a token and with the id in place of the e-mail, so this is what a stranger sees
    // after the owner has set a name.
    const auto pub = post ("/registration/get_user_info/", { { "user_id", reg.text ("id").toStdString() } });
    EXPECT_EQ (pub.text ("name"), "DJ One");
    EXPECT_FALSE (pub.has ("email"));
}

TEST_F (ServiceTest, DatabaseHoldsOnlyArgon2idHashes)
{
    ASSERT_EQ (signUp ("a@example.com", "alpha", "alpha-secret-1").status, 200);
    ASSERT_EQ (signUp ("b@example.com", "beta", "beta-secret-22").status, 200);
    // Stopped first, so that nothing is still being written while the database and the other files
    // are read.
    service.stop();

    sqlite3* db = nullptr;
    ASSERT_EQ (sqlite3_open (service.databaseFile().getFullPathName().toRawUTF8(), &db), SQLITE_OK);
    sqlite3_stmt* s = nullptr;
    ASSERT_EQ (sqlite3_prepare_v2 (db, "SELECT password_hash FROM users", -1, &s, nullptr), SQLITE_OK);
    int rows = 0;
    while (sqlite3_step (s) == SQLITE_ROW)
    {
        // The text belongs to SQLite and is valid only until the next step or the finalize, so it
        // is copied into a String at once.
        const juce::String hash ((const char*) sqlite3_column_text (s, 0));
        // The encoded form of an Argon2 hash begins with the name of its variant, so the prefix is
        // enough to tell it from plain text or another scheme.
        EXPECT_TRUE (hash.startsWith ("$argon2id$")) << hash;
        ++rows;
    }
    sqlite3_finalize (s);
    sqlite3_close (db);
    // Guards the loop above: with no rows it would have checked nothing and still passed.
    EXPECT_EQ (rows, 2);

    // No password anywhere in the files the service wrote, the request log included.
    for (auto& f : service.dataFolder().getParentDirectory().findChildFiles (juce::File::findFiles, true))
    {
        juce::MemoryBlock data;
        f.loadFileAsData (data);
        const auto content = data.toString();
        EXPECT_FALSE (content.contains ("alpha-secret-1")) << f.getFullPathName();
        EXPECT_FALSE (content.contains ("beta-secret-22")) << f.getFullPathName();
    }
}

TEST_F (ServiceTest, SearchFiltersAndPages)
{
    struct Case { const char* what; httplib::Params params; std::vector<int> ids; int pages; };
    // Clips 20 to 24 at two a page make three pages, with 24 alone on the last; a search without a
    // hit still reports one page. The percent and underscore cases matter because LIKE reads both
    // as wildcards: taken as a pattern, "t_L" would match any character in the middle.
    const Case cases[] = {
        { "everything, first page", { { "search", "" }, { "page", "1" } }, { 20, 21 }, 3 },
        { "everything, last page", { { "search", "" }, { "page", "3" } }, { 24 }, 3 },
        { "page 0 means the first", { { "search", "" }, { "page", "0" } }, { 20, 21 }, 3 },
        { "tempo window", { { "search", "" }, { "bpm_low", "95" }, { "bpm_high", "125" } }, { 20, 23 }, 1 },
        { "genre", { { "search", "" }, { "genre", "TECHNO" } }, { 22, 23 }, 1 },
        { "artist by name", { { "search", "" }, { "artist", "Lowman" } }, { 23, 24 }, 1 },
        { "words", { { "search", "kick" } }, { 20 }, 1 },
        { "percent is literal", { { "search", "100%" } }, { 21 }, 1 },
        { "underscore is literal", { { "search", "t_L" } }, { 22 }, 1 },
        { "SQL text is only text", { { "search", "'; DROP TABLE clips; --" } }, {}, 1 },
        { "quote", { { "search", "\" OR 1=1 --" } }, {}, 1 },
        { "pack listing", { { "pack", "3" }, { "search", "" }, { "page", "2" } }, { 22, 23 }, 3 },
    };
    for (auto& c : cases)
    {
        const auto a = post ("/audioclip/search_audio/", c.params);
        ASSERT_EQ (a.status, 200) << c.what << ": " << a.body;
        std::vector<int> ids;
        // Even a search that finds nothing must send a clips array, since getArray() gives null
        // for anything else and the loop dereferences it.
        for (auto& row : *a.json["clips"].getArray())
            ids.push_back ((int) row["id"]);
        // Compares order as well as content, because paging only works when every page cuts the
        // same sequence.
        EXPECT_EQ (ids, c.ids) << c.what;
        EXPECT_EQ ((int) a.json["pagination"]["pages"], c.pages) << c.what;
    }

    // The catalogue survived the hostile searches.
    EXPECT_EQ (post ("/audioclip/search_audio/", { { "search", "Kick" } }).json["clips"].size(), 1);

    // Asked as nobody: no token and an empty e-mail, so no purchase can influence which links
    // appear.
    const auto presets = post ("/presets/get_presets/", { { "product_name", "Rondivo" }, { "user_email", "" }, { "page", "1" }, { "pack_id", "1" } });
    ASSERT_EQ (presets.status, 200);
    ASSERT_EQ (presets.json["presets"].size(), 2);
    const auto wide = presets.json["presets"][0];
    EXPECT_EQ (wide["name"].toString(), "Wide");
    // The pack comes back by name and the sound as a nested object, although the request named the
    // pack only by its id.
    EXPECT_EQ (wide["pack"].toString(), "Delay Pack");
    EXPECT_EQ ((int) wide["asset"]["id"], 20);
    EXPECT_FALSE (wide.hasProperty ("download_link")) << "a paid preset's file is not offered before it is bought";
}

TEST_F (ServiceTest, PurchasesChargeOnceAndActOnlyForTheCaller)
{
    const auto buyer = signUp ("buyer@example.com", "buyer");
    const auto token = buyer.text ("token");
    const auto id = buyer.text ("id").toStdString();

    const auto first = post ("/presets/purchase/", { { "user_id", id }, { "preset_id", "10" } }, token);
    ASSERT_EQ (first.status, 200) << first.body;
    EXPECT_DOUBLE_EQ ((double) first.json["balance"], 97.0);
    EXPECT_EQ ((int) first.json["preset_id"], 10);

    // The same purchase again. The refusal carries no balance, and the clip purchase below shows
    // that nothing was taken for it.
    const auto again = post ("/presets/purchase/", { { "user_id", id }, { "preset_id", "10" } }, token);
    EXPECT_EQ (again.text ("error_message"), "Already Owned");
    EXPECT_FALSE (again.has ("balance"));

    const auto clip = get ("/clips/purchase?user_id=" + id + "&clip_id=20", token);
    ASSERT_EQ (clip.status, 200) << clip.body;
    // From 97 to 95: the clip costs 2, and the repeated preset purchase before it cost nothing.
    EXPECT_DOUBLE_EQ ((double) clip.json["balance"], 95.0);
    EXPECT_EQ ((int) clip.json["clip_id"], 20);

    struct Case { const char* what; Answer answer; int status; };
    const auto victim = signUp ("victim@example.com", "victim");
    // The requests are sent while this table is being built, in the order written, so all of them
    // are done before the loop looks at the first status. The last one is the victim buying with
    // their own token, which has to work.
    const Case cases[] = {
        { "clip purchase as POST", post ("/clips/purchase", { { "user_id", id }, { "clip_id", "22" } }, token), 405 },
        { "no token", post ("/presets/purchase/", { { "user_id", id }, { "preset_id", "11" } }), 401 },
        { "someone else's id", post ("/presets/purchase/", { { "user_id", victim.text ("id").toStdString() }, { "preset_id", "11" } }, token), 403 },
        { "unknown preset", post ("/presets/purchase/", { { "user_id", id }, { "preset_id", "999" } }, token), 404 },
        { "id that is no number", post ("/presets/purchase/", { { "user_id", id }, { "preset_id", "1; DROP TABLE users" } }, token), 404 },
        { "pack bought with own token and money", post ("/presets/purchase_pack/", { { "user_id", victim.text ("id").toStdString() }, { "pack_id", "1" } }, victim.text ("token")), 200 },
    };
    for (auto& c : cases)
        EXPECT_EQ (c.answer.status, c.status) << c.what << ": " << c.answer.body;

    const auto owned = post ("/presets/get_presets/", { { "product_name", "Rondivo" }, { "page", "1" }, { "owned_only", "1" } }, token);
    // Only preset 10: the refused attempts at preset 11 left nothing behind, and the pack bought
    // by the other account does not show up here.
    ASSERT_EQ (owned.json["presets"].size(), 1);
    EXPECT_EQ ((int) owned.json["presets"][0]["id"], 10);
    EXPECT_TRUE ((bool) owned.json["presets"][0]["owned"]);
    // The link is withheld while a paid preset is not owned; after the purchase it must be there
    // and not empty.
    EXPECT_FALSE (owned.json["presets"][0]["download_link"].toString().isEmpty());

    // A report of a bought asset does not make it owned.
    const auto report = post ("/presets/CY_asset_purchased/", { { "user_id", id }, { "id", "22" } }, token);
    EXPECT_FALSE ((bool) report.json["owned"]);
}

TEST_F (ServiceTest, FileStoreServesOnlyWhatTheCallerMayHave)
{
    const auto buyer = signUp ("files@example.com", "files");
    const auto token = buyer.text ("token");

    // No token is sent, so the answer offers the preview and leaves out the full file.
    const auto info = post ("/audioclip/get_audio_info/", { { "id", "20" } });
    const juce::String preview = info.text ("preview_link");
    ASSERT_TRUE (preview.contains ("/market-store/")) << info.body;
    EXPECT_TRUE (preview.endsWith ("_p.mp3"));
    EXPECT_FALSE (info.has ("download_link"));
    // The link is a full URL. getSubPath() gives its path without the leading slash, so one is put
    // back before the path is requested through the test's own client.
    EXPECT_EQ (get (juce::URL (preview).getSubPath().toStdString().insert (0, "/")).body, "kick preview");

    struct Case { std::string path; int status; };
    // Parent segments are refused as a bad path with 400, whether written plainly or with the dots
    // or slashes percent-encoded, and not merely reported as missing; 404 is kept for a
    // well-formed path with no file behind it.
    const Case hostile[] = {
        { "/market-store/clips/20/kick%20one.wav", 403 },     // paid, not owned
        { "/market-store/../rondivo.sqlite", 400 },           // a ".." segment is no path of the service's
        { "/market-store/clips/../../rondivo.sqlite", 400 },
        { "/market-store/%2e%2e/rondivo.sqlite", 400 },
        { "/market-store/%2e%2e%2frondivo.sqlite", 400 },
        { "/market-store/clips/20/..%2f..%2f..%2frondivo.sqlite", 400 },
        { "/market-store/nothing-here.wav", 404 },
    };
    // Sent with a valid token, so signing in alone opens none of these paths.
    for (auto& c : hostile)
        EXPECT_EQ (get (c.path, token).status, c.status) << c.path;

    // Buying clip 20 is the only thing that changes between the 403 above and the full audio
    // below.
    ASSERT_EQ (get ("/clips/purchase?user_id=" + buyer.text ("id").toStdString() + "&clip_id=20", token).status, 200);
    EXPECT_EQ (get ("/market-store/clips/20/kick%20one.wav", token).body, "full kick audio");
    EXPECT_EQ (get ("/audioclip/download/20", token).body, "full kick audio");
    // The same address without a token falls back to the preview instead of refusing.
    EXPECT_EQ (get ("/audioclip/download/20").body, "kick preview");

    EXPECT_EQ (get ("/presets/download_preset/?preset_name=Free%20One&product_name=Rondivo").body, "<preset name=\"Free One\"/>");
    // Unlike a clip, a paid preset has no preview to fall back to here, so the request is refused.
    EXPECT_EQ (get ("/presets/download_preset/?preset_name=Wide&product_name=Rondivo").status, 403);
}

TEST_F (ServiceTest, UploadsAreBoundedAndMultipartIsChecked)
{
    const auto user = signUp ("up@example.com", "uploader");
    const auto token = user.text ("token");
    const auto id = user.text ("id").toStdString();

    // Uploads one file of exactly the given size, with everything else the same, so that only the
    // size can decide the outcome.
    auto audio = [&] (size_t bytes)
    {
        return upload ("/audioclip/upload_audio/", { { "user_id", id, "", "" }, { "title", "Loop", "", "" },
                                                     { "audio_file", std::string (bytes, 'a'), "loop.wav", "audio/wav" } }, token);
    };
    // 1000 bytes is exactly the --max-upload value given to the service, so the limit is inclusive
    // and one byte more is too much.
    const auto fits = audio (1000);
    ASSERT_EQ (fits.status, 200) << fits.body;
    EXPECT_EQ (fits.text ("title"), "Loop");
    EXPECT_TRUE ((bool) fits.json["owned"]);
    EXPECT_EQ (audio (1001).status, 413);

    // A body beyond the limit (the file cap plus framing room) is refused as a whole.
    auto huge = client->Post ("/audioclip/upload_audio/", bearer (token), std::string (2000000, 'x'), "multipart/form-data; boundary=x");
    // The service has to answer although it does not accept the body; a connection that is merely
    // cut would fail here.
    ASSERT_TRUE (huge);
    EXPECT_EQ (huge->status, 413);

    // The header announces boundary "b" but the body ends with "--c--", so the one part is never
    // closed and the form is incomplete.
    const auto broken = client->Post ("/presets/upload_preset/", bearer (token),
                                      "--b\r\nContent-Disposition: form-data; name=\"name\"\r\n\r\nX\r\n--c--",
                                      "multipart/form-data; boundary=b");
    ASSERT_TRUE (broken);
    EXPECT_EQ (broken->status, 400);

    // The user asks for a market pack by name. The upload is still accepted, but the preset lands
    // in "User".
    const auto preset = upload ("/presets/upload_preset/", { { "name", "Mine", "", "" }, { "product_name", "Rondivo", "", "" },
                                                             { "pack", "Delay Pack", "", "" }, { "state", "ignored", "", "" },
                                                             { "preset_file", "<preset/>", "Mine.fx", "txt" },
                                                             { "user_email", "up@example.com", "", "" } }, token);
    ASSERT_EQ (preset.status, 200) << preset.body;
    EXPECT_EQ (preset.text ("pack"), "User") << "only staff publish into market packs";

    const auto taken = upload ("/presets/upload_preset/", { { "name", "Wide", "", "" }, { "product_name", "Rondivo", "", "" },
                                                            { "preset_file", "<preset/>", "Wide.fx", "txt" } }, token);
    EXPECT_EQ (taken.status, 409) << "a user cannot overwrite a market preset";
}

TEST_F (ServiceTest, StaffRightsComeFromTheAccountFlag)
{
    // Neither an e-mail nor a user name that sounds like staff gives any rights.
    const auto user = signUp ("staff-like@example.com", "admin_wannabe");
    const auto refused = post ("/presets/add_preset_to_pack/", { { "preset_id", "12" }, { "pack_id", "1" } }, user.text ("token"));
    EXPECT_EQ (refused.status, 403);

    // Runs the service binary a second time on the data folder of the running service, with the
    // password handed over apart from the arguments. Exit code 0 means that the account was made.
    ASSERT_EQ (service.runCommand ({ "create-staff", "--data", service.dataFolder().getFullPathName(),
                                     "--email", "editor@example.com", "--user-name", "editor" }, "editor-password"), 0);
    // The service was not restarted, so it must accept an account that another process added to
    // its database.
    const auto staff = post ("/customer/login/", { { "email", "editor@example.com" }, { "password", "editor-password" } });
    ASSERT_EQ (staff.status, 200);
    // The same request that the ordinary account was refused above; only the account behind the
    // token differs.
    EXPECT_EQ (post ("/presets/add_preset_to_pack/", { { "preset_id", "12" }, { "pack_id", "1" } }, staff.text ("token")).status, 200);

    const auto packs = post ("/presets/list_packs/", { { "product", "Rondivo" } });
    ASSERT_EQ (packs.status, 200);
    ASSERT_EQ (packs.json["packs"].size(), 2);
    const auto delay = packs.json["packs"][0];
    EXPECT_EQ (delay["name"].toString(), "Delay Pack");
    EXPECT_EQ ((int) delay["price"], 10);
    EXPECT_FALSE (delay.hasProperty ("installer_link_mac")) << "a paid pack's installer is only shown to its owners";
    // Compared as one line of JSON text, which checks the names, their number and their order
    // together.
    EXPECT_EQ (juce::JSON::toString (delay["presets"], true), "[\"Wide\", \"Narrow\", \"Free One\"]");

    const auto buyer = signUp ("pack-buyer@example.com", "pack_buyer");
    // No user_id is sent: the token alone says who is buying.
    ASSERT_EQ (post ("/presets/purchase_pack/", { { "pack_id", "1" } }, buyer.text ("token")).status, 200);
    const auto owned = post ("/presets/list_packs/", { { "product", "Rondivo" } }, buyer.text ("token"));
    // Now that the pack is owned its installer link appears, with the space in the file name
    // percent-encoded.
    EXPECT_TRUE (owned.json["packs"][0]["installer_link_mac"].toString().endsWith ("Delay%20Pack.zip")) << owned.body;
}

TEST_F (ServiceTest, NewsVersionsAndReports)
{
    const auto news = post ("/marketing/get_news/", { { "OS", "OSX" } });
    ASSERT_EQ (news.status, 200);
    ASSERT_TRUE (news.json.isArray()) << news.body;
    ASSERT_EQ (news.json.size(), 2);
    EXPECT_EQ (news.json[0]["headline"].toString(), "Second");
    EXPECT_TRUE (news.json[0]["news_image"].toString().endsWith ("/market-store/news/2.png"));
    // A news item without a picture leaves the field out altogether; it does not send an empty
    // link.
    EXPECT_FALSE (news.json[1].hasProperty ("news_image"));

    const auto versions = post ("/updates/get_all_current_versions/", { { "OS", "OSX" } });
    ASSERT_TRUE (versions.json.isArray()) << versions.body;
    EXPECT_EQ (versions.json[1]["product"].toString(), "Rondivo");
    EXPECT_EQ (versions.json[1]["version"].toString(), "8.28");

    // The three reports that follow need no token, and the session start is accepted with an empty
    // e-mail, so a client can report before anyone has signed in.
    EXPECT_EQ (post ("/send_error_email/", { { "subject", "ERROR" }, { "message", "Could not run installer" } }).status, 200);
    EXPECT_EQ (post ("/usage/start_session/", { { "user_email", "" }, { "product_name", "Rondivo" }, { "version", "8.28" } }).status, 200);
    EXPECT_EQ (upload ("/crashlogs/report_crash/", { { "product_name", "Rondivo", "", "" },
                                                     { "crash_file", "backtrace", "crashLog", "text/plain" } }, {}).status, 200);

    struct Case { const char* path; httplib::Params params; int status; };
    // An id that is unknown, negative or no number at all is simply one that does not exist, hence
    // 404. A required field that is missing or misspelt, as in "productt", is a faulty request,
    // hence 400.
    const Case unknown[] = {
        { "/audioclip/get_audio_info/", { { "id", "4242" } }, 404 },
        { "/presets/get_preset/", { { "preset_id", "-7" } }, 404 },
        { "/presets/get_pack/", { { "pack_id", "abc" } }, 404 },
        { "/pack/get_pack_info/", { { "name", "No Such Pack" } }, 404 },
        { "/presets/list_packs/", { { "productt", "Rondivo" } }, 400 },
        { "/audioclip/get_audio_info/", {}, 400 },
    };
    for (auto& c : unknown)
    {
        const auto a = post (c.path, c.params);
        EXPECT_EQ (a.status, c.status) << c.path;
        EXPECT_TRUE (a.has ("error_message")) << c.path;
    }
}

//==============================================================================
TEST (ServiceTransport, ServesHttpsWithItsCertificateAndRefusesPlainHttpOffLoopback)
{
    // Checked first, so that a build without the binary fails with this reason and not with a
    // service that will not start.
    ASSERT_TRUE (ServiceFixture::binaryPath().isNotEmpty()) << "no service binary in this build";

    TempFolder keys;
    const auto cert = keys / "cert.pem", key = keys / "key.pem";
    ASSERT_TRUE (rondivo::test::makeSelfSignedCertificate (cert, key));

    ServiceFixture::Options o;
    o.extraArguments = { "--cert", cert.getFullPathName(), "--key", key.getFullPathName() };
    ServiceFixture tls (o);
    ASSERT_TRUE (tls.isRunning()) << tls.problem();

    httplib::SSLClient client ("127.0.0.1", tls.getPort());
    rondivo::test::patient (client);
    // A self-signed certificate is its own issuer, so the client is given the same file as its CA
    // and can keep verification switched on.
    client.set_ca_cert_path (cert.getFullPathName().toRawUTF8());
    client.enable_server_certificate_verification (true);
    auto r = client.Post ("/marketing/get_news/", httplib::Params { { "OS", "OSX" } });
    ASSERT_TRUE (r) << httplib::to_string (r.error());
    EXPECT_EQ (r->status, 200);
    // This service was started without the sample catalogue, so there is no news; the answer must
    // still be an array.
    EXPECT_EQ (r->body, "[]");

    auto plain = rondivo::test::patientClient (tls.getPort());
    const auto unencrypted = plain.Post ("/marketing/get_news/", httplib::Params { { "OS", "OSX" } });
    // Plain HTTP sent to the TLS port may get no answer or some error; both count as refused, and
    // only a 200 would be wrong.
    EXPECT_TRUE (! unencrypted || unencrypted->status != 200);

    // The default upload cap: a body beyond 200000000 bytes (plus framing room) is refused.
    // Streamed, so the test holds no such buffer itself.
    ServiceFixture helper;
    ASSERT_TRUE (helper.isRunning()) << helper.problem();
    auto big = rondivo::test::patientClient (helper.getPort());
    auto account = big.Post ("/customer/register/", httplib::Params { { "email", "big@example.com" }, { "password", "long enough" }, { "user_name", "big" } });
    // An account is needed so that the refusal below is about size and not about a missing token.
    ASSERT_TRUE (account && account->status == 200);
    const auto token = juce::JSON::parse (juce::String (account->body))["token"].toString().toStdString();
    // One byte past the cap plus 1 MiB of framing room: 200000000 + 1048576 + 1 = 201048577 bytes.
    const size_t tooMuch = 200000000 + 1024 * 1024 + 1;
    auto refused = big.Post ("/audioclip/upload_audio/", { { "Authorization", "Bearer " + token } }, tooMuch,
                             [] (size_t offset, size_t length, httplib::DataSink& sink)
                             {
                                 // One block of 65536 zero bytes serves every call. httplib asks
                                 // again with what is left, and taking the smaller of the two
                                 // sizes keeps the last piece from running past the announced
                                 // length.
                                 static const std::string zeros (1 << 16, '\0');
                                 return sink.write (zeros.data(), std::min (length, zeros.size()));
                             },
                             "multipart/form-data; boundary=x");
    // As with the small limit, the refusal has to arrive as a proper answer even though the client
    // is still in the middle of sending.
    ASSERT_TRUE (refused);
    EXPECT_EQ (refused->status, 413);

    // Listening on every interface without a certificate is turned down at the start: the command
    // returns 2 instead of staying up to serve.
    EXPECT_EQ (helper.runCommand ({ "serve", "--host", "0.0.0.0", "--port", "0", "--data", (keys / "d").getFullPathName() }), 2);
}
} // namespace
