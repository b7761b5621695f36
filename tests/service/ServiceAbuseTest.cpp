// What the service keeps safe when clients misuse it: accounts against guessing, the disk
// against floods, paid files against the curious, answers against bad bytes, and the request
// log against secrets.

#include "service/RawHttp.h"
#include "service/Utf8.h"

#include <sqlite3.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

using namespace rondivo::test;

namespace
{
// Makes a client of its own for each login, coming from 127.0.0.1. A login that gets no answer has
// status 0, so it fails whichever status the caller expects. Tests that need other source
// addresses use postFrom instead.
Reply login (ServiceUnderTest& s, const std::string& email, const std::string& password)
{
    return toReply (s.client().Post ("/customer/login/", httplib::Params { { "email", email }, { "password", password } }));
}

/** Processor time a process has used so far (user and system, all its threads), in clock
    ticks; -1 when it cannot be read. */
long processorTicks (pid_t pid)
{
    // The process name may itself contain spaces and closing parentheses, so the line is cut at
    // the last one.
    const auto stat = juce::File ("/proc/" + juce::String (pid) + "/stat").loadFileAsString();
    // After the parenthesised name come the state (field 3), ... utime (14) and stime (15).
    const auto fields = juce::StringArray::fromTokens (stat.fromLastOccurrenceOf (")", false, false).trim(), " ", "");
    // The first token left is field 3, so field n sits at index n - 3: utime (14) at 11 and stime
    // (15) at 12. Reading both takes thirteen tokens.
    if (fields.size() < 13)
        return -1;
    return (long) (fields[11].getLargeIntValue() + fields[12].getLargeIntValue());
}

// Counts down through subfolders, as uploads lie one folder deeper, in a folder named after the
// account's id.
int filesBelow (const juce::File& folder)
{
    return folder.findChildFiles (juce::File::findFiles, true).size();
}
} // namespace

TEST (ServiceLogins, UnknownAndKnownAccountsTakeTheSameTimeToRefuse)
{
    // The limits are far above the ten failures made here: a throttled login would be answered
    // 429, and its cost would say nothing about the password check.
    ServiceUnderTest s ({ "--login-failures", "1000", "--login-failures-per-address", "1000", "--login-failures-per-second", "1000" });
    ASSERT_TRUE (s.service.isRunning()) << s.service.problem();
    ASSERT_FALSE (s.signUp ("known@example.com", "known").empty());

    // What a refusal costs the service's processors: a loaded machine stretches the wall-clock
    // time of an answer at random, not the work of the password check behind it. Without the
    // stand-in check an unknown account was refused a hundred times cheaper.
    const int logins = 5;
    // Three readings enclose two batches that run one login after another, so each difference
    // holds the cost of its own five refusals.
    const auto before = processorTicks (s.service.processId());
    for (int i = 0; i < logins; ++i)
        EXPECT_EQ (login (s, "nobody" + std::to_string (i) + "@example.com", "wrong horse").status, 401);
    const auto between = processorTicks (s.service.processId());
    for (int i = 0; i < logins; ++i)
        EXPECT_EQ (login (s, "known@example.com", "wrong horse " + std::to_string (i)).status, 401);
    const auto after = processorTicks (s.service.processId());

    // Without this, a reading of -1 would slip into the differences below and make them
    // meaningless.
    ASSERT_GE (before, 0) << "the service's processor time is readable";
    const auto unknown = between - before, known = after - between;
    // The two ratios need a figure that is more than rounding. With known at 50 ticks, for
    // example, unknown may lie between 26 and 99.
    EXPECT_GE (known, logins) << "a password check costs well over a clock tick";
    EXPECT_GT (unknown, known / 2) << "unknown " << unknown << " ticks, known " << known << " ticks";
    EXPECT_LT (unknown, known * 2) << "unknown " << unknown << " ticks, known " << known << " ticks";
}

TEST (ServiceLogins, FailuresAreThrottledPerAccountAndPerAddress)
{
    // A window that three password checks fit in however loaded the machine is.
    ServiceUnderTest s ({ "--login-failures", "3", "--login-failures-per-address", "1000", "--login-window", "600" });
    ASSERT_TRUE (s.service.isRunning()) << s.service.problem();
    ASSERT_FALSE (s.signUp ("target@example.com", "target").empty());

    // Three failures use up the account's limit. Each is still answered 401, so the refusals start
    // with the login after them.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ (login (s, "target@example.com", "guess " + std::to_string (i)).status, 401);
    // The account is closed to this address for a while, whichever of its names is used,
    // even to its right password: a guesser cannot tell a hit from a miss.
    for (const char* name : { "target@example.com", "TARGET" })
    {
        const auto refused = login (s, name, "correct horse");
        EXPECT_EQ (refused.status, 429) << name;
        ASSERT_FALSE (refused.retryAfter.empty()) << name;
        // The wait is in whole seconds: at least one, and no longer than the window the service
        // was started with.
        EXPECT_GE (std::stoi (refused.retryAfter), 1);
        EXPECT_LE (std::stoi (refused.retryAfter), 600);
        EXPECT_FALSE (refused.json["error_message"].toString().isEmpty());
    }

    // Once the window has passed, the account is open again. A refusal needs no password check,
    // so the one right after the failure comes well within a window of twenty seconds.
    ServiceUnderTest reopens ({ "--login-failures", "1", "--login-failures-per-address", "1000", "--login-window", "20" });
    ASSERT_TRUE (reopens.service.isRunning()) << reopens.service.problem();
    ASSERT_FALSE (reopens.signUp ("target@example.com", "target").empty());
    EXPECT_EQ (login (reopens, "target@example.com", "guess").status, 401);
    const auto refused = login (reopens, "target", "correct horse");
    ASSERT_EQ (refused.status, 429);
    // std::stoi throws on empty text; reading a missing header as "0" lets the range check below
    // report it instead.
    const int wait = std::stoi (refused.retryAfter.empty() ? "0" : refused.retryAfter);
    EXPECT_GE (wait, 1);
    EXPECT_LE (wait, 20);
    // Waits exactly as long as the answer asked, plus a fifth of a second so that the next login
    // does not land on the very edge of the window.
    std::this_thread::sleep_for (std::chrono::milliseconds (wait * 1000 + 200));
    EXPECT_EQ (login (reopens, "target", "correct horse").status, 200) << "the window has passed";

    // One address guessing across many accounts is stopped as well.
    ServiceUnderTest perAddress ({ "--login-failures-per-address", "4", "--login-window", "600" });
    ASSERT_TRUE (perAddress.service.isRunning()) << perAddress.service.problem();
    // Each failure goes to a different account, so no account collects more than one and it is the
    // address's own count that reaches its limit. Accounts that do not exist count as well.
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ (login (perAddress, "someone" + std::to_string (i) + "@example.com", "guess").status, 401) << i;
    const auto closed = login (perAddress, "someone-else@example.com", "guess");
    EXPECT_EQ (closed.status, 429);
    // More than 500 of 600 seconds shows that the long window closed the address, not a short wait
    // such as the one second asked for when an account is slowed.
    EXPECT_GT (std::stoi (closed.retryAfter.empty() ? "0" : closed.retryAfter), 500);
}

