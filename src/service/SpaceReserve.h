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
    Processes sharing the data folder share the reserve: every step is one rename, unlink or
    allocation of a file of its own. */
class SpaceReserve
{
public:
    SpaceReserve (std::string folder, std::int64_t bytes);

    /** Gives one piece back to the disk; false when none is left. */
    bool release();
    /** Removes a file, its blocks first making up what the reserve lacks (when the file is on
        the reserve's disk): the file is moved into the reserve and cut to the missing size, so
        the space it held never passes through other writers' hands on the way. */
    void removeInto (const std::string& file);
    /** Allocates what the reserve lacks from free space, as far as there is any. */
    void topUp();
    /** Bytes the reserve holds now. */
    std::int64_t held() const;

    /** Bytes of one piece. */
    static constexpr std::int64_t pieceBytes = 64 * 1024;

private:
    std::string newPiece() const;

    std::string folder;
    std::int64_t bytes;
};
} // namespace rondivo::service
