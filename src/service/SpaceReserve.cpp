#include "service/SpaceReserve.h"

#include <sodium.h>

#include <algorithm>
#include <filesystem>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace rondivo::service
{
namespace
{
/** What a file takes of the disk: its allocated blocks, whatever its length says. */
std::int64_t diskBytes (const struct stat& info)
{
    return (std::int64_t) info.st_blocks * 512;
}

std::vector<std::string> piecesIn (const std::string& folder)
{
    std::vector<std::string> out;
    std::error_code ec;
    for (auto it = fs::directory_iterator (folder, ec); ! ec && it != fs::directory_iterator(); it.increment (ec))
        out.push_back (it->path().string());
    return out;
}
} // namespace

SpaceReserve::SpaceReserve (std::string f, std::int64_t b) : folder (std::move (f)), bytes (b)
{
    std::error_code ec;
    // A reserve is a folder of pieces; anything else of that name (a file, a link) goes.
    if (fs::is_symlink (folder, ec) || (fs::exists (folder, ec) && ! fs::is_directory (folder, ec)))
        fs::remove (folder, ec);
    fs::create_directories (folder, ec);
    struct statvfs disk {};
    if (::statvfs (folder.c_str(), &disk) == 0 && disk.f_frsize > 0)
        block = (std::int64_t) disk.f_frsize;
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
    for (auto& piece : piecesIn (folder))
    {
        struct stat info {};
        if (::lstat (piece.c_str(), &info) == 0 && S_ISREG (info.st_mode))
            total += diskBytes (info);
    }
    return total;
}

bool SpaceReserve::release()
{
    for (auto& piece : piecesIn (folder))
        if (::unlink (piece.c_str()) == 0)
            return true;
    return false;
}

void SpaceReserve::trimOver (const std::string& piece)
{
    const auto over = held() - bytes;
    if (over <= 0)
        return;
    struct stat info {};
    if (::lstat (piece.c_str(), &info) != 0 || ! S_ISREG (info.st_mode))
        return;
    // Whole blocks only: a length that ends inside a block keeps that block.
    const auto keep = std::min<std::int64_t> ((diskBytes (info) - over) / block * block, (std::int64_t) info.st_size);
    if (keep <= 0 || ::truncate (piece.c_str(), (off_t) keep) != 0 || held() > bytes)
        ::unlink (piece.c_str());
}

void SpaceReserve::removeInto (const std::string& file)
{
    const auto missing = (bytes - held()) / block * block;
    const auto piece = newPiece();
    if (missing <= 0 || ::rename (file.c_str(), piece.c_str()) != 0)
    {
        ::unlink (file.c_str());
        return;
    }
    struct stat info {};
    if (::stat (piece.c_str(), &info) == 0 && diskBytes (info) > missing)
        if (::truncate (piece.c_str(), (off_t) std::min<std::int64_t> (missing, (std::int64_t) info.st_size)) != 0)
            ::unlink (piece.c_str());
    trimOver (piece);
}

void SpaceReserve::topUp()
{
    // A reserve over its size (another process topped it up at the same time, or an older
    // release counted its pieces by their lengths) gives the rest back.
    for (auto& piece : piecesIn (folder))
    {
        if (held() <= bytes)
            break;
        trimOver (piece);
    }
    // On a nearly full disk, smaller pieces take what room there is.
    const std::int64_t smallest = std::max<std::int64_t> (4096, block);
    for (auto missing = bytes - held(), size = pieceBytes; missing >= block && size >= smallest;)
    {
        const auto wanted = std::min (missing, size) / block * block;
        const auto piece = newPiece();
        const int fd = ::open (piece.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0)
            return;
        const bool made = ::posix_fallocate (fd, 0, (off_t) wanted) == 0;
        ::close (fd);
        if (made)
        {
            trimOver (piece);
            missing = bytes - held();
            continue;
        }
        // A piece cut short by a full disk gives its blocks back.
        ::unlink (piece.c_str());
        size /= 2;
    }
}
} // namespace rondivo::service
