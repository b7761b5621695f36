#pragma once

#include <cstdint>
#include <string>

namespace rondivo::service
{
/** Disk space held back in the data folder so that a deletion can always be recorded, however
    full the disk: the database needs a few pages of room to write down that a row is gone. The
    reserve is a folder of pieces (plain files whose blocks are allocated); a deletion that finds
    the disk full gives pieces back one at a time until the database has its room, and the
    files that deletion frees make the reserve whole again before their space goes to anyone
    else, so it is there for the next deletion however soon other writers fill the disk again.
    The reserve counts what its pieces take of the disk (whole blocks, not their lengths: a file
    of one byte takes a block) and never keeps more than its size, so what a deletion frees
    beyond what the reserve lacks goes back to the disk.
    Processes sharing the data folder share the reserve: every step is one rename, unlink,
    truncation or allocation of a file of its own, and each step that could take the reserve past
    its size (another process having topped it up meanwhile) gives the excess back at once. */
class SpaceReserve
{
public:
    SpaceReserve (std::string folder, std::int64_t bytes);

    /** Gives one piece back to the disk; false when none is left. */
    bool release();
    /** Removes a file, its blocks first making up what the reserve lacks (when the file is on
        the reserve's disk): the file is moved into the reserve and cut to the missing blocks, so
        the space it held never passes through other writers' hands on the way; the rest of its
        blocks go back to the disk. */
    void removeInto (const std::string& file);
    /** Allocates what the reserve lacks from free space, as far as there is any, and gives back
        what it holds beyond its size. */
    void topUp();
    /** Bytes of disk the reserve's pieces take now. */
    std::int64_t held() const;

    /** Bytes of one piece. */
    static constexpr std::int64_t pieceBytes = 64 * 1024;

private:
    std::string newPiece() const;
    /** Cuts `piece` (just placed) down until the reserve holds no more than its size. */
    void trimOver (const std::string& piece);

    std::string folder;
    std::int64_t bytes;
    std::int64_t block = 4096;   // the disk's allocation unit
};
} // namespace rondivo::service
