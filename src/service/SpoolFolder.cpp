#include "service/SpoolFolder.h"

#include <sodium.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <stdexcept>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace rondivo::service
{
namespace
{
const std::string lockSuffix = ".lock";

std::string randomName()
{
    unsigned char raw[12];
    randombytes_buf (raw, sizeof (raw));
    char hex[2 * sizeof (raw) + 1];
    sodium_bin2hex (hex, sizeof (hex), raw, sizeof (raw));
    return hex;
}

/** True while the descriptor is still the file at `path` (nobody removed or replaced it). */
bool stillAt (int fd, const std::string& path)
{
    struct stat open {}, named {};
    return ::fstat (fd, &open) == 0 && ::lstat (path.c_str(), &named) == 0 && open.st_dev == named.st_dev
           && open.st_ino == named.st_ino;
}

bool endsWith (const std::string& text, const std::string& end)
{
    return text.size() > end.size() && text.compare (text.size() - end.size(), end.size(), end) == 0;
}

/** Folders of releases that named a process's folder by its process id. */
bool olderProcessFolder (const std::string& name)
{
    return ! name.empty() && name.size() < 10 && std::all_of (name.begin(), name.end(), [] (char c) { return c >= '0' && c <= '9'; });
}

void removeQuietly (const fs::path& path)
{
    std::error_code ec;
    fs::remove_all (path, ec);   // a link is removed itself, never followed
}
} // namespace

SpoolFolder::SpoolFolder (const std::string& parent)
{
    struct stat info {};
    if (::lstat (parent.c_str(), &info) == 0 && ! S_ISDIR (info.st_mode))
    {
        std::cerr << parent << " was not a folder (a file or a link); a folder takes its place\n";
        ::unlink (parent.c_str());
    }
    std::error_code ec;
    fs::create_directories (parent, ec);
    if (::lstat (parent.c_str(), &info) != 0 || ! S_ISDIR (info.st_mode))
        throw std::runtime_error ("cannot make the upload folder " + parent);

    // The lock file comes first and is locked before its folder is made, so a folder without a
    // lock beside it is never a live process's. A sweeping process may take and remove a lock
    // file in the moment before it is locked here: then it is no longer the file at its name,
    // and another name is tried.
    for (int attempt = 0; attempt < 16 && lock < 0; ++attempt)
    {
        const auto name = randomName();
        const auto lockPath = parent + "/" + name + lockSuffix;
        const int fd = ::open (lockPath.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0)
            continue;
        if (::flock (fd, LOCK_EX) != 0 || ! stillAt (fd, lockPath) || ::mkdir ((parent + "/" + name).c_str(), 0700) != 0)
        {
            ::close (fd);
            continue;
        }
        lock = fd;
        lockFile = lockPath;
        folder = parent + "/" + name;
    }
    if (lock < 0)
        throw std::runtime_error ("cannot claim a folder in " + parent + ": " + std::strerror (errno));
    clearEnded (parent);
}

SpoolFolder::~SpoolFolder()
{
    removeQuietly (folder);
    ::unlink (lockFile.c_str());
    ::close (lock);
}

void SpoolFolder::clearEnded (const std::string& parent)
{
    std::error_code ec;
    for (auto it = fs::directory_iterator (parent, ec); ! ec && it != fs::directory_iterator(); it.increment (ec))
    {
        const auto path = it->path();
        const auto name = path.filename().string();
        struct stat info {};
        if (::lstat (path.c_str(), &info) != 0)
            continue;   // gone meanwhile
        if (endsWith (name, lockSuffix) && S_ISREG (info.st_mode))
        {
            const int fd = ::open (path.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
            if (fd < 0)
                continue;
            // Only a lock nobody holds is taken: its process has ended. The folder goes first,
            // so that a folder is never left without its lock while its lock is still there.
            if (::flock (fd, LOCK_EX | LOCK_NB) == 0 && stillAt (fd, path.string()))
            {
                removeQuietly (fs::path (parent) / name.substr (0, name.size() - lockSuffix.size()));
                ::unlink (path.c_str());
            }
            ::close (fd);
            continue;
        }
        if (S_ISDIR (info.st_mode))
        {
            struct stat lockInfo {};
            if (::lstat ((path.string() + lockSuffix).c_str(), &lockInfo) == 0)
                continue;   // the lock decides, above
            if (olderProcessFolder (name))
            {
                // An older release's process: its id is all there is to go by.
                const auto pid = (pid_t) std::stol (name);
                if (pid != ::getpid() && (::kill (pid, 0) == 0 || errno == EPERM))
                    continue;
            }
        }
        removeQuietly (path);
    }
}
} // namespace rondivo::service
