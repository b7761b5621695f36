#include "service/WebService.h"

#include "service/Credentials.h"
#include "service/Json.h"

#include <httplib.h>

#include <sodium.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>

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

std::string percentEncode (const std::string& text, bool keepSlashes)
{
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : text)
    {
        if (std::isalnum (c) || c == '-' || c == '_' || c == '.' || c == '~' || (keepSlashes && c == '/'))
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

/** A file name reduced to harmless characters, never empty, never starting with a dot. */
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
    return e.size() <= 254 && at != std::string::npos && at > 0 && e.find ('.', at) != std::string::npos
           && e.find_first_of (" \t\r\n") == std::string::npos && e.find ('@', at + 1) == std::string::npos;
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
struct WebService::Call
{
    const httplib::Request& req;
    httplib::Response& res;
    std::optional<UserRecord> user;

    bool has (const std::string& name) const
    {
        return req.has_param (name.c_str()) || req.has_file (name.c_str());
    }

    /** A form, query or multipart text value; empty when absent. */
    std::string param (const std::string& name) const
    {
        if (req.has_param (name.c_str()))
            return req.get_param_value (name.c_str());
        if (req.has_file (name.c_str()))
        {
            auto f = req.get_file_value (name.c_str());
            if (f.filename.empty())
                return f.content;
        }
        return {};
    }

    std::int64_t id (const std::string& name) const
    {
        return parseInteger (param (name)).value_or (-1);
    }

    const httplib::MultipartFormData* file (const std::string& name) const
    {
        auto it = req.files.find (name);
        return it != req.files.end() && ! it->second.filename.empty() ? &it->second : nullptr;
    }

    Id userId() const { return user ? user->id : -1; }

    /** The named file part when it is present and acceptable; otherwise answers the refusal. */
    const httplib::MultipartFormData* upload (const char* name, std::int64_t maxBytes, bool mustBeImage)
    {
        const auto* f = file (name);
        if (f == nullptr)
            fail (400, std::string ("Missing parameter: ") + name);
        else if ((std::int64_t) f->content.size() > maxBytes)
            fail (413, "File too large");
        else if (mustBeImage && ! looksLikeImage (f->content))
            fail (415, "Not an image");
        else
            return f;
        return nullptr;
    }

    void reply (const Json& body, int status = 200)
    {
        res.status = status;
        res.set_content (body.dump(), "application/json");
    }

    void fail (int status, const std::string& message)
    {
        reply (Json::object().set ("error_message", message), status);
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

    Json clip (const ClipRecord& c)
    {
        const bool owned = owns (ItemKind::clip, c.id, c.ownerId);
        auto j = Json::object();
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
        return j;
    }

    Json preset (const PresetRecord& p, bool withAsset)
    {
        const bool owned = owns (ItemKind::preset, p.id, p.ownerId);
        auto j = Json::object();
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
            if (auto c = service.store.findClip (p.assetClipId))
                j.set ("asset", clip (*c));
        return j;
    }

    Json pack (const PackRecord& k)
    {
        auto j = Json::object();
        j.set ("id", k.id).set ("name", k.name).set ("pack_name", k.name).set ("price", k.price)
         .set ("preset_count", k.itemCount);
        if (! k.image.empty())
        {
            const auto link = service.storeLink (k.image);
            j.set ("image_link", link).set ("artwork_link", link);
        }
        if (! k.installer.empty())
            j.set ("installer_link_mac", service.storeLink (k.installer));
        if (k.kind == "clip")
            j.set ("producer", k.producer);
        else
            j.set ("product_name", k.product);
        return j;
    }

private:
    WebService& service;
    Id caller;
};

//==============================================================================
WebService::WebService (ServiceConfig c, ServiceStore& s)
    : config (std::move (c)), store (s)
{
    if (config.usesTls())
        server = std::make_unique<httplib::SSLServer> (config.certFile.c_str(), config.keyFile.c_str());
    else
        server = std::make_unique<httplib::Server>();

    const auto threads = (size_t) config.threads;
    server->new_task_queue = [threads] { return new httplib::ThreadPool (threads); };
    // Multipart framing adds a little to the largest file; anything beyond is refused before it is read.
    server->set_payload_max_length ((size_t) config.maxUpload + 1024 * 1024);
    // Small JSON answers must not wait for delayed acknowledgements.
    server->set_tcp_nodelay (true);
    server->set_read_timeout (30, 0);
    server->set_write_timeout (30, 0);

    if (! config.requestLog.empty())
    {
        log.open (config.requestLog, std::ios::app);
        server->set_logger ([this] (const httplib::Request& req, const httplib::Response& res) { logRequest (req, res); });
    }

    server->set_exception_handler ([] (const httplib::Request&, httplib::Response& res, std::exception_ptr)
    {
        res.status = 500;
        res.set_content (Json::object().set ("error_message", "Server Error").dump(), "application/json");
    });

    route ("POST", "/customer/login/", &WebService::login, false);
    route ("POST", "/customer/register/", &WebService::registerCustomer, false);
    route ("POST", "/registration/get_user_info/", &WebService::getUserInfo, false);
    route ("POST", "/registration/set_user_info/", &WebService::setUserInfo, true);
    route ("POST", "/registration/upload_profile_image/", &WebService::uploadProfileImage, true);

    route ("POST", "/audioclip/search_audio/", &WebService::searchAudio, false);
    route ("POST", "/presets/get_presets/", &WebService::getPresets, false);
    route ("POST", "/pack/get_pack_info/", &WebService::getPackInfo, false);
    route ("POST", "/presets/get_pack/", &WebService::getPresetPack, false);
    route ("POST", "/audioclip/get_audio_info/", &WebService::getAudioInfo, false);
    route ("POST", "/presets/get_preset/", &WebService::getPreset, false);
    route ("POST", "/presets/list_packs/", &WebService::listPacks, false);
    route ("POST", "/audioclip/upload_audio/", &WebService::uploadAudio, true);
    route ("POST", "/presets/upload_preset/", &WebService::uploadPreset, true);
    route ("GET", "/presets/download_preset/", &WebService::downloadPreset, false);
    route ("GET", R"(/audioclip/download/(\d+))", &WebService::downloadClip, false);

    route ("POST", "/presets/purchase/", &WebService::purchasePreset, true);
    route ("GET", "/clips/purchase", &WebService::purchaseClip, true);
    route ("POST", "/presets/purchase_pack/", &WebService::purchasePack, true);
    route ("POST", "/presets/CY_asset_purchased/", &WebService::assetPurchased, true);

    route ("POST", "/presets/pack/update/", &WebService::updatePackImage, true);
    route ("POST", "/clips/pack/update/", &WebService::updatePackImage, true);
    route ("POST", "/presets/delete/", &WebService::deletePreset, true);
    route ("POST", "/presets/add_preset_to_pack/", &WebService::addPresetToPack, true);
    route ("POST", "/audioclip/set_audio_thumbnail/", &WebService::setAudioThumbnail, true);

    route ("POST", "/marketing/get_news/", &WebService::getNews, false);
    route ("POST", "/updates/get_all_current_versions/", &WebService::getVersions, false);
    route ("POST", "/crashlogs/report_crash/", &WebService::reportCrash, false);
    route ("POST", "/send_error_email/", &WebService::sendErrorEmail, false);
    route ("POST", "/usage/start_session/", &WebService::startSession, false);

    route ("GET", "/" + config.storeMarker + "/(.+)", &WebService::serveStoreFile, false);

    // The purchase of a clip is a GET by design; a POST there is a client fault worth naming.
    server->Post ("/clips/purchase", [] (const httplib::Request&, httplib::Response& res)
    {
        res.status = 405;
        res.set_header ("Allow", "GET");
        res.set_content (Json::object().set ("error_message", "Method Not Allowed").dump(), "application/json");
    });
}

WebService::~WebService() = default;

void WebService::route (const std::string& method, const std::string& path, Handler handler, bool needsUser)
{
    auto wrapped = [this, handler, needsUser] (const httplib::Request& req, httplib::Response& res)
    {
        Call call { req, res, std::nullopt };

        const auto authorisation = req.get_header_value ("Authorization");
        const std::string bearer = "Bearer ";
        if (authorisation.rfind (bearer, 0) == 0)
        {
            const auto token = authorisation.substr (bearer.size());
            if (auto userId = store.findSession (credentials::tokenHash (token), unixNow()))
                call.user = store.findUserById (*userId);
        }

        if (needsUser && ! call.user)
        {
            call.fail (401, "Not Logged In");
            return;
        }
        (this->*handler) (call);
    };

    if (method == "GET")
        server->Get (path, wrapped);
    else
        server->Post (path, wrapped);
}

int WebService::bind()
{
    if (! server->is_valid())
        return -1;
    boundPort = config.port == 0 ? server->bind_to_any_port (config.host)
                                 : (server->bind_to_port (config.host, config.port) ? config.port : -1);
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

std::string WebService::saveUpload (const std::string& folder, const std::string& fileName, const std::string& content)
{
    const auto relative = folder + "/" + randomHex (6) + "-" + safeFileName (fileName);
    const auto target = fs::path (config.storeDir()) / relative;
    fs::create_directories (target.parent_path());
    std::ofstream out (target, std::ios::binary);
    out.write (content.data(), (std::streamsize) content.size());
    if (! out)
        throw std::runtime_error ("cannot write upload");
    return relative;
}

void WebService::sendFile (Call& c, const std::string& storePath)
{
    std::error_code ec;
    const auto root = fs::canonical (config.storeDir(), ec);
    const auto full = fs::canonical (fs::path (config.storeDir()) / storePath, ec);
    // A link inside the store must not lead out of it.
    if (ec || ! fs::is_regular_file (full) || full.string().rfind (root.string() + "/", 0) != 0)
    {
        c.fail (404, "Not Found");
        return;
    }

    auto stream = std::make_shared<std::ifstream> (full, std::ios::binary);
    const auto size = (size_t) fs::file_size (full, ec);
    if (! *stream || ec)
    {
        c.fail (404, "Not Found");
        return;
    }
    c.res.set_content_provider (size, mimeFor (full.string()),
        [stream] (size_t offset, size_t length, httplib::DataSink& sink)
        {
            std::vector<char> buffer (std::min<size_t> (length, 64 * 1024));
            stream->seekg ((std::streamoff) offset);
            stream->read (buffer.data(), (std::streamsize) buffer.size());
            const auto got = stream->gcount();
            if (got <= 0)
                return false;
            return sink.write (buffer.data(), (size_t) got);
        });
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

void WebService::logRequest (const httplib::Request& req, const httplib::Response& res)
{
    std::string body;
    if (req.is_multipart_form_data())
    {
        body = "multipart:";
        for (auto& f : req.files)
            body += " " + f.first;
    }
    else
    {
        const auto query = req.target.find ('?');
        body = req.method == "GET" ? (query != std::string::npos ? req.target.substr (query + 1) : std::string())
                                   : req.body;
        // Passwords never reach the log.
        static const std::regex password (R"((^|&)(password)=[^&]*)");
        body = std::regex_replace (body, password, "$1$2=***");
    }

    std::lock_guard<std::mutex> g (logLock);
    log << req.method << '\t' << req.path << '\t' << res.status << '\t' << body << '\n';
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
    auto user = store.findUserByLogin (c.param ("email"));
    // The same answer for an unknown account and a wrong password tells an attacker nothing.
    if (! user || ! credentials::verifyPassword (c.param ("password"), user->passwordHash))
    {
        c.fail (401, "Wrong user name or password");
        return;
    }
    const auto token = credentials::newToken();
    store.addSession (credentials::tokenHash (token), user->id, unixNow() + (std::int64_t) config.sessionDays * 86400);
    auto answer = privateUser (*user, user->profileImage.empty() ? std::string() : storeLink (user->profileImage));
    c.reply (answer.set ("token", token));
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

    UserRecord u;
    u.email = email;
    u.userName = userName;
    u.passwordHash = credentials::hashPassword (password);
    u.balance = config.startingBalance;
    if (u.passwordHash.empty())
        return c.fail (500, "Server Error");

    const auto id = store.createUser (u);
    if (! id)
        return c.fail (409, "An account with this e-mail or user name already exists");
    u.id = *id;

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
    auto j = Json::object();
    j.set ("id", u->id).set ("userId", u->id).set ("user_name", u->userName).set ("name", u->name.empty() ? u->userName : u->name)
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
    const auto* f = c.file ("profile_image");
    if (f == nullptr)
        return refuse (400, "Missing parameter: profile_image");
    if ((std::int64_t) f->content.size() > maxProfileBytes)
        return refuse (413, "File too large");
    if (! looksLikeImage (f->content))
        return refuse (415, "Not an image");

    const auto path = saveUpload ("profiles/" + std::to_string (c.user->id), "profile.jpeg", f->content);
    store.setProfileImage (c.user->id, path);
    c.reply (Json::object().set ("profile_image", storeLink (path)));
}

//==============================================================================
namespace
{
Json pagination (int page, std::int64_t total, int pageSize)
{
    const auto pages = std::max<std::int64_t> (1, (total + pageSize - 1) / pageSize);
    return Json::object().set ("page", page).set ("pages", pages).set ("total", total);
}
} // namespace

void WebService::searchAudio (Call& c)
{
    ClipQuery q;
    q.search = c.param ("search");
    q.page = (int) std::clamp<std::int64_t> (c.id ("page"), 1, 1000000);
    q.pageSize = config.pageSize;
    q.bpmLow = parseNumber (c.param ("bpm_low"), 0.0);
    q.bpmHigh = parseNumber (c.param ("bpm_high"), 0.0);
    q.genre = c.param ("genre");
    q.type = c.param ("type");
    q.packId = c.id ("pack");
    const auto artist = c.param ("artist");
    if (auto n = parseInteger (artist))
        q.artistId = *n;
    else
        q.artistName = artist;

    const auto found = store.searchClips (q);
    Rows rows (*this, c.userId());
    auto list = Json::array();
    for (auto& clip : found.rows)
        list.push (rows.clip (clip));
    c.reply (Json::object().set ("clips", std::move (list)).set ("pagination", pagination (q.page, found.total, q.pageSize)));
}

void WebService::getPresets (Call& c)
{
    PresetQuery q;
    q.product = c.param ("product_name");
    q.search = c.param ("search");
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
    auto list = Json::array();
    for (auto& preset : found.rows)
        list.push (rows.preset (preset, true));
    c.reply (Json::object().set ("presets", std::move (list)).set ("pagination", pagination (q.page, found.total, q.pageSize)));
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
    c.reply (Rows (*this, c.userId()).pack (*pack));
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
    auto answer = rows.pack (*pack);
    auto list = Json::array();
    for (auto& p : store.presetsInPack (pack->id))
        list.push (rows.preset (p, false));
    c.reply (answer.set ("presets", std::move (list)));
}

void WebService::getAudioInfo (Call& c)
{
    std::optional<ClipRecord> clip;
    if (c.has ("id"))
        clip = store.findClip (c.id ("id"));
    else if (c.require ({ "filename" }))
        clip = store.findClipByFilename (c.param ("filename"), c.param ("pack"));
    else
        return;
    if (! clip)
        return c.fail (404, "Not Found");
    c.reply (Rows (*this, c.userId()).clip (*clip));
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
    c.reply (Rows (*this, c.userId()).preset (*preset, true));
}

void WebService::listPacks (Call& c)
{
    if (! c.require ({ "product" }))
        return;
    Rows rows (*this, c.userId());
    auto packs = Json::array();
    for (auto& pack : store.listPacks ("preset", c.param ("product")))
    {
        auto names = Json::array();
        for (auto& p : store.presetsInPack (pack.id))
            names.push (p.name);
        packs.push (rows.pack (pack).set ("presets", std::move (names)));
    }
    c.reply (Json::object().set ("packs", std::move (packs)));
}

void WebService::uploadAudio (Call& c)
{
    if (! actsForCaller (c, "user_id"))
        return;
    const auto* f = c.upload ("audio_file", config.maxUpload, false);
    if (f == nullptr)
        return;

    ClipRecord clip;
    clip.ownerId = c.user->id;
    clip.filename = safeFileName (f->filename);
    clip.title = c.param ("title").empty() ? fs::path (clip.filename).stem().string() : c.param ("title").substr (0, 200);
    clip.producer = c.user->userName;
    clip.artist = c.user->userName;
    // Only staff place clips in market packs; everybody else's go to their own shelf.
    if (c.user->staff && ! c.param ("pack").empty())
        if (auto pack = store.findPackByName ("clip", "", c.param ("pack")))
            clip.packId = pack->id;
    clip.file = saveUpload ("uploads/" + std::to_string (c.user->id), clip.filename, f->content);
    clip.preview = clip.file;
    clip.id = store.saveClip (clip);
    c.reply (Rows (*this, c.userId()).clip (*store.findClip (clip.id)));
}

void WebService::uploadPreset (Call& c)
{
    if (c.has ("user_email") && lower (c.param ("user_email")) != lower (c.user->email))
        return c.fail (403, "Not authorised");
    const auto name = c.param ("name").empty() ? c.param ("preset_name") : c.param ("name");
    if (name.empty())
        return c.fail (400, "Missing parameter: name");
    if (! c.require ({ "product_name" }))
        return;
    const auto* f = c.upload ("preset_file", config.maxUpload, false);
    if (f == nullptr)
        return;

    const auto product = c.param ("product_name");
    PresetRecord preset;
    if (auto existing = store.findPresetByName (product, name))
    {
        if (existing->ownerId != c.user->id && ! c.user->staff)
            return c.fail (409, "A preset of this name already exists");
        preset = *existing;
    }
    else
    {
        preset.ownerId = c.user->id;
    }

    preset.product = product.substr (0, 200);
    preset.name = name.substr (0, 200);
    preset.version = c.param ("product_version").substr (0, 20);
    preset.tags = c.param ("tags").substr (0, maxProfileText);
    preset.comments = c.param ("comments").substr (0, maxReportText);
    preset.group = c.param ("group").substr (0, 200);
    if (auto clip = parseInteger (c.param ("audio_clip")); clip && store.findClip (*clip))
        preset.assetClipId = *clip;
    if (c.user->staff && ! c.param ("pack").empty())
        if (auto pack = store.findPackByName ("preset", product, c.param ("pack")))
            preset.packId = pack->id;

    preset.file = saveUpload ("presets/" + std::to_string (c.user->id), name + ".fx", f->content);
    preset.id = store.savePreset (preset);
    c.reply (Rows (*this, c.userId()).preset (*store.findPreset (preset.id), true));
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
    auto clip = store.findClip (parseInteger (c.req.matches[1]).value_or (-1));
    if (! clip)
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
    if (! clip)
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
    const auto* f = c.upload ("pack_image", maxImageBytes, true);
    if (f == nullptr)
        return;
    store.setPackImage (pack->id, saveUpload ("packs/" + std::to_string (pack->id), f->filename, f->content));
    c.reply (Rows (*this, c.userId()).pack (*store.findPack (pack->id)));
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
    store.deletePreset (preset->id);
    c.reply (Json::object().set ("deleted", preset->id));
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
    const auto* f = c.upload ("thumb_file", maxImageBytes, true);
    if (f == nullptr)
        return;
    store.setClipThumb (clip->id, saveUpload ("thumbs/" + std::to_string (clip->id), f->filename, f->content));
    c.reply (Rows (*this, c.userId()).clip (*store.findClip (clip->id)));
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
        list.push (Json::object().set ("product", v.product).set ("version", v.version)
                                 .set ("download", v.download.empty() ? std::string() : storeLink (v.download)));
    c.reply (list);
}

void WebService::reportCrash (Call& c)
{
    ReportRecord r;
    r.kind = "crash";
    r.product = c.param ("product_name").substr (0, 200);
    r.version = c.param ("version").substr (0, 50);
    r.os = c.param ("OS").substr (0, 200);
    r.userEmail = c.param ("user_email").substr (0, 254);
    if (const auto* f = c.file ("crash_file"))
    {
        if ((std::int64_t) f->content.size() > maxCrashLogBytes)
            return c.fail (413, "File too large");
        // Crash logs are private: they stay outside the public file store.
        const auto folder = fs::path (config.dataDir) / "reports";
        fs::create_directories (folder);
        r.file = (folder / (randomHex (8) + "-crashLog.txt")).string();
        std::ofstream out (r.file, std::ios::binary);
        out.write (f->content.data(), (std::streamsize) f->content.size());
    }
    store.addReport (r);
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
    const std::string path = c.req.matches[1];
    if (! safeStorePath (path))
        return c.fail (404, "Not Found");
    if (auto item = store.itemForFile (path))
    {
        Rows rows (*this, c.userId());
        if (item->first == ItemKind::clip)
        {
            auto clip = store.findClip (item->second);
            if (clip && clip->price > 0 && ! rows.owns (ItemKind::clip, clip->id, clip->ownerId))
                return c.fail (403, "Not Owned");
        }
        else
        {
            auto preset = store.findPreset (item->second);
            if (preset && preset->price > 0 && ! rows.owns (ItemKind::preset, preset->id, preset->ownerId))
                return c.fail (403, "Not Owned");
        }
    }
    sendFile (c, path);
}
} // namespace rondivo::service
