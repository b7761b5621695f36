#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace rondivo::service
{
using Id = std::int64_t;

struct UserRecord
{
    Id id = -1;
    std::string email, userName, passwordHash, name, headline, url, profileImage;
    double balance = 0.0;
    bool staff = false;
};

/** Catalogue rows. File fields hold paths inside the file store (or full web addresses). */
struct PackRecord
{
    Id id = -1;
    std::string kind;          // "preset" or "clip"
    std::string product, name, producer, image, installer;
    std::int64_t price = 0;
    std::int64_t itemCount = 0;
};

struct ClipRecord
{
    Id id = -1;
    Id packId = -1;
    Id ownerId = -1;
    std::string title, filename, packName, producer, artist, genre, type, file, preview, thumb;
    double bpm = 0.0, length = 0.0;
    std::int64_t price = 0;
};

struct PresetRecord
{
    Id id = -1;
    Id packId = -1;
    Id ownerId = -1;
    Id assetClipId = -1;
    std::string product, name, packName, version, tags, comments, group, thumb, file, authorName;
    std::int64_t price = 0;
};

struct NewsRecord    { std::string headline, body, image, action, actionUrl; };
/** One product's current version; `sha256` (hex, optional) is the package's digest. */
struct VersionRecord { std::string product, version, download, sha256; };

struct ReportRecord
{
    std::string kind, product, version, os, userEmail, host, region, subject, message, file;
};

struct ClipQuery
{
    std::string search, artistName, genre, type;
    Id artistId = -1;
    Id packId = -1;
    double bpmLow = 0.0, bpmHigh = 0.0;
    int page = 1, pageSize = 20;
    Id viewer = -1;               // who searches: users' own recordings are theirs to see
    bool viewerSeesAll = false;   // staff
};

struct PresetQuery
{
    std::string product, search;
    Id packId = -1;
    Id ownedBy = -1;   // restrict to what this account owns; -1 for everything
    int page = 1, pageSize = 20;
};

template <typename Row>
struct Page
{
    std::vector<Row> rows;
    std::int64_t total = 0;
};

enum class ItemKind { preset, clip };

/** Takes a listing of packs with their presets' names as it is read, without a copy of its rows:
    each pack, the names of its presets, the pack's end. What it is given lasts only for the call. */
class PackListingReader
{
public:
    virtual ~PackListingReader() = default;
    /** The next pack, its itemCount not known yet (the names that follow are its presets);
        `owned`: whether the viewer owns the whole pack. */
    virtual void beginPack (const PackRecord& pack, bool owned) = 0;
    /** The name of the next preset of the pack begun last. */
    virtual void presetName (std::string_view name) = 0;
    virtual void endPack() = 0;
};

/** A catalogue row that names a file of the store, and on what terms. */
struct FileReference
{
    /** userClip: any file of a user's own recording (see ServiceStore::clipVisible). */
    enum class Kind { open, clipFile, presetFile, packInstaller, userClip } kind = Kind::open;
    Id id = -1;
    std::int64_t price = 0;   // of the clip, preset or pack; open references are free
    Id ownerId = -1;          // uploader of a clip or preset
};

struct PurchaseOutcome
{
    enum class Status { bought, alreadyOwned, notFound, insufficientBalance, noUser } status = Status::notFound;
    double balance = 0.0;
};

/** A file of the file store as the database counts it: its length, and the account whose quota
    it takes (-1 for none: catalogue files, pack pictures). */
struct StoredFile
{
    std::string path;
    Id account = -1;
    std::int64_t bytes = 0;
    std::int64_t since = 0;   // when it was counted (seconds since 1970)
};

/** What became of a claim of room in the file store. */
enum class RoomClaim { granted, storeFull, overQuota };

/** A write the disk had no room for; nothing of it was stored. The service answers that its
    storage is full instead of failing. */
class StorageFull : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

/** Everything the web service keeps. The handlers only see this interface, so another
    database can stand in for the embedded one without touching them.
    Implementations must be safe to call from several request threads at once. */
class ServiceStore
{
public:
    virtual ~ServiceStore() = default;

    /** A number that grows whenever the stored data may have changed, by this process or any
        other; answers computed while it stood still may be given again. */
    virtual std::uint64_t changeCount() = 0;

    // Accounts and sessions
    virtual std::optional<Id> createUser (const UserRecord& user) = 0;
    virtual std::optional<UserRecord> findUserById (Id id) = 0;
    /** Finds an account by e-mail or by user name (both compared ignoring case). */
    virtual std::optional<UserRecord> findUserByLogin (const std::string& emailOrName) = 0;
    virtual bool updateUserProfile (Id id, const std::optional<std::string>& name,
                                    const std::optional<std::string>& headline,
                                    const std::optional<std::string>& url) = 0;
    virtual bool setProfileImage (Id id, const std::string& storePath) = 0;
    virtual bool setStaff (Id id, bool staff) = 0;
    virtual bool setBalance (Id id, double balance) = 0;
    virtual void addSession (const std::string& tokenHash, Id userId, std::int64_t expiresAt) = 0;
    virtual std::optional<Id> findSession (const std::string& tokenHash, std::int64_t now) = 0;

    // Catalogue
    virtual Page<ClipRecord> searchClips (const ClipQuery& query) = 0;
    virtual Page<PresetRecord> searchPresets (const PresetQuery& query) = 0;
    virtual std::optional<ClipRecord> findClip (Id id) = 0;
    /** The clip a look-up by file name answers, among those stored under one of `names` (in `pack`
        when not empty) that `viewer` may see (any, when `viewerSeesAll`): names are the uploaders',
        and two may have chosen one. The viewer's own clip comes first, then any other; within each,
        one stored under the first name (the name as uploaded) before one stored under the others
        (older releases' rewritten forms of it), then the oldest. */
    virtual std::optional<ClipRecord> findClipByFilename (const std::vector<std::string>& names, const std::string& pack,
                                                          Id viewer, bool viewerSeesAll) = 0;
    virtual std::optional<PresetRecord> findPreset (Id id) = 0;
    virtual std::optional<PresetRecord> findPresetByName (const std::string& product, const std::string& name) = 0;
    virtual std::optional<PackRecord> findPack (Id id) = 0;
    virtual std::optional<PackRecord> findPackByName (const std::string& kind, const std::string& product, const std::string& name) = 0;
    virtual std::vector<PackRecord> listPacks (const std::string& kind, const std::string& product) = 0;
    virtual std::vector<PresetRecord> presetsInPack (Id packId) = 0;
    /** The packs of presets of a product (any, when empty) in id order, each with the names of its
        presets in id order, from one picture of the database, given to `reader` as they are read. */
    virtual void listPacksWithPresetNames (const std::string& product, Id viewer, PackListingReader& reader) = 0;
    /** A user's recording (a clip with an owner and no market pack) is seen only by its owner
        until a preset names it, then by whoever may have such a preset; other clips by everybody. */
    virtual bool clipVisible (Id clipId, Id viewer) = 0;
    virtual std::vector<ClipRecord> clipsInPack (Id packId) = 0;
    /** Every live row that names this store path: full files, installers, previews, images... */
    virtual std::vector<FileReference> fileReferences (const std::string& storePath) = 0;

    virtual Id savePack (const PackRecord& pack) = 0;       // id -1 inserts, else replaces
    virtual Id saveClip (const ClipRecord& clip) = 0;
    /** Preset names are unique per product as stored (in composed form, ignoring ASCII case),
        whichever process writes: id -1 inserts, any other id replaces or inserts that row.
        Returns -1 when another row has the name. */
    virtual Id savePreset (const PresetRecord& preset) = 0;
    /** Changes an existing row; returns the row as it was, or nothing when the row is gone or
        another row has the new name. */
    virtual std::optional<PresetRecord> updatePreset (const PresetRecord& preset) = 0;
    /** Removes the row and its ownership rows; returns the row as it was when removed (the
        files it named then), or nothing when there was none. */
    virtual std::optional<PresetRecord> deletePreset (Id id) = 0;
    virtual bool setPresetPack (Id presetId, Id packId) = 0;
    virtual bool setPackImage (Id packId, const std::string& image) = 0;
    virtual bool setClipThumb (Id clipId, const std::string& thumb) = 0;

    // Room in the file store, counted for every process sharing the database
    /** Counts a file about to be placed in the store, in one transaction with the checks that the
        whole store stays within `storeLimit` and the file's account (when it has one) within
        `quota`, so that processes sharing the database never pass a limit together. A limit of 0
        takes no file at all. */
    virtual RoomClaim claimStoreRoom (const StoredFile& file, std::int64_t storeLimit, std::int64_t quota) = 0;
    /** Stops counting a file that has left the store (or never came). */
    virtual void releaseStoreRoom (const std::string& storePath) = 0;
    /** Counts files found in the store without a claim (an older release's, or an import's). */
    virtual void countStoreFiles (const std::vector<StoredFile>& files) = 0;
    /** Every file the database counts. */
    virtual std::vector<StoredFile> storedFiles() = 0;

    // Ownership and purchases
    virtual bool owns (Id userId, ItemKind kind, Id itemId) = 0;
    /** True when the pack has items and the account owns every one of them. */
    virtual bool ownsPack (Id userId, Id packId) = 0;
    virtual PurchaseOutcome purchase (Id userId, ItemKind kind, Id itemId) = 0;
    virtual PurchaseOutcome purchasePack (Id userId, Id packId) = 0;
    virtual void grant (Id userId, ItemKind kind, Id itemId) = 0;

    // News, versions and reports
    virtual std::vector<NewsRecord> news() = 0;
    virtual void addNews (const NewsRecord& item) = 0;
    virtual std::vector<VersionRecord> versions() = 0;
    virtual void saveVersion (const VersionRecord& version) = 0;
    virtual void addReport (const ReportRecord& report) = 0;
    virtual std::int64_t countReports (const std::string& kind) = 0;
};
} // namespace rondivo::service
