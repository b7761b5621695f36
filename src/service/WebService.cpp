#include "service/WebService.h"

#include "service/Credentials.h"
#include "service/GuardedServer.h"
#include "service/Json.h"
#include "service/Utf8.h"

#include <httplib.h>

#include <sodium.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <ctime>
#include <fstream>
#include <iostream>
#include <sstream>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace rondivo::service
{
namespace
{
// Uploads other than market audio and presets are small by nature; these caps keep a
// misbehaving client from filling the disk through them.
constexpr std::int64_t maxImageBytes    = 20000000;
constexpr std::int64_t maxProfileBytes  = 5000000;
constexpr std::int64_t maxCrashLogBytes = 1000000;
constexpr size_t maxReportText          = 10000;
constexpr size_t maxProfileText         = 500;
constexpr size_t minPasswordLength      = 8;
constexpr size_t maxPasswordLength      = 1024;
// Names and titles are stored whole or refused: a cut name could collide with another.
constexpr size_t maxNameBytes           = 200;
// Free space held back in the data folder for deletions on a full disk: the database's log
// needs a few pages to record one.
constexpr std::int64_t reserveBytes     = 256 * 1024;

std::int64_t unixNow()
{
    return std::chrono::duration_cast<std::chrono::seconds> (std::chrono::system_clock::now().time_since_epoch()).count();
}

std::optional<std::int64_t> parseInteger (const std::string& text)
{
    if (text.empty())
        return std::nullopt;
    errno = 0;
    char* end = nullptr;
    const long long v = std::strtoll (text.c_str(), &end, 10);
    if (errno != 0 || end == nullptr || *end != '\0')
        return std::nullopt;
    return v;
}

double parseNumber (const std::string& text, double fallback)
{
    if (text.empty())
        return fallback;
    char* end = nullptr;
    const double v = std::strtod (text.c_str(), &end);
    if (end == nullptr || *end != '\0' || ! std::isfinite (v))
        return fallback;
    return v;
}

std::string lower (std::string s)
{
    for (auto& c : s)
        c = (char) std::tolower ((unsigned char) c);
    return s;
}

/** The text with every byte that `keep` refuses written as %XX. */
template <typename Keep>
std::string percentEscaped (std::string_view text, Keep keep)
{
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : text)
    {
        if (keep (c))
            out += (char) c;
        else
        {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

std::string percentEncode (const std::string& text, bool keepSlashes)
{
    return percentEscaped (text, [keepSlashes] (unsigned char c)
    {
        return std::isalnum (c) || c == '-' || c == '_' || c == '.' || c == '~' || (keepSlashes && c == '/');
    });
}

/** A file name reduced to harmless characters, never empty, never starting with a dot: the
    name of a file on disk. (Clips were once stored under this form of their name too; look-ups
    by the name as uploaded still find those by it.) */
std::string safeFileName (const std::string& name)
{
    std::string out;
    for (unsigned char c : name.substr (0, 120))
        out += (std::isalnum (c) || c == '.' || c == '-' || c == '_' || c == ' ') ? (char) c : '_';
    while (! out.empty() && out.front() == '.')
        out.erase (0, 1);
    return out.empty() ? std::string ("file") : out;
}

std::string randomHex (size_t bytes)
{
    std::string raw (bytes, '\0');
    randombytes_buf (raw.data(), bytes);
    std::string hex (bytes * 2 + 1, '\0');
    sodium_bin2hex (hex.data(), hex.size(), (const unsigned char*) raw.data(), bytes);
    hex.resize (bytes * 2);
    return hex;
}

/** Runs its action when the scope ends, unless kept: what a failed request placed is taken back. */
template <typename Action>
class UndoUnlessKept
{
public:
    explicit UndoUnlessKept (Action a) : action (std::move (a)) {}
    ~UndoUnlessKept()
    {
        if (! kept)
            action();
    }
    UndoUnlessKept (const UndoUnlessKept&) = delete;
    void keep() { kept = true; }

private:
    Action action;
    bool kept = false;
};

bool looksLikeImage (const std::string& data)
{
    auto startsWith = [&data] (std::initializer_list<unsigned char> magic)
    {
        if (data.size() < magic.size())
            return false;
        size_t i = 0;
        for (auto m : magic)
            if ((unsigned char) data[i++] != m)
                return false;
        return true;
    };
    return startsWith ({ 0xFF, 0xD8, 0xFF }) || startsWith ({ 0x89, 'P', 'N', 'G' });
}

bool validEmail (const std::string& e)
{
    const auto at = e.find ('@');
    // No spaces and no control bytes (a NUL would end the address early for many readers).
    const bool plain = std::all_of (e.begin(), e.end(), [] (char c) { return (unsigned char) c > 0x20 && c != 0x7f; });
    return e.size() <= 254 && plain && at != std::string::npos && at > 0 && e.find ('.', at) != std::string::npos
           && e.find ('@', at + 1) == std::string::npos;
}

bool validUserName (const std::string& n)
{
    if (n.empty() || n.size() > 64)
        return false;
    for (unsigned char c : n)
        if (! (std::isalnum (c) || c == '_'))
            return false;
    return true;
}

/** A relative store path made only of ordinary names: no "..", ".", empty or hidden elements. */
bool safeStorePath (const std::string& path)
{
    if (path.empty() || path.find ('\\') != std::string::npos || path.find ('\0') != std::string::npos)
        return false;
    size_t start = 0;
    while (start <= path.size())
    {
        const auto end = std::min (path.find ('/', start), path.size());
        const auto part = path.substr (start, end - start);
        if (part.empty() || part.front() == '.' || part.front() == '~')
            return false;
        start = end + 1;
    }
    return true;
}

std::string mimeFor (const std::string& path)
{
    const auto ext = lower (fs::path (path).extension().string());
    if (ext == ".mp3") return "audio/mpeg";
    if (ext == ".wav") return "audio/wav";
    if (ext == ".flac") return "audio/flac";
    if (ext == ".aif" || ext == ".aiff") return "audio/aiff";
    if (ext == ".png") return "image/png";
    if (ext == ".jpg" || ext == ".jpeg") return "image/jpeg";
    if (ext == ".zip") return "application/zip";
    if (ext == ".json") return "application/json";
    return "application/octet-stream";
}
} // namespace

//==============================================================================
/** A file part of a multipart body, written to a private temporary file while it arrived. */
struct WebService::Upload
{
    std::string name, filename;
    fs::path temp;          // empty once the file has been moved into place
    std::int64_t size = 0;
    std::string head;       // the first bytes, for type checks
};

struct WebService::Call
{
    const httplib::Request& req;
    httplib::Response& res;
    std::optional<UserRecord> user;
    httplib::Params params;          // query, form and multipart text values
    std::string form;                // the form body as it came
    std::vector<Upload> uploads;     // multipart file parts
    std::vector<std::string> captures;   // what a route's pattern took from the path

    Call (const httplib::Request& rq, httplib::Response& rs) : req (rq), res (rs), params (rq.params) {}
    Call (const Call&) = delete;

    ~Call()
    {
        // A refused or failed request leaves nothing half-written behind.
        for (auto& u : uploads)
        {
            std::error_code ec;
            if (! u.temp.empty())
                fs::remove (u.temp, ec);
        }
    }

    bool has (const std::string& name) const
    {
        return params.find (name) != params.end() || file (name) != nullptr;
    }

    /** A form, query or multipart text value; empty when absent. */
    std::string param (const std::string& name) const
    {
        auto it = params.find (name);
        return it != params.end() ? it->second : std::string();
    }

    std::int64_t id (const std::string& name) const
    {
        return parseInteger (param (name)).value_or (-1);
    }

    Upload* file (const std::string& name)
    {
        for (auto& u : uploads)
            if (u.name == name)
                return &u;
        return nullptr;
    }

    const Upload* file (const std::string& name) const
    {
        return const_cast<Call*> (this)->file (name);
    }

    Id userId() const { return user ? user->id : -1; }

    std::string capture (size_t i) const { return i < captures.size() ? captures[i] : std::string(); }

    /** The named file part when it is present and acceptable; otherwise answers the refusal. */
    Upload* upload (const char* name, std::int64_t maxBytes, bool mustBeImage)
    {
        auto* f = file (name);
        if (f == nullptr)
            fail (400, std::string ("Missing parameter: ") + name);
        else if (f->size > maxBytes)
            fail (413, "File too large");
        else if (mustBeImage && ! looksLikeImage (f->head))
            fail (415, "Not an image");
        else
            return f;
        return nullptr;
    }

    void reply (const Json& body, int status = 200)
    {
        res.status = status;
        // The answer is moved in: set_content would copy the whole text once more.
        res.set_content ("", 0, "application/json");
        res.body = body.dump();
    }

    /** Answers with JSON written straight into the reply by `write`, given a `JsonWriter&`, in
        room for `expectedBytes` made at once (a long answer grown step by step is copied at every
        step, each into memory new to the process); the answer's length. */
    template <typename Write>
    size_t answer (Write&& write, size_t expectedBytes = 1024)
    {
        std::string text;
        text.reserve (expectedBytes + expectedBytes / 8);
        JsonWriter j (text);
        write (j);
        res.status = 200;
        res.set_content ("", 0, "application/json");
        res.body = std::move (text);
        return res.body.size();
    }

    void fail (int status, const std::string& message)
    {
        reply (Json::object().set ("error_message", message), status);
    }

    /** A refusal the caller may retry after the given number of seconds. */
    void failFor (int seconds, int status, const std::string& message)
    {
        res.set_header ("Retry-After", std::to_string (std::max (1, seconds)));
        fail (status, message);
    }

    bool require (std::initializer_list<const char*> names)
    {
        for (auto* n : names)
        {
            if (param (n).empty())
            {
                fail (400, std::string ("Missing parameter: ") + n);
                return false;
            }
        }
        return true;
    }

    /** Every text that came in (names, values, file names) must be UTF-8. */
    bool textIsUtf8() const
    {
        for (auto& [key, value] : params)
            if (! isValidUtf8 (key) || ! isValidUtf8 (value))
                return false;
        for (auto& u : uploads)
            if (! isValidUtf8 (u.name) || ! isValidUtf8 (u.filename))
                return false;
        return true;
    }
};

/** Turns store rows into the records the plug-in reads, with ownership for the caller. */
class WebService::Rows
{
public:
    Rows (WebService& s, Id caller) : service (s), caller (caller) {}

    bool owns (ItemKind kind, Id id, Id ownerId)
    {
        if (caller < 0)
            return false;
        return ownerId == caller || service.store.owns (caller, kind, id);
    }

    void clip (JsonWriter& j, const ClipRecord& c)
    {
        const bool owned = owns (ItemKind::clip, c.id, c.ownerId);
        j.beginObject();
        j.set ("id", c.id).set ("title", c.title).set ("name", c.title).set ("filename", c.filename)
         .set ("pack", c.packName).set ("pack_id", c.packId).set ("pack_name", c.packName)
         .set ("producer", c.producer).set ("producer_name", c.producer).set ("artist", c.artist)
         .set ("genre", c.genre).set ("type", c.type).set ("bpm", c.bpm).set ("length", c.length)
         .set ("price", c.price).set ("owned", owned);
        if (! c.preview.empty())
            j.set ("preview_link", service.storeLink (c.preview));
        if (! c.thumb.empty())
            j.set ("thumb_link", service.storeLink (c.thumb));
        // Full files only go to those who may have them.
        if (! c.file.empty() && (owned || c.price == 0))
            j.set ("download_link", service.storeLink (c.file));
        j.endObject();
    }

    void preset (JsonWriter& j, const PresetRecord& p, bool withAsset)
    {
        const bool owned = owns (ItemKind::preset, p.id, p.ownerId);
        j.beginObject();
        j.set ("id", p.id).set ("name", p.name).set ("preset_name", p.name).set ("pack", p.packName)
         .set ("pack_id", p.packId).set ("product_name", p.product).set ("product_version", p.version)
         .set ("tags", p.tags).set ("comments", p.comments).set ("group", p.group)
         .set ("user_name", p.authorName).set ("price", p.price).set ("owned", owned);
        if (! p.thumb.empty())
            j.set ("thumb_link", service.storeLink (p.thumb));
        if (! p.file.empty() && (owned || p.price == 0))
            j.set ("download_link", service.publicBase() + "presets/download_preset/?preset_name="
                                        + percentEncode (p.name, false) + "&product_name=" + percentEncode (p.product, false));
        if (withAsset && p.assetClipId >= 0)
            if (auto c = service.store.findClip (p.assetClipId); c && (c->ownerId < 0 || service.store.clipVisible (c->id, caller)))
                clip (j.key ("asset"), *c);
        j.endObject();
    }

    /** A pack's fields, into an object the caller opens (and may add to before closing it).
        `owned`: whether the caller owns the whole pack, when the caller knows already. */
    void packFields (JsonWriter& j, const PackRecord& k, std::optional<bool> owned = std::nullopt)
    {
        j.set ("id", k.id).set ("name", k.name).set ("pack_name", k.name).set ("price", k.price)
         .set ("preset_count", k.itemCount);
        if (! k.image.empty())
        {
            const auto link = service.storeLink (k.image);
            j.set ("image_link", link).set ("artwork_link", link);
        }
        // A paid pack's installer is its content: only its owners learn where it is.
        if (! k.installer.empty() && (k.price <= 0 || (caller >= 0 && owned.value_or (service.store.ownsPack (caller, k.id)))))
            j.set ("installer_link_mac", service.storeLink (k.installer));
        if (k.kind == "clip")
            j.set ("producer", k.producer);
        else
            j.set ("product_name", k.product);
    }

    void pack (JsonWriter& j, const PackRecord& k)
    {
        j.beginObject();
        packFields (j, k);
        j.endObject();
    }

private:
    WebService& service;
    Id caller;
};

//==============================================================================
namespace
{
// Form posts carry a few short texts; nothing legitimate comes near this.
constexpr std::int64_t maxFormBytes = 65536;
// Multipart framing (boundaries and part headers) on top of an upload's file.
constexpr std::int64_t multipartRoom = 1024 * 1024;
// How long a login may wait for a free password check before it is told to come back. The
// queue is short (a couple of checks per slot, two per address), so a caller in it is served
// within a few checks; on a machine loaded to many times its cores one check takes seconds, so
// this only bounds a stalled check.
constexpr std::chrono::milliseconds passwordCheckPatience { 60000 };
// Logins allowed to queue for a password check, per check slot.
constexpr int waitingChecksPerSlot = 2;
// Password checks one address may have under way or queued at once.
constexpr int checksPerAddress = 2;
// Search text beyond this many bytes is cut (at a character boundary) before it is matched.
constexpr size_t maxSearchBytes = 256;
// Parts of one multipart body, and the longest name or file name a part may have.
constexpr int maxParts = 64;
constexpr int maxFileParts = 4;
constexpr size_t maxPartName = 256;
// Longest path written to the request log.
constexpr size_t maxLoggedPath = 300;

std::int64_t folderBytes (const fs::path& folder)
{
    std::int64_t total = 0;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator (folder, ec); ! ec && it != fs::recursive_directory_iterator(); it.increment (ec))
        if (it->is_regular_file (ec))
            total += (std::int64_t) it->file_size (ec);
    return total;
}

/** Path text that cannot break or forge a log line: only visible ASCII, the rest %-escaped. */
std::string loggablePath (const std::string& path)
{
    return percentEscaped (std::string_view (path).substr (0, maxLoggedPath), [] (unsigned char c) { return c > 0x20 && c < 0x7f && c != '%'; });
}

/** A form text with the value of every password or token field masked, whatever encoding
    its name came in, and control characters escaped so it stays on one line. */
std::string maskedForm (const std::string& form)
{
    std::string out;
    size_t start = 0;
    while (start <= form.size())
    {
        const auto end = std::min (form.find ('&', start), form.size());
        auto piece = form.substr (start, end - start);
        const auto name = lower (httplib::detail::decode_url (piece.substr (0, piece.find ('=')), true));
        if (name.find ("password") != std::string::npos || name.find ("token") != std::string::npos)
            piece = piece.substr (0, piece.find ('=')) + "=***";
        if (start > 0)
            out += '&';
        out += percentEscaped (piece, [] (unsigned char c) { return c >= 0x20 && c != 0x7f; });
        start = end + 1;
    }
    return out;
}

std::string utcTimestamp()
{
    const auto now = std::time (nullptr);
    std::tm parts {};
    gmtime_r (&now, &parts);
    char text[32];
    std::strftime (text, sizeof (text), "%Y-%m-%dT%H:%M:%SZ", &parts);
    return text;
}

/** A Range asks for part of a file: any other answer (an error, a refusal, a form's JSON) goes out
    whole, as it would without one. The parser behind would otherwise cut whatever body it is given,
    and answer 416 with nothing for an error whose text is shorter than where the range starts. */
void keepRangesForFilesOnly (const httplib::Request& req, const httplib::Response& res)
{
    const bool fileGoesOut = res.status == -1 && res.content_length_ > 0 && res.content_provider_;
    if (! fileGoesOut && ! req.ranges.empty())
        const_cast<httplib::Ranges&> (req.ranges).clear();
}

/** Opens a regular file below the store without following any symbolic link on the way;
    -1 when there is none or the path leaves through a link. */
int openInsideStore (const std::string& storeDir, const std::string& relative)
{
    int dir = ::open (storeDir.c_str(), O_DIRECTORY | O_RDONLY | O_CLOEXEC);
    size_t start = 0;
    while (dir >= 0)
    {
        const auto slash = relative.find ('/', start);
        const auto name = relative.substr (start, slash == std::string::npos ? std::string::npos : slash - start);
        const int flags = slash == std::string::npos ? O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK
                                                      : O_DIRECTORY | O_RDONLY | O_NOFOLLOW | O_CLOEXEC;
        const int next = ::openat (dir, name.c_str(), flags);
        ::close (dir);
        if (slash == std::string::npos)
        {
            struct stat info {};
            if (next >= 0 && (::fstat (next, &info) != 0 || ! S_ISREG (info.st_mode)))
            {
                ::close (next);
                return -1;
            }
            return next;
        }
        dir = next;
        start = slash + 1;
    }
    return -1;
}
} // namespace

WebService::WebService (ServiceConfig c, ServiceStore& s)
    : config (std::move (c)), store (s),
      failuresByPair (config.loginFailuresPerAccount, std::chrono::seconds (config.loginWindow)),
      failuresByAddress (config.loginFailuresPerAddress, std::chrono::seconds (config.loginWindow)),
      failuresByAccount (config.loginFailuresPerSecond, std::chrono::seconds (1)),
      crashReports (config.crashReportsPerAddress, std::chrono::seconds (config.crashReportWindow)),
      signUps (config.signUpsPerAddress, std::chrono::seconds (config.rowWriteWindow)),
      rowWritesByAddress (config.rowWritesPerAddress, std::chrono::seconds (config.rowWriteWindow)),
      rowWritesTotal (config.rowWritesTotal, std::chrono::seconds (config.rowWriteWindow)),
      checksAskedLately (1000, std::chrono::seconds (30)),
      passwordChecks (config.passwordCheckSlots(), config.passwordCheckSlots() * waitingChecksPerSlot),
      fileSlots (config.fileServingSlots(), 0)
{
    // Uploads arrive in a folder of this process first. A crash mid-upload leaves its remains,
    // cleared by the next process to start; another process sharing the data folder keeps its own.
    spool = std::make_unique<SpoolFolder> (config.dataDir + "/incoming");

    GateLimits limits;
    limits.handshakeSeconds = config.handshakeTimeout;
    limits.headerSeconds = config.headerTimeout;
    limits.idleSeconds = config.idleTimeout;
    limits.bodySeconds = config.bodyTimeout;
    limits.minBodyRate = config.minBodyRate;
    limits.writeSeconds = config.writeWindow;
    limits.minWriteRate = config.minWriteRate;
    limits.spoolDir = incomingDir();
    limits.workers = config.workerCount();
    limits.workersPerAddress = config.workersPerAddress();
    limits.maxConnections = config.maxConnections;
    limits.maxConnectionsPerAddress = config.maxConnectionsPerAddress;
    server = std::make_unique<GuardedServer> (limits, [this] (const RequestHead& head) { return bodyPolicy (head); },
                                              config.certFile, config.keyFile);

    dummyHash = credentials::hashPassword (credentials::newToken());

    reportsBytes = folderBytes (reportsDir());
    // An older release kept the reserve in one file; its space goes into the pieces.
    ::unlink ((config.dataDir + "/space-reserve").c_str());
    reserve = std::make_unique<SpaceReserve> (config.dataDir + "/space-reserve.d", reserveBytes);
    sweepStore();
    reserve->topUp();

    if (! config.requestLog.empty())
        log.open (config.requestLog, std::ios::app);
    if (! config.requestTrace.empty())
        trace.open (config.requestTrace, std::ios::app);
    if (log.is_open() || trace.is_open())
        server->set_logger ([this] (const httplib::Request& req, const httplib::Response& res) { logRequest (req, res); });
    if (log.is_open())
        server->setRefusalLogger ([this] (const std::string& address, const std::string& method, const std::string& path, int status)
        {
            logLine (address, method, path, status, 0, 0, 0.0, -1);
        });

    server->set_exception_handler ([] (const httplib::Request& req, httplib::Response& res, std::exception_ptr failure)
    {
        GuardedServer::currentRequest().closeAfter = true;
        // A failure is told whole, whatever range the request asked for.
        keepRangesForFilesOnly (req, res);
        // A full disk is the service's condition to report, not a fault: the write was not made.
        res.status = 500;
        std::string message = "Server Error";
        try
        {
            if (failure)
                std::rethrow_exception (failure);
        }
        catch (const StorageFull&)
        {
            res.status = 507;
        }
        catch (const fs::filesystem_error& e)
        {
            if (e.code() == std::errc::no_space_on_device || e.code().value() == EDQUOT)
                res.status = 507;
        }
        catch (...) {}
        if (res.status == 507)
            message = "The service's storage is full";
        res.set_content (Json::object().set ("error_message", message).dump(), "application/json");
    });

    const auto uploadBody = config.maxUpload + multipartRoom;
    route ("POST", "/customer/login/", &WebService::login, false, maxFormBytes);
    route ("POST", "/customer/register/", &WebService::registerCustomer, false, maxFormBytes, &WebService::admitSignUp);
    route ("POST", "/registration/get_user_info/", &WebService::getUserInfo, false, maxFormBytes);
    route ("POST", "/registration/set_user_info/", &WebService::setUserInfo, true, maxFormBytes);
    route ("POST", "/registration/upload_profile_image/", &WebService::uploadProfileImage, true, maxProfileBytes + multipartRoom);

    route ("POST", "/audioclip/search_audio/", &WebService::searchAudio, false, maxFormBytes, nullptr, true);
    route ("POST", "/presets/get_presets/", &WebService::getPresets, false, maxFormBytes, nullptr, true);
    route ("POST", "/pack/get_pack_info/", &WebService::getPackInfo, false, maxFormBytes, nullptr, true);
    route ("POST", "/presets/get_pack/", &WebService::getPresetPack, false, maxFormBytes, nullptr, true);
    route ("POST", "/audioclip/get_audio_info/", &WebService::getAudioInfo, false, maxFormBytes, nullptr, true);
    route ("POST", "/presets/get_preset/", &WebService::getPreset, false, maxFormBytes, nullptr, true);
    route ("POST", "/presets/list_packs/", &WebService::listPacks, false, maxFormBytes, nullptr, true);
    route ("POST", "/audioclip/upload_audio/", &WebService::uploadAudio, true, uploadBody, &WebService::admitUpload);
    route ("POST", "/presets/upload_preset/", &WebService::uploadPreset, true, uploadBody, &WebService::admitUpload);
    route ("GET", "/presets/download_preset/", &WebService::downloadPreset, false, maxFormBytes);
    route ("GET", R"(/audioclip/download/(\d+))", &WebService::downloadClip, false, maxFormBytes);

    route ("POST", "/presets/purchase/", &WebService::purchasePreset, true, maxFormBytes);
    route ("GET", "/clips/purchase", &WebService::purchaseClip, true, maxFormBytes);
    route ("POST", "/presets/purchase_pack/", &WebService::purchasePack, true, maxFormBytes);
    route ("POST", "/presets/CY_asset_purchased/", &WebService::assetPurchased, true, maxFormBytes);

    route ("POST", "/presets/pack/update/", &WebService::updatePackImage, true, maxImageBytes + multipartRoom);
    route ("POST", "/clips/pack/update/", &WebService::updatePackImage, true, maxImageBytes + multipartRoom);
    route ("POST", "/presets/delete/", &WebService::deletePreset, true, maxFormBytes);
    route ("POST", "/presets/add_preset_to_pack/", &WebService::addPresetToPack, true, maxFormBytes);
    route ("POST", "/audioclip/set_audio_thumbnail/", &WebService::setAudioThumbnail, true, maxImageBytes + multipartRoom);

    route ("POST", "/marketing/get_news/", &WebService::getNews, false, maxFormBytes, nullptr, true);
    route ("POST", "/updates/get_all_current_versions/", &WebService::getVersions, false, maxFormBytes, nullptr, true);
    route ("POST", "/crashlogs/report_crash/", &WebService::reportCrash, false, maxCrashLogBytes + multipartRoom,
           &WebService::admitCrashReport);
    route ("POST", "/send_error_email/", &WebService::sendErrorEmail, false, maxFormBytes, &WebService::admitRowWrite);
    route ("POST", "/usage/start_session/", &WebService::startSession, false, maxFormBytes, &WebService::admitRowWrite);

    route ("GET", "/" + config.storeMarker + "/(.+)", &WebService::serveStoreFile, false, maxFormBytes);

    // The parser's own length check must let the largest route through; each route's
    // smaller limit is enforced by its body reader and by the gate.
    std::int64_t largest = maxFormBytes;
    for (auto& [name, r] : literalRoutes)
        largest = std::max (largest, r.maxBody);
    server->set_payload_max_length ((size_t) largest);

    // One entry per method: the service finds the route itself, by a table look-up for all but
    // the two routes with a pattern, instead of the parser trying every route's expression in turn.
    server->Get (".*", [this] (const httplib::Request& req, httplib::Response& res) { dispatch (req, res, nullptr); });
    server->Post (".*", [this] (const httplib::Request& req, httplib::Response& res, const httplib::ContentReader& body)
    {
        dispatch (req, res, &body);
    });

    // Room for the sessions kept in memory may come from another process sharing the database.
    keeper = std::thread ([this]
    {
        const auto period = std::chrono::duration<double> (config.sessionRetry);
        std::unique_lock<std::mutex> g (keeperLock);
        while (! keeperStops)
        {
            keeperWake.wait_for (g, period);
            if (keeperStops)
                break;
            g.unlock();
            keepPendingSessions();
            g.lock();
        }
    });
}

WebService::~WebService()
{
    {
        std::lock_guard<std::mutex> g (keeperLock);
        keeperStops = true;
    }
    keeperWake.notify_all();
    keeper.join();
    // A last try as the process ends: a session still kept in memory after it ends with it.
    keepPendingSessions();
    if (const auto lost = pendingCount.load(); lost > 0)
        std::cerr << lost << " login session(s) made while the disk was full end with this process: "
                     "the database still had no room for them, so their owners sign in again\n";
}

std::string WebService::incomingDir() const { return spool->path(); }
std::string WebService::reportsDir() const  { return config.dataDir + "/reports"; }

void WebService::route (const std::string& method, const std::string& path, Handler handler, bool needsUser,
                        std::int64_t maxBody, Admission admit, bool cacheable)
{
    const Route r { handler, needsUser, maxBody, admit, cacheable };
    if (path.find ('(') == std::string::npos)
        literalRoutes[method + " " + path] = r;
    else
        patternRoutes.push_back ({ method, std::regex (path), r });
}

const WebService::Route* WebService::findRoute (const std::string& method, const std::string& path,
                                                 std::vector<std::string>* captures) const
{
    // A HEAD is answered as its GET would be, without the body.
    const auto& served = method == "HEAD" ? std::string ("GET") : method;
    if (auto it = literalRoutes.find (served + " " + path); it != literalRoutes.end())
        return &it->second;
    for (auto& p : patternRoutes)
    {
        std::smatch found;
        if (p.method == served && std::regex_match (path, found, p.pattern))
        {
            if (captures != nullptr)
                for (auto& m : found)
                    captures->push_back (m.str());
            return &p.route;
        }
    }
    return nullptr;
}

void WebService::dispatch (const httplib::Request& req, httplib::Response& res, const httplib::ContentReader* body)
{
    struct RangesAfter
    {
        const httplib::Request& req;
        httplib::Response& res;
        ~RangesAfter() { keepRangesForFilesOnly (req, res); }
    } rangesAfter { req, res };
    Call call (req, res);
    // The gate checked the request's budgets under its reading of the target: a request the
    // parser here reads as another path is not served under that one.
    const auto& path = GuardedServer::currentRequest().path;
    if (path != req.path)
        return call.fail (400, "Bad Request");
    const auto* r = findRoute (req.method, path, &call.captures);
    if (r == nullptr)
    {
        // A path served under another method is named as such (the purchase of a clip is a GET).
        for (const char* other : { "GET", "POST" })
            if (req.method != other && findRoute (other, path, nullptr) != nullptr)
            {
                res.set_header ("Allow", other);
                return call.fail (405, "Method Not Allowed");
            }
        return call.fail (404, "Not Found");
    }
    serveCall (call, *r, body);
}

void WebService::serveCall (Call& call, const Route& route, const httplib::ContentReader* body)
{
    const auto handler = route.handler;
    const auto needsUser = route.needsUser;
    const auto maxBody = route.maxBody;
    // The gate has checked the caller before reading the body; a session may have ended since.
    identify (call);
    if (needsUser && ! call.user)
        return call.fail (401, "Not Logged In");
    if (body != nullptr && ! readBody (call, *body, maxBody))
        return;
    if (trace.is_open())
        GuardedServer::currentRequest().bodySummary = summariseBody (call);
    if (! call.textIsUtf8())
        return call.fail (400, "Texts must be UTF-8");

    // Anonymous reads are the same for everybody until the database changes: such an answer is
    // kept and given again, and every change to the database (from any process) drops them all.
    const bool cached = route.cacheable && ! call.user && call.uploads.empty() && call.req.method == "POST"
                        && call.req.get_header_value ("Content-Type").rfind ("application/x-www-form-urlencoded", 0) == 0;
    if (! cached)
    {
        (this->*handler) (call);
        // A write that went through may have found room the sessions kept in memory wait for.
        if (pendingCount > 0 && ! route.cacheable && call.req.method == "POST" && call.res.status >= 200 && call.res.status < 300)
            keepPendingSessions();
        return;
    }
    const auto key = call.req.target + '\x1f' + call.form;   // the query string too
    const auto generation = store.changeCount();
    if (auto answer = answers.find (key, generation))
        return call.res.set_content (*answer, "application/json");
    (this->*handler) (call);
    if (call.res.status == 200 || call.res.status == -1)
        answers.keep (key, generation, call.res.body);
}

std::optional<Id> WebService::sessionUser (const std::string& authorisation)
{
    const std::string bearer = "Bearer ";
    if (authorisation.rfind (bearer, 0) != 0)
        return std::nullopt;
    const auto hash = credentials::tokenHash (authorisation.substr (bearer.size()));
    const auto now = unixNow();
    // Memory first: a kept session leaves it only once its row is written, so one looked for
    // while it moves is found in one place or the other.
    if (pendingCount > 0)
    {
        std::lock_guard<std::mutex> g (sessionsLock);
        if (auto it = pendingSessions.find (hash); it != pendingSessions.end())
            return it->second.expiresAt >= now ? std::optional<Id> (it->second.userId) : std::nullopt;
    }
    return store.findSession (hash, now);
}

void WebService::identify (Call& call)
{
    if (auto userId = sessionUser (call.req.get_header_value ("Authorization")))
        call.user = store.findUserById (*userId);
    GuardedServer::currentRequest().userId = call.userId();
}

bool WebService::readBody (Call& c, const httplib::ContentReader& reader, std::int64_t maxBody)
{
    auto& facts = GuardedServer::currentRequest();
    if (c.req.has_header ("Content-Length") && c.req.get_header_value<std::uint64_t> ("Content-Length") > (std::uint64_t) maxBody)
    {
        facts.closeAfter = true;
        c.fail (413, "Request too large");
        return false;
    }

    std::int64_t total = 0;
    bool tooLarge = false, diskFailed = false;
    auto counted = [&] (size_t n, std::int64_t limit)
    {
        total += (std::int64_t) n;
        tooLarge = total > limit;
        return ! tooLarge;
    };

    bool complete = false;
    if (c.req.is_multipart_form_data())
    {
        std::string* text = nullptr;
        std::ofstream out;
        std::int64_t textBytes = 0;
        int parts = 0, fileParts = 0;
        auto finishFile = [&]
        {
            if (! out.is_open())
                return;
            out.close();
            diskFailed = diskFailed || out.fail();
        };
        complete = reader (
            [&] (const httplib::MultipartFormData& part)
            {
                finishFile();
                text = nullptr;
                // Each part costs a name kept in memory, each file part a temporary file.
                if (++parts > maxParts || part.name.size() > maxPartName || part.filename.size() > maxPartName
                    || (! part.filename.empty() && ++fileParts > maxFileParts))
                {
                    tooLarge = true;
                    return false;
                }
                if (part.filename.empty())
                {
                    text = &c.params.emplace (part.name, std::string())->second;
                    return true;
                }
                Upload u;
                u.name = part.name;
                u.filename = part.filename;
                u.temp = fs::path (incomingDir()) / randomHex (12);
                out.open (u.temp, std::ios::binary | std::ios::trunc);
                c.uploads.push_back (std::move (u));
                diskFailed = ! out;
                return ! diskFailed;
            },
            [&] (const char* data, size_t n)
            {
                if (! counted (n, maxBody))
                    return false;
                if (text != nullptr)
                {
                    textBytes += (std::int64_t) n;
                    tooLarge = textBytes > maxFormBytes;
                    if (! tooLarge)
                        text->append (data, n);
                    return ! tooLarge;
                }
                auto& u = c.uploads.back();
                if (u.head.size() < 16)
                    u.head.append (data, std::min<size_t> (n, 16 - u.head.size()));
                u.size += (std::int64_t) n;
                out.write (data, (std::streamsize) n);
                diskFailed = ! out;
                return ! diskFailed;
            });
        finishFile();
    }
    else
    {
        std::string body;
        complete = reader ([&] (const char* data, size_t n)
        {
            if (! counted (n, std::min (maxBody, maxFormBytes)))
                return false;
            body.append (data, n);
            return true;
        });
        if (complete && c.req.get_header_value ("Content-Type").rfind ("application/x-www-form-urlencoded", 0) == 0)
        {
            httplib::detail::parse_query_text (body, c.params);
            c.form = std::move (body);
        }
    }

    facts.bodyComplete = complete;
    facts.closeAfter = ! complete;
    if (tooLarge)
        c.fail (413, "Request too large");
    else if (diskFailed)
        c.fail (507, "The service's storage is full");
    else if (! complete)
        c.fail (400, "Bad Request");
    return complete && ! diskFailed;
}

BodyPolicy WebService::bodyPolicy (const RequestHead& head)
{
    const Route* route = findRoute (head.method, head.path, nullptr);

    BodyPolicy policy;
    policy.maxBody = route != nullptr ? route->maxBody : maxFormBytes;
    if (route == nullptr)
        return policy;
    // A caller who may not use the route is told so before sending the body.
    if (route->needsUser && ! sessionUser (head.authorization))
    {
        policy.refusal = 401;
        policy.message = "Not Logged In";
        return policy;
    }
    if (route->admit != nullptr)
        (this->*route->admit) (head, policy);
    return policy;
}

int WebService::bind()
{
    if (! server->is_valid())
        return -1;
    boundPort = config.port == 0 ? server->bind_to_any_port (config.host)
                                 : (server->bind_to_port (config.host, config.port) ? config.port : -1);
    if (boundPort > 0)
        server->widenBacklog();
    return boundPort;
}

void WebService::run()  { server->listen_after_bind(); }
void WebService::stop() { server->stop(); }

std::string WebService::publicBase() const
{
    if (! config.publicUrl.empty())
        return config.publicUrl.back() == '/' ? config.publicUrl : config.publicUrl + "/";
    const auto host = config.host.find (':') != std::string::npos ? "[" + config.host + "]" : config.host;
    return std::string (config.usesTls() ? "https://" : "http://") + host + ":" + std::to_string (boundPort) + "/";
}

std::string WebService::storeLink (const std::string& path) const
{
    if (path.rfind ("http://", 0) == 0 || path.rfind ("https://", 0) == 0)
        return path;
    return publicBase() + config.storeMarker + "/" + percentEncode (path, true);
}

namespace
{
/** The account whose quota a store file takes, by the folder it lies in: a user's uploads,
    presets and profile pictures lie in "uploads/<id>", "presets/<id>" and "profiles/<id>". */
Id quotaAccountOf (const std::string& storePath)
{
    for (const char* shelf : { "uploads/", "presets/", "profiles/" })
    {
        const std::string prefix (shelf);
        if (storePath.rfind (prefix, 0) != 0)
            continue;
        const auto slash = storePath.find ('/', prefix.size());
        if (slash == std::string::npos)
            return -1;
        return parseInteger (storePath.substr (prefix.size(), slash - prefix.size())).value_or (-1);
    }
    return -1;
}
} // namespace

void WebService::sweepStore()
{
    // An upload placed in the store whose row was never saved (the process died between the
    // two) would be served to nobody and count against its owner's quota for good. Younger
    // files may belong to an upload another process is finishing right now.
    const auto root = fs::path (config.storeDir());
    const auto oldest = fs::file_time_type::clock::now() - std::chrono::seconds (config.orphanAge);
    std::unordered_map<std::string, StoredFile> counted;
    for (auto& f : store.storedFiles())
        counted.emplace (f.path, f);
    std::vector<std::string> orphans;
    std::vector<StoredFile> uncounted;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator (root, ec); ! ec && it != fs::recursive_directory_iterator(); it.increment (ec))
    {
        std::error_code fileError;
        if (! it->is_regular_file (fileError) || fileError)
            continue;
        const auto relative = it->path().lexically_relative (root).generic_string();
        const bool isCounted = counted.erase (relative) > 0;
        const auto written = it->last_write_time (fileError);
        if (! fileError && written <= oldest && store.fileReferences (relative).empty())
            orphans.push_back (relative);
        else if (! isCounted)
            uncounted.push_back ({ relative, quotaAccountOf (relative), (std::int64_t) it->file_size (fileError), 0 });
    }
    for (auto& f : orphans)
        removeFromStore (f);
    // Files an older release (or an import) placed count from now on, for every process.
    try
    {
        if (! uncounted.empty())
            store.countStoreFiles (uncounted);
    }
    catch (const StorageFull& e)
    {
        std::cerr << uncounted.size() << " store files wait for room on the disk to be counted: " << e.what() << "\n";
    }
    // A count whose file never came, or went without it (a process ended in between), goes
    // after as long as an orphan file would; on a full disk it waits for the next start rather
    // than take the room deletions are kept.
    const auto now = unixNow();
    for (auto& [path, f] : counted)
    {
        if (now - f.since < config.orphanAge)
            continue;
        try
        {
            store.releaseStoreRoom (path);
        }
        catch (const StorageFull&)
        {
            break;
        }
    }
}

const char* WebService::placeUpload (const Call& c, Upload& upload, const std::string& folder, const std::string& fileName,
                                     bool mineToKeep, std::string& path)
{
    const auto relative = folder + "/" + randomHex (6) + "-" + safeFileName (fileName);
    const Id account = mineToKeep ? c.user->id : -1;
    switch (store.claimStoreRoom ({ relative, account, upload.size, 0 }, config.storeLimit, config.userQuota))
    {
        case RoomClaim::storeFull: return "The service's storage is full";
        case RoomClaim::overQuota: return "Upload quota exceeded";
        case RoomClaim::granted:   break;
    }
    try
    {
        const auto target = fs::path (config.storeDir()) / relative;
        fs::create_directories (target.parent_path());
        fs::rename (upload.temp, target);
    }
    catch (...)
    {
        removeFromStore (relative);
        throw;
    }
    upload.temp.clear();
    path = relative;
    return nullptr;
}

template <typename Write>
void WebService::withReserve (Write&& write)
{
    for (;;)
    {
        try
        {
            write();
            return;
        }
        catch (const StorageFull&)
        {
            // Deleting is how space is freed: the reserve gives the database room to record it,
            // a piece at a time, as other writers may take some of what is given back.
            if (! reserve->release())
                throw;
        }
    }
}

void WebService::removeIfUnnamed (const std::string& storePath)
{
    if (! storePath.empty() && safeStorePath (storePath) && store.fileReferences (storePath).empty())
        removeFromStore (storePath);
}

void WebService::removeFromStore (const std::string& storePath)
{
    // The count goes first: a crash in between leaves a file nobody counts, which the start-up
    // sweep counts again or removes, never a count for a file that is gone for good.
    try
    {
        withReserve ([&] { store.releaseStoreRoom (storePath); });
    }
    catch (const std::exception& e)
    {
        std::cerr << "the store keeps counting " << storePath << " until the next start: " << e.what() << "\n";
    }
    std::error_code ec;
    const auto file = fs::path (config.storeDir()) / storePath;
    if (fs::is_regular_file (fs::symlink_status (file, ec)))
        reserve->removeInto (file.string());   // what a removed file held makes the reserve whole first
}

void WebService::keepPendingSessions()
{
    if (pendingCount == 0)
        return;
    std::lock_guard<std::mutex> writer (sessionWrites);
    std::vector<std::pair<std::string, PendingSession>> waiting;
    {
        std::lock_guard<std::mutex> g (sessionsLock);
        waiting.assign (pendingSessions.begin(), pendingSessions.end());
    }
    std::vector<std::string> done;
    const auto now = unixNow();
    for (auto& [hash, session] : waiting)
    {
        if (session.expiresAt >= now)
        {
            try
            {
                store.addSession (hash, session.userId, session.expiresAt);
            }
            catch (const std::exception&)
            {
                break;   // still no room (or no database): the next write or the keeper tries again
            }
        }
        done.push_back (hash);
    }
    std::lock_guard<std::mutex> g (sessionsLock);
    for (auto& hash : done)
    {
        auto it = pendingSessions.find (hash);
        if (it == pendingSessions.end())
            continue;
        if (--pendingByAccount[it->second.userId] <= 0)
            pendingByAccount.erase (it->second.userId);
        pendingSessions.erase (it);
    }
    pendingCount = pendingSessions.size();
}

bool WebService::keepInMemory (const std::string& tokenHash, Id userId, std::int64_t expiresAt)
{
    std::lock_guard<std::mutex> g (sessionsLock);
    // One account cannot fill the room everybody's logins on a full disk share.
    if (pendingSessions.size() >= (size_t) config.sessionsInMemory
        || pendingByAccount[userId] >= config.sessionsInMemoryPerAccount)
    {
        if (pendingByAccount[userId] == 0)
            pendingByAccount.erase (userId);
        return false;
    }
    pendingSessions[tokenHash] = { userId, expiresAt };
    ++pendingByAccount[userId];
    pendingCount = pendingSessions.size();
    return true;
}

bool WebService::mayFetch (Call& c, const std::vector<FileReference>& references)
{
    using K = FileReference::Kind;
    bool paid = false;
    Rows rows (*this, c.userId());
    for (auto& r : references)
    {
        if (r.kind == K::userClip)
        {
            // A user's recording, whatever its price, goes only to those who may see it.
            paid = true;
            if (maySeeClip (c, r.id))
                return true;
            continue;
        }
        if (r.kind == K::open || r.price <= 0)
            continue;
        // A file that any paid item names is that item's content, whatever else shows it.
        paid = true;
        if (c.user && c.user->staff)
            return true;
        if ((r.kind == K::clipFile && rows.owns (ItemKind::clip, r.id, r.ownerId))
            || (r.kind == K::presetFile && rows.owns (ItemKind::preset, r.id, r.ownerId))
            || (r.kind == K::packInstaller && c.user && store.ownsPack (c.user->id, r.id)))
            return true;
    }
    return ! paid;
}

void WebService::sendFile (Call& c, const std::string& storePath)
{
    // A file goes out at its reader's pace; the slot is held until the answer is written. No
    // download waits for one: a waiting worker would be as lost to other requests as a sending one.
    // One address holds only its share of the slots, so its slow readers cannot take them all.
    auto mine = std::make_shared<KeyedCounter::Hold> (filesByAddress, GuardedServer::currentRequest().remoteAddress,
                                                      config.fileSlotsPerAddress());
    if (! *mine)
        return c.failFor (1, 503, "Busy; try again");
    auto slot = std::make_shared<WorkSlots::Hold> (fileSlots, std::chrono::milliseconds (0));
    if (! *slot)
        return c.failFor (1, 503, "Busy; try again");
    const int fd = openInsideStore (config.storeDir(), storePath);
    struct stat info {};
    if (fd < 0 || ::fstat (fd, &info) != 0)
    {
        if (fd >= 0)
            ::close (fd);
        return c.fail (404, "Not Found");
    }
    auto file = std::shared_ptr<int> (new int (fd), [] (int* f) { ::close (*f); delete f; });
    const auto size = (std::int64_t) info.st_size;
    // An empty file is sent as it is, whatever range was asked: no range has a byte to name.
    if (size == 0)
    {
        c.res.status = 200;
        return c.res.set_content ("", 0, mimeFor (storePath));
    }
    // A range that starts beyond the end (or asks for the last zero bytes) has nothing to send.
    if (! c.req.ranges.empty()
        && std::none_of (c.req.ranges.begin(), c.req.ranges.end(), [size] (const std::pair<ssize_t, ssize_t>& r)
                         { return r.first >= 0 ? r.first < size : r.second > 0 && size > 0; }))
    {
        c.res.set_header ("Content-Range", "bytes */" + std::to_string (size));
        return c.fail (416, "Range Not Satisfiable");
    }
    // A range may end past the file; what is sent (and said in Content-Range) ends with the file.
    // The parser behind writes the answer from these numbers, so they are mended where they lie.
    for (auto& r : const_cast<httplib::Ranges&> (c.req.ranges))
        if (r.first >= 0 && r.second >= size)
            r.second = size - 1;
    c.res.set_content_provider ((size_t) info.st_size, mimeFor (storePath),
        [file, slot, mine] (size_t offset, size_t length, httplib::DataSink& sink)
        {
            char buffer[65536];
            const auto got = ::pread (*file, buffer, std::min (length, sizeof (buffer)), (off_t) offset);
            if (got <= 0)
                return false;
            return sink.write (buffer, (size_t) got);
        });
}

bool WebService::maySeeClip (const Call& c, Id clipId)
{
    return (c.user && c.user->staff) || store.clipVisible (clipId, c.userId());
}

bool WebService::maySeeClip (const Call& c, const ClipRecord& clip)
{
    // Most clips are the market's: no query needed for them.
    return clip.ownerId < 0 || maySeeClip (c, clip.id);
}

bool WebService::requireStaff (Call& c)
{
    if (c.user && c.user->staff)
        return true;
    c.fail (403, "Not authorised");
    return false;
}

bool WebService::actsForCaller (Call& c, const char* idParameter)
{
    if (c.param (idParameter).empty() || c.id (idParameter) == c.userId())
        return true;
    c.fail (403, "Not authorised");
    return false;
}

std::string WebService::summariseBody (const Call& c) const
{
    // Longest form a trace line shows in full; longer ones are given by their size.
    constexpr size_t maxTracedForm = 4096;
    if (c.req.method == "GET")
    {
        const auto query = c.req.target.find ('?');
        return query == std::string::npos ? std::string() : maskedForm (c.req.target.substr (query + 1));
    }
    if (c.req.is_multipart_form_data())
    {
        std::vector<std::string> names;
        for (auto& p : c.params)
            if (c.req.params.find (p.first) == c.req.params.end())
                names.push_back (p.first);
        for (auto& u : c.uploads)
            names.push_back (u.name);
        std::sort (names.begin(), names.end());
        std::string out = "multipart:";
        for (auto& n : names)
            out += " " + maskedForm (n);
        return out;
    }
    if (c.form.size() > maxTracedForm)
        return "<" + std::to_string (c.form.size()) + " bytes>";
    if (! c.form.empty())
        return maskedForm (c.form);
    const auto read = GuardedServer::currentRequest().bodyBytesRead;
    return read > 0 ? "<" + std::to_string (read) + " bytes>" : std::string();
}

void WebService::logRequest (const httplib::Request& req, const httplib::Response& res)
{
    // What was asked and how it went; never a body, a query string or a header value.
    const auto& facts = GuardedServer::currentRequest();
    const auto micros = std::chrono::duration_cast<std::chrono::microseconds> (std::chrono::steady_clock::now() - facts.started).count();
    const auto sent = res.content_length_ > 0 ? res.content_length_ : res.body.size();

    if (trace.is_open())
    {
        std::lock_guard<std::mutex> g (logLock);
        trace << loggablePath (req.method) << '\t' << loggablePath (req.path) << '\t' << res.status << '\t' << facts.bodySummary << '\n';
        trace.flush();
    }
    if (log.is_open())
        logLine (facts.remoteAddress, req.method, req.path, res.status, facts.bodyBytesRead, sent, (double) micros / 1000.0, facts.userId);
}

void WebService::logLine (const std::string& address, const std::string& method, const std::string& path, int status,
                          std::int64_t bytesIn, size_t bytesOut, double milliseconds, std::int64_t userId)
{
    std::ostringstream line;
    line << utcTimestamp() << '\t' << address << '\t' << (method.empty() ? "-" : loggablePath (method)) << '\t'
         << (path.empty() ? "-" : loggablePath (path)) << '\t' << status << '\t' << bytesIn << '\t' << bytesOut << '\t'
         << milliseconds << "ms" << '\t' << userId << '\n';
    std::lock_guard<std::mutex> g (logLock);
    log << line.str();
    log.flush();
}

//==============================================================================
namespace
{
Json privateUser (const UserRecord& u, const std::string& profileLink)
{
    auto j = Json::object();
    j.set ("id", u.id).set ("userId", u.id).set ("email", u.email).set ("user_name", u.userName)
     .set ("name", u.name).set ("headline", u.headline).set ("url", u.url);
    if (! profileLink.empty())
        j.set ("profile_image", profileLink);
    return j;
}
} // namespace

void WebService::login (Call& c)
{
    if (! c.require ({ "email", "password" }))
        return;
    const auto password = c.param ("password");
    auto user = store.findUserByLogin (c.param ("email"));
    // Failures count against the account (whichever of its names was used) from the address
    // that made them, and against the address: a guesser elsewhere cannot lock the owner out.
    const auto account = user ? "#" + std::to_string (user->id) : lower (c.param ("email"));
    const auto address = GuardedServer::currentRequest().remoteAddress;
    const auto pair = account + '\x1f' + address;
    if (const int wait = std::max (failuresByPair.secondsToWait (pair), failuresByAddress.secondsToWait (address)); wait > 0)
        return c.failFor (wait, 429, "Too many failed logins; try again later");
    // An account under guessing from many addresses is slowed for all of them together,
    // while an address that has not failed on it is still heard.
    if (failuresByPair.recent (pair) > 0)
        if (const int wait = failuresByAccount.secondsToWait (account); wait > 0)
            return c.failFor (wait, 429, "Too many failed logins; try again later");

    bool matches = false;
    {
        // One address gets a share of the password checks, never all of them.
        KeyedCounter::Hold mine (checksByAddress, address, checksPerAddress);
        if (! mine)
            return c.failFor (1, 429, "Too many logins at once; try again");
        const int turn = passwordCheckTurn (address);
        WorkSlots::Hold slot (passwordChecks, passwordCheckPatience, passwordCheckShare (address), turn);
        if (! slot)
            return c.failFor (1, 503, "Busy; try again");
        // An unknown account costs the same check as a known one, so the time of the
        // answer does not tell which accounts exist; the answer itself does not either.
        matches = password.size() <= maxPasswordLength
                  && credentials::verifyPassword (password, user ? user->passwordHash : dummyHash) && user;
    }
    if (! matches)
    {
        failuresByPair.record (pair);
        failuresByAddress.record (address);
        failuresByAccount.record (account);
        return c.fail (401, "Wrong user name or password");
    }
    failuresByPair.forget (pair);
    GuardedServer::currentRequest().userId = user->id;
    const auto token = credentials::newToken();
    const auto expiresAt = unixNow() + (std::int64_t) config.sessionDays * 86400;
    try
    {
        keepPendingSessions();
        store.addSession (credentials::tokenHash (token), user->id, expiresAt);
    }
    catch (const StorageFull&)
    {
        // A full disk is no reason to turn away a right password: the owner may be signing in to
        // delete and make room. The session is kept here until the database has room for it.
        if (! keepInMemory (credentials::tokenHash (token), user->id, expiresAt))
            throw;
    }
    auto answer = privateUser (*user, user->profileImage.empty() ? std::string() : storeLink (user->profileImage));
    c.reply (answer.set ("token", token));
}

int WebService::passwordCheckShare (const std::string& address)
{
    // Addresses that have failed logins lately share what is left of the checks once one
    // slot's worth of room is kept for everybody else: guessers from many addresses at once
    // cannot fill the queue and turn an owner away from a clean address.
    if (failuresByAddress.recent (address) == 0)
        return -1;
    return passwordChecks.room() - config.passwordCheckSlots();
}

int WebService::passwordCheckTurn (const std::string& address)
{
    // Addresses take turns: the one that has asked for the fewest checks lately goes first, and
    // failures count heavier, so however many addresses flood (with wrong or right passwords)
    // an address that comes now and then is checked next.
    const int turn = checksAskedLately.recent (address) + 4 * failuresByAddress.recent (address);
    checksAskedLately.record (address);
    return turn;
}

void WebService::registerCustomer (Call& c)
{
    if (! c.require ({ "email", "password", "user_name" }))
        return;
    const auto email = c.param ("email"), userName = c.param ("user_name"), password = c.param ("password");
    if (! validEmail (email))
        return c.fail (400, "Invalid Email");
    if (! validUserName (userName))
        return c.fail (400, "User Name Invalid");
    if (password.size() < minPasswordLength || password.size() > maxPasswordLength)
        return c.fail (400, "Password must have at least 8 characters");

    // Taken names are refused before the costly hash; the insert below still settles a race.
    if (store.findUserByLogin (email) || store.findUserByLogin (userName))
        return c.fail (409, "An account with this e-mail or user name already exists");

    UserRecord u;
    u.email = email;
    u.userName = userName;
    {
        const auto& address = GuardedServer::currentRequest().remoteAddress;
        KeyedCounter::Hold mine (checksByAddress, address, checksPerAddress);
        if (! mine)
            return c.failFor (1, 429, "Too many sign-ups at once; try again");
        const int turn = passwordCheckTurn (address);
        WorkSlots::Hold slot (passwordChecks, passwordCheckPatience, passwordCheckShare (address), turn);
        if (! slot)
            return c.failFor (1, 503, "Busy; try again");
        u.passwordHash = credentials::hashPassword (password);
    }
    u.balance = config.startingBalance;
    if (u.passwordHash.empty())
        return c.fail (500, "Server Error");

    const auto id = store.createUser (u);
    if (! id)
        return c.fail (409, "An account with this e-mail or user name already exists");
    u.id = *id;
    GuardedServer::currentRequest().userId = u.id;

    const auto token = credentials::newToken();
    store.addSession (credentials::tokenHash (token), u.id, unixNow() + (std::int64_t) config.sessionDays * 86400);
    c.reply (privateUser (u, {}).set ("token", token));
}

void WebService::getUserInfo (Call& c)
{
    if (c.has ("user_email"))
    {
        // Private details only for the signed-in owner of that address.
        if (! c.user || lower (c.user->email) != lower (c.param ("user_email")))
            return c.fail (403, "Not authorised");
        return c.reply (privateUser (*c.user, c.user->profileImage.empty() ? std::string() : storeLink (c.user->profileImage)));
    }
    if (! c.require ({ "user_id" }))
        return;
    auto u = store.findUserById (c.id ("user_id"));
    if (! u)
        return c.fail (404, "Not Found");
    // The user name is also a login name: the public profile shows only what its owner chose to show.
    auto j = Json::object();
    j.set ("id", u->id).set ("userId", u->id).set ("name", u->name)
     .set ("headline", u->headline).set ("url", u->url);
    if (! u->profileImage.empty())
        j.set ("profile_image", storeLink (u->profileImage));
    c.reply (j);
}

void WebService::setUserInfo (Call& c)
{
    if (c.has ("user_email") && lower (c.param ("user_email")) != lower (c.user->email))
        return c.fail (403, "Not authorised");

    auto field = [&c] (const char* key) -> std::optional<std::string>
    {
        if (! c.has (key))
            return std::nullopt;
        return c.param (key).substr (0, maxProfileText);
    };
    store.updateUserProfile (c.user->id, field ("name"), field ("headline"), field ("url"));
    auto u = store.findUserById (c.user->id);
    c.reply (privateUser (*u, u->profileImage.empty() ? std::string() : storeLink (u->profileImage)));
}

void WebService::uploadProfileImage (Call& c)
{
    auto refuse = [&c] (int status, const std::string& message)
    {
        // The profile box reads "errorMessage"; other readers look for "error_message".
        c.reply (Json::object().set ("error_message", message).set ("errorMessage", message), status);
    };
    if (c.has ("user_email") && lower (c.param ("user_email")) != lower (c.user->email))
        return refuse (403, "Not authorised");
    auto* f = c.file ("profile_image");
    if (f == nullptr)
        return refuse (400, "Missing parameter: profile_image");
    if (f->size > maxProfileBytes)
        return refuse (413, "File too large");
    if (! looksLikeImage (f->head))
        return refuse (415, "Not an image");

    std::lock_guard<std::mutex> g (uploadLock);
    std::string path;
    if (auto* why = placeUpload (c, *f, "profiles/" + std::to_string (c.user->id), "profile.jpeg", true, path))
        return refuse (507, why);
    const auto replaced = store.findUserById (c.user->id)->profileImage;
    UndoUnlessKept placed ([&] { removeFromStore (path); });
    store.setProfileImage (c.user->id, path);
    placed.keep();
    // The row names the new picture first, so a crash here leaves at most an unnamed file.
    removeIfUnnamed (replaced);
    c.reply (Json::object().set ("profile_image", storeLink (path)));
}

//==============================================================================
namespace
{
/** The words a search matches: its first maxSearchBytes bytes, never a split character. */
std::string searchText (std::string text)
{
    if (text.size() <= maxSearchBytes)
        return text;
    size_t end = maxSearchBytes;
    while (end > 0 && ((unsigned char) text[end] & 0xC0) == 0x80)
        --end;
    text.resize (end);
    return text;
}

Json pagination (int page, std::int64_t total, int pageSize)
{
    const auto pages = std::max<std::int64_t> (1, (total + pageSize - 1) / pageSize);
    return Json::object().set ("page", page).set ("pages", pages).set ("total", total);
}
} // namespace

void WebService::searchAudio (Call& c)
{
    ClipQuery q;
    q.search = searchText (composedForm (c.param ("search")));
    q.page = (int) std::clamp<std::int64_t> (c.id ("page"), 1, 1000000);
    q.pageSize = config.pageSize;
    q.bpmLow = parseNumber (c.param ("bpm_low"), 0.0);
    q.bpmHigh = parseNumber (c.param ("bpm_high"), 0.0);
    q.genre = c.param ("genre");
    q.type = c.param ("type");
    q.packId = c.id ("pack");
    q.viewer = c.userId();
    q.viewerSeesAll = c.user && c.user->staff;
    const auto artist = c.param ("artist");
    if (auto n = parseInteger (artist))
        q.artistId = *n;
    else
        q.artistName = artist;

    const auto found = store.searchClips (q);
    Rows rows (*this, c.userId());
    c.answer ([&] (JsonWriter& j)
    {
        j.beginObject().key ("clips").beginArray();
        for (auto& clip : found.rows)
            rows.clip (j, clip);
        j.endArray().set ("pagination", pagination (q.page, found.total, q.pageSize)).endObject();
    });
}

void WebService::getPresets (Call& c)
{
    PresetQuery q;
    q.product = c.param ("product_name");
    q.search = searchText (composedForm (c.param ("search")));
    q.packId = c.id ("pack_id");
    q.page = (int) std::clamp<std::int64_t> (c.id ("page"), 1, 1000000);
    q.pageSize = config.pageSize;
    if (c.param ("owned_only") == "1")
    {
        if (! c.user)
            return c.reply (Json::object().set ("presets", Json::array()).set ("pagination", pagination (1, 0, q.pageSize)));
        q.ownedBy = c.user->id;
    }

    const auto found = store.searchPresets (q);
    Rows rows (*this, c.userId());
    c.answer ([&] (JsonWriter& j)
    {
        j.beginObject().key ("presets").beginArray();
        for (auto& preset : found.rows)
            rows.preset (j, preset, true);
        j.endArray().set ("pagination", pagination (q.page, found.total, q.pageSize)).endObject();
    });
}

void WebService::getPackInfo (Call& c)
{
    std::optional<PackRecord> pack;
    if (c.has ("id"))
        pack = store.findPack (c.id ("id"));
    else if (c.require ({ "name" }))
        pack = store.findPackByName ("clip", "", c.param ("name"));
    else
        return;
    if (! pack)
        return c.fail (404, "Not Found");
    c.answer ([&] (JsonWriter& j) { Rows (*this, c.userId()).pack (j, *pack); });
}

void WebService::getPresetPack (Call& c)
{
    std::optional<PackRecord> pack;
    if (c.has ("pack_id"))
        pack = store.findPack (c.id ("pack_id"));
    else if (c.require ({ "product_name", "pack_name" }))
        pack = store.findPackByName ("preset", c.param ("product_name"), c.param ("pack_name"));
    else
        return;
    if (! pack)
        return c.fail (404, "Not Found");

    Rows rows (*this, c.userId());
    const auto presets = store.presetsInPack (pack->id);
    c.answer ([&] (JsonWriter& j)
    {
        j.beginObject();
        rows.packFields (j, *pack);
        j.key ("presets").beginArray();
        for (auto& p : presets)
            rows.preset (j, p, false);
        j.endArray().endObject();
    });
}

void WebService::getAudioInfo (Call& c)
{
    std::optional<ClipRecord> clip;
    if (c.has ("id"))
        clip = store.findClip (c.id ("id"));
    else if (c.require ({ "filename" }))
    {
        // One name in composed or decomposed characters is one name: clips are stored under the
        // composed form. A clip an earlier release stored under a rewritten name is found by the
        // name it was uploaded under, whichever form that came in (each rewrote other bytes).
        const auto name = composedForm (c.param ("filename"));
        std::vector<std::string> names { name };
        for (const auto& rewritten : { safeFileName (name), safeFileName (decomposedForm (name)) })
            if (std::find (names.begin(), names.end(), rewritten) == names.end())
                names.push_back (rewritten);
        clip = store.findClipByFilename (names, c.param ("pack"), c.userId(), c.user && c.user->staff);
    }
    else
        return;
    if (! clip || ! maySeeClip (c, *clip))
        return c.fail (404, "Not Found");
    c.answer ([&] (JsonWriter& j) { Rows (*this, c.userId()).clip (j, *clip); });
}

void WebService::getPreset (Call& c)
{
    std::optional<PresetRecord> preset;
    if (c.has ("preset_id"))
        preset = store.findPreset (c.id ("preset_id"));
    else if (c.require ({ "preset_name", "product_name" }))
        preset = store.findPresetByName (c.param ("product_name"), c.param ("preset_name"));
    else
        return;
    if (! preset)
        return c.fail (404, "Not Found");
    c.answer ([&] (JsonWriter& j) { Rows (*this, c.userId()).preset (j, *preset, true); });
}

void WebService::listPacks (Call& c)
{
    if (! c.require ({ "product" }))
        return;

    // Each pack's names are written as they are read, into a text of their own: the pack's count
    // goes before them, and is known once they are all there.
    struct Writer final : PackListingReader
    {
        Writer (JsonWriter& j, Rows& rows) : j (j), rows (rows) {}

        void beginPack (const PackRecord& k, bool isOwned) override
        {
            pack = k;
            owned = isOwned;
            pack.itemCount = 0;
            names.clear();
            nameWriter.emplace (names);
        }
        void presetName (std::string_view name) override
        {
            nameWriter->value (name);
            ++pack.itemCount;
        }
        void endPack() override
        {
            j.beginObject();
            rows.packFields (j, pack, owned);
            j.key ("presets").beginArray().elements (names).endArray().endObject();
        }

        JsonWriter& j;
        Rows& rows;
        PackRecord pack;
        bool owned = false;
        std::string names;
        std::optional<JsonWriter> nameWriter;
    };

    Rows rows (*this, c.userId());
    const auto written = c.answer ([&] (JsonWriter& j)
    {
        j.beginObject().key ("packs").beginArray();
        Writer writer (j, rows);
        store.listPacksWithPresetNames (c.param ("product"), c.userId(), writer);
        j.endArray().endObject();
    }, packListBytes.load (std::memory_order_relaxed));
    packListBytes.store (written, std::memory_order_relaxed);
}

void WebService::uploadAudio (Call& c)
{
    if (! actsForCaller (c, "user_id"))
        return;
    auto* f = c.upload ("audio_file", config.maxUpload, false);
    if (f == nullptr)
        return;

    // The clip is found by the name it was uploaded under, so that name is kept as it came
    // (composed); only the file on disk gets a name of harmless characters of its own.
    const auto filename = composedForm (f->filename);
    if (filename.size() > maxNameBytes)
        return c.fail (400, "File name too long (at most 200 bytes)");
    if (hasHiddenControl (filename))
        return c.fail (400, "File names may not contain control or text direction characters");
    ClipRecord clip;
    clip.ownerId = c.user->id;
    clip.filename = filename.empty() ? std::string ("file") : filename;
    const auto title = composedForm (c.param ("title"));
    if (title.size() > maxNameBytes)
        return c.fail (400, "Title too long (at most 200 bytes)");
    if (hasHiddenControl (title))
        return c.fail (400, "Titles may not contain control or text direction characters");
    clip.title = title.empty() ? fs::path (clip.filename).stem().string() : title;
    clip.producer = c.user->userName;
    clip.artist = c.user->userName;
    // Only staff place clips in market packs; everybody else's go to their own shelf.
    if (c.user->staff && ! c.param ("pack").empty())
        if (auto pack = store.findPackByName ("clip", "", c.param ("pack")))
            clip.packId = pack->id;
    std::lock_guard<std::mutex> g (uploadLock);
    if (auto* why = placeUpload (c, *f, "uploads/" + std::to_string (c.user->id), clip.filename, true, clip.file))
        return c.fail (507, why);
    UndoUnlessKept placed ([&] { removeFromStore (clip.file); });
    clip.preview = clip.file;
    clip.id = store.saveClip (clip);
    placed.keep();
    c.answer ([&] (JsonWriter& j) { Rows (*this, c.userId()).clip (j, *store.findClip (clip.id)); });
}

void WebService::uploadPreset (Call& c)
{
    if (c.has ("user_email") && lower (c.param ("user_email")) != lower (c.user->email))
        return c.fail (403, "Not authorised");
    // One name typed in composed or decomposed characters is one name.
    const auto name = composedForm (c.param ("name").empty() ? c.param ("preset_name") : c.param ("name"));
    if (name.empty())
        return c.fail (400, "Missing parameter: name");
    if (! c.require ({ "product_name" }))
        return;
    auto* f = c.upload ("preset_file", config.maxUpload, false);
    if (f == nullptr)
        return;

    const auto product = composedForm (c.param ("product_name"));
    if (name.size() > maxNameBytes || product.size() > maxNameBytes)
        return c.fail (400, "Name too long (at most 200 bytes)");
    if (hasHiddenControl (name) || hasHiddenControl (product))
        return c.fail (400, "Names and products may not contain control or text direction characters");

    std::optional<Id> assetClip;
    if (auto clip = parseInteger (c.param ("audio_clip")); clip && store.findClip (*clip))
    {
        // A preset may only bring along a clip its author can see: naming another user's
        // private recording would publish it.
        if (! maySeeClip (c, *store.findClip (*clip)))
            return c.fail (403, "Not authorised");
        assetClip = *clip;
    }
    std::optional<Id> pack;
    if (c.user->staff && ! c.param ("pack").empty())
        if (auto k = store.findPackByName ("preset", product, c.param ("pack")))
            pack = k->id;

    // The lock keeps this process's uploads and deletions in turn; the database's unique name
    // settles races with other processes sharing it.
    std::lock_guard<std::mutex> g (uploadLock);
    if (auto existing = store.findPresetByName (product, name); existing && existing->ownerId != c.user->id && ! c.user->staff)
        return c.fail (409, "A preset of this name already exists");
    std::string file;
    if (auto* why = placeUpload (c, *f, "presets/" + std::to_string (c.user->id), name + ".fx", true, file))
        return c.fail (507, why);
    UndoUnlessKept placed ([&] { removeFromStore (file); });

    // The row is looked up again on every turn: between a look-up and the write, another
    // request or process may have taken the name or deleted the row.
    std::optional<PresetRecord> saved;
    std::string replaced;
    for (int turn = 0; turn < 8 && ! saved; ++turn)
    {
        PresetRecord preset;
        const auto existing = store.findPresetByName (product, name);
        if (existing)
        {
            if (existing->ownerId != c.user->id && ! c.user->staff)
                return c.fail (409, "A preset of this name already exists");
            preset = *existing;
        }
        else
        {
            preset.ownerId = c.user->id;
        }
        preset.product = product;
        preset.name = name;
        preset.version = c.param ("product_version").substr (0, 20);
        preset.tags = c.param ("tags").substr (0, maxProfileText);
        preset.comments = c.param ("comments").substr (0, maxReportText);
        preset.group = c.param ("group").substr (0, 200);
        preset.assetClipId = assetClip.value_or (preset.assetClipId);
        preset.packId = pack.value_or (preset.packId);
        preset.file = file;
        if (existing)
        {
            if (auto before = store.updatePreset (preset))
            {
                replaced = before->file;
                saved = preset;
            }
        }
        else if ((preset.id = store.savePreset (preset)) >= 0)
        {
            saved = preset;
        }
    }
    if (! saved)
        return c.failFor (1, 503, "Busy; try again");
    placed.keep();
    // A replaced upload would only take up its owner's quota.
    if (replaced != file)
        removeIfUnnamed (replaced);
    c.answer ([&] (JsonWriter& j) { Rows (*this, c.userId()).preset (j, *store.findPreset (saved->id), true); });
}

void WebService::downloadPreset (Call& c)
{
    if (! c.require ({ "preset_name", "product_name" }))
        return;
    auto preset = store.findPresetByName (c.param ("product_name"), c.param ("preset_name"));
    if (! preset || preset->file.empty())
        return c.fail (404, "Not Found");
    if (preset->price > 0 && ! Rows (*this, c.userId()).owns (ItemKind::preset, preset->id, preset->ownerId))
        return c.fail (403, "Not Owned");
    sendFile (c, preset->file);
}

void WebService::downloadClip (Call& c)
{
    auto clip = store.findClip (parseInteger (c.capture (1)).value_or (-1));
    if (! clip || ! maySeeClip (c, *clip))
        return c.fail (404, "Not Found");
    const bool full = clip->price == 0 || Rows (*this, c.userId()).owns (ItemKind::clip, clip->id, clip->ownerId);
    const auto path = full && ! clip->file.empty() ? clip->file : clip->preview;
    if (path.empty() || path.rfind ("http", 0) == 0)
        return c.fail (404, "Not Found");
    sendFile (c, path);
}

//==============================================================================
void WebService::answerPurchase (Call& c, const PurchaseOutcome& outcome, const char* idKey, Id id)
{
    using S = PurchaseOutcome::Status;
    switch (outcome.status)
    {
        case S::bought:              return c.reply (Json::object().set ("balance", outcome.balance).set (idKey, id));
        case S::alreadyOwned:        return c.reply (Json::object().set ("error_message", "Already Owned").set (idKey, id));
        case S::insufficientBalance: return c.fail (402, "Insufficient Balance");
        case S::notFound:
        case S::noUser:              return c.fail (404, "Not Found");
    }
}

void WebService::purchasePreset (Call& c)
{
    if (! actsForCaller (c, "user_id") || ! c.require ({ "preset_id" }))
        return;
    const auto id = c.id ("preset_id");
    answerPurchase (c, store.purchase (c.user->id, ItemKind::preset, id), "preset_id", id);
}

void WebService::purchaseClip (Call& c)
{
    if (! actsForCaller (c, "user_id") || ! c.require ({ "clip_id" }))
        return;
    const auto id = c.id ("clip_id");
    answerPurchase (c, store.purchase (c.user->id, ItemKind::clip, id), "clip_id", id);
}

void WebService::purchasePack (Call& c)
{
    if (! actsForCaller (c, "user_id") || ! c.require ({ "pack_id" }))
        return;
    const auto id = c.id ("pack_id");
    answerPurchase (c, store.purchasePack (c.user->id, id), "pack_id", id);
}

void WebService::assetPurchased (Call& c)
{
    // Only a report: ownership comes from a paid purchase, never from this call.
    if (! actsForCaller (c, "user_id") || ! c.require ({ "id" }))
        return;
    auto clip = store.findClip (c.id ("id"));
    if (! clip || ! maySeeClip (c, *clip))
        return c.fail (404, "Not Found");
    c.reply (Json::object().set ("id", clip->id)
                           .set ("owned", Rows (*this, c.userId()).owns (ItemKind::clip, clip->id, clip->ownerId)));
}

//==============================================================================
void WebService::updatePackImage (Call& c)
{
    if (! requireStaff (c) || ! c.require ({ "id" }))
        return;
    auto pack = store.findPack (c.id ("id"));
    if (! pack)
        return c.fail (404, "Not Found");
    auto* f = c.upload ("pack_image", maxImageBytes, true);
    if (f == nullptr)
        return;
    std::lock_guard<std::mutex> g (uploadLock);
    std::string path;
    if (auto* why = placeUpload (c, *f, "packs/" + std::to_string (pack->id), f->filename, false, path))
        return c.fail (507, why);
    UndoUnlessKept placed ([&] { removeFromStore (path); });
    store.setPackImage (pack->id, path);
    placed.keep();
    removeIfUnnamed (pack->image);
    c.answer ([&] (JsonWriter& j) { Rows (*this, c.userId()).pack (j, *store.findPack (pack->id)); });
}

void WebService::deletePreset (Call& c)
{
    if (! c.require ({ "id" }))
        return;
    auto preset = store.findPreset (c.id ("id"));
    if (! preset)
        return c.fail (404, "Not Found");
    if (! c.user->staff && preset->ownerId != c.user->id)
        return c.fail (403, "Not authorised");
    std::lock_guard<std::mutex> g (uploadLock);
    std::optional<PresetRecord> deleted;
    withReserve ([&] { deleted = store.deletePreset (preset->id); });
    if (! deleted)
        return c.fail (404, "Not Found");
    // Row first, then the files it named as it went (a re-upload may have replaced the ones
    // read above): a crash in between leaves files no row names, which the start-up sweep
    // removes; the other order could leave a row naming a missing file. Their space makes the
    // reserve whole again before anybody else gets it.
    removeIfUnnamed (deleted->file);
    removeIfUnnamed (deleted->thumb);
    reserve->topUp();
    keepPendingSessions();
    c.reply (Json::object().set ("deleted", deleted->id));
}

void WebService::addPresetToPack (Call& c)
{
    if (! requireStaff (c) || ! c.require ({ "preset_id", "pack_id" }))
        return;
    if (! store.setPresetPack (c.id ("preset_id"), c.id ("pack_id")))
        return c.fail (404, "Not Found");
    c.reply (Json::object().set ("preset_id", c.id ("preset_id")).set ("pack_id", c.id ("pack_id")));
}

void WebService::setAudioThumbnail (Call& c)
{
    if (! requireStaff (c) || ! c.require ({ "id" }))
        return;
    auto clip = store.findClip (c.id ("id"));
    if (! clip)
        return c.fail (404, "Not Found");
    auto* f = c.upload ("thumb_file", maxImageBytes, true);
    if (f == nullptr)
        return;
    std::lock_guard<std::mutex> g (uploadLock);
    std::string path;
    if (auto* why = placeUpload (c, *f, "thumbs/" + std::to_string (clip->id), f->filename, false, path))
        return c.fail (507, why);
    UndoUnlessKept placed ([&] { removeFromStore (path); });
    store.setClipThumb (clip->id, path);
    placed.keep();
    removeIfUnnamed (clip->thumb);
    c.answer ([&] (JsonWriter& j) { Rows (*this, c.userId()).clip (j, *store.findClip (clip->id)); });
}

//==============================================================================
void WebService::getNews (Call& c)
{
    auto list = Json::array();
    for (auto& n : store.news())
    {
        auto j = Json::object();
        j.set ("headline", n.headline).set ("body", n.body);
        if (! n.image.empty())
            j.set ("news_image", storeLink (n.image));
        j.set ("action", n.action).set ("action_url", n.actionUrl.empty() ? std::string() : storeLink (n.actionUrl));
        list.push (std::move (j));
    }
    c.reply (list);
}

void WebService::getVersions (Call& c)
{
    auto list = Json::array();
    for (auto& v : store.versions())
    {
        auto j = Json::object();
        j.set ("product", v.product).set ("version", v.version)
         .set ("download", v.download.empty() ? std::string() : storeLink (v.download));
        if (! v.sha256.empty())
            j.set ("sha256", v.sha256);
        list.push (std::move (j));
    }
    c.reply (list);
}

namespace
{
bool refusing (BodyPolicy& policy, int status, int retryAfter, const char* message)
{
    policy.refusal = status;
    policy.retryAfter = retryAfter;
    policy.message = message;
    return false;
}
} // namespace

bool WebService::admitRowWrite (const RequestHead& head, BodyPolicy& policy)
{
    if (const int wait = rowWritesByAddress.secondsToWait (head.remoteAddress); wait > 0)
        return refusing (policy, 429, wait, "Too many requests; try again later");
    if (const int wait = rowWritesTotal.secondsToWait ({}); wait > 0)
        return refusing (policy, 429, wait, "The service is busy; try again later");
    auto bytesOf = [] (const std::string& file)
    {
        std::error_code ec;
        const auto n = fs::file_size (file, ec);
        return ec ? std::int64_t (0) : (std::int64_t) n;
    };
    if (bytesOf (config.databaseFile()) + bytesOf (config.databaseFile() + "-wal") >= config.databaseLimit)
        return refusing (policy, 507, 0, "The service's storage is full");
    rowWritesByAddress.record (head.remoteAddress);
    rowWritesTotal.record ({});
    return true;
}

bool WebService::admitUpload (const RequestHead& head, BodyPolicy& policy)
{
    // An upload the disk has no room for is refused before its body is read: it would only take
    // space a deletion has just freed, and fail anyway.
    struct statvfs disk {};
    if (head.length > 0 && ::statvfs (config.dataDir.c_str(), &disk) == 0
        && (std::int64_t) disk.f_bavail * (std::int64_t) disk.f_frsize < head.length)
        return refusing (policy, 507, 0, "The service's storage is full");
    return true;
}

bool WebService::admitSignUp (const RequestHead& head, BodyPolicy& policy)
{
    if (const int wait = signUps.secondsToWait (head.remoteAddress); wait > 0)
        return refusing (policy, 429, wait, "Too many sign-ups from this address; try again later");
    if (! admitRowWrite (head, policy))
        return false;
    signUps.record (head.remoteAddress);
    return true;
}

bool WebService::admitCrashReport (const RequestHead& head, BodyPolicy& policy)
{
    if (const int wait = crashReports.secondsToWait (head.remoteAddress); wait > 0)
        return refusing (policy, 429, wait, "Too many crash reports; try again later");
    if (! admitRowWrite (head, policy))
        return false;
    crashReports.record (head.remoteAddress);
    return true;
}

void WebService::reportCrash (Call& c)
{
    ReportRecord r;
    r.kind = "crash";
    r.product = c.param ("product_name").substr (0, 200);
    r.version = c.param ("version").substr (0, 50);
    r.os = c.param ("OS").substr (0, 200);
    r.userEmail = c.param ("user_email").substr (0, 254);
    if (auto* f = c.file ("crash_file"); f != nullptr && ! f->filename.empty())
    {
        if (f->size > maxCrashLogBytes)
            return c.fail (413, "File too large");
        std::lock_guard<std::mutex> g (reportsLock);
        if (reportsBytes + f->size > config.reportsFolderLimit)
            return c.fail (507, "The crash report store is full");
        // Crash logs are private: they stay outside the public file store.
        fs::create_directories (reportsDir());
        r.file = (fs::path (reportsDir()) / (randomHex (8) + "-crashLog.txt")).string();
        fs::rename (f->temp, r.file);
        f->temp = r.file;   // removed with the request's files unless its row is written
        reportsBytes += f->size;
    }
    try
    {
        store.addReport (r);
    }
    catch (...)
    {
        if (! r.file.empty())
        {
            std::lock_guard<std::mutex> g (reportsLock);
            reportsBytes -= c.file ("crash_file")->size;
        }
        throw;
    }
    if (auto* f = c.file ("crash_file"); f != nullptr && ! r.file.empty())
        f->temp.clear();
    c.reply (Json::object().set ("status", "ok"));
}

void WebService::sendErrorEmail (Call& c)
{
    ReportRecord r;
    r.kind = "error";
    r.subject = c.param ("subject").substr (0, 200);
    r.message = c.param ("message").substr (0, maxReportText);
    store.addReport (r);
    c.reply (Json::object().set ("status", "ok"));
}

void WebService::startSession (Call& c)
{
    ReportRecord r;
    r.kind = "usage";
    r.userEmail = c.param ("user_email").substr (0, 254);
    r.product = c.param ("product_name").substr (0, 200);
    r.version = c.param ("version").substr (0, 50);
    r.os = c.param ("OS").substr (0, 200);
    r.host = c.param ("host").substr (0, 200);
    r.region = c.param ("region").substr (0, 50);
    store.addReport (r);
    c.reply (Json::object().set ("status", "ok"));
}

void WebService::serveStoreFile (Call& c)
{
    // Only what a live catalogue row names is served: a file left behind by a deleted item,
    // or put into the store by other means, is not there as far as callers can tell.
    const std::string path = c.capture (1);
    if (! safeStorePath (path))
        return c.fail (404, "Not Found");
    const auto references = store.fileReferences (path);
    if (references.empty())
        return c.fail (404, "Not Found");
    if (! mayFetch (c, references))
        return c.fail (403, "Not Owned");
    sendFile (c, path);
}
} // namespace rondivo::service
