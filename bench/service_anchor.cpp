// The plain server bench/service_throughput.sh measures the web service against: cpp-httplib and
// SQLite alone, none of the service's code. It answers a fixed small JSON (/json), a static folder
// (/files), a read's answer body as it is (/same/NAME), and the same body after running its own
// straightforward query for that read on the service's database, stepping through every row and
// column the answer holds (/sql/NAME): what a plain server asks of the database for each request.
// It does not build the body from the rows, which leaves it the lighter side.
// Usage: rondivo_service_anchor FILES_FOLDER PORT_FILE DATABASE BODIES_FOLDER

#include <httplib.h>
#include <sqlite3.h>

#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <sstream>
#include <string>

namespace
{
std::string slurp (const std::string& file)
{
    std::ifstream in (file, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

std::string text (const httplib::Params& p, const char* key)
{
    auto it = p.find (key);
    return it == p.end() ? std::string() : it->second;
}

std::int64_t number (const httplib::Params& p, const char* key, std::int64_t fallback)
{
    const auto t = text (p, key);
    return t.empty() ? fallback : std::stoll (t);
}

// The reads, as a plain server writes them: one statement each (and a count for a page's total).
const char* const searchClips =
    "SELECT c.id, c.pack_id, c.owner_id, c.title, c.filename, COALESCE(p.name, ''), c.producer, c.artist, c.genre, c.type, "
    "c.file, c.preview, c.thumb, c.bpm, c.length, c.price FROM clips c LEFT JOIN packs p ON p.id = c.pack_id "
    "WHERE (c.title LIKE ?1 OR c.filename LIKE ?1 OR c.artist LIKE ?1 OR c.producer LIKE ?1 OR p.name LIKE ?1) "
    "AND c.bpm >= ?2 AND (?3 <= 0 OR c.bpm <= ?3) AND (c.owner_id < 0 OR p.id IS NOT NULL) "
    "ORDER BY c.id LIMIT 20 OFFSET ?4";
const char* const countClips =
    "SELECT COUNT(*) FROM clips c LEFT JOIN packs p ON p.id = c.pack_id "
    "WHERE (c.title LIKE ?1 OR c.filename LIKE ?1 OR c.artist LIKE ?1 OR c.producer LIKE ?1 OR p.name LIKE ?1) "
    "AND c.bpm >= ?2 AND (?3 <= 0 OR c.bpm <= ?3) AND (c.owner_id < 0 OR p.id IS NOT NULL)";
const char* const presetsOfPack =
    "SELECT r.id, r.pack_id, r.owner_id, r.asset_clip_id, r.product, r.name, COALESCE(p.name, 'User'), r.version, r.tags, "
    "r.comments, r.grp, r.thumb, r.file, COALESCE(u.user_name, ''), r.price FROM presets r LEFT JOIN packs p ON p.id = r.pack_id "
    "LEFT JOIN users u ON u.id = r.owner_id WHERE r.product = ?1 COLLATE NOCASE AND r.pack_id = ?2 ORDER BY r.id LIMIT 20 OFFSET ?3";
const char* const countPresetsOfPack = "SELECT COUNT(*) FROM presets r WHERE r.product = ?1 COLLATE NOCASE AND r.pack_id = ?2";
const char* const onePreset =
    "SELECT r.id, r.pack_id, r.owner_id, r.asset_clip_id, r.product, r.name, COALESCE(p.name, 'User'), r.version, r.tags, "
    "r.comments, r.grp, r.thumb, r.file, COALESCE(u.user_name, ''), r.price FROM presets r LEFT JOIN packs p ON p.id = r.pack_id "
    "LEFT JOIN users u ON u.id = r.owner_id WHERE r.id = ?1";
const char* const packsWithPresetNames =
    "SELECT k.id, k.name, k.price, k.image, k.installer, k.product, r.name FROM packs k LEFT JOIN presets r ON r.pack_id = k.id "
    "WHERE k.kind = 'preset' AND k.product = ?1 COLLATE NOCASE ORDER BY k.id, r.id";

/** One read-only connection of a worker thread, with its statements prepared once. */
class Reader
{
public:
    explicit Reader (const std::string& database)
    {
        if (sqlite3_open_v2 (database.c_str(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK)
            throw std::runtime_error ("cannot open " + database);
        sqlite3_busy_timeout (db, 5000);
    }
    ~Reader()
    {
        for (auto& s : statements)
            sqlite3_finalize (s.second);
        sqlite3_close (db);
    }

    sqlite3_stmt* statement (const char* sql)
    {
        auto& s = statements[sql];
        if (s == nullptr && sqlite3_prepare_v2 (db, sql, -1, &s, nullptr) != SQLITE_OK)
            throw std::runtime_error (sqlite3_errmsg (db));
        sqlite3_reset (s);
        sqlite3_clear_bindings (s);
        return s;
    }

    /** Steps through every row, reading each column as the answer would; the rows read. */
    static std::int64_t readAll (sqlite3_stmt* s)
    {
        std::int64_t rows = 0;
        while (sqlite3_step (s) == SQLITE_ROW)
        {
            ++rows;
            for (int i = 0, n = sqlite3_column_count (s); i < n; ++i)
                if (sqlite3_column_type (s, i) == SQLITE_TEXT)
                    sqlite3_column_text (s, i);
                else
                    sqlite3_column_int64 (s, i);
        }
        sqlite3_reset (s);
        return rows;
    }

private:
    sqlite3* db = nullptr;
    std::map<const char*, sqlite3_stmt*> statements;
};

void bindText (sqlite3_stmt* s, int i, const std::string& v)
{
    sqlite3_bind_text (s, i, v.data(), (int) v.size(), SQLITE_TRANSIENT);
}

/** The rows of one read, by its own queries; 0 when the read found nothing. */
std::int64_t runRead (Reader& db, const std::string& name, const httplib::Params& form)
{
    if (name == "search_audio")
    {
        const auto pattern = "%" + text (form, "search") + "%";
        const auto offset = (number (form, "page", 1) - 1) * 20;
        std::int64_t rows = 0;
        for (auto* sql : { countClips, searchClips })
        {
            auto* s = db.statement (sql);
            bindText (s, 1, pattern);
            sqlite3_bind_double (s, 2, (double) number (form, "bpm_low", 0));
            sqlite3_bind_double (s, 3, (double) number (form, "bpm_high", 0));
            sqlite3_bind_int64 (s, 4, offset);
            rows += Reader::readAll (s);
        }
        return rows;
    }
    if (name == "get_presets")
    {
        std::int64_t rows = 0;
        for (auto* sql : { countPresetsOfPack, presetsOfPack })
        {
            auto* s = db.statement (sql);
            bindText (s, 1, text (form, "product_name"));
            sqlite3_bind_int64 (s, 2, number (form, "pack_id", -1));
            sqlite3_bind_int64 (s, 3, (number (form, "page", 1) - 1) * 20);
            rows += Reader::readAll (s);
        }
        return rows;
    }
    if (name == "get_preset")
    {
        auto* s = db.statement (onePreset);
        sqlite3_bind_int64 (s, 1, number (form, "preset_id", -1));
        return Reader::readAll (s);
    }
    if (name == "list_packs")
    {
        auto* s = db.statement (packsWithPresetNames);
        bindText (s, 1, text (form, "product"));
        return Reader::readAll (s);
    }
    return 0;
}
} // namespace

int main (int argc, char** argv)
{
    if (argc != 5)
    {
        std::cerr << "usage: rondivo_service_anchor FILES_FOLDER PORT_FILE DATABASE BODIES_FOLDER\n";
        return 2;
    }
    const std::string database = argv[3];
    httplib::Server server;
    server.set_tcp_nodelay (true);   // as the service does: small answers go out at once
    const std::string json = R"({"clips":[{"id":1,"title":"Loop 1 kick","bpm":100}],"pagination":{"page":1,"pages":1,"total":1}})";
    server.Post ("/json", [&] (const httplib::Request&, httplib::Response& res) { res.set_content (json, "application/json"); });
    server.set_mount_point ("/files", argv[1]);

    std::map<std::string, std::string> bodies;
    for (const char* name : { "search_audio", "get_presets", "get_preset", "list_packs" })
        bodies[name] = slurp (std::string (argv[4]) + "/" + name + ".json");
    server.Post ("/same/(.+)", [&] (const httplib::Request& req, httplib::Response& res)
    {
        res.set_content (bodies[req.matches[1]], "application/json");
    });
    server.Post ("/sql/(.+)", [&] (const httplib::Request& req, httplib::Response& res)
    {
        thread_local std::unique_ptr<Reader> reader;
        if (reader == nullptr)
            reader = std::make_unique<Reader> (database);
        const std::string name = req.matches[1];
        httplib::Params form;
        httplib::detail::parse_query_text (req.body, form);
        const auto rows = runRead (*reader, name, form);
        res.set_content (rows > 0 ? bodies[name] : std::string ("{}"), "application/json");
    });
    const int port = server.bind_to_any_port ("127.0.0.1");
    std::ofstream (argv[2]) << port;
    server.listen_after_bind();
}
