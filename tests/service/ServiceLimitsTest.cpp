// The user quota and the store limit hold for every process sharing a data folder together, and
// for files the database of an older release never counted.

#include "service/ServiceStoreHelpers.h"

#include <gtest/gtest.h>

#include <numeric>

using namespace rondivo::test;

namespace
{
// Decimal, not 1048576, so three uploads of this size fill the 3000000 quota below to the byte and
// a fourth cannot fit.
constexpr size_t megabyte = 1000000;

/** Bytes of the files below a folder of the store. */
std::int64_t bytesBelow (const juce::File& folder)
{
    // Adds up file lengths at every depth, not the disk blocks they take, since the limits under
    // test are set in bytes of content. A folder that does not exist counts as 0.
    std::int64_t total = 0;
    for (auto& f : folder.findChildFiles (juce::File::findFiles, true))
        total += f.getSize();
    return total;
}

/** A second process on the data folder of `first`, with the same options. */
ServiceFixture::Options besides (const ServiceUnderTest& first, juce::StringArray extra)
{
    // Only the folder is taken from `first`; its limits are not. The caller has to hand over the
    // same arguments again, or the two processes would enforce different limits on one store.
    ServiceFixture::Options o;
    o.data = first.service.dataFolder();
    o.extraArguments = extra;
    return o;
}

/** Sends one upload of `bytes` per job, all at once, job i through port i % 2; the statuses and ids. */
std::vector<Reply> racingUploads (const int (&ports)[2], const std::vector<Account>& by, const std::string& prefix, size_t jobs, size_t bytes)
{
    // Sized before any job starts: each job writes only its own element, so the threads need no
    // lock and the vector never reallocates under them.
    std::vector<Reply> replies (jobs);
    std::vector<std::function<void()>> work;
    // `i` is captured by value because the loop variable moves on; the rest is by reference and
    // must outlive the jobs. With four accounts, job 5 goes through ports[1] as by[1]. Reply i
    // therefore belongs to by[i % by.size()], which callers rely on to delete it, and `by` must
    // not be empty.
    for (size_t i = 0; i < jobs; ++i)
        work.push_back ([&, i] { replies[i] = uploadPreset (ports[i % 2], by[i % by.size()], prefix + std::to_string (i), std::string (bytes, 'u')); });
    allAtOnce (work);
    return replies;
}

int countOf (const std::vector<Reply>& replies, int status)
{
    return (int) std::count_if (replies.begin(), replies.end(), [status] (const Reply& r) { return r.status == status; });
}
} // namespace

// Both processes take uploads for one account at the same moment. Were each to keep its own count,
// up to six megabytes could get in instead of three, so the exact numbers show that the count is
// shared.
TEST (ServiceLimits, AUsersQuotaHoldsForTwoProcessesTogether)
{
    const juce::StringArray options { "--user-quota", "3000000", "--sign-ups-per-address", "100" };
    ServiceUnderTest first (options);
    ASSERT_TRUE (first.service.isRunning()) << first.service.problem();
    ServiceFixture second (besides (first, options));
    ASSERT_TRUE (second.isRunning()) << second.problem();
    const int ports[2] = { first.service.getPort(), second.getPort() };
    const auto user = signUp (first, "hoarder");
    const auto mine = first.service.dataFolder().getChildFile ("store/presets/" + user.id);

    // Round after round, sixteen uploads of a megabyte race through both processes: three fit.
    for (int round = 0; round < 6; ++round)
    {
        const auto replies = racingUploads (ports, { user }, "Round " + std::to_string (round) + " ", 16, megabyte);
        // Three and thirteen make up all sixteen replies, so no request may end with any other
        // status, such as an error from a busy database.
        EXPECT_EQ (countOf (replies, 200), 3) << "round " << round;
        EXPECT_EQ (countOf (replies, 507), 13) << "round " << round;
        // Measured before anything is deleted: the thirteen refused uploads must have left no
        // bytes in the account's folder.
        EXPECT_EQ (bytesBelow (mine), 3 * (std::int64_t) megabyte) << "round " << round;
        for (auto& r : replies)
        {
            if (r.status == 507)
            {
                // The text matters as well as the status, because 507 is also the answer when the
                // disk is full.
                EXPECT_EQ (r.json["error_message"].toString(), "Upload quota exceeded") << "round " << round;
            }
            else if (r.status == 200)
            {
                // Empties the account so that the next round can again fit three. The deleting
                // process changes with each round and may not be the one that took the upload, so
                // room freed by one has to count for both.
                ASSERT_EQ (deletePreset (ports[round % 2], user, r.json["id"].toString().toStdString()).status, 200);
            }
        }
        EXPECT_EQ (bytesBelow (mine), 0) << "round " << round;
    }
}

