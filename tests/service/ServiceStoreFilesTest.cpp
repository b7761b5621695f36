// The file store follows the rows that name its files: a deleted preset's file and a replaced
// picture leave at once, with their quota; names are stored whole or refused.

#include "service/ServiceStoreHelpers.h"

#include <sqlite3.h>

#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <set>
#include <thread>

using namespace rondivo::test;


// The quota is 3000 bytes and each preset body is 1400: two make 2800 and fit, a third would make
// 4200 and gets 507. Once one is deleted, the same third upload brings the total back to 2800 and
// passes. The folder is read directly after the answer, with no waiting, so a service that removed
// files later in the background would fail here.
TEST (ServiceStoreFiles, DeletingAPresetFreesItsFileAndQuotaBeforeTheAnswer)
{
    ServiceUnderTest s ({ "--max-upload", "2000", "--user-quota", "3000" });
    ASSERT_TRUE (s.service.isRunning()) << s.service.problem();
    const auto store = s.service.dataFolder().getChildFile ("store");
    const auto author = signUp (s, "author");
    // Relative to the store folder, in the same form as the file column of the presets table.
    // Later tests compare the results of filesBelow with that column directly.
    const auto mine = "presets/" + author.id;

    const auto first = uploadPreset (s, author, "First", std::string (1400, 'a'));
    ASSERT_EQ (first.status, 200) << first.body;
    ASSERT_EQ (uploadPreset (s, author, "Second", std::string (1400, 'b')).status, 200);
    EXPECT_EQ (uploadPreset (s, author, "Third", std::string (1400, 'c')).status, 507) << "the quota is used up";
    // Two files also show that the upload refused with 507 left nothing in the author's folder.
    ASSERT_EQ (filesBelow (store, mine).size(), 2u);

    ASSERT_EQ (deletePreset (s, author, first.json["id"].toString().toStdString()).status, 200);
    EXPECT_EQ (filesBelow (store, mine).size(), 1u) << "the deleted preset's file is gone when the answer comes";
    EXPECT_EQ (uploadPreset (s, author, "Third", std::string (1400, 'c')).status, 200) << "and its quota is free again";

    // A catalogue preset deleted by staff leaves the disk as well; a file another row names stays.
    ASSERT_EQ (s.service.runCommand ({ "create-staff", "--data", s.service.dataFolder().getFullPathName(),
                                       "--email", "editor@example.com", "--user-name", "editor" }, "editor-password"), 0);
    // The login's email field carries the user name here. The account built from the answer has a
    // token and an empty id, since the deletion below needs only the right to delete, not a folder
    // of the editor's own.
    const auto staff = toReply (s.client().Post ("/customer/login/", httplib::Params { { "email", "editor" }, { "password", "editor-password" } }));
    const Account editor { staff.json["token"].toString().toStdString(), {} };
    // Checked before the deletion, so that the file's absence afterwards can only come from the
    // deletion and not from a catalogue that lacked it.
    ASSERT_TRUE (store.getChildFile ("presets/narrow.fx").existsAsFile());
    ASSERT_EQ (deletePreset (s, editor, "11").status, 200);
    EXPECT_FALSE (store.getChildFile ("presets/narrow.fx").exists());
    EXPECT_TRUE (store.getChildFile ("presets/wide.fx").existsAsFile());
}

// Quota and size are chosen so that only real replacement passes. Three pictures of 900000 bytes
// make 2700000, under the quota of 3000000, while a fourth kept beside them would make 3600000.
// Five answers of 200 therefore need the old picture's bytes to be given back each time.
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
        // The link is kept from every round, because the older ones must stop working while the
        // newest goes on serving.
        links.push_back (linkPath (r.json["profile_image"]));
    }
    EXPECT_EQ (statuses, std::vector<int> (5, 200)) << "each picture replaces the one before";
    EXPECT_EQ (filesBelow (store, "profiles/" + me.id).size(), 1u);
    EXPECT_EQ (toReply (s.client().Get (links.back())).status, 200);
    // The bound i + 1 < size leaves out the last link, which is the live one, and stays correct
    // for an empty list, where size - 1 would wrap round.
    for (size_t i = 0; i + 1 < links.size(); ++i)
        EXPECT_EQ (toReply (s.client().Get (links[i])).status, 404) << i;
}

// A worker thread deletes a preset and replaces the picture in turn while the main thread kills
// the service in the middle. After the restart, rows and files are compared in both directions: no
// file without a row and no row without its file. The sweep at start may mend the first kind of
// leftover, but a missing file could not be brought back, so that second check depends on the
// order in which the service commits rows and removes files.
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
    // Counts rounds in which both the deletion and the picture change were answered with 200. It
    // is atomic because the main thread polls it while the worker adds to it.
    std::atomic<int> done { 0 };
    std::thread work ([&]
    {
        // Requests sent after the kill get no 200 and add nothing to done, so the loop may run on
        // for a few rounds until it sees stop.
        for (size_t i = 0; i < ids.size() && ! stop; ++i)
        {
            const bool deleted = deletePreset (s, author, ids[i]).status == 200;
            const bool replaced = uploadPicture (s, author, 20000).status == 200;
            done += deleted && replaced ? 1 : 0;
        }
    });
    // The deadline keeps a service that answers nothing from holding the test for ever. Normally
    // the wait ends at ten finished rounds, which leaves up to thirty for the kill to fall into.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (60);
    while (done < 10 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
    // The kill comes before stop is set, so that it meets a worker still sending. The join must
    // come before the restart: a worker still running could otherwise send its remaining deletions
    // to the restarted service and blur what the kill left.
    s.service.kill();
    stop = true;
    work.join();
    ASSERT_LT (done.load(), (int) ids.size()) << "the kill came while the work went on";

    s.service.restart();
    ASSERT_TRUE (s.service.isRunning()) << s.service.problem();
    // Takes both kinds of file in one set, since the checks below do not care whether a preset or
    // a user names a file.
    auto named = column (s.service.databaseFile(), "SELECT file FROM presets UNION SELECT profile_image FROM users");
    auto held = filesBelow (store, "presets/" + author.id);
    const auto pictures = filesBelow (store, "profiles/" + author.id);
    held.insert (pictures.begin(), pictures.end());
    for (auto& f : held)
        EXPECT_EQ (named.count (f), 1u) << f << " is named by no row";
    // One picture remains whichever replacement the kill interrupted: the old one if its row was
    // not yet changed, the new one if it was.
    EXPECT_EQ (pictures.size(), 1u);
    for (auto& f : named)
        EXPECT_TRUE (store.getChildFile (f).existsAsFile()) << f << " is named but missing";
    // The set holds one picture besides the remaining presets, hence the + 1. With ten presets
    // deleted, 30 presets and 1 picture are held, and 40 - 31 + 1 gives 10. At least ten rounds
    // were answered before the kill, so fewer deletions on disk would mean that an answered one
    // was lost.
    EXPECT_GE (ids.size() - held.size() + 1, 10u) << "the deletions before the kill are kept";
}

