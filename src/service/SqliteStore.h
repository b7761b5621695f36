/*
 * Implements the ServiceStore interface for accounts, sessions, the catalogue of clips, presets
 * and packs, store room, purchases, news and reports. Callers work through the virtual methods and
 * get records back by value or through a reader they pass in. The pool behind them stays private:
 * the slots are held here, and lease() hands out a Lease by value. Slot, Lease and Connection are
 * only declared, so code that includes this header does not depend on how they are built.
 */
#pragma once

#include "service/ServiceStore.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

// Declared here so that includers don't need SQLite's own header; only pointers and references to
// it work until that header is included.
struct sqlite3;

namespace rondivo::service
{
/** The embedded storage: one SQLite file, several connections in WAL mode so that
    request threads read in parallel. Every statement binds its values as parameters. */
class SqliteStore final : public ServiceStore
{
public:
    /** Opens (and creates when missing) the database file; throws std::runtime_error when it cannot. */
    explicit SqliteStore (const std::string& databaseFile, int connections = 4);
    // Must be defined where Slot is complete, because destroying the slots vector deletes Slot
    // objects; defaulting it here would not compile.
    ~SqliteStore() override;

    std::uint64_t changeCount() override;

    std::optional<Id> createUser (const UserRecord& user) override;
    std::optional<UserRecord> findUserById (Id id) override;
    std::optional<UserRecord> findUserByLogin (const std::string& emailOrName) override;
    // An optional keeps "no value given" apart from an empty string: std::nullopt and "" are
    // different arguments.
    bool updateUserProfile (Id id, const std::optional<std::string>& name,
                            const std::optional<std::string>& headline,
                            const std::optional<std::string>& url) override;
    bool setProfileImage (Id id, const std::string& storePath) override;
    bool setStaff (Id id, bool staff) override;
    bool setBalance (Id id, double balance) override;
    void addSession (const std::string& tokenHash, Id userId, std::int64_t expiresAt) override;
    // The time comes from the caller as a bare number, so it must use the same clock and unit as
    // the expiresAt given to addSession.
    std::optional<Id> findSession (const std::string& tokenHash, std::int64_t now) override;

    Page<ClipRecord> searchClips (const ClipQuery& query) override;
    Page<PresetRecord> searchPresets (const PresetQuery& query) override;
    // Takes no viewer, so the result cannot depend on who asks; clipVisible answers that question
    // separately.
    std::optional<ClipRecord> findClip (Id id) override;
    std::optional<ClipRecord> findClipByFilename (const std::vector<std::string>& names, const std::string& pack,
                                                  Id viewer, bool viewerSeesAll) override;
    std::optional<PresetRecord> findPreset (Id id) override;
    std::optional<PresetRecord> findPresetByName (const std::string& product, const std::string& name) override;
    std::optional<PackRecord> findPack (Id id) override;
    std::optional<PackRecord> findPackByName (const std::string& kind, const std::string& product, const std::string& name) override;
    std::vector<PackRecord> listPacks (const std::string& kind, const std::string& product) override;
    std::vector<PresetRecord> presetsInPack (Id packId) override;
    void listPacksWithPresetNames (const std::string& product, Id viewer, PackListingReader& reader) override;
    bool clipVisible (Id clipId, Id viewer) override;
    std::vector<ClipRecord> clipsInPack (Id packId) override;
    std::vector<FileReference> fileReferences (const std::string& storePath) override;

    Id savePack (const PackRecord& pack) override;
    Id saveClip (const ClipRecord& clip) override;
    Id savePreset (const PresetRecord& preset) override;
    std::optional<PresetRecord> updatePreset (const PresetRecord& preset) override;
    std::optional<PresetRecord> deletePreset (Id id) override;
    bool setPresetPack (Id presetId, Id packId) override;
    bool setPackImage (Id packId, const std::string& image) override;
    bool setClipThumb (Id clipId, const std::string& thumb) override;

    RoomClaim claimStoreRoom (const StoredFile& file, std::int64_t storeLimit, std::int64_t quota) override;
    // Gets only the path, so the path alone must identify what claimStoreRoom recorded.
    void releaseStoreRoom (const std::string& storePath) override;
    void countStoreFiles (const std::vector<StoredFile>& files) override;
    std::vector<StoredFile> storedFiles() override;

    bool owns (Id userId, ItemKind kind, Id itemId) override;
    bool ownsPack (Id userId, Id packId) override;
    PurchaseOutcome purchase (Id userId, ItemKind kind, Id itemId) override;
    PurchaseOutcome purchasePack (Id userId, Id packId) override;
    // Returns nothing, unlike purchase, so a caller learns of no outcome from the return value.
    void grant (Id userId, ItemKind kind, Id itemId) override;

    std::vector<NewsRecord> news() override;
    void addNews (const NewsRecord& item) override;
    std::vector<VersionRecord> versions() override;
    void saveVersion (const VersionRecord& version) override;
    void addReport (const ReportRecord& report) override;
    std::int64_t countReports (const std::string& kind) override;

    /** SQLite's plan for the queries of a preset search, one step a line (for diagnosis). */
    std::string presetSearchPlan (const PresetQuery& query);
    std::string clipSearchPlan (const ClipQuery& query);
    /** How many times statements kept for reuse have had to be prepared again (for diagnosis). */
    std::int64_t statementsPreparedAgain();

    // Public so that code outside the class can name it, though it stays incomplete here.
    class Connection;

private:
    struct Slot;
    class Lease;
    Lease lease();

    // Held by pointer, so a Slot keeps its address when the vector grows.
    std::vector<std::unique_ptr<Slot>> slots;
    std::atomic<unsigned> next { 0 };
    // Starts at 1, so a reader whose remembered count begins at 0 sees a difference on its first
    // comparison.
    std::atomic<std::uint64_t> changes { 1 };
};
} // namespace rondivo::service
