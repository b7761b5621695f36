// The service on a disk that is full: what a deletion gives back to the disk, and what becomes
// of the sessions of logins the database has no room for. Each test mounts a real tmpfs (root).

#include "service/ServiceStoreHelpers.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <random>

using namespace rondivo::test;

namespace
{
constexpr std::int64_t reserveSize = 256 * 1024;

/** What a file takes of the disk (its allocated blocks), or a folder's files together; 0 when missing. */
std::int64_t diskBytesOf (const juce::File& f)
{
    if (f.isDirectory())
    {
        std::int64_t total = 0;
        for (auto& child : f.findChildFiles (juce::File::findFiles, false))
            total += diskBytesOf (child);
        return total;
    }
    struct stat info {};
    return ::lstat (f.getFullPathName().toRawUTF8(), &info) == 0 ? (std::int64_t) info.st_blocks * 512 : 0;
}

/** The database's files together: what the service itself took of the disk. */
std::int64_t databaseDiskBytes (const ServiceFixture& service)
{
    const auto db = service.databaseFile();
    return diskBytesOf (db) + diskBytesOf (db.withFileExtension ("sqlite-wal")) + diskBytesOf (db.withFileExtension ("sqlite-shm"));
}

Account accountOf (const Reply& r)
{
    return { r.json["token"].toString().toStdString(), r.json["id"].toString().toStdString() };
}

Reply logIn (int port, const std::string& name)
{
    return toReply (clientOf (port).Post ("/customer/login/", httplib::Params { { "email", name }, { "password", "correct horse" } }));
}

Reply changeHeadline (int port, const std::string& token, const std::string& headline)
{
    return toReply (clientOf (port).Post ("/registration/set_user_info/", ServiceUnderTest::bearer (token),
                                          httplib::Params { { "headline", headline } }));
}

/** Whether a token serves as its account's login: its private details. */
int privateDetails (int port, const std::string& token, const std::string& name)
{
    return toReply (clientOf (port).Post ("/registration/get_user_info/", ServiceUnderTest::bearer (token),
                                          httplib::Params { { "user_email", name + "@example.com" } })).status;
}

/** After the disk, the database's own slack: its log takes writes into blocks it has until they run
    out. Profile changes (which write a row and nothing else) until one finds no room; false when
    none ever failed. */
bool fillTheDatabase (int port, const std::string& token)
{
    for (int i = 0; i < 2000; ++i)
        if (changeHeadline (port, token, "filling " + std::to_string (i)).status == 507)
            return true;
    return false;
}

std::int64_t sessionsOf (const ServiceFixture& service, const std::string& id)
{
    return number (service.databaseFile(), "SELECT COUNT(*) FROM sessions WHERE user_id = " + id);
}
} // namespace