TEST (ServiceLogins, PasswordChecksRunFewAtATimeAndReadsGoOn)
{
    // One check slot makes the logins queue, and eight threads leave some free for reads. The
    // failure limits are out of reach, so a refusal here means a full queue and not a throttled
    // address or account.
    ServiceUnderTest s ({ "--hash-slots", "1", "--threads", "8", "--login-failures", "1000", "--login-failures-per-address", "1000" });
    ASSERT_TRUE (s.service.isRunning()) << s.service.problem();

    // From sixteen addresses, two each: within every address's share of the checks.
    std::vector<int> statuses (32, 0);
    // Sized before the threads start and not resized later: each thread writes only its own
    // element, so no lock is needed.
    std::vector<std::string> retries (statuses.size());
    std::vector<std::thread> flood;
    // Holds the threads back until all of them exist, so their logins arrive together instead of
    // trickling in as threads start.
    std::atomic<bool> go { false };
    for (size_t i = 0; i < statuses.size(); ++i)
        flood.emplace_back ([&, i]
        {
            while (! go)
                std::this_thread::yield();
            const auto from = "127.0.0." + std::to_string (10 + i % 16);
            const auto r = postFrom (s.service.getPort(), from.c_str(), "/customer/login/",
                                     "email=flood" + std::to_string (i) + "@example.com&password=wrong");
            statuses[i] = r.status;
            retries[i] = r.header ("Retry-After");
        });
    go = true;
    // Reads are answered while the logins queue for their single check slot.
    int reads = 0;
    for (int i = 0; i < 10; ++i)
    {
        auto r = s.client().Post ("/audioclip/search_audio/", httplib::Params { { "search", "kick" } });
        reads += r && r->status == 200 ? 1 : 0;
    }
    // The statuses may be read only after the joins, since the threads write them until they end.
    for (auto& t : flood)
        t.join();
    EXPECT_EQ (reads, 10);

    const auto busy = std::count (statuses.begin(), statuses.end(), 503);
    EXPECT_GT (busy, 0) << "more logins than one slot and its queue are turned away";
    // Each login must end as one or the other. A lost connection (0) or a throttled login (429)
    // would leave the sum short of 32.
    EXPECT_EQ (busy + std::count (statuses.begin(), statuses.end(), 401), (long) statuses.size());
    for (size_t i = 0; i < statuses.size(); ++i)
    {
        if (statuses[i] == 503)
        {
            // A full queue clears quickly, so those turned away are told to come back after one
            // second.
            EXPECT_EQ (retries[i], "1") << i;
        }
    }
}

TEST (ServiceReports, CrashReportsAreRateLimitedAndTheirFolderCapped)
{
    // The two limits are reached one after the other: two reports of 1000 bytes fit in 2500, the
    // third would make 3000, and the fourth goes beyond the three an address may send.
    ServiceUnderTest s ({ "--crash-reports-per-address", "3", "--reports-folder-limit", "2500" });
    ASSERT_TRUE (s.service.isRunning()) << s.service.problem();
    const auto reports = s.service.dataFolder().getChildFile ("reports");

    auto report = [&] (size_t bytes)
    {
        return toReply (s.client().Post ("/crashlogs/report_crash/", httplib::MultipartFormDataItems {
            { "product_name", "Rondivo", "", "" }, { "crash_file", std::string (bytes, 'c'), "crashLog", "text/plain" } }));
    };
    EXPECT_EQ (report (1000).status, 200);
    EXPECT_EQ (report (1000).status, 200);
    const auto full = report (1000);
    EXPECT_EQ (full.status, 507) << "the folder would hold more than its limit";
    EXPECT_FALSE (full.json["error_message"].toString().isEmpty());
    EXPECT_EQ (filesBelow (reports), 2);

    // Ten bytes would bring the contents to only 2010, so this refusal comes from the address's
    // count. The report refused for space was counted too, or this one would be just the third.
    const auto flooded = report (10);
    EXPECT_EQ (flooded.status, 429);
    EXPECT_FALSE (flooded.retryAfter.empty());
    EXPECT_EQ (filesBelow (reports), 2);
    EXPECT_EQ (filesBelow (s.service.dataFolder().getChildFile ("incoming")), 0) << "refused reports leave nothing half-written";
}

TEST (ServiceReports, SignedInUploadsHaveAQuota)
{
    // The quota holds two files of 1000 bytes, the largest size an upload may have; a third would
    // bring the account to 3000 of 2500.
    ServiceUnderTest s ({ "--max-upload", "1000", "--user-quota", "2500" });
    ASSERT_TRUE (s.service.isRunning()) << s.service.problem();
    const auto token = s.signUp ("quota@example.com", "quota");

    // The file is exactly as large as --max-upload permits, so a refusal by size alone would
    // already show in the first upload.
    auto upload = [&] (const std::string& name)
    {
        return toReply (s.client().Post ("/audioclip/upload_audio/", ServiceUnderTest::bearer (token), httplib::MultipartFormDataItems {
            { "title", name, "", "" }, { "audio_file", std::string (1000, 'a'), name + ".wav", "audio/wav" } }));
    };
    EXPECT_EQ (upload ("one").status, 200);
    EXPECT_EQ (upload ("two").status, 200);
    const auto over = upload ("three");
    EXPECT_EQ (over.status, 507);
    EXPECT_EQ (over.json["error_message"].toString(), "Upload quota exceeded");

    // The refused file must have left both places: the store, where it would count as kept, and
    // the folder that holds uploads while they arrive.
    EXPECT_EQ (filesBelow (s.service.dataFolder().getChildFile ("store/uploads")), 2);
    EXPECT_EQ (filesBelow (s.service.dataFolder().getChildFile ("incoming")), 0);
    // The quota belongs to one account; with it used up, others can still sign up.
    EXPECT_FALSE (s.signUp ("other@example.com", "other").empty());
}

