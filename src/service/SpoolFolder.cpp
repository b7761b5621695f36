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
std::string randomName()
{
    unsigned char raw[12];
    randombytes_buf (raw, sizeof (raw));
    char hex[2 * sizeof (raw) + 1];
    sodium_bin2hex (hex, sizeof (hex), raw, sizeof (raw));
    return hex;
}

/** True while the descriptor is still the folder at `path` (nobody removed or replaced it). */
bool stillAt (int fd, const std::string& path)
{
    struct stat open {}, named {};
    return ::fstat (fd, &open) == 0 && ::lstat (path.c_str(), &named) == 0 && open.st_dev == named.st_dev
           && open.st_ino == named.st_ino;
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

    // Another process clearing the folder may take the lock of a new folder in the moment
    // before it is taken here, and remove it: then it is no longer the folder at its name,
    // and another name is tried.
    for (int attempt = 0; attempt < 16 && lock < 0; ++attempt)
    {
        const auto path = parent + "/" + randomName();
        if (::mkdir (path.c_str(), 0700) != 0)
            continue;
        const int fd = ::open (path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd >= 0 && ::flock (fd, LOCK_EX) == 0 && stillAt (fd, path))
        {
            lock = fd;
            folder = path;
        }
        else if (fd >= 0)
            ::close (fd);
    }
    if (lock < 0)
        throw std::runtime_error ("cannot claim a folder in " + parent + ": " + std::strerror (errno));
    clearEnded (parent);
}

SpoolFolder::~SpoolFolder()
{
    removeQuietly (folder);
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
        if (S_ISDIR (info.st_mode) && olderProcessFolder (name))
        {
            // An older release's process: its id is all there is to go by.
            const auto pid = (pid_t) std::stol (name);
            if (pid != ::getpid() && (::kill (pid, 0) == 0 || errno == EPERM))
                continue;
        }
        else if (S_ISDIR (info.st_mode))
        {
            // Only a folder whose lock nobody holds is taken: its process has ended. It goes
            // while its lock is held here, so no process can be claiming it meanwhile.
            const int fd = ::open (path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (fd < 0)
                continue;
            if (::flock (fd, LOCK_EX | LOCK_NB) == 0 && stillAt (fd, path.string()))
                removeQuietly (path);
            ::close (fd);
            continue;
        }
        removeQuietly (path);
    }
}
} // namespace rondivo::service
