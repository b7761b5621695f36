/*
 * These helpers drive a running service over HTTP, then look past its answers at its database and
 * its files, so that a test can compare what was answered with what was stored. An account comes
 * first, because uploads and deletions send its token. The database readers open their own
 * read-only connection on each call, and so can be used while the service runs. For tests of a
 * full disk, a small mounted disk holds the service's data folder, and filling it makes later
 * writes there run out of space.
 */
#pragma once

// What the tests of the service's file store share: accounts, uploads and deletions of presets,
// reads of the service's database, and a small disk of its own to fill.

#include "service/RawHttp.h"

#include <sqlite3.h>

#include <sys/mount.h>
#include <sys/statvfs.h>

#include <atomic>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <set>
#include <thread>
#include <unistd.h>
#include <vector>

namespace rondivo::test
{
struct Account
{
    std::string token, id;
};

// The status is not checked here: an answer without these fields gives an account with empty
// strings. The name becomes part of the email address, so it must be valid there.
inline Account signUp (ServiceUnderTest& s, const std::string& name)
{
    auto r = toReply (s.client().Post ("/customer/register/", httplib::Params {
        { "email", name + "@example.com" }, { "password", "correct horse" }, { "user_name", name } }));
    return { r.json["token"].toString().toStdString(), r.json["id"].toString().toStdString() };
}

inline httplib::Client clientOf (int port)
{
    return patientClient (port);
}

// Each call makes its own client, so jobs on several threads can upload at once without sharing a
// connection.
inline Reply uploadPreset (int port, const Account& a, const std::string& name, const std::string& content,
                    const std::string& product = "Rondivo")
{
    return toReply (clientOf (port).Post ("/presets/upload_preset/", ServiceUnderTest::bearer (a.token), httplib::MultipartFormDataItems {
        { "name", name, "", "" }, { "product_name", product, "", "" }, { "preset_file", content, "p.fx", "text/xml" } }));
}

inline Reply uploadPreset (ServiceUnderTest& s, const Account& a, const std::string& name, const std::string& content)
{
    return uploadPreset (s.service.getPort(), a, name, content);
}

inline Reply deletePreset (int port, const Account& a, const std::string& id)
{
    return toReply (clientOf (port).Post ("/presets/delete/", ServiceUnderTest::bearer (a.token), httplib::Params { { "id", id } }));
}

inline Reply deletePreset (ServiceUnderTest& s, const Account& a, const std::string& id)
{
    return deletePreset (s.service.getPort(), a, id);
}

/** Runs every job on a thread of its own, all let go at once; returns when all are done. */
inline void allAtOnce (const std::vector<std::function<void()>>& jobs)
{
    std::atomic<bool> go { false };
    std::atomic<int> ready { 0 };
    std::vector<std::thread> threads;
    for (auto& job : jobs)
        threads.emplace_back ([&, job]
        {
            ++ready;
            while (! go)
                std::this_thread::yield();
            job();
        });
    // Waiting until every thread has counted itself in keeps the first ones from finishing their
    // jobs before the last ones have started. With no jobs this falls straight through.
    while (ready < (int) jobs.size())
        std::this_thread::yield();
    go = true;
    for (auto& t : threads)
        t.join();
}

inline Reply uploadPicture (ServiceUnderTest& s, const Account& a, size_t bytes)
{
    std::string jpeg = "\xFF\xD8\xFF\xE0";
    // The length counts the four leading bytes, so a size below 4 cuts into them.
    jpeg.resize (bytes, 'j');
    return toReply (s.client().Post ("/registration/upload_profile_image/", ServiceUnderTest::bearer (a.token), httplib::MultipartFormDataItems {
        { "profile_image", jpeg, "me.jpg", "image/jpeg" } }));
}

inline std::set<std::string> filesBelow (const juce::File& store, const juce::String& folder)
{
    std::set<std::string> out;
    // The search goes into subfolders, and paths are relative to the store, not to the folder
    // searched, so each begins with the folder's name.
    for (auto& f : store.getChildFile (folder).findChildFiles (juce::File::findFiles, true))
        out.insert (f.getRelativePathFrom (store).toStdString());
    return out;
}

/** Every value of one column of the service's database. */
inline std::set<std::string> column (const juce::File& database, const char* sql)
{
    std::set<std::string> out;
    sqlite3* db = nullptr;
    if (sqlite3_open_v2 (database.getFullPathName().toRawUTF8(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK)
    {
        // Waits up to five seconds for a lock held by the service instead of failing at once.
        sqlite3_busy_timeout (db, 5000);
        sqlite3_stmt* s = nullptr;
        // NULL and empty values are left out and duplicates fall together, so the set's size is
        // not a row count. A failed query also gives an empty set.
        if (sqlite3_prepare_v2 (db, sql, -1, &s, nullptr) == SQLITE_OK)
            while (sqlite3_step (s) == SQLITE_ROW)
                if (auto* text = sqlite3_column_text (s, 0); text != nullptr && *text != 0)
                    out.insert ((const char*) text);
        // The statement has to go before the connection, which would otherwise refuse to close.
        sqlite3_finalize (s);
    }
    sqlite3_close (db);
    return out;
}

/** The one number a query of the service's database gives; -1 when it fails. */
inline std::int64_t number (const juce::File& database, const std::string& sql)
{
    std::int64_t out = -1;
    sqlite3* db = nullptr;
    if (sqlite3_open_v2 (database.getFullPathName().toRawUTF8(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK)
    {
        sqlite3_busy_timeout (db, 5000);
        sqlite3_stmt* s = nullptr;
        // A query that gives no row leaves -1 too, while a NULL result reads as 0.
        if (sqlite3_prepare_v2 (db, sql.c_str(), -1, &s, nullptr) == SQLITE_OK && sqlite3_step (s) == SQLITE_ROW)
            out = sqlite3_column_int64 (s, 0);
        sqlite3_finalize (s);
    }
    sqlite3_close (db);
    return out;
}

inline std::string linkPath (const juce::var& link)
{
    // Keeps the marker itself and drops what precedes it: a host followed by /market-store/a/b
    // gives /market-store/a/b. A link without the marker gives an empty string.
    return link.toString().fromFirstOccurrenceOf ("/market-store/", true, false).toStdString();
}

/** A tmpfs of a few megabytes, mounted for one test and unmounted after it. */
class SmallDisk
{
public:
    explicit SmallDisk (const char* size)
    {
        const auto options = std::string ("size=") + size + ",mode=0700";
        mounted = ::mount ("tmpfs", folder.get().getFullPathName().toRawUTF8(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) == 0;
        problem = mounted ? std::string() : std::string ("cannot mount a tmpfs (the test needs root): ") + std::strerror (errno);
    }
    ~SmallDisk()
    {
        // Detaching works even while files on the disk are still open, where a plain unmount would
        // fail as busy.
        if (mounted)
            ::umount2 (folder.get().getFullPathName().toRawUTF8(), MNT_DETACH);
    }

    std::int64_t freeBytes() const
    {
        // Zeroed first, so a failed call reads as no free space.
        struct statvfs info {};
        ::statvfs (folder.get().getFullPathName().toRawUTF8(), &info);
        return (std::int64_t) info.f_bavail * (std::int64_t) info.f_frsize;
    }

    /** Writes a file until the disk refuses another byte. */
    void fill() const
    {
        const int fd = ::open (folder.get().getChildFile ("filler").getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_APPEND, 0600);
        std::vector<char> block (4096, 'f');
        // Each refused or short write halves the size, from 4096 down to 1, so the last gap is
        // filled to the byte; at 0 the loop ends.
        for (size_t size = block.size(); fd >= 0 && size > 0; size /= 2)
            while (::write (fd, block.data(), size) == (ssize_t) size) {}
        if (fd >= 0)
            ::close (fd);
    }

    /** Options of a service with the sample catalogue (written into `catalogue`) and its data on this disk. */
    ServiceFixture::Options serviceOptions (const TempFolder& catalogue) const
    {
        // The catalogue stays off the small disk and takes none of its space.
        auto options = ServiceFixture::withSampleCatalogue (catalogue.get());
        options.data = folder / "data";
        return options;
    }

    /** Gives back what fill() took. */
    void unfill() const { folder.get().getChildFile ("filler").deleteFile(); }

    // Destroyed after the destructor's body has run, so the disk is unmounted before its mount
    // point goes.
    TempFolder folder;
    // Check this before fill(): without the mount, the folder lies on the machine's ordinary disk
    // and that is what would fill up.
    bool mounted = false;
    std::string problem;
};
} // namespace rondivo::test