// A name cut to the stored width would collide with, or pass for, another user's preset. The test
// takes a name of exactly 200 bytes for one user, then has a second user try longer names and the
// very same one, and finally checks that the first user's row and file are untouched.
TEST (ServiceStoreFiles, NamesAreUniqueAsStoredAndLongerOnesRefusedWhole)
{
    ServiceUnderTest s;
    ASSERT_TRUE (s.service.isRunning()) << s.service.problem();
    const auto first = signUp (s, "first"), second = signUp (s, "second");
    // Exactly 200 bytes, the longest name accepted, so a single further byte is the smallest name
    // that must be refused.
    const std::string longest (200, 'Q');

    ASSERT_EQ (uploadPreset (s, first, longest, "<first/>").status, 200);
    struct Case { const char* what; std::string name; };
    // The last case is 101 characters but 202 bytes, so it is refused only if the limit counts
    // bytes. A limit of 200 characters would let it through.
    const Case cases[] = {
        { "one byte over the stored width, equal to a taken name within it", longest + "Z" },
        { "far over", std::string (5000, 'R') },
        { "over in two-byte characters", [] { std::string e; for (int i = 0; i < 101; ++i) e += "\xc3\xa9"; return e; }() },
    };
    for (auto& c : cases)
    {
        const auto refused = uploadPreset (s, second, c.name, "<second/>");
        // Either status will do, as a very long field may be stopped at a different point from one
        // just over the width. The message must speak of the length in both cases, so that the
        // user knows what to change.
        EXPECT_TRUE (refused.status == 400 || refused.status == 413) << c.what << ": " << refused.status;
        EXPECT_TRUE (refused.json["error_message"].toString().containsIgnoreCase ("long")) << c.what << ": " << refused.body;
    }
    EXPECT_EQ (uploadPreset (s, second, longest, "<second/>").status, 409) << "the stored name is taken";
    // The same limit is tried on the two other texts that are stored with an upload, the product
    // name and the clip title, each one byte over at 201.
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

// Two services share one data folder, so no lock inside a single process can settle who gets a
// name. It must be settled in what they share, the database and the store. The first half races
// different users for one name, the second half races one user against himself, and both end by
// comparing the files on disk with the rows.
TEST (ServiceStoreFiles, TwoProcessesOnOneFolderStoreEachNameOnce)
{
    // All sixteen racers sign up from the same address, so the limit per address is raised well
    // above sixteen.
    ServiceUnderTest first ({ "--sign-ups-per-address", "100" });
    ASSERT_TRUE (first.service.isRunning()) << first.service.problem();
    // What the first process has under way in its incoming folder stays when the second starts;
    // the remains of a process that has ended go.
    const auto incoming = first.service.dataFolder().getChildFile ("incoming");
    const auto folders = incoming.findChildFiles (juce::File::findDirectories, false);
    ASSERT_EQ (folders.size(), 1) << "the first process's own folder";
    const auto underWay = folders[0].getChildFile ("upload");
    const auto ended = incoming.getChildFile ("4194305").getChildFile ("upload");   // an older release's, above any process id
    // The file in the first process's folder stands for an upload in progress; create also makes
    // the missing parent folder for the one that stands for an ended process.
    ASSERT_TRUE (underWay.create().wasOk() && underWay.replaceWithText ("part") && ended.create().wasOk());
    ServiceFixture::Options shared;
    shared.data = first.service.dataFolder();
    ServiceFixture second (shared);
    ASSERT_TRUE (second.isRunning()) << second.problem();
    EXPECT_TRUE (underWay.existsAsFile());
    EXPECT_FALSE (ended.getParentDirectory().exists());
    // The planted file has done its work and belongs to no real upload, so it is taken away before
    // the races begin.
    underWay.deleteFile();
    const int ports[] = { first.service.getPort(), second.getPort() };

    std::vector<Account> users;
    for (int i = 0; i < 16; ++i)
        users.push_back (signUp (first, "racer" + std::to_string (i)));

    // Sixteen users upload one new name at once, half through each process, round after round.
    const int rounds = 25;
    for (int round = 0; round < rounds; ++round)
    {
        const auto name = "Contested " + std::to_string (round);
        // Sized before the jobs start, so each job writes an element of its own and needs no lock.
        // The vector must not grow while they run.
        std::vector<int> statuses (users.size());
        std::vector<std::function<void()>> jobs;
        for (size_t i = 0; i < users.size(); ++i)
            jobs.push_back ([&, i] { statuses[i] = uploadPreset (ports[i % 2], users[i], name, "<p/>").status; });
        allAtOnce (jobs);

        // Sixteen uploads must come out as 1 + 15: one stored and the others told that the name is
        // taken. Any other status, such as a server error from a busy database, breaks the second
        // count.
        EXPECT_EQ (std::count (statuses.begin(), statuses.end(), 200), 1) << name;
        EXPECT_EQ (std::count (statuses.begin(), statuses.end(), 409), 15) << name;
        EXPECT_EQ (number (first.service.databaseFile(), "SELECT COUNT(*) FROM presets WHERE name = '" + name + "'"), 1) << name;
    }

    // The refused uploads took their files back: one file per stored name.
    std::set<std::string> held;
    for (auto& u : users)
    {
        const auto mine = filesBelow (first.service.dataFolder().getChildFile ("store"), "presets/" + u.id);
        held.insert (mine.begin(), mine.end());
    }
    // Of 25 rounds with 16 uploads each, 400 in all, 375 were refused. A file left by even one of
    // those would push the count over 25.
    EXPECT_EQ (held.size(), (size_t) rounds);
    EXPECT_EQ (held, column (first.service.databaseFile(), "SELECT file FROM presets WHERE name LIKE 'Contested %'"));

    // One user sending one new name through both processes at once gets one preset, replaced
    // by each upload that finds it stored, and one file.
    const auto& author = users.front();
    for (int round = 0; round < 10; ++round)
    {
        const auto name = "Mine " + std::to_string (round);
        std::vector<int> statuses (16);
        std::vector<std::function<void()>> jobs;
        for (size_t i = 0; i < statuses.size(); ++i)
            jobs.push_back ([&, i] { statuses[i] = uploadPreset (ports[i % 2], author, name, "<mine/>").status; });
        allAtOnce (jobs);
        // No 409 is expected here, since the name belongs to the uploader whichever process stored
        // it first. An upload that loses the race to insert the row has to turn into a
        // replacement.
        EXPECT_EQ (statuses, std::vector<int> (16, 200)) << name;
        EXPECT_EQ (number (first.service.databaseFile(), "SELECT COUNT(*) FROM presets WHERE name = '" + name + "'"), 1) << name;
    }
    // Each replacement gives the row another file or other content, so an old file left behind by
    // any of the 160 uploads would show as an extra entry on the left.
    EXPECT_EQ (filesBelow (first.service.dataFolder().getChildFile ("store"), "presets/" + author.id),
               column (first.service.databaseFile(), ("SELECT file FROM presets WHERE owner_id = " + author.id).c_str()));
}

// Sixteen deletions of one preset run against sixteen uploads of the same name by its author. An
// upload may find the row and replace it, or find it gone and make a new one, and a deletion must
// remove just the file its row names at that moment. Each round checks files against rows, and the
// end checks that no quota was lost over all rounds.
TEST (ServiceStoreFiles, DeletionsRacingReuploadsOfOneNameLeaveEveryFileNamedAndTheQuotaExact)
{
    const int fileBytes = 1000;
    // Leaves ample room in a round: the first file and sixteen uploads come to 17000 bytes even if
    // all were counted at once, so a 507 there would be an error in the accounting.
    ServiceUnderTest s ({ "--user-quota", "40000" });
    ASSERT_TRUE (s.service.isRunning()) << s.service.problem();
    const auto store = s.service.dataFolder().getChildFile ("store");
    const auto author = signUp (s, "racing");
    const int port = s.service.getPort();

    for (int round = 0; round < 20; ++round)
    {
        const auto first = uploadPreset (s, author, "Racing", std::string (fileBytes, 'a'));
        ASSERT_EQ (first.status, 200) << first.body;
        const auto id = first.json["id"].toString().toStdString();

        std::vector<int> deletions (16), uploads (16);
        std::vector<std::function<void()>> jobs;
        for (size_t i = 0; i < 16; ++i)
        {
            // All sixteen deletions use the id of the first upload. Just one may succeed, which
            // also means that a preset uploaded after the deletion gets a new id; with the old id
            // again, a second deletion would find it and answer 200.
            jobs.push_back ([&, i] { deletions[i] = deletePreset (port, author, id).status; });
            jobs.push_back ([&, i] { uploads[i] = uploadPreset (port, author, "Racing", std::string (fileBytes, 'b')).status; });
        }
        allAtOnce (jobs);
        EXPECT_EQ (std::count (deletions.begin(), deletions.end(), 200), 1) << "round " << round;
        EXPECT_EQ (std::count (deletions.begin(), deletions.end(), 404), 15) << "round " << round;
        EXPECT_EQ (uploads, std::vector<int> (16, 200)) << "round " << round;

        const auto held = filesBelow (store, "presets/" + author.id);
        EXPECT_EQ (held, column (s.service.databaseFile(), ("SELECT file FROM presets WHERE owner_id = " + author.id).c_str()))
            << "round " << round << ": every file of the author is named by a row, and every row's file is there";
    }

    // With the author's presets gone, the whole quota is free again.
    for (auto& id : column (s.service.databaseFile(), ("SELECT id FROM presets WHERE owner_id = " + author.id).c_str()))
        ASSERT_EQ (deletePreset (s, author, id).status, 200);
    EXPECT_TRUE (filesBelow (store, "presets/" + author.id).empty());
    // 39000 of 40000 bytes leaves a margin of 1000, one file's size. Even one lost file in every
    // tenth round, 2000 bytes over the twenty rounds, would make this upload 41000 and have it
    // refused.
    const auto whole = uploadPreset (s, author, "Whole quota", std::string (39000, 'q'));
    EXPECT_EQ (whole.status, 200) << whole.body;
}


// A small disk is filled to the last byte and every kind of writing request is sent to it. Uploads
// must be refused with 507 and leave neither file nor row, while requests that write little may go
// either way. A deletion has to work without any free space to start from, and what it frees must
// be usable again.
TEST (ServiceStoreFiles, OnAFullDiskWritesAnswer507LeaveNoStrayFileAndADeletionFreesSpace)
{
    SmallDisk disk ("8m");
    ASSERT_TRUE (disk.mounted) << disk.problem;
    // Declared before the service, as the disk is, so that both are destroyed after it and the
    // service does not lose its folders while it runs.
    TempFolder catalogue;
    auto options = disk.serviceOptions (catalogue);
    ServiceFixture service (options);
    ASSERT_TRUE (service.isRunning()) << service.problem();
    const int port = service.getPort();
    auto client = clientOf (port);
    const auto signUpReply = toReply (client.Post ("/customer/register/", httplib::Params {
        { "email", "filler@example.com" }, { "password", "correct horse" }, { "user_name", "filler" } }));
    ASSERT_EQ (signUpReply.status, 200) << signUpReply.body;
    const Account author { signUpReply.json["token"].toString().toStdString(), signUpReply.json["id"].toString().toStdString() };

    // A few uploads, then the disk fills up below the store's own limit. (Bodies stay under the
    // gate's read-ahead: a spooled body's space is given back when its connection closes, which
    // could come after the filling.)
    std::vector<std::string> ids;
    for (int i = 0; i < 3; ++i)
    {
        const auto r = uploadPreset (port, author, "Kept " + std::to_string (i), std::string (50000, 'k'));
        ASSERT_EQ (r.status, 200) << r.body;
        ids.push_back (r.json["id"].toString().toStdString());
    }
    disk.fill();
    // The rest of the test relies on this. With some bytes left over, a small upload could be
    // stored and the required 507 would not come.
    ASSERT_EQ (disk.freeBytes(), 0);
    const auto bearer = ServiceUnderTest::bearer (author.token);
    // The first four bytes are the start of a JPEG file and the rest is padding, so that the
    // upload is refused for want of space and not because it is no picture.
    std::string jpeg = "\xFF\xD8\xFF\xE0";
    jpeg.resize (5000, 'j');
    // mustRefuse is true for requests that have to store a file of their own. For the others both
    // 200 and 507 are right, since a small change may fit into space the database already has.
    // Each send opens a connection of its own, so one refused request cannot affect the next, and
    // it refers to locals of this test, so it must not outlive them.
    struct Case { const char* what; std::function<httplib::Result()> send; bool mustRefuse; };
    const Case cases[] = {
        { "preset upload", [&] { return clientOf (port).Post ("/presets/upload_preset/", bearer, httplib::MultipartFormDataItems {
              { "name", "Small", "", "" }, { "product_name", "Rondivo", "", "" }, { "preset_file", std::string (3000, 's'), "p.fx", "" } }); }, true },
        { "spooled preset upload", [&] { return clientOf (port).Post ("/presets/upload_preset/", bearer, httplib::MultipartFormDataItems {
              { "name", "Large", "", "" }, { "product_name", "Rondivo", "", "" }, { "preset_file", std::string (300000, 'l'), "p.fx", "" } }); }, true },
        { "replacing upload", [&] { return clientOf (port).Post ("/presets/upload_preset/", bearer, httplib::MultipartFormDataItems {
              { "name", "Kept 1", "", "" }, { "product_name", "Rondivo", "", "" }, { "preset_file", std::string (3000, 'r'), "p.fx", "" } }); }, true },
        { "clip upload", [&] { return clientOf (port).Post ("/audioclip/upload_audio/", bearer, httplib::MultipartFormDataItems {
              { "title", "Loop", "", "" }, { "audio_file", std::string (3000, 'w'), "loop.wav", "audio/wav" } }); }, true },
        { "profile picture", [&] { return clientOf (port).Post ("/registration/upload_profile_image/", bearer, httplib::MultipartFormDataItems {
              { "profile_image", jpeg, "me.jpg", "image/jpeg" } }); }, true },
        { "crash report", [&] { return clientOf (port).Post ("/crashlogs/report_crash/", httplib::MultipartFormDataItems {
              { "product_name", "Rondivo", "", "" }, { "crash_file", std::string (3000, 'c'), "crash.txt", "text/plain" } }); }, false },
        { "sign-up", [&] { return clientOf (port).Post ("/customer/register/", httplib::Params {
              { "email", "late@example.com" }, { "password", "correct horse" }, { "user_name", "late" } }); }, false },
        { "login", [&] { return clientOf (port).Post ("/customer/login/", httplib::Params {
              { "email", "filler" }, { "password", "correct horse" } }); }, false },
        { "purchase", [&] { return clientOf (port).Post ("/presets/purchase/", bearer, httplib::Params { { "preset_id", "10" } }); }, false },
        { "profile change", [&] { return clientOf (port).Post ("/registration/set_user_info/", bearer, httplib::Params {
              { "headline", std::string (400, 'h') } }); }, false },
        { "error e-mail", [&] { return clientOf (port).Post ("/send_error_email/", httplib::Params {
              { "subject", "full" }, { "message", std::string (5000, 'm') } }); }, false },
    };
    for (auto& c : cases)
    {
        const auto r = toReply (c.send());
        if (c.mustRefuse)
        {
            EXPECT_EQ (r.status, 507) << c.what << ": " << r.body;
        }
        else
        {
            EXPECT_TRUE (r.status == 200 || r.status == 507) << c.what << ": " << r.status << " " << r.body;
        }
        // Wherever 507 is given, required or not, the message has to name storage as the reason.
        if (r.status == 507)
        {
            EXPECT_TRUE (r.json["error_message"].toString().containsIgnoreCase ("storage")) << c.what << ": " << r.body;
        }
    }

    // No file without a row, nor a row without its file.
    const auto store = service.dataFolder().getChildFile ("store");
    const auto named = column (service.databaseFile(), "SELECT file FROM presets UNION SELECT file FROM clips UNION SELECT profile_image FROM users");
    auto held = filesBelow (store, "presets/" + author.id);
    for (auto* folder : { "uploads/", "profiles/" })
    {
        const auto more = filesBelow (store, folder + author.id);
        held.insert (more.begin(), more.end());
    }
    for (auto& f : held)
        EXPECT_EQ (named.count (f), 1u) << f << " is named by no row";
    // Three files, as before the disk was filled. This covers the refused replacement of "Kept 1"
    // too: its old file must stay until a new one is safely written, or the count would be two.
    EXPECT_EQ (held.size(), ids.size());

    // A deletion still goes through, and its file's space is free again when it answers.
    const auto before = disk.freeBytes();
    const auto deleted = deletePreset (port, author, ids.front());
    EXPECT_EQ (deleted.status, 200) << deleted.body;
    EXPECT_EQ (filesBelow (store, "presets/" + author.id).size(), ids.size() - 1);
    EXPECT_GE (disk.freeBytes(), before + 50000);
    // So does the next one, and what they freed takes an upload again.
    EXPECT_EQ (deletePreset (port, author, ids.back()).status, 200);
    // Two deletions freed some 100000 bytes, and the new preset needs 30000 plus what its row
    // takes.
    const auto after = uploadPreset (port, author, "Fits again", std::string (30000, 'n'));
    EXPECT_EQ (after.status, 200) << after.body;
    // Three uploads, less two deletions, plus the last upload leave two rows, which is ids.size()
    // - 1.
    EXPECT_EQ (number (service.databaseFile(), "SELECT COUNT(*) FROM presets WHERE owner_id = " + author.id), (std::int64_t) ids.size() - 1);
}

// Names are checked by code point and brought to one canonical form before they are compared or
// stored. The first part sends names with control and direction characters and expects no row from
// them; the second sends one name in two encodings and expects a single preset by every route:
// upload, look-up, search and download.
TEST (ServiceStoreFiles, NamesWithHiddenControlsAreRefusedAndEachNameHasOneStoredForm)
{
    ServiceUnderTest s;
    ASSERT_TRUE (s.service.isRunning()) << s.service.problem();
    const int port = s.service.getPort();
    const auto author = signUp (s, "namer"), other = signUp (s, "other");

    struct Case { const char* what; std::string text; };
    // The NUL case gives its length, 6 + 1 + 5 = 12, because a string made from the plain literal
    // would end at the NUL and hide it. Literals are split after an escape where the next letter
    // is a hex digit, as in "\xae" "exe", since the compiler would otherwise read the letter as
    // part of the escape.
    const Case hidden[] = {
        { "a line feed", "Line\nBreak" },
        { "a carriage return", "Carriage\rReturn" },
        { "a tab", "Tab\tbed" },
        { "a NUL", std::string ("Before\0After", 12) },
        { "an escape sequence", "Red\x1b[31m" },
        { "DEL", "Del\x7f" },
        { "a C1 control", "Next\xc2\x85Line" },
        { "a right-to-left override", "Evil\xe2\x80\xae" "exe.fx" },
        { "a left-to-right embedding", "\xe2\x80\xaa" "Embedded" },
        { "a first-strong isolate", "Iso\xe2\x81\xa8late" },
        { "a pop directional isolate", "Pop\xe2\x81\xa9" },
    };
    for (auto& c : hidden)
    {
        const auto name = uploadPreset (port, author, c.text, "<p/>");
        EXPECT_EQ (name.status, 400) << "preset name with " << c.what;
        EXPECT_FALSE (name.json["error_message"].toString().isEmpty()) << c.what;
        // The preset's own name is harmless here, so a 400 can only come from the product name.
        EXPECT_EQ (uploadPreset (port, author, "Plain", "<p/>", "Rondivo" + c.text).status, 400) << "product with " << c.what;
        const auto title = toReply (clientOf (port).Post ("/audioclip/upload_audio/", ServiceUnderTest::bearer (author.token),
            httplib::MultipartFormDataItems { { "title", c.text, "", "" }, { "audio_file", "RIFF", "t.wav", "audio/wav" } }));
        EXPECT_EQ (title.status, 400) << "clip title with " << c.what;
        EXPECT_FALSE (title.json["error_message"].toString().isEmpty()) << c.what;
    }
    // No row at all for this author, which also shows that none of the texts was stored in a
    // cleaned-up form.
    EXPECT_EQ (number (s.service.databaseFile(), "SELECT COUNT(*) FROM presets WHERE owner_id = " + author.id), 0);
    EXPECT_EQ (number (s.service.databaseFile(), "SELECT COUNT(*) FROM clips WHERE owner_id = " + author.id), 0);
    // The mark at the end is U+200F, encoded e2 80 8f, and the refused override U+202E is e2 80
    // ae. They share their first two bytes, so a check on those alone would refuse this ordinary
    // name.
    EXPECT_EQ (uploadPreset (port, author, "\xd7\xa9\xd7\x9c\xd7\x95\xd7\x9d\xe2\x80\x8f 2", "<p/>").status, 200)
        << "right-to-left text with a right-to-left mark is a name like any other";

    // One name typed composed (U+00E9) or decomposed (e + U+0301) is one name, stored composed.
    const std::string composed = "Caf\xc3\xa9", decomposed = "Cafe\xcc\x81";
    const auto first = uploadPreset (port, author, decomposed, "<first/>");
    ASSERT_EQ (first.status, 200) << first.body;
    EXPECT_EQ (first.json["name"].toString().toStdString(), composed);
    // Sent by the other user before the author uploads again, so the name is held only by the row
    // that came in decomposed.
    EXPECT_EQ (uploadPreset (port, other, composed, "<other/>").status, 409) << "the composed form is the same, taken name";
    const auto again = uploadPreset (port, author, composed, "<again/>");
    ASSERT_EQ (again.status, 200) << again.body;
    EXPECT_EQ (again.json["id"], first.json["id"]) << "its author's upload in the other form replaces it";
    // A single entry in composed form: neither a second row in the other form nor the original
    // spelling was kept.
    EXPECT_EQ (column (s.service.databaseFile(), "SELECT name FROM presets WHERE name LIKE 'Caf%'"), std::set<std::string> { composed });
    const auto found = toReply (clientOf (port).Post ("/presets/get_preset/", httplib::Params {
        { "preset_name", decomposed }, { "product_name", "Rondivo" } }));
    EXPECT_EQ (found.json["id"], first.json["id"]) << "a look-up in either form finds it";
    const auto searched = toReply (clientOf (port).Post ("/presets/get_presets/", httplib::Params {
        { "search", decomposed }, { "product_name", "Rondivo" } }));
    ASSERT_EQ (searched.json["presets"].size(), 1) << searched.body;
    EXPECT_EQ (searched.json["presets"][0]["id"], first.json["id"]) << "and so does a search";
    // The address spells the accent as a plain e followed by %CC%81, so the download has to
    // compose the name after decoding it.
    const auto file = clientOf (port).Get ("/presets/download_preset/?product_name=Rondivo&preset_name=Cafe%CC%81");
    ASSERT_TRUE (file);
    EXPECT_EQ (file->body, "<again/>");

    // Full-width letters are another form of writing, not another way of encoding one: they stay
    // a name of their own, shown as their author typed it.
    const std::string fullWidth = "\xef\xbc\xa3\xef\xbd\x81\xef\xbd\x86\xc3\xa9";
    const auto wide = uploadPreset (port, other, fullWidth, "<wide/>");
    EXPECT_EQ (wide.status, 200) << wide.body;
    EXPECT_EQ (wide.json["name"].toString().toStdString(), fullWidth);
}

// Three rounds fill the disk, sign in, delete, race and restart, to show that deletions do not use
// up some reserve that works only once. The six presets of a round are all deleted in it: the
// first alone, three during races and two after the restart. Files and rows are compared at the
// end of each round.
TEST (ServiceStoreFiles, AFullDiskIsFreedByEveryDeletionHoweverOftenItFillsAndLoginsStillWork)
{
    SmallDisk disk ("30m");
    ASSERT_TRUE (disk.mounted) << disk.problem;
    TempFolder catalogue;
    auto options = disk.serviceOptions (catalogue);
    options.extraArguments = { "--sign-ups-per-address", "100" };
    ServiceFixture service (options);
    ASSERT_TRUE (service.isRunning()) << service.problem();
    const auto store = service.dataFolder().getChildFile ("store");
    // The port is asked for at each request, here and below, rather than kept in a variable, so
    // nothing depends on it staying the same over a restart.
    auto account = [&] (const std::string& name)
    {
        const auto r = toReply (clientOf (service.getPort()).Post ("/customer/register/", httplib::Params {
            { "email", name + "@example.com" }, { "password", "correct horse" }, { "user_name", name } }));
        return Account { r.json["token"].toString().toStdString(), r.json["id"].toString().toStdString() };
    };
    const auto author = account ("owner"), racer = account ("racer");
    ASSERT_FALSE (author.token.empty() || racer.token.empty());
    const int fileBytes = 1000000;
    // Runs on over the rounds, so the names are new each time (0 to 5, 6 to 11, 12 to 17) and
    // every upload makes a preset of its own instead of replacing one.
    int uploaded = 0;

    // Round after round the owner's presets fill what the disk has, something else fills the
    // rest, and the owner signs in and deletes, alone and while uploads race the deletions; then
    // the service restarts (politely, then killed) on the full disk.
    for (int round = 0; round < 3; ++round)
    {
        // Gives back what the last round's filling took; without it the six uploads of a million
        // bytes each would find no room.
        disk.unfill();
        std::vector<std::string> ids;
        for (int i = 0; i < 6; ++i)
        {
            const auto r = uploadPreset (service.getPort(), author, "Filling " + std::to_string (uploaded++), std::string (fileBytes, 'f'));
            ASSERT_EQ (r.status, 200) << "round " << round << ": " << r.body;
            ids.push_back (r.json["id"].toString().toStdString());
        }
        disk.fill();
        ASSERT_EQ (disk.freeBytes(), 0) << "round " << round;

        // A right password signs in on a full disk, and its session serves.
        const auto login = toReply (clientOf (service.getPort()).Post ("/customer/login/", httplib::Params {
            { "email", "owner" }, { "password", "correct horse" } }));
        // The login has to hand out a session although there is no room to write it. All deletions
        // below use this token, so they also show that the session is honoured before and after it
        // reaches the disk.
        ASSERT_EQ (login.status, 200) << "round " << round << ": " << login.body;
        const Account owner { login.json["token"].toString().toStdString(), author.id };

        // A deletion alone frees its file's bytes, but for the few pages the database needed.
        auto deleteAndCheck = [&] (const std::string& id, const char* what)
        {
            const auto file = column (service.databaseFile(), ("SELECT file FROM presets WHERE id = " + id).c_str());
            ASSERT_EQ (file.size(), 1u) << what;
            const auto deleted = deletePreset (service.getPort(), owner, id);
            EXPECT_EQ (deleted.status, 200) << "round " << round << ", " << what << ": " << deleted.body;
            EXPECT_FALSE (store.getChildFile (*file.begin()).exists()) << "round " << round << ", " << what;
        };
        const auto before = disk.freeBytes();
        deleteAndCheck (ids[0], "alone");
        // At least 1000000 - 65536 = 934464 bytes must come back. The allowance covers the
        // database's own writing and is far too small to hide a file that stayed.
        EXPECT_GE (disk.freeBytes(), before + fileBytes - 64 * 1024) << "round " << round;

        // Filled again each time, deletions racing uploads of another account all go through.
        for (size_t i = 1; i < 4; ++i)
        {
            // Starting from a full disk, the uploads have only what the deletion frees: about
            // 1000000 bytes for six uploads of 200000, which want 1200000. Some may fit and some
            // not, depending on timing, so each may get 200 or 507, while the deletion has to
            // succeed in any order.
            disk.fill();
            std::vector<int> uploads (6);
            std::vector<std::function<void()>> jobs;
            jobs.push_back ([&, i] { deleteAndCheck (ids[i], "racing uploads"); });
            for (size_t u = 0; u < uploads.size(); ++u)
                jobs.push_back ([&, u, i] {
                    uploads[u] = uploadPreset (service.getPort(), racer, "Race " + std::to_string (round) + "-" + std::to_string (i) + "-"
                                               + std::to_string (u), std::string (200000, 'r')).status; });
            allAtOnce (jobs);
            for (auto status : uploads)
                EXPECT_TRUE (status == 200 || status == 507) << "round " << round << ": " << status;
        }

        // Full again, the service restarts; the session signed in on the full disk still serves
        // (it was written once a deletion made room), and so does a deletion.
        disk.fill();
        // The middle round kills the service, the first and last stop it in the ordinary way.
        // After a kill it must come up on a full disk with whatever its database files held at
        // that moment.
        if (round == 1)
            service.killAndRestart();
        else
            service.restart();
        ASSERT_TRUE (service.isRunning()) << "round " << round << ": " << service.problem();
        deleteAndCheck (ids[4], "after the restart");
        // Takes away the space the last deletion freed, so that the restarted service has to
        // delete once more from nothing.
        disk.fill();
        deleteAndCheck (ids[5], "after the restart, full again");

        // Every file of the owner is named by a row, and every row's file is there.
        const auto held = filesBelow (store, "presets/" + author.id);
        EXPECT_EQ (held, column (service.databaseFile(), ("SELECT file FROM presets WHERE owner_id = " + author.id).c_str()))
            << "round " << round;
    }
}

namespace
{
/** The folders directly in `folder`. */
std::set<std::string> foldersIn (const juce::File& folder)
{
    // Looks at one level only and skips plain files, so lock files lying beside the upload folders
    // are not counted.
    std::set<std::string> out;
    for (auto& f : folder.findChildFiles (juce::File::findDirectories, false))
        out.insert (f.getFileName().toStdString());
    return out;
}

/** An upload of a preset in raw bytes, sent in two steps. */
struct SplitUpload
{
    // Builds the whole request at once, so that Content-Length states the full body. When only
    // half has been sent, the service knows that more is to come and keeps the upload open. The
    // content must not contain a line starting with the boundary, --b, as it would end the part
    // early.
    SplitUpload (int port, const Account& a, const std::string& name, const std::string& content) : raw (port)
    {
        const std::string part = "Content-Disposition: form-data; name=";
        const auto body = "--b\r\n" + part + "\"name\"\r\n\r\n" + name + "\r\n--b\r\n" + part + "\"product_name\"\r\n\r\nRondivo\r\n"
                          "--b\r\n" + part + "\"preset_file\"; filename=\"p.fx\"\r\nContent-Type: text/xml\r\n\r\n" + content + "\r\n--b--\r\n";
        bytes = "POST /presets/upload_preset/ HTTP/1.1\r\nHost: x\r\nAuthorization: Bearer " + a.token
                + "\r\nContent-Type: multipart/form-data; boundary=b\r\nContent-Length: " + std::to_string (body.size()) + "\r\n\r\n" + body;
    }
    bool sendFirstHalf() { return raw.send (bytes.substr (0, bytes.size() / 2)); }
    // Cuts at the same place as sendFirstHalf, so the two pieces join without gap or overlap. It
    // must be called after it, and waits for the status of the answer.
    int sendRest()
    {
        raw.send (bytes.substr (bytes.size() / 2));
        return raw.status (120000);
    }

    RawConnection raw;
    std::string bytes;
};
} // namespace

// As process 1 in its own namespace, each service has the same process id and cannot see the
// other, so an id says nothing about who owns an upload folder or whether the owner still runs.
// The test plants leftovers of several kinds, starts a second service during an upload to the
// first, and checks that just the leftovers go. Then it follows a killed process's folder,
// ordinary stops, and an upload folder that is not a folder.
TEST (ServiceStoreFiles, ProcessesInPidNamespacesOfTheirOwnKeepToTheirOwnUploadFolders)
{
    // Each service runs as process 1 of a pid namespace of its own, as in a container.
    TempFolder shared, elsewhere;
    ServiceFixture::Options options;
    options.data = shared / "data";
    // With --fork the service itself, not unshare, becomes process 1 of the new namespace, and
    // --kill-child has it killed when unshare dies, so killing what the fixture started reaches
    // the service too.
    options.launcher = { "unshare", "--pid", "--fork", "--kill-child" };
    // The upload below stays half sent for as long as the second service takes to start; a short
    // limit on the body would end it with a failure that has nothing to do with the folders.
    options.extraArguments = { "--body-timeout", "600" };
    ServiceFixture first (options);
    ASSERT_TRUE (first.isRunning()) << first.problem();
    const auto incoming = options.data.getChildFile ("incoming");
    const auto firstFolders = foldersIn (incoming);
    ASSERT_EQ (firstFolders.size(), 1u);

    const auto signUpReply = toReply (clientOf (first.getPort()).Post ("/customer/register/", httplib::Params {
        { "email", "spooler@example.com" }, { "password", "correct horse" }, { "user_name", "spooler" } }));
    ASSERT_EQ (signUpReply.status, 200) << signUpReply.body;
    const Account author { signUpReply.json["token"].toString().toStdString(), signUpReply.json["id"].toString().toStdString() };

    // What processes that have ended left behind: a folder whose lock nobody holds, an older
    // release's folder named by a process id no process has, a stray file, and a link.
    const auto deadLock = incoming.getChildFile ("0123456789abcdef01234567.lock");
    const auto deadFolder = incoming.getChildFile ("0123456789abcdef01234567");
    const auto olderFolder = incoming.getChildFile ("4194305");
    // One chain, so that the test stops if any of the leftovers could not be made; a missing one
    // would pass for cleared later on.
    ASSERT_TRUE (deadLock.replaceWithText ("") && deadFolder.getChildFile ("part").create().wasOk()
                 && deadFolder.getChildFile ("part").replaceWithText (std::string (20000, 'p'))
                 && olderFolder.getChildFile ("part").create().wasOk() && incoming.getChildFile ("stray").replaceWithText ("s")
                 && elsewhere.get().getChildFile ("keep").replaceWithText ("kept"));
    // The target lies outside the data folder and holds one file. A clearing that followed the
    // link instead of removing it would delete that file.
    ASSERT_TRUE (elsewhere.get().createSymbolicLink (incoming.getChildFile ("link"), true));

    // An upload is under way at the first process when the second starts on the same folder:
    // one still arriving, and one whose file is being written into the first's folder.
    const auto written = incoming.getChildFile (*firstFolders.begin()).getChildFile ("being-written");
    ASSERT_TRUE (written.replaceWithText ("part"));
    // Three million bytes, so that half of the request is far more than one read and the first
    // service is in the middle of the body when the second clears the shared folder.
    SplitUpload upload (first.getPort(), author, "Under way", std::string (3000000, 'u'));
    ASSERT_TRUE (upload.sendFirstHalf());
    ServiceFixture second (options);
    ASSERT_TRUE (second.isRunning()) << second.problem();
    // Sent only after the second service has reported that it runs, so its clearing at start falls
    // within the upload.
    const auto status = upload.sendRest();
    EXPECT_EQ (status, 200) << "the first process's upload went on while the second started";
    const auto stored = clientOf (first.getPort()).Get ("/presets/download_preset/?product_name=Rondivo&preset_name=Under%20way");
    ASSERT_TRUE (stored);
    EXPECT_EQ (stored->body.size(), 3000000u);
    // The token came from the first service and is accepted by the second, as both read the same
    // database.
    EXPECT_EQ (uploadPreset (second.getPort(), author, "Through the second", "<p/>").status, 200);

    // The second process cleared only what ended processes left: the first's folder is there,
    // and the link went without its target.
    EXPECT_EQ (written.loadFileAsString(), "part");
    auto now = foldersIn (incoming);
    ASSERT_EQ (now.size(), 2u) << "a folder each";
    EXPECT_EQ (now.count (*firstFolders.begin()), 1u);
    EXPECT_FALSE (deadFolder.exists() || deadLock.exists() || olderFolder.exists() || incoming.getChildFile ("stray").exists());
    // Both questions are needed: the target is a folder, so existsAsFile is false even while the
    // link is there, and isSymbolicLink looks at the link itself.
    EXPECT_FALSE (incoming.getChildFile ("link").existsAsFile() || incoming.getChildFile ("link").isSymbolicLink());
    EXPECT_EQ (elsewhere.get().getChildFile ("keep").loadFileAsString(), "kept");

    // Killed, the first leaves its folder; the next process to start removes it, not the second's.
    first.kill();
    // Two names were found above, so taking out the first service's leaves the second's, which has
    // to outlive the next start.
    now.erase (*firstFolders.begin());
    const auto secondFolder = *now.begin();
    ServiceFixture third (options);
    ASSERT_TRUE (third.isRunning()) << third.problem();
    now = foldersIn (incoming);
    // Two again, but not the same two: the second service's folder and the third's own, with the
    // killed one's gone.
    EXPECT_EQ (now.size(), 2u);
    EXPECT_EQ (now.count (*firstFolders.begin()), 0u);
    EXPECT_EQ (now.count (secondFolder), 1u);
    second.stop();
    third.stop();
    EXPECT_TRUE (foldersIn (incoming).empty()) << "a process that stops takes its folder with it";

    // An upload folder that is a file, or a link to a folder elsewhere, is made a folder again
    // (the link's target left as it was), and uploads go on.
    for (const bool asLink : { false, true })
    {
        // On the second pass this clears the real folder the first pass had made, so that the link
        // can be put in its place.
        ASSERT_TRUE (incoming.deleteRecursively());
        if (asLink)
            ASSERT_TRUE (elsewhere.get().createSymbolicLink (incoming, true));
        else
            ASSERT_TRUE (incoming.replaceWithText ("not a folder"));
        // The namespaces do not matter for this part, so the service is started directly.
        options.launcher.clear();
        ServiceFixture again (options);
        ASSERT_TRUE (again.isRunning()) << again.problem();
        EXPECT_TRUE (incoming.isDirectory() && ! incoming.isSymbolicLink()) << asLink;
        EXPECT_EQ (uploadPreset (again.getPort(), author, asLink ? "Past a link" : "Past a file", "<p/>").status, 200) << asLink;
        // Still just the one file, "keep": neither the clearing nor the upload wrote or removed
        // anything through the link.
        EXPECT_EQ (elsewhere.get().findChildFiles (juce::File::findFilesAndDirectories, false).size(), 1) << asLink;
    }
}

// Separates two names of a clip: the one its owner gave it, kept in the row and used to find it,
// and the one its file has on disk, which is limited to plain characters. Each clip is uploaded,
// looked up by its name and downloaded, and its content shows whether the right file came back.
TEST (ServiceStoreFiles, AClipIsFoundByTheNameItWasUploadedUnderAndItsFileIsNamedApart)
{
    ServiceUnderTest s;
    ASSERT_TRUE (s.service.isRunning()) << s.service.problem();
    const int port = s.service.getPort();
    const auto author = signUp (s, "clipper"), other = signUp (s, "another");
    auto upload = [port] (const Account& a, const std::string& filename, const std::string& content)
    {
        return toReply (clientOf (port).Post ("/audioclip/upload_audio/", ServiceUnderTest::bearer (a.token), httplib::MultipartFormDataItems {
            { "audio_file", content, filename, "audio/wav" } }));
    };
    auto info = [port] (const Account& a, const std::string& filename)
    {
        return toReply (clientOf (port).Post ("/audioclip/get_audio_info/", ServiceUnderTest::bearer (a.token), httplib::Params {
            { "filename", filename } }));
    };
    std::string fourByteName;
    for (int i = 0; i < 50; ++i)
        fourByteName += "\xf0\x9f\xa5\x81";   // 200 bytes, the longest name there is

    // The two differ in one row only: the decomposed accent is stored composed, as with preset
    // names. Everything else, punctuation and spaces included, must come back as it was sent.
    struct Case { std::string uploaded, stored; };
    const Case names[] = {
        { "Kick (2).wav", "Kick (2).wav" },
        { "Caf\xc3\xa9 \xc3\x9cn\xc3\xaf" "code \xe6\x97\xa5\xe6\x9c\xac.wav", "Caf\xc3\xa9 \xc3\x9cn\xc3\xaf" "code \xe6\x97\xa5\xe6\x9c\xac.wav" },
        { "Snare #1 & Clap.wav", "Snare #1 & Clap.wav" },
        { "100% Loop.wav", "100% Loop.wav" },
        { "Bass+Sub=Low.aiff", "Bass+Sub=Low.aiff" },
        { "Hat [final] {v2}.wav", "Hat [final] {v2}.wav" },
        { "It's a 'take'.wav", "It's a 'take'.wav" },
        { "Vox; comma, dot..wav", "Vox; comma, dot..wav" },
        { "Cafe\xcc\x81 decomposed.wav", "Caf\xc3\xa9 decomposed.wav" },
        { ".hidden~ $tilde@at.mp3", ".hidden~ $tilde@at.mp3" },
        { fourByteName, fourByteName },
    };
    const auto uploads = s.service.dataFolder().getChildFile ("store/uploads/" + author.id);
    for (auto& n : names)
    {
        // Puts the name into the content, so every clip has different audio and a file mixed up
        // with another clip's would be noticed.
        const auto content = "audio of " + n.uploaded;
        const auto stored = upload (author, n.uploaded, content);
        ASSERT_EQ (stored.status, 200) << n.uploaded << ": " << stored.body;
        EXPECT_EQ (stored.json["filename"].toString().toStdString(), n.stored);

        // Asked for by the name it was uploaded under, the clip is found, with its own audio.
        const auto found = info (author, n.uploaded);
        ASSERT_EQ (found.status, 200) << n.uploaded << ": " << found.body;
        EXPECT_EQ (found.json["id"], stored.json["id"]) << n.uploaded;
        const auto audio = clientOf (port).Get (linkPath (found.json["download_link"]).c_str(), ServiceUnderTest::bearer (author.token));
        ASSERT_TRUE (audio) << n.uploaded;
        EXPECT_EQ (audio->body, content) << n.uploaded;
        // Another account's clip of the same name is that account's, found by it.
        if (&n == &names[0])
        {
            const auto theirs = upload (other, n.uploaded, "theirs");
            ASSERT_EQ (theirs.status, 200) << theirs.body;
            EXPECT_EQ (info (other, n.uploaded).json["id"], theirs.json["id"]);
            EXPECT_EQ (info (author, n.uploaded).json["id"], stored.json["id"]);
        }
    }
    // On disk every file has a name of harmless characters of its own.
    for (auto& f : uploads.findChildFiles (juce::File::findFiles, false))
        EXPECT_TRUE (f.getFileName().containsOnly ("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789.-_ ")
                     && ! f.getFileName().startsWithChar ('.')) << f.getFileName();

    // Names beyond the rules are refused whole: a control character, more than 200 bytes.
    EXPECT_EQ (upload (author, "Tab\there.wav", "x").status, 400);
    // The 200 bytes accepted above plus one, so the limit is tried on both sides.
    EXPECT_EQ (upload (author, fourByteName + "a", "x").status, 400);

    // A clip an older release stored under a rewritten name stays found by that name, and by
    // the name it was uploaded under.
    sqlite3* db = nullptr;
    ASSERT_EQ (sqlite3_open (s.service.databaseFile().getFullPathName().toRawUTF8(), &db), SQLITE_OK);
    sqlite3_busy_timeout (db, 5000);
    const auto insert = "INSERT INTO clips (owner_id, title, filename, file, preview) VALUES (" + author.id
                        + ", 'Old', 'Old _3_ take.wav', 'uploads/" + author.id + "/0a0b0c-Old _3_ take.wav', '')";
    EXPECT_EQ (sqlite3_exec (db, insert.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
    // Read before the connection closes, since the last row id belongs to the connection that made
    // the insert.
    const auto oldId = sqlite3_last_insert_rowid (db);
    sqlite3_close (db);
    // The second name becomes the first when each parenthesis is replaced by an underscore: "(3)"
    // gives "_3_". Both must lead to the same row.
    for (const char* asked : { "Old _3_ take.wav", "Old (3) take.wav" })
    {
        const auto found = info (author, asked);
        EXPECT_EQ (found.status, 200) << asked << ": " << found.body;
        // Compared as 64-bit numbers, the type in which SQLite gives its row ids.
        EXPECT_EQ (found.json["id"].toString().getLargeIntValue(), oldId) << asked;
    }
}
