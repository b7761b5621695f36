#pragma once

#include "service/ServiceConfig.h"
#include "service/ServiceStore.h"

#include <fstream>
#include <memory>
#include <mutex>
#include <string>

namespace httplib
{
class Server;
struct Request;
struct Response;
} // namespace httplib

namespace rondivo::service
{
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

    void route (const std::string& method, const std::string& path, Handler handler, bool needsUser);
    void logRequest (const httplib::Request&, const httplib::Response&);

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
    void reportCrash (Call&);
    void sendErrorEmail (Call&);
    void startSession (Call&);
    // File store
    void serveStoreFile (Call&);

    std::string storeLink (const std::string& storePathOrAddress) const;
    std::string saveUpload (const std::string& folder, const std::string& fileName, const std::string& content);
    void sendFile (Call&, const std::string& storePath);
    bool requireStaff (Call&);
    bool actsForCaller (Call&, const char* idParameter);

    class Rows;

    ServiceConfig config;
    ServiceStore& store;
    std::unique_ptr<httplib::Server> server;
    int boundPort = -1;
    std::mutex logLock;
    std::ofstream log;
};
} // namespace rondivo::service