TEST (ServiceLimits, TheStoreLimitHoldsForTwoProcessesTogether)
{
    // Room for the sample catalogue and three megabytes more.
    TempFolder sample;
    // The limit must be known before the service starts, so a separate copy of the catalogue is
    // written just to be measured. If its files came to 5000 bytes, the limit would be 3005000.
    ServiceFixture::writeSampleCatalogue (sample.get());
    const auto limit = juce::String (bytesBelow (sample.get().getChildFile ("files")) + 3 * (std::int64_t) megabyte);
    const juce::StringArray options { "--store-limit", limit, "--sign-ups-per-address", "100" };
    ServiceUnderTest first (options);
    ASSERT_TRUE (first.service.isRunning()) << first.service.problem();
    ServiceFixture second (besides (first, options));
    ASSERT_TRUE (second.isRunning()) << second.problem();
    const int ports[2] = { first.service.getPort(), second.getPort() };
    const std::vector<Account> users { signUp (first, "one"), signUp (first, "two"), signUp (first, "three"), signUp (first, "four") };
    const auto store = first.service.dataFolder().getChildFile ("store");

    // One after another through alternate processes, then racing: three fit, whoever sends them.
    std::vector<Reply> placed;
    // Turns 0 and 2 go through the first process, 1 and 3 through the second. When turn 3 arrives,
    // the second process has taken only one megabyte itself, so it can refuse only by counting the
    // two that the other took.
    for (int i = 0; i < 4; ++i)
        placed.push_back (uploadPreset (ports[i % 2], users[(size_t) i], "Turn " + std::to_string (i), std::string (megabyte, 't')));
    EXPECT_EQ (countOf (placed, 200), 3);
    // Together with the count of three above, this pins down the order: the first three are
    // accepted and the last is refused.
    EXPECT_EQ (placed.back().status, 507);
    EXPECT_LE (bytesBelow (store), limit.getLargeIntValue());
    for (size_t i = 0; i < placed.size(); ++i)
    {
        if (placed[i].status == 200)
        {
            // Everything is deleted through the second process, so the race that follows also
            // needs the first to notice the room this frees.
            ASSERT_EQ (deletePreset (ports[1], users[i], placed[i].json["id"].toString().toStdString()).status, 200);
        }
    }

    for (int round = 0; round < 4; ++round)
    {
        const auto replies = racingUploads (ports, users, "Race " + std::to_string (round) + " ", 16, megabyte);
        EXPECT_EQ (countOf (replies, 200), 3) << "round " << round;
        EXPECT_EQ (countOf (replies, 507), 13) << "round " << round;
        EXPECT_LE (bytesBelow (store), limit.getLargeIntValue()) << "round " << round;
        for (size_t i = 0; i < replies.size(); ++i)
        {
            if (replies[i].status == 200)
            {
                // The index repeats the job-to-account mapping of racingUploads; change one and
                // the other must follow, or a deletion would be sent with the wrong account's
                // token.
                ASSERT_EQ (deletePreset (ports[0], users[i % users.size()], replies[i].json["id"].toString().toStdString()).status, 200);
            }
        }
    }
}