TEST (ServiceStore, TheStoreStopsGrowingAtItsLimitAcrossAccountsAndStillServes)
{
    // Room for the small sample catalogue and two uploads, from accounts far below their quota.
    ServiceUnderTest s ({ "--max-upload", "1000", "--store-limit", "2500" });
    ASSERT_TRUE (s.service.isRunning()) << s.service.problem();
    const std::string tokens[] = { s.signUp ("first@example.com", "first"), s.signUp ("second@example.com", "second") };
    ASSERT_FALSE (tokens[0].empty());
    ASSERT_FALSE (tokens[1].empty());

    // Takes the token as well as the name, so that the same upload can be tried from either
    // account.
    auto upload = [&] (const std::string& token, const std::string& name)
    {
        return toReply (s.client().Post ("/audioclip/upload_audio/", ServiceUnderTest::bearer (token), httplib::MultipartFormDataItems {
            { "title", name, "", "" }, { "audio_file", std::string (1000, 'a'), name + ".wav", "audio/wav" } }));
    };
    // Kept whole, since its preview link is fetched again after the restart.
    const auto first = upload (tokens[0], "one");
    ASSERT_EQ (first.status, 200);
    EXPECT_EQ (upload (tokens[1], "two").status, 200);
    // Each account has stored just 1000 bytes, so both refusals come from the limit on the store
    // as a whole.
    for (int i = 0; i < 2; ++i)
    {
        const auto full = upload (tokens[i], "three");
        EXPECT_EQ (full.status, 507) << i;
        EXPECT_FALSE (full.json["error_message"].toString().isEmpty()) << i;
    }
    // The two uploads and these 500 bytes make 2500 by themselves, and the catalogue's own files
    // push the sum over the limit.
    const auto preset = toReply (s.client().Post ("/presets/upload_preset/", ServiceUnderTest::bearer (tokens[1]), httplib::MultipartFormDataItems {
        { "name", "Full", "", "" }, { "product_name", "Rondivo", "", "" }, { "preset_file", std::string (500, 'p'), "full.fx", "text/xml" } }));
    EXPECT_EQ (preset.status, 507) << "every kind of upload counts";
    EXPECT_EQ (filesBelow (s.service.dataFolder().getChildFile ("store/uploads")), 2);
    EXPECT_EQ (filesBelow (s.service.dataFolder().getChildFile ("incoming")), 0);

    // A full store still serves what it holds, and the limit holds across a restart.
    s.service.restart();
    ASSERT_TRUE (s.service.isRunning()) << s.service.problem();
    // A count kept only in the process's memory would begin again at zero and let this upload in,
    // so the size has to be found again from what is stored.
    EXPECT_EQ (upload (tokens[0], "after restart").status, 507);
    EXPECT_EQ (toReply (s.client().Post ("/audioclip/search_audio/", httplib::Params { { "search", "one" } })).status, 200);
    EXPECT_EQ (toReply (s.client().Get ("/market-store/presets/free.fx")).status, 200);
    // The link may carry scheme and host in front, but the test client wants a path, so everything
    // before "/market-store/" is dropped. A link without that part gives empty text, which the
    // next line catches.
    const auto link = first.json["preview_link"].toString().fromFirstOccurrenceOf ("/market-store/", true, false);
    ASSERT_TRUE (link.isNotEmpty()) << first.body;
    EXPECT_EQ (toReply (s.client().Get (link.toStdString(), ServiceUnderTest::bearer (tokens[0]))).status, 200);
}

TEST (ServiceStore, ServesOnlyFilesALiveItemNamesToThoseWhoMayHaveThem)
{
    ServiceUnderTest s;
    ASSERT_TRUE (s.service.isRunning()) << s.service.problem();
    const auto store = s.service.dataFolder().getChildFile ("store");
    // Written straight into the data folder: the first is a file the paid pack names, the second
    // one that no item names.
    store.getChildFile ("packs/1/Delay Pack.zip").replaceWithText ("installer");
    store.getChildFile ("stray.txt").replaceWithText ("not in the catalogue");
    // Links planted inside the store: a free item's file that leads to a paid one, and a
    // folder that leads out of the store.
    ASSERT_TRUE (store.getChildFile ("clips/21/snare.wav").deleteFile());
    // A relative link is resolved from its own folder, clips/21, so two steps up and down again
    // lead to the store's presets/narrow.fx. Following it would give out a paid file under a free
    // item's name.
    ASSERT_EQ (symlink ("../../presets/narrow.fx", store.getChildFile ("clips/21/snare.wav").getFullPathName().toRawUTF8()), 0);
    TempFolder outside;
    (outside / "Rondivo.pkg").replaceWithText ("outside");
    // The link itself is made as "updates", so a path below it looks like an ordinary one inside
    // the store while the file lies in another folder altogether.
    ASSERT_EQ (symlink (outside.get().getFullPathName().toRawUTF8(), store.getChildFile ("updates").getFullPathName().toRawUTF8()), 0);

    // Without a token no Authorization header is sent at all, which is the anonymous reader of the
    // table below.
    auto get = [&] (const std::string& path, const std::string& token = {})
    {
        return toReply (s.client().Get (path.c_str(), token.empty() ? httplib::Headers {} : ServiceUnderTest::bearer (token)));
    };

    struct Case { const char* what; std::string path; int status; };
    // A paid file the reader does not own answers 403, while a path the store will not serve to
    // anyone answers 404. The last two cases are named by items and still get 404, because a link
    // stands in their path.
    const Case anonymous[] = {
        { "a free preset", "/market-store/presets/free.fx", 200 },
        { "a paid preset", "/market-store/presets/narrow.fx", 403 },
        { "a paid pack's installer", "/market-store/packs/1/Delay%20Pack.zip", 403 },
        { "a file no item names", "/market-store/stray.txt", 404 },
        { "a free item's file that is a link", "/market-store/clips/21/snare.wav", 404 },
        { "a named file below a linked folder", "/market-store/updates/Rondivo.pkg", 404 },
    };
    for (auto& c : anonymous)
        EXPECT_EQ (get (c.path).status, c.status) << c.what;

    // Owners get the pack's installer, and its link.
    const auto buyer = s.signUp ("buyer@example.com", "buyer");
    EXPECT_EQ (toReply (s.client().Post ("/presets/purchase_pack/", ServiceUnderTest::bearer (buyer), httplib::Params { { "pack_id", "1" } })).status, 200);
    // One purchase opens both files that the anonymous reader was refused with 403: the pack's
    // installer and the preset narrow.fx.
    EXPECT_EQ (get ("/market-store/packs/1/Delay%20Pack.zip", buyer).body, "installer");
    EXPECT_EQ (get ("/market-store/presets/narrow.fx", buyer).body, "<preset name=\"Narrow\"/>");

    // Once staff deletes a paid preset, its file is gone for everyone.
    ASSERT_EQ (s.service.runCommand ({ "create-staff", "--data", s.service.dataFolder().getFullPathName(),
                                       "--email", "editor@example.com", "--user-name", "editor" }, "editor-password"), 0);
    // The command added this account to the data folder while the service was running, and it can
    // log in without a restart.
    const auto staff = login (s, "editor@example.com", "editor-password").json["token"].toString().toStdString();
    ASSERT_EQ (toReply (s.client().Post ("/presets/delete/", ServiceUnderTest::bearer (staff), httplib::Params { { "id", "11" } })).status, 200);
    // For the anonymous reader the answer changes from 403 to 404, and for the buyer from 200 to
    // 404: having paid does not keep a deleted item's file within reach.
    EXPECT_EQ (get ("/market-store/presets/narrow.fx").status, 404);
    EXPECT_EQ (get ("/market-store/presets/narrow.fx", buyer).status, 404);
}

