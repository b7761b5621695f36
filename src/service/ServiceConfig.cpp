/*
 * Turns command-line words into a checked ServiceConfig and derives the worker and slot counts
 * that were left at 0. One table pairs each option's name and help text with a setter bound to a
 * field of a given config; optionsHelp prints that table and parseOptions looks names up in it, so
 * both see the same options. Rules that span several fields are tested once every argument is in.
 * The counts are worked out again on each call, and they build on one another: a change to threads
 * also moves the per-address shares and, unless fileSlots is set, the file slots.
 */
#include "service/ServiceConfig.h"

#include <cerrno>
#include <cstdlib>
#include <algorithm>
#include <functional>
#include <thread>

namespace rondivo::service
{
// hardware_concurrency may return 0 when the count is unknown; the floor of 8 covers that as well
// as small machines. Six processors give 12 workers, two give 8.
int ServiceConfig::workerCount() const
{
    // Workers only ever run complete requests (the gate holds waiting connections), so a
    // couple per processor keeps every core busy while some wait on the disk.
    return threads > 0 ? threads : std::max (8, 2 * (int) std::thread::hardware_concurrency());
}

// The division is a whole-number one, so three processors or fewer come to 0 and the floor of 1
// lifts that; sixteen give 4.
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

// The outer min matters for a tiny pool: with threads set to 1 the inner max asks for 2, and the
// result is 1. Three workers give 2, eight give 4.
int ServiceConfig::workersPerAddress() const
{
    // Half the workers, and always two: one may be sending a file while another answers.
    return std::min (workerCount(), std::max (2, workerCount() / 2));
}

// A quarter of the file slots, but one less than the address's worker share, so its downloads
// leave it a worker for other requests. A share of one worker would come to 0, which the outer max
// raises to 1.
int ServiceConfig::fileSlotsPerAddress() const
{
    // With 8 workers and nothing else set: 4 file slots / 4 = 1, against 4 - 1 = 3, gives 1. With
    // 32 workers: 16 / 4 = 4, against 15, gives 4.
    return std::max (1, std::min (fileServingSlots() / 4, workersPerAddress() - 1));
}

bool isLoopbackHost (const std::string& host)
{
    return host == "127.0.0.1" || host == "::1" || host == "localhost";
}

namespace
{
// Takes the text only when all of it is one decimal number that fits; out is left untouched on
// failure.
bool toInteger (const std::string& text, std::int64_t& out)
{
    // strtoll would read an empty text as 0 with end at the terminator, which the test below would
    // let through.
    if (text.empty())
        return false;
    // strtoll sets errno on overflow but does not clear it on success, so a value left by an
    // earlier call would look like a failure.
    errno = 0;
    char* end = nullptr;
    const long long v = std::strtoll (text.c_str(), &end, 10);
    // A stop before the terminator means trailing characters, as in "12k", or no number at all.
    if (errno != 0 || end == nullptr || *end != '\0')
        return false;
    out = v;
    return true;
}
} // namespace

namespace
{
/** One option of "serve": its name, what its value looks like, what it does, and how it is read. */
struct Option
{
    const char* name;
    const char* value;
    const char* help;
    // Returns false when the value is refused, which parseOptions reports as a bad value.
    std::function<bool (const std::string&)> set;
};

// The setters hold references into c, so the table must not outlive the config it was built from.
std::vector<Option> optionsOf (ServiceConfig& c)
{
    auto text = [] (std::string& target) { return [&target] (const std::string& v) { target = v; return true; }; };
    auto integer = [] (auto& target, std::int64_t low, std::int64_t high)
    {
        return [&target, low, high] (const std::string& v)
        {
            std::int64_t n = 0;
            // The range is tested on the 64-bit number, before the cast below narrows it; an
            // entry's bounds must therefore fit its field's type.
            if (! toInteger (v, n) || n < low || n > high)
                return false;
            target = (std::remove_reference_t<decltype (target)>) n;
            return true;
        };
    };
    auto duration = [] (double& target)
    {
        return [&target] (const std::string& v)
        {
            char* end = nullptr;
            const double s = std::strtod (v.c_str(), &end);
            // Written as a negated range so that "nan", which strtod accepts, fails too:
            // comparisons with NaN are false. An empty text reads as 0 and falls below 0.05.
            if (end == nullptr || *end != '\0' || ! (s >= 0.05 && s <= 3600.0))
                return false;
            target = s;
            return true;
        };
    };
    // The cast comes before the shift because 1 << 50 does not fit a 32-bit int.
    const std::int64_t huge = (std::int64_t) 1 << 50, day = 86400;

    // Row order is the order of the help text. The defaults in parentheses are plain text, not
    // read from ServiceConfig, so a changed default has to be changed here as well.
    return {
        { "--host", "H", "address to listen on (127.0.0.1; other hosts need --cert and --key)", text (c.host) },
        { "--port", "P", "port to listen on; 0 picks a free one (8443)", integer (c.port, 0, 65535) },
        { "--port-file", "FILE", "the bound port is written here once listening", text (c.portFile) },
        { "--data", "DIR", "database and file store (rondivo-data)", text (c.dataDir) },
        { "--cert", "FILE", "TLS certificate chain (PEM)", text (c.certFile) },
        { "--key", "FILE", "TLS private key (PEM)", text (c.keyFile) },
        { "--public-url", "URL", "base of the file links in answers (the bound scheme, host and port)", text (c.publicUrl) },
        { "--store-marker", "NAME", "path element of every file-store link (market-store)", text (c.storeMarker) },
        { "--request-log", "FILE", "one line per request: no bodies, no query strings", text (c.requestLog) },
        { "--request-trace", "FILE", "what clients sent, passwords and tokens masked (tests)", text (c.requestTrace) },
        { "--starting-balance", "N", "balance of a new account (0)", [&c] (const std::string& v)
          {
              char* end = nullptr;
              c.startingBalance = std::strtod (v.c_str(), &end);
              return end != nullptr && *end == '\0' && c.startingBalance >= 0.0;
          } },
        { "--max-upload", "BYTES", "largest upload file (200000000)", integer (c.maxUpload, 1, (std::int64_t) 1 << 40) },
        { "--page-size", "N", "rows per page of a search (20)", integer (c.pageSize, 1, 1000) },
        { "--session-days", "N", "days a login token lasts (30)", integer (c.sessionDays, 1, 3650) },
        { "--sessions-in-memory", "N", "logins kept in memory while the disk is full (10000)", integer (c.sessionsInMemory, 0, 10000000) },
        { "--sessions-in-memory-per-account", "N", "of those, logins of one account (8)", integer (c.sessionsInMemoryPerAccount, 0, 10000000) },
        { "--session-retry", "S", "seconds between tries to write logins kept in memory (1)", duration (c.sessionRetry) },
        { "--threads", "N", "request workers; 0 picks twice the processors, at least 8", integer (c.threads, 0, 256) },
        { "--handshake-timeout", "S", "seconds a TLS handshake may take (5)", duration (c.handshakeTimeout) },
        { "--header-timeout", "S", "seconds from a request's first byte to the end of its head (5)", duration (c.headerTimeout) },
        { "--idle-timeout", "S", "seconds a kept-alive connection waits for its next request (5)", duration (c.idleTimeout) },
        { "--body-timeout", "S", "grace for a body before --min-body-rate applies (10)", duration (c.bodyTimeout) },
        { "--min-body-rate", "BYTES", "bytes per second a body must average after its grace (16384)", integer (c.minBodyRate, 1, (std::int64_t) 1 << 40) },
        { "--write-window", "S", "seconds over which --min-write-rate is measured (10)", duration (c.writeWindow) },
        { "--min-write-rate", "BYTES", "bytes per second a client must take of an answer (8192)", integer (c.minWriteRate, 0, (std::int64_t) 1 << 40) },
        { "--file-slots", "N", "files sent at a time; 0 picks half the workers", integer (c.fileSlots, 0, 256) },
        { "--max-connections", "N", "open connections in all (4096)", integer (c.maxConnections, 1, 1000000) },
        { "--max-connections-per-address", "N", "open connections of one address (256)", integer (c.maxConnectionsPerAddress, 1, 1000000) },
        { "--login-failures", "N", "failed logins of one account from one address within the window (5)", integer (c.loginFailuresPerAccount, 1, 1000000) },
        { "--login-failures-per-address", "N", "failed logins of one address within the window (30)", integer (c.loginFailuresPerAddress, 1, 1000000) },
        { "--login-window", "S", "seconds failed logins are remembered (900)", integer (c.loginWindow, 1, 30 * day) },
        { "--login-failures-per-second", "N", "failures of one account per second before failing addresses wait (3)", integer (c.loginFailuresPerSecond, 1, 1000000) },
        { "--hash-slots", "N", "password checks at a time; 0 picks a quarter of the processors", integer (c.hashSlots, 0, 256) },
        { "--sign-ups-per-address", "N", "sign-ups of one address within the row-write window (10)", integer (c.signUpsPerAddress, 1, 1000000) },
        { "--row-writes-per-address", "N", "rows one address may write within the window (120)", integer (c.rowWritesPerAddress, 1, 100000000) },
        { "--row-writes-total", "N", "rows all addresses may write within the window (100000)", integer (c.rowWritesTotal, 1, 100000000) },
        { "--row-write-window", "S", "seconds of the row-write budgets (3600)", integer (c.rowWriteWindow, 1, 30 * day) },
        { "--database-limit", "BYTES", "database size beyond which rows are refused (4000000000)", integer (c.databaseLimit, 0, huge) },
        { "--orphan-age", "S", "store files this old that no row names are removed at start (3600)", integer (c.orphanAge, 0, 365 * day) },
        { "--crash-reports-per-address", "N", "crash reports of one address within their window (10)", integer (c.crashReportsPerAddress, 1, 1000000) },
        { "--crash-report-window", "S", "seconds of the crash-report budget (3600)", integer (c.crashReportWindow, 1, 30 * day) },
        { "--reports-folder-limit", "BYTES", "bytes the crash-log folder may hold (500000000)", integer (c.reportsFolderLimit, 0, huge) },
        { "--user-quota", "BYTES", "bytes of uploads one account may keep (2000000000)", integer (c.userQuota, 0, huge) },
        { "--store-limit", "BYTES", "bytes the whole file store may hold (50000000000)", integer (c.storeLimit, 0, huge) },
    };
}
} // namespace

std::string optionsHelp()
{
    // Only gives the setters something to refer to; none of them is called here.
    ServiceConfig scratch;
    std::string out;
    for (auto& o : optionsOf (scratch))
    {
        std::string left = std::string ("  ") + o.name + " " + o.value;
        // Pads the left column to 40 characters, or by two blanks when it is longer than 38. "
        // --port P" has 10 characters and gets 30 blanks.
        left.resize (std::max<size_t> (left.size() + 2, 40), ' ');
        out += left + o.help + "\n";
    }
    return out;
}

// Returns an empty text on success, otherwise the first problem found. Options are applied as they
// are read, so after an error c already holds the values that came before it.
std::string parseOptions (const std::vector<std::string>& args, ServiceConfig& c)
{
    const auto table = optionsOf (c);
    // Arguments go in pairs of name and value. The word after a name is its value even if it
    // begins with "--", and an option given twice keeps the last value.
    for (size_t i = 0; i < args.size(); i += 2)
    {
        auto it = std::find_if (table.begin(), table.end(), [&] (const Option& o) { return args[i] == o.name; });
        if (it == table.end())
            return "unknown option " + args[i];
        // Guards the read of args[i + 1] below: with three arguments, the name at index 2 has no
        // partner.
        if (i + 1 >= args.size())
            return "missing value for " + args[i];
        if (! it->set (args[i + 1]))
            return "bad value for " + args[i];
    }

    // These checks wait until the loop is done, so the order of options does not matter and
    // defaults are tested too. Refusing separators and dots keeps the marker a single path
    // element; "a/b" and ".." both fail.
    if (c.storeMarker.empty() || c.storeMarker.find_first_of ("/\\.") != std::string::npos)
        return "the store marker must be a plain name";
    // True when exactly one of the two is given; both or neither pass.
    if (c.certFile.empty() != c.keyFile.empty())
        return "--cert and --key go together";
    if (! c.usesTls() && ! isLoopbackHost (c.host))
        return "plain HTTP is only served on a loopback address; give --cert and --key";
    return {};
}
} // namespace rondivo::service