// The inner scope ends the first service before the second part starts its own with other limits.
TEST (ServiceLimits, AQuotaOfNothingTakesNoUploadAndOldFilesCountAfterAnUpgrade)
{
    {
        ServiceUnderTest s ({ "--user-quota", "0" });
        ASSERT_TRUE (s.service.isRunning()) << s.service.problem();
        const auto user = signUp (s, "nothing");
        const auto bearer = ServiceUnderTest::bearer (user.token);
        // A plain function pointer, so the lambdas below cannot capture anything and receive the
        // service and the headers as arguments.
        struct Case { const char* what; httplib::Result (*send) (ServiceUnderTest&, const httplib::Headers&); };
        // The empty preset is the edge case: its file adds 0 bytes, and 0 + 0 does not exceed a
        // quota of 0, so comparing sums alone would let it in.
        const Case cases[] = {
            { "an empty preset", [] (ServiceUnderTest& s, const httplib::Headers& b) { return s.client().Post ("/presets/upload_preset/", b,
                  httplib::MultipartFormDataItems { { "name", "Empty", "", "" }, { "product_name", "Rondivo", "", "" }, { "preset_file", "", "p.fx", "" } }); } },
            { "a preset", [] (ServiceUnderTest& s, const httplib::Headers& b) { return s.client().Post ("/presets/upload_preset/", b,
                  httplib::MultipartFormDataItems { { "name", "Some", "", "" }, { "product_name", "Rondivo", "", "" }, { "preset_file", "<p/>", "p.fx", "" } }); } },
            { "a clip", [] (ServiceUnderTest& s, const httplib::Headers& b) { return s.client().Post ("/audioclip/upload_audio/", b,
                  httplib::MultipartFormDataItems { { "audio_file", "RIFF", "a.wav", "audio/wav" } }); } },
            { "a picture", [] (ServiceUnderTest& s, const httplib::Headers& b) { return s.client().Post ("/registration/upload_profile_image/", b,
                  httplib::MultipartFormDataItems { { "profile_image", "\xFF\xD8\xFF\xE0 picture", "me.jpg", "image/jpeg" } }); } },
        };
        for (auto& c : cases)
        {
            const auto r = toReply (c.send (s, bearer));
            EXPECT_EQ (r.status, 507) << c.what << ": " << r.body;
            EXPECT_FALSE (r.json["error_message"].toString().isEmpty()) << c.what;
        }
        // Not even an empty folder may remain for the account on any of the three shelves these
        // uploads write to.
        for (const char* shelf : { "presets/", "uploads/", "profiles/" })
            EXPECT_FALSE (s.service.dataFolder().getChildFile ("store/" + juce::String (shelf) + user.id).exists()) << shelf;
        EXPECT_EQ (number (s.service.databaseFile(), "SELECT COUNT(*) FROM presets WHERE owner_id = " + user.id), 0);
    }

    // A database of the previous release counts no file; at start, every file of the store is counted.
    ServiceUnderTest s ({ "--user-quota", "2500", "--max-upload", "1000" });
    ASSERT_TRUE (s.service.isRunning()) << s.service.problem();
    const auto user = signUp (s, "upgraded");
    // Exactly the --max-upload size, which is still accepted. The two files bring the account to
    // 2000 of its 2500 bytes.
    ASSERT_EQ (uploadPreset (s, user, "Old one", std::string (1000, 'o')).status, 200);
    ASSERT_EQ (uploadPreset (s, user, "Old two", std::string (1000, 'o')).status, 200);
    // The service has to be down before its tables are removed, and the next one must start
    // afterwards, as the counting happens at start.
    s.service.stop();
    sqlite3* db = nullptr;
    ASSERT_EQ (sqlite3_open (s.service.databaseFile().getFullPathName().toRawUTF8(), &db), SQLITE_OK);
    // sqlite3_exec stops at the first statement that fails, so SQLITE_OK also shows that all four
    // objects existed under these names. The preset rows and the stored files stay as they were.
    EXPECT_EQ (sqlite3_exec (db, "DROP TRIGGER store_files_counted; DROP TRIGGER store_files_uncounted; "
                                 "DROP TABLE store_files; DROP TABLE store_usage;", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close (db);
    ServiceFixture::Options again;
    again.data = s.service.dataFolder();
    again.extraArguments = { "--user-quota", "2500", "--max-upload", "1000" };
    ServiceFixture upgraded (again);
    ASSERT_TRUE (upgraded.isRunning()) << upgraded.problem();
    // 2000 old bytes and 1000 new ones make 3000, over 2500. Had the old files gone uncounted,
    // this upload would have been accepted.
    const auto over = uploadPreset (upgraded.getPort(), user, "New", std::string (1000, 'n'));
    EXPECT_EQ (over.status, 507) << over.body;
    EXPECT_EQ (over.json["error_message"].toString(), "Upload quota exceeded");
    // 2000 + 400 = 2400 fits. It also shows that the refused upload was not charged: with its 1000
    // bytes still counted, the sum would be 3400.
    const auto fits = uploadPreset (upgraded.getPort(), user, "Small", std::string (400, 's'));
    EXPECT_EQ (fits.status, 200) << fits.body;
    EXPECT_EQ (toReply (patientClient (upgraded.getPort()).Get ("/market-store/presets/free.fx")).status, 200) << "the catalogue is there";
}
