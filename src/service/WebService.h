#pragma once

#include "service/ServiceConfig.h"
#include "service/ServiceStore.h"
#include "service/AnswerCache.h"
#include "service/SpaceReserve.h"
#include "service/SpoolFolder.h"
#include "service/Throttle.h"

#include <fstream>
#include <memory>
#include <mutex>
#include <regex>
#include <string>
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
    std::string saveUpload (const std::string& folder, const std::string& fileName, Upload& upload);
    /** Why an upload may not be placed in the store, or null: the store is full, or (for a
        file the caller keeps on their own shelf) the caller's quota is used up. */
    const char* uploadRefusal (const Call&, const Upload& upload, bool mineToKeep);
    void removeFromStore (const std::string& storePath);
    /** Writes the sessions of logins the database had no room for, as far as it has now. */
    void keepPendingSessions();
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
    std::mutex uploadLock;   // quota and store checks and the move of an upload go together
    std::int64_t storeBytes = 0;   // bytes in the file store, kept under uploadLock
    std::mutex reportsLock;
    std::int64_t reportsBytes = 0;
    /** Free space set aside so that a deletion can always be written, however full the disk. */
    std::unique_ptr<SpaceReserve> reserve;
    /** Sessions of logins made while the database had no room for their rows (token hash to
        user and expiry): valid at this process until written, which every deletion tries. */
    struct PendingSession { Id userId; std::int64_t expiresAt; };
    std::mutex sessionsLock;
    std::unordered_map<std::string, PendingSession> pendingSessions;
};
} // namespace rondivo::service
