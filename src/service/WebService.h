#pragma once

#include "service/ServiceConfig.h"
#include "service/ServiceStore.h"
#include "service/AnswerCache.h"
#include "service/SpaceReserve.h"
#include "service/SpoolFolder.h"
#include "service/Throttle.h"

#include <atomic>
#include <condition_variable>
#include <fstream>
#include <memory>
#include <mutex>
#include <regex>
#include <string>
#include <thread>
#include <unordered_map>

namespace httplib
{
class ContentReader;
struct Request;
struct Response;
} // namespace httplib

namespace rondivo::service
{
class GuardedServer;
struct BodyPolicy;
struct RequestHead;

/** The market's web API: routes every endpoint the plug-in calls to the store,
    serves the file store, and checks who is asking. */
class WebService
{
public:
    WebService (ServiceConfig config, ServiceStore& store);
    ~WebService();

    /** Binds the listening socket; returns the port, or -1 when binding failed. */
    int bind();
    /** Serves until stop() is called. */
    void run();
    void stop();

    /** The base of file-store links ("<scheme>://<host>:<port>/"). */
    std::string publicBase() const;

private:
    struct Call;
    using Handler = void (WebService::*) (Call&);
    /** Runs in the connection gate before any of the body is read; false when it has set a refusal. */
    using Admission = bool (WebService::*) (const RequestHead&, BodyPolicy&);

    struct Route
    {
        Handler handler = nullptr;
        bool needsUser = false;
        std::int64_t maxBody = 0;
        Admission admit = nullptr;
        bool cacheable = false;   // an anonymous form read whose answer depends on the database alone
    };

    void route (const std::string& method, const std::string& path, Handler handler, bool needsUser,
                std::int64_t maxBody, Admission admit = nullptr, bool cacheable = false);
    const Route* findRoute (const std::string& method, const std::string& path, std::vector<std::string>* captures) const;
    void dispatch (const httplib::Request&, httplib::Response&, const httplib::ContentReader*);
    void serveCall (Call&, const Route&, const httplib::ContentReader*);
    void identify (Call&);
    std::optional<Id> sessionUser (const std::string& authorisation);
    bool readBody (Call&, const httplib::ContentReader&, std::int64_t maxBody);
    BodyPolicy bodyPolicy (const RequestHead&);
    void sweepStore();
    void logRequest (const httplib::Request&, const httplib::Response&);
    void logLine (const std::string& address, const std::string& method, const std::string& path, int status,
                  std::int64_t bytesIn, size_t bytesOut, double milliseconds, std::int64_t userId);
    std::string summariseBody (const Call&) const;

    // Accounts
    void login (Call&);
    void registerCustomer (Call&);
    void getUserInfo (Call&);
    void setUserInfo (Call&);
    void uploadProfileImage (Call&);
    // Market content
    void searchAudio (Call&);
    void getPresets (Call&);
    void getPackInfo (Call&);
    void getPresetPack (Call&);
    void getAudioInfo (Call&);
    void getPreset (Call&);
    void listPacks (Call&);
    void uploadAudio (Call&);
    void uploadPreset (Call&);
    void downloadPreset (Call&);
    void downloadClip (Call&);
    // Purchases
    void purchasePreset (Call&);
    void purchaseClip (Call&);
    void purchasePack (Call&);
    void assetPurchased (Call&);
    void answerPurchase (Call&, const PurchaseOutcome&, const char* idKey, Id id);
    // Staff
    void updatePackImage (Call&);
    void deletePreset (Call&);
    void addPresetToPack (Call&);
    void setAudioThumbnail (Call&);
    // News, versions, reports
    void getNews (Call&);
    void getVersions (Call&);
    bool admitCrashReport (const RequestHead&, BodyPolicy&);
    bool admitRowWrite (const RequestHead&, BodyPolicy&);
    bool admitSignUp (const RequestHead&, BodyPolicy&);
    bool admitUpload (const RequestHead&, BodyPolicy&);
    void reportCrash (Call&);
    void sendErrorEmail (Call&);
    void startSession (Call&);
    // File store
    void serveStoreFile (Call&);

