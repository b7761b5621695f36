#include "service/SpaceReserve.h"

#include <sodium.h>

#include <algorithm>
#include <filesystem>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace rondivo::service
{
SpaceReserve::SpaceReserve (std::string f, std::int64_t b) : folder (std::move (f)), bytes (b)
{
    std::error_code ec;
    // A reserve is a folder of pieces; anything else of that name (a file, a link) goes.
    if (fs::is_symlink (folder, ec) || (fs::exists (folder, ec) && ! fs::is_directory (folder, ec)))
        fs::remove (folder, ec);
    fs::create_directories (folder, ec);
}

std::string SpaceReserve::newPiece() const
{
    unsigned char raw[8];
    randombytes_buf (raw, sizeof (raw));
    char hex[2 * sizeof (raw) + 1];
    sodium_bin2hex (hex, sizeof (hex), raw, sizeof (raw));
    return folder + "/" + hex + ".piece";
}

std::int64_t SpaceReserve::held() const
{
    std::int64_t total = 0;
    std::error_code ec;
    for (auto it = fs::directory_iterator (folder, ec); ! ec && it != fs::directory_iterator(); it.increment (ec))
    {
        struct stat info {};
        if (::lstat (it->path().c_str(), &info) == 0 && S_ISREG (info.st_mode))
            total += (std::int64_t) info.st_size;
    }
    return total;
}

bool SpaceReserve::release()
{
    std::error_code ec;
    for (auto it = fs::directory_iterator (folder, ec); ! ec && it != fs::directory_iterator(); it.increment (ec))
        if (::unlink (it->path().c_str()) == 0)
            return true;
    return false;
}

void SpaceReserve::removeInto (const std::string& file)
{
    const auto missing = bytes - held();
    const auto piece = newPiece();
    if (missing <= 0 || ::rename (file.c_str(), piece.c_str()) != 0)
    {
        ::unlink (file.c_str());
        return;
    }
    struct stat info {};
    if (::stat (piece.c_str(), &info) == 0 && (std::int64_t) info.st_size > missing)
        if (::truncate (piece.c_str(), (off_t) missing) != 0)
            ::unlink (piece.c_str());
}

void SpaceReserve::topUp()
{
    // On a nearly full disk, smaller pieces take what room there is.
    constexpr std::int64_t smallest = 4096;
    for (auto missing = bytes - held(), size = pieceBytes; missing > 0 && size >= smallest;)
    {
        const auto wanted = std::min (missing, size);
        const auto piece = newPiece();
        const int fd = ::open (piece.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0)
            return;
        const bool made = ::posix_fallocate (fd, 0, (off_t) wanted) == 0;
        ::close (fd);
        if (made)
        {
            missing -= wanted;
            continue;
        }
        // A piece cut short by a full disk gives its blocks back.
        ::unlink (piece.c_str());
        size /= 2;
    }
}
} // namespace rondivo::service
