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
    std::string requestLog;             // when set, one line per request: no bodies, no query strings
    std::string requestTrace;           // for tests and diagnosis: what clients sent, passwords masked
    double startingBalance = 0.0;
    std::int64_t maxUpload = 200000000; // largest accepted upload file in bytes
    int pageSize = 20;
    int sessionDays = 30;
    // Logins on a disk too full for their session's row: kept in memory, within these bounds
    int sessionsInMemory = 10000;       // in all
    int sessionsInMemoryPerAccount = 8; // of one account
    double sessionRetry = 1.0;          // seconds between tries to write them
    int threads = 0;                    // request workers; 0 picks twice the processor count (at least 8)

    // Deadlines of the connection gate, in seconds
    double handshakeTimeout = 5.0;      // a TLS client that does not finish its handshake is dropped
    double headerTimeout = 5.0;         // a request head must be complete this long after its first byte
    double idleTimeout = 5.0;           // a kept-alive connection waits this long for its next request
    double bodyTimeout = 10.0;          // grace for a body; after it, at least minBodyRate bytes per second
    std::int64_t minBodyRate = 16384;
    double writeWindow = 10.0;          // an answer must be taken at minWriteRate bytes per second,
    std::int64_t minWriteRate = 8192;   // averaged over windows of this many seconds, or it is cut
    int fileSlots = 0;                  // file downloads served at a time; 0 picks half the workers
    int maxConnections = 4096;          // open connections in all
    int maxConnectionsPerAddress = 256; // open connections of one client address

    // Logins: failures counted per account and address together, and per address, within the window
    int loginFailuresPerAccount = 5;    // then that address is refused for that account
    int loginFailuresPerAddress = 30;   // then that address is refused for every account
    int loginWindow = 900;
    int loginFailuresPerSecond = 3;     // per account; beyond it, addresses that failed on it wait
    int hashSlots = 0;                  // password checks at a time; 0 picks a quarter of the processors

    // Endpoints that write rows: sign-ups, error e-mails, usage sessions, crash reports
    int signUpsPerAddress = 10;         // within rowWriteWindow seconds
    int rowWritesPerAddress = 120;      // within rowWriteWindow seconds, sign-ups and reports together
    int rowWritesTotal = 100000;        // from all addresses within rowWriteWindow seconds
    int rowWriteWindow = 3600;
    std::int64_t databaseLimit = 4000000000;   // bytes; beyond it, those endpoints answer 507
    int orphanAge = 3600;               // seconds; older store files that no row names are removed at start

    // Reports and uploads
    int crashReportsPerAddress = 10;    // within crashReportWindow seconds
    int crashReportWindow = 3600;
    std::int64_t reportsFolderLimit = 500000000;   // bytes the private crash-log folder may hold
    std::int64_t userQuota = 2000000000;           // bytes of uploads one account may keep in the store
    std::int64_t storeLimit = 50000000000;         // bytes the whole file store may hold; uploads beyond it answer 507

    int workerCount() const;
    int passwordCheckSlots() const;
    int fileServingSlots() const;
    /** Workers one client address may have serving it at once. */
    int workersPerAddress() const;
    /** File slots one client address may hold at once: always fewer than its workers. */
    int fileSlotsPerAddress() const;

    bool usesTls() const { return ! certFile.empty(); }
    std::string databaseFile() const { return dataDir + "/rondivo.sqlite"; }
    std::string storeDir() const { return dataDir + "/store"; }
};

bool isLoopbackHost (const std::string& host);

/** Every option "serve" takes, one line each with its value and what it does. */
std::string optionsHelp();

/** Fills the config from "--name value" pairs; returns an error text, empty on success. */
std::string parseOptions (const std::vector<std::string>& args, ServiceConfig& config);
} // namespace rondivo::service
