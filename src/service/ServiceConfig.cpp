#include "service/ServiceConfig.h"

#include <cerrno>
#include <cstdlib>
#include <algorithm>
#include <functional>
#include <map>
#include <thread>

namespace rondivo::service
{
int ServiceConfig::workerCount() const
{
    // Workers only ever run complete requests (the gate holds waiting connections), so a
    // couple per processor keeps every core busy while some wait on the disk.
    return threads > 0 ? threads : std::max (8, 2 * (int) std::thread::hardware_concurrency());
}

int ServiceConfig::passwordCheckSlots() const
{
    // Each check takes 64 MiB and a core for a few hundred milliseconds.
    return hashSlots > 0 ? hashSlots : std::max (1, (int) std::thread::hardware_concurrency() / 4);
}

int ServiceConfig::fileServingSlots() const
{
    // A file goes out at the pace of its reader: half the workers stay free for everything else.
    return fileSlots > 0 ? fileSlots : std::max (1, workerCount() / 2);
}

bool isLoopbackHost (const std::string& host)
{
    return host == "127.0.0.1" || host == "::1" || host == "localhost";
}

namespace
{
bool toInteger (const std::string& text, std::int64_t& out)
{
    if (text.empty())
        return false;
    errno = 0;
    char* end = nullptr;
    const long long v = std::strtoll (text.c_str(), &end, 10);
    if (errno != 0 || end == nullptr || *end != '\0')
        return false;
    out = v;
    return true;
}
} // namespace

std::string parseOptions (const std::vector<std::string>& args, ServiceConfig& c)
{
    std::map<std::string, std::function<bool (const std::string&)>> options;
    auto text = [] (std::string& target) { return [&target] (const std::string& v) { target = v; return true; }; };
    auto integer = [] (auto& target, std::int64_t low, std::int64_t high)
    {
        return [&target, low, high] (const std::string& v)
        {
            std::int64_t n = 0;
            if (! toInteger (v, n) || n < low || n > high)
                return false;
            target = (std::remove_reference_t<decltype (target)>) n;
            return true;
        };
    };

    options["--host"] = text (c.host);
    options["--port"] = integer (c.port, 0, 65535);
    options["--port-file"] = text (c.portFile);
    options["--data"] = text (c.dataDir);
    options["--cert"] = text (c.certFile);
    options["--key"] = text (c.keyFile);
    options["--public-url"] = text (c.publicUrl);
    options["--store-marker"] = text (c.storeMarker);
    options["--request-log"] = text (c.requestLog);
    options["--request-trace"] = text (c.requestTrace);
    options["--max-upload"] = integer (c.maxUpload, 1, (std::int64_t) 1 << 40);
    options["--page-size"] = integer (c.pageSize, 1, 1000);
    options["--session-days"] = integer (c.sessionDays, 1, 3650);
    options["--threads"] = integer (c.threads, 0, 256);
    auto duration = [] (double& target)
    {
        return [&target] (const std::string& v)
        {
            char* end = nullptr;
            const double s = std::strtod (v.c_str(), &end);
            if (end == nullptr || *end != '\0' || ! (s >= 0.05 && s <= 3600.0))
                return false;
            target = s;
            return true;
        };
    };
    options["--handshake-timeout"] = duration (c.handshakeTimeout);
    options["--header-timeout"] = duration (c.headerTimeout);
    options["--idle-timeout"] = duration (c.idleTimeout);
    options["--body-timeout"] = duration (c.bodyTimeout);
    options["--min-body-rate"] = integer (c.minBodyRate, 1, (std::int64_t) 1 << 40);
    options["--write-window"] = duration (c.writeWindow);
    options["--min-write-rate"] = integer (c.minWriteRate, 0, (std::int64_t) 1 << 40);
    options["--file-slots"] = integer (c.fileSlots, 0, 256);
    options["--max-connections"] = integer (c.maxConnections, 1, 1000000);
    options["--max-connections-per-address"] = integer (c.maxConnectionsPerAddress, 1, 1000000);
    options["--login-failures-per-second"] = integer (c.loginFailuresPerSecond, 1, 1000000);
    options["--sign-ups-per-address"] = integer (c.signUpsPerAddress, 1, 1000000);
    options["--row-writes-per-address"] = integer (c.rowWritesPerAddress, 1, 100000000);
    options["--row-writes-total"] = integer (c.rowWritesTotal, 1, 100000000);
    options["--row-write-window"] = integer (c.rowWriteWindow, 1, 86400 * 30);
    options["--database-limit"] = integer (c.databaseLimit, 0, (std::int64_t) 1 << 50);
    options["--orphan-age"] = integer (c.orphanAge, 0, 86400 * 365);
    options["--login-failures"] = integer (c.loginFailuresPerAccount, 1, 1000000);
    options["--login-failures-per-address"] = integer (c.loginFailuresPerAddress, 1, 1000000);
    options["--login-window"] = integer (c.loginWindow, 1, 86400 * 30);
    options["--hash-slots"] = integer (c.hashSlots, 0, 256);
    options["--crash-reports-per-address"] = integer (c.crashReportsPerAddress, 1, 1000000);
    options["--crash-report-window"] = integer (c.crashReportWindow, 1, 86400 * 30);
    options["--reports-folder-limit"] = integer (c.reportsFolderLimit, 0, (std::int64_t) 1 << 50);
    options["--user-quota"] = integer (c.userQuota, 0, (std::int64_t) 1 << 50);
    options["--store-limit"] = integer (c.storeLimit, 0, (std::int64_t) 1 << 50);
    options["--starting-balance"] = [&c] (const std::string& v)
    {
        char* end = nullptr;
        c.startingBalance = std::strtod (v.c_str(), &end);
        return end != nullptr && *end == '\0' && c.startingBalance >= 0.0;
    };

    for (size_t i = 0; i < args.size(); i += 2)
    {
        auto it = options.find (args[i]);
        if (it == options.end())
            return "unknown option " + args[i];
        if (i + 1 >= args.size())
            return "missing value for " + args[i];
        if (! it->second (args[i + 1]))
            return "bad value for " + args[i];
    }

    if (c.storeMarker.empty() || c.storeMarker.find_first_of ("/\\.") != std::string::npos)
        return "the store marker must be a plain name";
    if (c.certFile.empty() != c.keyFile.empty())
        return "--cert and --key go together";
    if (! c.usesTls() && ! isLoopbackHost (c.host))
        return "plain HTTP is only served on a loopback address; give --cert and --key";
    return {};
}
} // namespace rondivo::service