    std::string storeLink (const std::string& storePathOrAddress) const;
    std::string incomingDir() const;
    std::string reportsDir() const;
    struct Upload;
    /** Places an upload in the store below `folder` once the database has counted it within the
        store's limit and (for a file the caller keeps on their own shelf) the caller's quota, for
        every process sharing the data folder; sets `path` to its store path. Returns why it was
        refused (nothing is placed then), or null. */
    const char* placeUpload (const Call&, Upload& upload, const std::string& folder, const std::string& fileName,
                             bool mineToKeep, std::string& path);
    /** Takes a file out of the store and out of the count; never throws (a count left behind is
        dropped by the start-up sweep). */
    void removeFromStore (const std::string& storePath);
    /** Runs a database write; while the disk is full, gives pieces of the reserve back for it. */
    template <typename Write>
    void withReserve (Write&& write);
    /** Writes the sessions of logins the database had no room for, as far as it has room now. */
    void keepPendingSessions();
    /** Keeps a login's session in memory while the database has no room; false when the bounds
        (in all, or of the account) are reached. */
    bool keepInMemory (const std::string& tokenHash, Id userId, std::int64_t expiresAt);
    /** Removes a store file once no row names it (the caller holds uploadLock). */
    void removeIfUnnamed (const std::string& storePath);
    bool mayFetch (Call&, const std::vector<FileReference>& references);
    void sendFile (Call&, const std::string& storePath);
    bool maySeeClip (const Call&, Id clipId);
    bool maySeeClip (const Call&, const ClipRecord&);
    bool requireStaff (Call&);
    bool actsForCaller (Call&, const char* idParameter);
    int passwordCheckShare (const std::string& address);
    int passwordCheckTurn (const std::string& address);

    class Rows;

    struct PatternRoute
    {
        std::string method;
        std::regex pattern;
        Route route;
    };

    ServiceConfig config;
    ServiceStore& store;
    std::unordered_map<std::string, Route> literalRoutes;   // "METHOD path"
    std::vector<PatternRoute> patternRoutes;
    AnswerCache answers;
    std::atomic<size_t> packListBytes { 1024 };   // the last pack list's length, the room the next is given
    std::unique_ptr<SpoolFolder> spool;   // outlives the server, whose spool files it holds
    std::unique_ptr<GuardedServer> server;
    int boundPort = -1;
    std::mutex logLock;
    std::ofstream log, trace;

    std::string dummyHash;   // checked against when an account is unknown, so both cost the same
    EventWindow failuresByPair, failuresByAddress, failuresByAccount, crashReports;
    EventWindow signUps, rowWritesByAddress, rowWritesTotal;
    EventWindow checksAskedLately;   // password checks each address has asked for lately
    WorkSlots passwordChecks, fileSlots;
    KeyedCounter checksByAddress;   // password checks each address has under way or waiting
    KeyedCounter filesByAddress;    // file slots each address holds
    std::mutex uploadLock;   // this process's uploads and deletions take turns
    std::mutex reportsLock;
    std::int64_t reportsBytes = 0;
    /** Free space set aside so that a deletion can always be written, however full the disk. */
    std::unique_ptr<SpaceReserve> reserve;
    /** Sessions of logins made while the database had no room for their rows (token hash to
        user and expiry): valid at this process until written, which every write that succeeds
        here tries, and the keeper every `sessionRetry` seconds (room another process made). */
    struct PendingSession { Id userId; std::int64_t expiresAt; };
    std::mutex sessionsLock;
    std::unordered_map<std::string, PendingSession> pendingSessions;
    std::unordered_map<Id, int> pendingByAccount;
    std::atomic<size_t> pendingCount { 0 };
    std::mutex sessionWrites;   // one writer of the kept sessions at a time
    std::mutex keeperLock;
    std::condition_variable keeperWake;
    bool keeperStops = false;
    std::thread keeper;
};
} // namespace rondivo::service