TEST (ServiceFullDisk, EveryDeletionFreesWhatItsFileTookBeyondWhatTheReserveLacks)
{
    // Sizes around the block and piece sizes, the reserve's own, and past them.
    std::vector<size_t> mixed;
    for (int i = 0; i < 3; ++i)
        for (size_t size : { 1, 511, 4095, 4096, 4097, 8191, 65535, 65536, 65537, 100000, 196608, 262143, 262144, 300001, 1000000 })
            mixed.push_back (size);
    std::shuffle (mixed.begin(), mixed.end(), std::mt19937 (17));
    struct Case { const char* what; std::vector<size_t> sizes; };
    const Case cases[] = { { "500 one-byte presets", std::vector<size_t> (500, 1) }, { "mixed sizes", mixed } };

    for (auto& c : cases)
    {
        SmallDisk disk ("16m");
        ASSERT_TRUE (disk.mounted) << disk.problem;
        TempFolder catalogue;
        auto options = disk.serviceOptions (catalogue);
        ServiceFixture service (options);
        ASSERT_TRUE (service.isRunning()) << service.problem();
        const int port = service.getPort();
        const auto author = accountOf (toReply (clientOf (port).Post ("/customer/register/", httplib::Params {
            { "email", "owner@example.com" }, { "password", "correct horse" }, { "user_name", "owner" } })));
        ASSERT_FALSE (author.token.empty()) << c.what;

        std::vector<std::string> ids;
        for (size_t i = 0; i < c.sizes.size(); ++i)
        {
            const auto r = uploadPreset (port, author, "Preset " + std::to_string (i), std::string (c.sizes[i], 'p'));
            ASSERT_EQ (r.status, 200) << c.what << ", " << i << ": " << r.body;
            ids.push_back (r.json["id"].toString().toStdString());
        }

        // As a deletion that needed room leaves it: the reserve short of a piece. Then the disk fills.
        const auto reserve = service.dataFolder().getChildFile ("space-reserve.d");
        ASSERT_EQ (diskBytesOf (reserve), reserveSize) << c.what;
        ASSERT_TRUE (reserve.findChildFiles (juce::File::findFiles, false)[0].deleteFile());
        disk.fill();
        ASSERT_EQ (disk.freeBytes(), 0) << c.what;

        // Nobody else writes: each deletion gives the disk what its file took, but for what the reserve
        // lacked before it and what the database itself took meanwhile.
        const auto store = service.dataFolder().getChildFile ("store");
        std::int64_t filesTook = 0, databaseTook = 0;
        const auto freeAtFirst = disk.freeBytes(), reserveAtFirst = diskBytesOf (reserve);
        for (size_t i = 0; i < ids.size(); ++i)
        {
            const auto file = column (service.databaseFile(), ("SELECT file FROM presets WHERE id = " + ids[i]).c_str());
            ASSERT_EQ (file.size(), 1u) << c.what << ", " << i;
            const auto took = diskBytesOf (store.getChildFile (*file.begin()));
            const auto freeBefore = disk.freeBytes(), reserveBefore = diskBytesOf (reserve), databaseBefore = databaseDiskBytes (service);

            const auto deleted = deletePreset (port, author, ids[i]);
            ASSERT_EQ (deleted.status, 200) << c.what << ", " << i << ": " << deleted.body;

            const auto reserveAfter = diskBytesOf (reserve), databaseGrew = databaseDiskBytes (service) - databaseBefore;
            EXPECT_LE (reserveAfter, reserveSize) << c.what << ", deletion " << i << " of " << c.sizes[i] << " bytes";
            const auto lacked = std::max<std::int64_t> (0, reserveSize - reserveBefore);
            EXPECT_GE (disk.freeBytes() - freeBefore, took - lacked - databaseGrew)
                << c.what << ", deletion " << i << " of " << c.sizes[i] << " bytes (" << took << " on disk); the reserve held "
                << reserveBefore << " before and " << reserveAfter << " after";
            filesTook += took;
            databaseTook += databaseGrew;
        }
        EXPECT_TRUE (filesBelow (store, "presets/" + author.id).empty()) << c.what;
        EXPECT_EQ (diskBytesOf (reserve), reserveSize) << c.what << ": the reserve is whole again";
        EXPECT_GE (disk.freeBytes() - freeAtFirst, filesTook - (reserveSize - reserveAtFirst) - databaseTook) << c.what;
    }
}

