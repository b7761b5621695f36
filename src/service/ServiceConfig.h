#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace rondivo::service
{
/** Settings of one service process, read from the command line. */
struct ServiceConfig
{
    std::string host = "127.0.0.1";
    int port = 8443;                    // 0 picks a free port; see portFile
    std::string portFile;               // when set, the bound port is written here once listening
    std::string dataDir = "rondivo-data";
    std::string certFile, keyFile;      // HTTPS; plain HTTP is only allowed on a loopback address
    std::string publicUrl;              // base of file links; defaults to the bound scheme, host and port
    std::string storeMarker = "market-store";
    std::string requestLog;             // when set, one line per request (passwords masked)
    double startingBalance = 0.0;
    std::int64_t maxUpload = 200000000; // largest accepted upload file in bytes
    int pageSize = 20;
    int sessionDays = 30;
    int threads = 8;

    bool usesTls() const { return ! certFile.empty(); }
    std::string databaseFile() const { return dataDir + "/rondivo.sqlite"; }
    std::string storeDir() const { return dataDir + "/store"; }
};

bool isLoopbackHost (const std::string& host);

/** Fills the config from "--name value" pairs; returns an error text, empty on success. */
std::string parseOptions (const std::vector<std::string>& args, ServiceConfig& config);
} // namespace rondivo::service