TEST (ServiceText, NamesMustBeUtf8AndAnswersAlwaysAre)
{
    ServiceUnderTest s ({ "--max-upload", "1000" });
    ASSERT_TRUE (s.service.isRunning()) << s.service.problem();
    const auto token = s.signUp ("text@example.com", "text");

    // Only the name varies from call to call, so a 400 can be put down to its bytes.
    auto preset = [&] (const std::string& name)
    {
        return toReply (s.client().Post ("/presets/upload_preset/", ServiceUnderTest::bearer (token), httplib::MultipartFormDataItems {
            { "name", name, "", "" }, { "product_name", "Rondivo", "", "" }, { "preset_file", "<preset/>", "p.fx", "txt" } }));
    };
    // Each refused name breaks UTF-8 in its own way: 80 continues a character that never began, C0
    // AF spells "/" in two bytes where one is required, ED A0 80 would be U+D800, and E2 82 lacks
    // the third byte its first one announces.
    struct Case { const char* what; std::string name; int status; };
    const Case cases[] = {
        { "accented", "Caf\xc3\xa9 Echo", 200 },
        { "stray continuation byte", "Bad \x80 Name", 400 },
        { "overlong slash", "a\xc0\xaf", 400 },
        { "surrogate", "a\xed\xa0\x80", 400 },
        { "cut short", "a\xe2\x82", 400 },
    };
    for (auto& c : cases)
        EXPECT_EQ (preset (c.name).status, c.status) << c.what;
    EXPECT_EQ (toReply (s.client().Post ("/registration/set_user_info/", ServiceUnderTest::bearer (token),
                                         httplib::Params { { "name", "\xff\xfe" } })).status, 400);

    // A row written before these checks (or imported) still gives valid UTF-8 answers.
    sqlite3* db = nullptr;
    ASSERT_EQ (sqlite3_open (s.service.databaseFile().getFullPathName().toRawUTF8(), &db), SQLITE_OK);
    // The service has the same database open, so a lock it holds is waited for up to five seconds
    // instead of failing the statement at once.
    sqlite3_busy_timeout (db, 5000);
    // Joining with || puts the raw bytes FF and C0 into the name unchanged, which the upload
    // request would have refused.
    ASSERT_EQ (sqlite3_exec (db, "UPDATE presets SET name = 'Old ' || X'FF' || X'C0' || ' Name', tags = X'E282' WHERE id = 12", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close (db);

    const auto listing = toReply (s.client().Post ("/presets/get_presets/", httplib::Params { { "product_name", "Rondivo" }, { "pack_id", "2" } }));
    ASSERT_EQ (listing.status, 200);
    // Checks the body as it came over the wire, before anything is read from the parsed copy,
    // whose parser may treat broken bytes in its own way.
    EXPECT_TRUE (rondivo::service::isValidUtf8 (listing.body));
    ASSERT_EQ (listing.json["presets"].size(), 1) << listing.body;
    // Just the plain beginning is compared; what the answer puts in place of the broken bytes is
    // left open here.
    EXPECT_TRUE (listing.json["presets"][0]["name"].toString().startsWith ("Old "));
}

TEST (ServiceLog, HoldsWhatWasAskedAndNoBodyOrSecret)
{
    // Declared before the service and so destroyed after it: the folder is still there while the
    // service that logs into it is torn down.
    TempFolder logs;
    const auto logFile = logs / "access.log";
    // Four failed logins follow each other quickly here; the account's per-second slowing is
    // another test's business, so it is set out of reach.
    ServiceUnderTest s ({ "--request-log", logFile.getFullPathName(), "--login-failures-per-second", "1000" });
    ASSERT_TRUE (s.service.isRunning()) << s.service.problem();
    // The sign-up is the first of the nine requests this test makes, and its password is among the
    // secrets searched for.
    const auto token = s.signUp ("logged@example.com", "logged", "Secret-Zero-0");

    auto client = s.client();
    client.Post ("/customer/login/", "email=logged&password=Secret-One-1", "application/x-www-form-urlencoded");
    // %77 is the letter w, so this field is "password" once decoded. A log that looked for the
    // plain word to blank out would miss it.
    client.Post ("/customer/login/", "email=logged&pass%77ord=Secret-Two-2", "application/x-www-form-urlencoded");
    client.Post ("/customer/login/", "{\"email\":\"logged\",\"password\":\"Secret-Three-3\"}", "application/json");
    client.Post ("/customer/login/", httplib::MultipartFormDataItems { { "email", "logged", "", "" }, { "password", "Secret-Four-4", "", "" } });
    // Here the secret travels in the query string, which is part of the request line and so the
    // easiest to log by accident.
    client.Get ("/clips/purchase?clip_id=20&password=Secret-Five-5", ServiceUnderTest::bearer (token));

    // A 10 MB password form, as once brought the service down, is refused and the service stays.
    auto huge = client.Post ("/customer/login/", "email=x&password=" + std::string (10 * 1024 * 1024, 'q'), "application/x-www-form-urlencoded");
    ASSERT_TRUE (huge);
    EXPECT_EQ (huge->status, 413);
    // Shows that the service survived the huge body, and gives the account's id for the check of
    // the log's last field.
    const auto after = login (s, "logged", "Secret-Zero-0");
    ASSERT_EQ (after.status, 200);
    const auto userId = after.json["id"].toString();
    RawConnection smuggler (s.service.getPort());
    // Two lengths that disagree leave it open where the body ends: 5 fits "email", 50 would
    // swallow whatever follows. The test client writes its own headers, so this has to go out as
    // raw bytes.
    smuggler.send ("POST /customer/login/ HTTP/1.1\r\nHost: x\r\nContent-Length: 5\r\nContent-Length: 50\r\n\r\nemail");
    EXPECT_EQ (smuggler.status(), 400);

    // The service writes a request's line once the answer is out: wait for the last one.
    auto loggedLines = [&logFile]
    {
        // Reads the file afresh on each call, since the service is still appending to it.
        juce::StringArray read;
        read.addLines (logFile.loadFileAsString());
        read.removeEmptyStrings();
        return read.size();
    };
    // Nine lines are due: the sign-up, four failed logins, the purchase, the huge form, the good
    // login and the raw request. The wait ends after five seconds in any case, and the exact count
    // is checked further down.
    const auto logEnd = juce::Time::getMillisecondCounter() + 5000;
    while (loggedLines() < 9 && juce::Time::getMillisecondCounter() < logEnd)
        juce::Thread::sleep (10);

    // Both the log and the fixture's trace are free of every secret.
    for (auto& file : { logFile, s.service.dataFolder().getSiblingFile ("requests.log") })
    {
        const auto text = file.loadFileAsString();
        // An empty file would pass the search for secrets without proving anything.
        ASSERT_TRUE (text.isNotEmpty()) << file.getFullPathName();
        // The secrets are searched without their last part, and the huge password as just eight of
        // its letters, so a copy that was cut off is found too.
        for (const char* secret : { "Secret-Zero", "Secret-One", "Secret-Two", "Secret-Three", "Secret-Four", "Secret-Five", "qqqqqqqq" })
            EXPECT_FALSE (text.contains (secret)) << secret << " in " << file.getFileName();
    }

    juce::StringArray lines;
    lines.addLines (logFile.loadFileAsString());
    lines.removeEmptyStrings();
    ASSERT_EQ (lines.size(), 9);
    for (auto& line : lines)
    {
        juce::StringArray fields;
        fields.addTokens (line, "\t", "");
        ASSERT_EQ (fields.size(), 9) << line;   // time, address, method, path, status, bytes in, bytes out, duration, user
        EXPECT_EQ (fields[1], "127.0.0.1");
        EXPECT_TRUE (fields[7].endsWith ("ms")) << line;
    }
    // Lines of requests answered close together may land in either order.
    auto lineWith = [&lines] (const juce::String& text, bool atEnd = false)
    {
        // Callers put tabs around what they look for, so it must match whole fields: "\t413\t"
        // does not match a byte count that merely contains 413. The first match is returned, or
        // empty text.
        for (auto& line : lines)
            if (atEnd ? line.endsWith (text) : line.contains (text))
                return line;
        return juce::String();
    };
    // The tab right after the path shows that the query string was left out.
    EXPECT_TRUE (lineWith ("\tGET\t/clips/purchase\t").isNotEmpty()) << "no query string: " << lines.joinIntoString ("\n");
    EXPECT_TRUE (lineWith ("\t413\t").isNotEmpty()) << lines.joinIntoString ("\n");
    // The login carries no token, yet its line ends in the account's id, because it is the request
    // that signed the account in.
    EXPECT_TRUE (lineWith ("\tPOST\t/customer/login/\t200\t").endsWith ("\t" + userId)) << "a signed-in request names its account: " << lines.joinIntoString ("\n");
    EXPECT_TRUE (lineWith ("\tPOST\t/customer/login/\t400\t").isNotEmpty()) << "what the gate refuses is logged too: " << lines.joinIntoString ("\n");
}

TEST (ServiceLogins, OneAddressCannotCrowdOutOtherAddressesLogins)
{
    // A single check slot makes all logins and sign-ups compete for the same place. The failure
    // limit per address is raised so that the flood is not simply throttled away.
    ServiceUnderTest s ({ "--hash-slots", "1", "--sign-ups-per-address", "3", "--login-failures-per-address", "1000" });
    ASSERT_TRUE (s.service.isRunning()) << s.service.problem();
    ASSERT_FALSE (s.signUp ("known@example.com", "known").empty());
    const auto port = s.service.getPort();

    // One address signs up a taken e-mail and guesses passwords from eight threads at once.
    std::atomic<bool> stop { false };
    std::vector<std::thread> flood;
    // One element for each thread, so the threads can write without a lock.
    std::vector<int> floodStatuses (8, 0);
    for (int i = 0; i < 8; ++i)
        flood.emplace_back ([&, i]
        {
            // Runs until told to stop, but at most 40 times, so the flood ends by itself even if
            // the main thread is held up.
            for (int n = 0; ! stop && n < 40; ++n)
            {
                const auto r = i % 2 == 0
                    ? postFrom (port, "127.0.0.2", "/customer/register/", "email=known@example.com&user_name=k" + std::to_string (n) + "&password=long enough")
                    : postFrom (port, "127.0.0.2", "/customer/login/", "email=someone" + std::to_string (n) + "@example.com&password=guess");
                floodStatuses[(size_t) i] = r.status;
                EXPECT_NE (r.status, 500);
            }
        });
    // Meanwhile the owner logs in from elsewhere, every time.
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ (postFrom (port, "127.0.0.3", "/customer/login/", "email=known@example.com&password=correct horse").status, 200) << i;
    // Set before the joins; otherwise each thread would first work through what is left of its
    // forty rounds.
    stop = true;
    for (auto& t : flood)
        t.join();

    // Sign-ups from one address are limited, before their password is hashed.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ (postFrom (port, "127.0.0.4", "/customer/register/",
                             "email=new" + std::to_string (i) + "@example.com&user_name=new" + std::to_string (i) + "&password=long enough").status, 200) << i;
    // The e-mail and the name are new, so nothing but the address's three sign-ups can be the
    // reason for this refusal.
    const auto refused = postFrom (port, "127.0.0.4", "/customer/register/", "email=new9@example.com&user_name=new9&password=long enough");
    EXPECT_EQ (refused.status, 429);
    EXPECT_GT (std::stoi (refused.header ("Retry-After").empty() ? "0" : refused.header ("Retry-After")), 0);
    // The same e-mail and name succeed from another address, which also shows that the refused
    // attempt left no account behind.
    EXPECT_EQ (postFrom (port, "127.0.0.5", "/customer/register/", "email=new9@example.com&user_name=new9&password=long enough").status, 200)
        << "other addresses still sign up";
}