TEST (ServiceFullDisk, ASessionKeptInMemoryIsWrittenOnceTheDatabaseCanTakeIt)
{
    SmallDisk disk ("16m");
    ASSERT_TRUE (disk.mounted) << disk.problem;
    TempFolder catalogue;
    auto options = disk.serviceOptions (catalogue);
    // No timer here: only writes that succeed at this process write a kept session.
    options.extraArguments = { "--session-retry", "3600", "--sign-ups-per-address", "100" };
    ServiceFixture service (options);
    ASSERT_TRUE (service.isRunning()) << service.problem();
    const auto owner = accountOf (toReply (clientOf (service.getPort()).Post ("/customer/register/", httplib::Params {
        { "email", "owner@example.com" }, { "password", "correct horse" }, { "user_name", "owner" } })));
    ASSERT_FALSE (owner.token.empty());
    const auto room = uploadPreset (service.getPort(), owner, "Room", std::string (2000000, 'r'));
    ASSERT_EQ (room.status, 200) << room.body;
    auto written = sessionsOf (service, owner.id);

    // A login on a full disk serves at once, from memory; reads and a refused write leave it there.
    disk.fill();
    ASSERT_TRUE (fillTheDatabase (service.getPort(), owner.token));
    const auto kept = logIn (service.getPort(), "owner");
    ASSERT_EQ (kept.status, 200) << kept.body;
    const auto keptToken = kept.json["token"].toString().toStdString();
    EXPECT_EQ (privateDetails (service.getPort(), keptToken, "owner"), 200);
    EXPECT_EQ (changeHeadline (service.getPort(), keptToken, "no room").status, 507);
    disk.unfill();
    EXPECT_EQ (toReply (clientOf (service.getPort()).Post ("/audioclip/search_audio/", httplib::Params { { "search", "kick" } })).status, 200);
    EXPECT_EQ (sessionsOf (service, owner.id), written) << "room alone writes nothing without a timer";

    // The first write that succeeds writes it before its answer.
    EXPECT_EQ (changeHeadline (service.getPort(), owner.token, "room again").status, 200);
    EXPECT_EQ (sessionsOf (service, owner.id), ++written);
    service.restart();
    ASSERT_TRUE (service.isRunning()) << service.problem();
    EXPECT_EQ (privateDetails (service.getPort(), keptToken, "owner"), 200) << "the session outlives its process";

    // Room another process makes: the process holding a session writes it within its retry.
    auto elsewhere = options;
    elsewhere.extraArguments = { "--session-retry", "1" };
    ServiceFixture holder (elsewhere);
    ASSERT_TRUE (holder.isRunning()) << holder.problem();
    disk.fill();
    ASSERT_TRUE (fillTheDatabase (service.getPort(), owner.token));
    const auto held = logIn (holder.getPort(), "owner");
    ASSERT_EQ (held.status, 200) << held.body;
    ASSERT_EQ (sessionsOf (service, owner.id), written) << "kept in memory";
    ASSERT_EQ (deletePreset (service.getPort(), owner, room.json["id"].toString().toStdString()).status, 200);
    // A hang guard only: the retry comes every second.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (60);
    while (sessionsOf (service, owner.id) == written && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for (std::chrono::milliseconds (20));
    EXPECT_EQ (sessionsOf (service, owner.id), ++written);
    holder.stop();
    EXPECT_EQ (privateDetails (service.getPort(), held.json["token"].toString().toStdString(), "owner"), 200)
        << "written, it serves at every process";

    // SIGTERM while the disk is still full: the session ends with its process, which says so, and
    // its owner signs in again. One whose room came before the stop is written as the process stops.
    disk.fill();
    ASSERT_TRUE (fillTheDatabase (service.getPort(), owner.token));
    const auto lost = logIn (service.getPort(), "owner");
    ASSERT_EQ (lost.status, 200) << lost.body;
    service.stop();
    EXPECT_TRUE (service.standardError().contains ("1 login session(s) made while the disk was full end with this process"))
        << service.standardError();
    service.restart();
    ASSERT_TRUE (service.isRunning()) << service.problem();
    const auto lostToken = lost.json["token"].toString().toStdString();
    EXPECT_EQ (privateDetails (service.getPort(), lostToken, "owner"), 403);
    EXPECT_EQ (changeHeadline (service.getPort(), lostToken, "gone").status, 401);
    ASSERT_TRUE (fillTheDatabase (service.getPort(), owner.token));
    const auto again = logIn (service.getPort(), "owner");
    ASSERT_EQ (again.status, 200) << again.body;
    ASSERT_EQ (sessionsOf (service, owner.id), written) << "kept in memory";
    disk.unfill();
    service.restart();
    ASSERT_TRUE (service.isRunning()) << service.problem();
    EXPECT_EQ (privateDetails (service.getPort(), again.json["token"].toString().toStdString(), "owner"), 200);
    EXPECT_EQ (sessionsOf (service, owner.id), ++written);
}

TEST (ServiceFullDisk, SessionsKeptInMemoryAreBoundedPerAccountAndInAll)
{
    SmallDisk disk ("8m");
    ASSERT_TRUE (disk.mounted) << disk.problem;
    TempFolder catalogue;
    auto options = disk.serviceOptions (catalogue);
    options.extraArguments = { "--sessions-in-memory", "5", "--sessions-in-memory-per-account", "2", "--session-retry", "3600" };
    ServiceFixture service (options);
    ASSERT_TRUE (service.isRunning()) << service.problem();
    const int port = service.getPort();
    std::vector<Account> accounts;
    for (const char* name : { "first", "second", "third" })
    {
        accounts.push_back (accountOf (toReply (clientOf (port).Post ("/customer/register/", httplib::Params {
            { "email", std::string (name) + "@example.com" }, { "password", "correct horse" }, { "user_name", name } }))));
        ASSERT_FALSE (accounts.back().token.empty()) << name;
    }
    disk.fill();
    ASSERT_TRUE (fillTheDatabase (port, accounts[0].token));

    // One account gets its share; the others still sign in until all the room is taken.
    struct Case { const char* name; int status; };
    const Case logins[] = {
        { "first", 200 }, { "first", 200 }, { "first", 507 }, { "first", 507 },
        { "second", 200 }, { "second", 200 }, { "second", 507 },
        { "third", 200 }, { "third", 507 },
    };
    std::vector<std::pair<std::string, std::string>> tokens;
    for (auto& c : logins)
    {
        const auto r = logIn (port, c.name);
        EXPECT_EQ (r.status, c.status) << c.name << ": " << r.body;
        if (r.status == 200)
            tokens.emplace_back (c.name, r.json["token"].toString().toStdString());
        else
            EXPECT_TRUE (r.json["error_message"].toString().containsIgnoreCase ("storage")) << c.name << ": " << r.body;
    }
    for (auto& [name, token] : tokens)
        EXPECT_EQ (privateDetails (port, token, name), 200) << name;

    // Written once there is room, their room is free again.
    const auto before = number (service.databaseFile(), "SELECT COUNT(*) FROM sessions");
    disk.unfill();
    EXPECT_EQ (changeHeadline (port, accounts[1].token, "room").status, 200);
    EXPECT_EQ (number (service.databaseFile(), "SELECT COUNT(*) FROM sessions"), before + (std::int64_t) tokens.size());
    disk.fill();
    ASSERT_TRUE (fillTheDatabase (port, accounts[0].token));
    EXPECT_EQ (logIn (port, "third").status, 200);
}