TEST (ServiceLogins, AFloodFromManyAddressesLeavesRoomForAnAddressThatHasNotFailed)
{
    // With both failure limits out of reach the flood is never locked out, so what lets the owner
    // through must be the way waiting logins are chosen.
    ServiceUnderTest s ({ "--hash-slots", "1", "--login-failures-per-address", "100000", "--login-failures", "100000" });
    ASSERT_TRUE (s.service.isRunning()) << s.service.problem();
    ASSERT_FALSE (s.signUp ("owner@example.com", "owner").empty());
    const auto port = s.service.getPort();

    // Forty addresses that have each guessed wrong once...
    constexpr int addresses = 40;
    auto addressOf = [] (int i) { return "127.0.1." + std::to_string (10 + i); };
    // Made one after another before the flood, so each address is sure to have a checked failure
    // on record; a 503 would leave none.
    for (int i = 0; i < addresses; ++i)
        ASSERT_EQ (postFrom (port, addressOf (i).c_str(), "/customer/login/", "email=first" + std::to_string (i) + "@example.com&password=guess").status, 401) << i;

    // ...go on guessing, two logins each at a time (their whole share), each against another account.
    std::atomic<bool> stop { false };
    // Eighty threads add to these counters while the main thread reads one of them, hence atomics.
    std::atomic<int> failed { 0 }, serverErrors { 0 };
    std::vector<std::thread> flood;
    for (int i = 0; i < addresses * 2; ++i)
        flood.emplace_back ([&, i]
        {
            const auto from = addressOf (i / 2);
            for (int n = 0; ! stop; ++n)
            {
                // Thread and round are both part of the e-mail, so no account is guessed twice and
                // none is slowed for its own failures.
                const auto r = postFrom (port, from.c_str(), "/customer/login/",
                                         "email=victim" + std::to_string (i) + "-" + std::to_string (n) + "@example.com&password=guess");
                failed += r.status == 401 ? 1 : 0;
                // A 503 is the expected answer to a crowded queue; no answer at all or another 5xx
                // is counted as an error of the service.
                if (r.status == 0 || (r.status >= 500 && r.status != 503))
                    ++serverErrors;
                // Turned away, it comes back at once: the queue stays full, without
                // spinning the machine the service runs on.
                if (r.status == 503)
                    std::this_thread::sleep_for (std::chrono::milliseconds (5));
            }
        });
    // The flood is under way once its guesses are being checked.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (60);
    // The deadline keeps a service that checks nothing from hanging the test; the shortfall is
    // then reported after the threads have ended.
    while (failed < 3 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for (std::chrono::milliseconds (10));

    const int failedBefore = failed;
    std::vector<int> owner;
    for (int i = 0; i < 3; ++i)
        owner.push_back (postFrom (port, "127.0.0.3", "/customer/login/", "email=owner@example.com&password=correct horse").status);
    // Counts the guesses checked during the owner's three logins. At zero, the owner might have
    // got through merely because the flood had paused.
    const int failedMeanwhile = failed - failedBefore;
    stop = true;
    for (auto& t : flood)
        t.join();

    // The assertion stands after the joins on purpose: when it fails it leaves the function at
    // once, and destroying a thread that is still joinable ends the whole program.
    ASSERT_GE (failedBefore, 3) << "the flood's guesses were checked";
    EXPECT_EQ (owner, std::vector<int> (3, 200)) << "the owner's address has not failed, so it is checked";
    EXPECT_GT (failedMeanwhile, 0) << "the flood was still checked while the owner logged in";
    EXPECT_EQ (serverErrors.load(), 0);
}

TEST (ServiceLogins, FailuresLockTheAddressThatMadeThemNotTheOwner)
{
    // Just the limit per account is lowered. Its failures are counted for the pair of account and
    // address, which is what the two logins after the guesses tell apart.
    ServiceUnderTest s ({ "--login-failures", "3" });
    ASSERT_TRUE (s.service.isRunning()) << s.service.problem();
    const auto port = s.service.getPort();
    ASSERT_FALSE (s.signUp ("owner@example.com", "owner").empty());

    for (int i = 0; i < 3; ++i)
        EXPECT_EQ (postFrom (port, "127.0.0.2", "/customer/login/", "email=owner@example.com&password=guess" + std::to_string (i)).status, 401);
    // The right password and the other of the account's two names are used, from the address that
    // failed: both are refused alike.
    const auto locked = postFrom (port, "127.0.0.2", "/customer/login/", "email=owner&password=correct horse");
    EXPECT_EQ (locked.status, 429);
    EXPECT_FALSE (locked.header ("Retry-After").empty());
    EXPECT_EQ (postFrom (port, "127.0.0.3", "/customer/login/", "email=owner@example.com&password=correct horse").status, 200)
        << "the owner, elsewhere, is not locked out";

    // Guessing from many addresses is slowed for the account as a whole: an address that has
    // failed on it waits once the account has had its failures for this second.
    ServiceUnderTest slowed ({ "--login-failures", "1000", "--login-failures-per-second", "1" });
    ASSERT_TRUE (slowed.service.isRunning()) << slowed.service.problem();
    ASSERT_FALSE (slowed.signUp ("owner@example.com", "owner").empty());
    // How many of the six guesses fall within the same second depends on the machine, so the test
    // asks for at least one wait and not for an exact number.
    int waits = 0;
    for (int i = 0; i < 6; ++i)
    {
        const auto r = postFrom (slowed.service.getPort(), "127.0.0.2", "/customer/login/", "email=owner@example.com&password=guess");
        EXPECT_TRUE (r.status == 401 || r.status == 429) << r.status;
        if (r.status == 429)
        {
            ++waits;
            // Failures are counted by the second here, so the wait asked for is one second and not
            // the long window of a locked address.
            EXPECT_EQ (r.header ("Retry-After"), "1");
        }
    }
    EXPECT_GT (waits, 0);
    EXPECT_EQ (postFrom (slowed.service.getPort(), "127.0.0.3", "/customer/login/", "email=owner@example.com&password=correct horse").status, 200)
        << "an address that has not failed is heard";

    // Public profiles by id do not list login names.
    const auto profile = juce::JSON::parse (juce::String (postFrom (port, "127.0.0.4", "/registration/get_user_info/", "user_id=1").body));
    EXPECT_EQ (profile["id"].toString(), "1");
    // Searches the whole printed answer, whatever its members are called: the e-mail and the user
    // name both contain "owner", so either of them would be found.
    EXPECT_FALSE (juce::JSON::toString (profile).contains ("owner"));
}

TEST (ServiceReports, RowWritingEndpointsHaveBudgetsAndReadsGoOn)
{
    // The total is chosen so that two addresses can use their full five while a third finds only
    // two of the twelve left.
    ServiceUnderTest s ({ "--row-writes-per-address", "5", "--row-writes-total", "12" });
    ASSERT_TRUE (s.service.isRunning()) << s.service.problem();
    const auto port = s.service.getPort();

    // The accepted requests of the cases add up to the total budget, 5 + 5 + 2 = 12, so their
    // order matters: the last one depends on what the first two used.
    struct Case { const char* from; const char* path; int accepted; };
    const Case cases[] = {
        { "127.0.0.2", "/send_error_email/", 5 },     // the address's budget
        { "127.0.0.3", "/usage/start_session/", 5 },
        { "127.0.0.4", "/usage/start_session/", 2 },  // what is left of the whole budget
    };
    for (auto& c : cases)
    {
        for (int i = 0; i < c.accepted; ++i)
            EXPECT_EQ (postFrom (port, c.from, c.path, "subject=ERROR&message=m&product_name=Rondivo").status, 200) << c.from << " " << i;
        // One request beyond the budget: the sixth for the first two addresses, but the third for
        // the last, which is far from its own limit.
        const auto refused = postFrom (port, c.from, c.path, "subject=ERROR&message=m&product_name=Rondivo");
        EXPECT_EQ (refused.status, 429) << c.from;
        EXPECT_FALSE (refused.header ("Retry-After").empty()) << c.from;
    }
    // Comes after the whole budget is spent, from an address not used before: reading costs no
    // budget.
    EXPECT_EQ (postFrom (port, "127.0.0.5", "/marketing/get_news/", "OS=OSX").status, 200);
    s.service.stop();

    sqlite3* db = nullptr;
    ASSERT_EQ (sqlite3_open (s.service.databaseFile().getFullPathName().toRawUTF8(), &db), SQLITE_OK);
    sqlite3_stmt* count = nullptr;
    sqlite3_prepare_v2 (db, "SELECT COUNT(*) FROM reports", -1, &count, nullptr);
    ASSERT_EQ (sqlite3_step (count), SQLITE_ROW);
    // One row for each accepted request and none for the three refused, whichever of the two
    // endpoints they came through.
    EXPECT_EQ (sqlite3_column_int (count, 0), 12);
    sqlite3_finalize (count);
    sqlite3_close (db);

    // A database at its size limit takes no more rows, and still serves.
    ServiceUnderTest full ({ "--database-limit", "1" });
    ASSERT_TRUE (full.service.isRunning()) << full.service.problem();
    for (const char* path : { "/usage/start_session/", "/send_error_email/", "/customer/register/" })
    {
        // One form serves all three paths. It holds a usable e-mail, name and password, so that
        // the sign-up is refused for lack of room and not for its fields.
        const auto refused = postFrom (full.service.getPort(), "127.0.0.2", path, "email=a@example.com&user_name=a&password=long enough");
        EXPECT_EQ (refused.status, 507) << path;
        EXPECT_FALSE (refused.body.empty()) << path;
    }
    EXPECT_EQ (postFrom (full.service.getPort(), "127.0.0.2", "/audioclip/search_audio/", "search=kick").status, 200);
}

TEST (ServiceStore, DeletedItemsIdsAreNeverGivenAgainAndOldDatabasesAreKept)
{
    ServiceUnderTest s;
    ASSERT_TRUE (s.service.isRunning()) << s.service.problem();
    const auto author = s.signUp ("author@example.com", "author");
    const auto buyer = s.signUp ("buyer@example.com", "buyer");

    // Returns the new preset's id as text, ready for the other requests. The status is checked
    // inside, so a failed upload is reported where it happens.
    auto upload = [&] (const std::string& name)
    {
        auto r = toReply (s.client().Post ("/presets/upload_preset/", ServiceUnderTest::bearer (author), httplib::MultipartFormDataItems {
            { "name", name, "", "" }, { "product_name", "Rondivo", "", "" }, { "preset_file", "<preset/>", name + ".fx", "" } }));
        EXPECT_EQ (r.status, 200) << r.body;
        return r.json["id"].toString().toStdString();
    };
    // Asks as the buyer, since the answer's "owned" depends on who is asking.
    auto ownedByBuyer = [&] (const std::string& id)
    {
        return toReply (s.client().Post ("/presets/get_preset/", ServiceUnderTest::bearer (buyer), httplib::Params { { "preset_id", id } })).json["owned"];
    };
    auto buy = [&] (const std::string& id)
    {
        return toReply (s.client().Post ("/presets/purchase/", ServiceUnderTest::bearer (buyer), httplib::Params { { "preset_id", id } })).status;
    };
    auto remove = [&] (const std::string& id)
    {
        return toReply (s.client().Post ("/presets/delete/", ServiceUnderTest::bearer (author), httplib::Params { { "id", id } })).status;
    };

    const auto first = upload ("first");
    ASSERT_EQ (buy (first), 200);
    ASSERT_EQ (remove (first), 200);
    const auto second = upload ("second");
    // Ownership refers to a preset by its id. If the deleted one's id were given again, the buyer
    // of the first preset would own the second without paying.
    EXPECT_NE (second, first);
    EXPECT_FALSE ((bool) ownedByBuyer (second)) << "an earlier buyer does not own what comes after";
    ASSERT_EQ (buy (second), 200);

    // A database as the service left it before: ids without a high-water mark, and a deleted
    // preset's ownership still there. Reopened, it keeps its rows and gives neither id again.
    s.service.stop();
    sqlite3* db = nullptr;
    ASSERT_EQ (sqlite3_open (s.service.databaseFile().getFullPathName().toRawUTF8(), &db), SQLITE_OK);
    // Without AUTOINCREMENT, SQLite gives the highest id present plus one, so a deleted last row's
    // id returns. The rows are copied by column position, so the columns here must keep the order
    // of the service's table. Removing the sequence entry and the second preset leaves its
    // purchase as a trace of that id.
    const std::string old = "CREATE TABLE presets_old (id INTEGER PRIMARY KEY, pack_id INTEGER NOT NULL DEFAULT -1, owner_id INTEGER NOT NULL DEFAULT -1, "
                            "asset_clip_id INTEGER NOT NULL DEFAULT -1, product TEXT NOT NULL DEFAULT '', name TEXT NOT NULL DEFAULT '', "
                            "version TEXT NOT NULL DEFAULT '', tags TEXT NOT NULL DEFAULT '', comments TEXT NOT NULL DEFAULT '', "
                            "grp TEXT NOT NULL DEFAULT '', thumb TEXT NOT NULL DEFAULT '', file TEXT NOT NULL DEFAULT '', price INTEGER NOT NULL DEFAULT 0);"
                            "INSERT INTO presets_old SELECT * FROM presets; DROP TABLE presets; ALTER TABLE presets_old RENAME TO presets;"
                            "DELETE FROM sqlite_sequence WHERE name = 'presets';"
                            "DELETE FROM presets WHERE id = " + second + ";";
    ASSERT_EQ (sqlite3_exec (db, old.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg (db);
    sqlite3_close (db);

    s.service.restart();
    ASSERT_TRUE (s.service.isRunning()) << s.service.problem();
    const auto third = upload ("third");
    // Compared as numbers, because as text "9" comes after "10". If the second id was 14 and the
    // highest row left is 12, a bare table would give 13 next, which fails here.
    EXPECT_GT (std::stoll (third), std::stoll (second));
    EXPECT_FALSE ((bool) ownedByBuyer (third));
    // Presets 10 and 12 came with the catalogue and have been through both the rebuilt table and
    // the reopening; their names show that the columns still line up.
    const auto kept = toReply (s.client().Post ("/presets/get_preset/", httplib::Params { { "preset_id", "10" } }));
    EXPECT_EQ (kept.json["name"].toString(), "Wide") << "the catalogue's rows are kept";
    EXPECT_EQ (toReply (s.client().Post ("/presets/get_preset/", httplib::Params { { "preset_id", "12" } })).json["name"].toString(), "Free One");
}

TEST (ServiceText, MultipartBodiesHaveBoundedPartsAndLongSearchesAnswer)
{
    ServiceUnderTest s;
    ASSERT_TRUE (s.service.isRunning()) << s.service.problem();
    const auto token = s.signUp ("parts@example.com", "parts");

    auto upload = [&] (httplib::MultipartFormDataItems items)
    {
        return toReply (s.client().Post ("/audioclip/upload_audio/", ServiceUnderTest::bearer (token), items));
    };
    // Each list goes too far in one way, by the number of its parts or the length of a name, while
    // the contents stay at a byte a part. The refusal cannot come from the size of the files.
    httplib::MultipartFormDataItems manyTexts, manyFiles, longName, longFileName;
    for (int i = 0; i < 200; ++i)
        manyTexts.push_back ({ "t" + std::to_string (i), "v", "", "" });
    for (int i = 0; i < 20; ++i)
        manyFiles.push_back ({ "audio_file", "x", "f" + std::to_string (i) + ".wav", "" });
    longName.push_back ({ std::string (4096, 'n'), "v", "", "" });
    longFileName.push_back ({ "audio_file", "x", std::string (4096, 'f') + ".wav", "" });
    struct Case { const char* what; httplib::MultipartFormDataItems items; };
    for (auto& c : { Case { "many text parts", manyTexts }, Case { "many file parts", manyFiles },
                     Case { "a long part name", longName }, Case { "a long file name", longFileName } })
        EXPECT_EQ (upload (c.items).status, 413) << c.what;
    // Some of the refused bodies carried file parts, which may have been begun on disk before the
    // refusal; none of them may remain.
    EXPECT_EQ (filesBelow (s.service.dataFolder().getChildFile ("incoming")), 0);
    EXPECT_EQ (upload ({ { "title", "fine", "", "" }, { "audio_file", "RIFF", "fine.wav", "" } }).status, 200) << "an ordinary upload passes";

    // Search text longer than any pattern the database takes, and two-byte characters cut
    // where one would be split.
    for (const std::string& text : { std::string (60000, 'k'), "kick" + std::string (60000, 'x'), [] { std::string e = "a"; for (int i = 0; i < 8000; ++i) e += "\xc3\xa9"; return e; }() })
    {
        // In the third text the single "a" puts the first byte of each two-byte character at an
        // odd offset, so a cut after an even number of bytes falls inside a character.
        for (const char* path : { "/audioclip/search_audio/", "/presets/get_presets/" })
        {
            const auto found = toReply (s.client().Post (path, httplib::Params { { "search", text }, { "product_name", "Rondivo" } }));
            EXPECT_EQ (found.status, 200) << path << " " << text.size();
            // The status alone would not show a broken answer; this needs the body to parse as a
            // JSON object too.
            EXPECT_TRUE (found.json.isObject()) << path;
        }
    }
}

TEST (ServiceStore, StartUpRemovesOldFilesNoRowNamesAndFreesTheirQuota)
{
    ServiceUnderTest s ({ "--max-upload", "1000", "--user-quota", "2500", "--orphan-age", "60" });
    ASSERT_TRUE (s.service.isRunning()) << s.service.problem();
    // Registers directly and not through signUp, which returns just the token: the account's id is
    // needed for the upload folder and for the claim below.
    auto account = toReply (s.client().Post ("/customer/register/", httplib::Params {
        { "email", "orphan@example.com" }, { "password", "correct horse" }, { "user_name", "orphan" } }));
    ASSERT_EQ (account.status, 200);
    const auto token = account.json["token"].toString().toStdString();
    const auto folder = s.service.dataFolder().getChildFile ("store/uploads/" + account.json["id"].toString());

    auto upload = [&] (const std::string& name)
    {
        return toReply (s.client().Post ("/audioclip/upload_audio/", ServiceUnderTest::bearer (token), httplib::MultipartFormDataItems {
            { "audio_file", std::string (1000, 'a'), name + ".wav", "audio/wav" } }));
    };
    ASSERT_EQ (upload ("kept").status, 200);
    // What an upload killed after placing its file leaves: a file no row names, counted by the
    // claim the upload made for it first.
    const auto hourAgo = juce::Time::getCurrentTime() - juce::RelativeTime::hours (1);
    // Two files no row of an item names, which differ in age: one is set back an hour, the other
    // stays as new as it was written.
    const auto dead = folder.getChildFile ("dead.wav"), young = folder.getChildFile ("young.wav");
    ASSERT_TRUE (dead.replaceWithText (std::string (1400, 'd')));
    ASSERT_TRUE (young.replaceWithText ("y"));
    // The file of the real upload is set back as well, so it survives the restart because a row
    // names it and not because it is young.
    for (auto& f : folder.findChildFiles (juce::File::findFiles, false))
        if (f != young)
            f.setLastModificationTime (hourAgo);
    sqlite3* db = nullptr;
    ASSERT_EQ (sqlite3_open (s.service.databaseFile().getFullPathName().toRawUTF8(), &db), SQLITE_OK);
    sqlite3_busy_timeout (db, 5000);
    // The claim holds the path relative to the store, the account to charge, the size, and a time
    // an hour back to match the file's age.
    const auto claim = "INSERT INTO store_files (path, account, bytes, since) VALUES ('"
                       + dead.getRelativePathFrom (s.service.dataFolder().getChildFile ("store")).toStdString() + "', "
                       + account.json["id"].toString().toStdString() + ", 1400, strftime('%s','now') - 3600)";
    EXPECT_EQ (sqlite3_exec (db, claim.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close (db);
    // The kept 1000 bytes, the claimed 1400 and another 1000 make 3400 of 2500. Without the claim
    // the sum would be 2000 and the upload would pass.
    EXPECT_EQ (upload ("blocked").status, 507) << "the orphan counts against the quota";

    // The clean-up belongs to start-up, so the files have to be in place, and their ages set,
    // before this call.
    s.service.restart();
    ASSERT_TRUE (s.service.isRunning()) << s.service.problem();
    EXPECT_FALSE (dead.exists());
    EXPECT_TRUE (young.exists()) << "a young file may belong to an upload still under way";
    // The two files are the kept upload and the young one.
    EXPECT_EQ (filesBelow (folder), 2) << "the named upload is kept";
    // With the claim of 1400 bytes gone, 1000 and 1000 fit in the quota again, so the clean-up
    // must have dropped the claim along with the file.
    EXPECT_EQ (upload ("after").status, 200);
    EXPECT_EQ (toReply (s.client().Post ("/presets/get_preset/", httplib::Params { { "preset_id", "12" } })).status, 200);
    EXPECT_EQ (toReply (s.client().Get ("/market-store/presets/free.fx")).status, 200) << "catalogue files stay";
}
