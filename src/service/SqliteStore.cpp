/*
 * Keeps accounts, sessions, catalogue, ownership, file-store counts and reports in one SQLite
 * database that several threads and processes may use at once. A call leases one of a fixed set of
 * connections, takes a prepared statement from that connection's cache, binds its values and turns
 * the rows into records through small reader functions. What is declared in a method ends in
 * reverse order, so statements are reset first, then the transaction ends, then the connection
 * goes back; the lease therefore has to be declared first. Work that checks something and then
 * writes on the strength of it runs in an immediate transaction. The constructor creates and
 * upgrades the tables on its first connection before it opens the others.
 */
#include "service/SqliteStore.h"

#include "service/Utf8.h"

#include <sqlite3.h>

#include <algorithm>
#include <cerrno>
#include <iostream>
#include <stdexcept>
#include <unordered_map>
#include <utility>

namespace rondivo::service
{
namespace
{
// Run at each start, so each table, index and trigger is made only when missing; a change to a
// table here does not reach databases that have it already. keepIds also cuts column lists out of
// this text: a table it rebuilds must open with exactly "CREATE TABLE IF NOT EXISTS name (", and
// ");" may appear first at the table's end. The journal mode is stored in the database file, so
// setting it on one connection is enough.
const char* const schema = R"sql(
PRAGMA journal_mode = WAL;
CREATE TABLE IF NOT EXISTS users (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    email TEXT NOT NULL UNIQUE COLLATE NOCASE,
    user_name TEXT NOT NULL UNIQUE COLLATE NOCASE,
    password_hash TEXT NOT NULL,
    name TEXT NOT NULL DEFAULT '',
    headline TEXT NOT NULL DEFAULT '',
    url TEXT NOT NULL DEFAULT '',
    profile_image TEXT NOT NULL DEFAULT '',
    balance REAL NOT NULL DEFAULT 0,
    staff INTEGER NOT NULL DEFAULT 0);
CREATE TABLE IF NOT EXISTS sessions (
    token_hash TEXT PRIMARY KEY,
    user_id INTEGER NOT NULL,
    expires_at INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS packs (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    kind TEXT NOT NULL DEFAULT 'preset',
    product TEXT NOT NULL DEFAULT '',
    name TEXT NOT NULL DEFAULT '',
    producer TEXT NOT NULL DEFAULT '',
    image TEXT NOT NULL DEFAULT '',
    installer TEXT NOT NULL DEFAULT '',
    price INTEGER NOT NULL DEFAULT 0);
CREATE TABLE IF NOT EXISTS clips (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    pack_id INTEGER NOT NULL DEFAULT -1,
    owner_id INTEGER NOT NULL DEFAULT -1,
    title TEXT NOT NULL DEFAULT '',
    filename TEXT NOT NULL DEFAULT '',
    producer TEXT NOT NULL DEFAULT '',
    artist TEXT NOT NULL DEFAULT '',
    genre TEXT NOT NULL DEFAULT '',
    type TEXT NOT NULL DEFAULT '',
    file TEXT NOT NULL DEFAULT '',
    preview TEXT NOT NULL DEFAULT '',
    thumb TEXT NOT NULL DEFAULT '',
    bpm REAL NOT NULL DEFAULT 0,
    length REAL NOT NULL DEFAULT 0,
    price INTEGER NOT NULL DEFAULT 0);
CREATE INDEX IF NOT EXISTS clips_pack ON clips (pack_id);
CREATE TABLE IF NOT EXISTS presets (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    pack_id INTEGER NOT NULL DEFAULT -1,
    owner_id INTEGER NOT NULL DEFAULT -1,
    asset_clip_id INTEGER NOT NULL DEFAULT -1,
    product TEXT NOT NULL DEFAULT '',
    name TEXT NOT NULL DEFAULT '',
    version TEXT NOT NULL DEFAULT '',
    tags TEXT NOT NULL DEFAULT '',
    comments TEXT NOT NULL DEFAULT '',
    grp TEXT NOT NULL DEFAULT '',
    thumb TEXT NOT NULL DEFAULT '',
    file TEXT NOT NULL DEFAULT '',
    price INTEGER NOT NULL DEFAULT 0);
CREATE INDEX IF NOT EXISTS presets_pack ON presets (pack_id);
CREATE INDEX IF NOT EXISTS presets_name ON presets (product COLLATE NOCASE, name COLLATE NOCASE);
CREATE TABLE IF NOT EXISTS owned (
    user_id INTEGER NOT NULL,
    kind TEXT NOT NULL,
    item_id INTEGER NOT NULL,
    PRIMARY KEY (user_id, kind, item_id));
CREATE TABLE IF NOT EXISTS news (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    headline TEXT NOT NULL DEFAULT '',
    body TEXT NOT NULL DEFAULT '',
    image TEXT NOT NULL DEFAULT '',
    action TEXT NOT NULL DEFAULT '',
    action_url TEXT NOT NULL DEFAULT '');
CREATE TABLE IF NOT EXISTS versions (
    product TEXT PRIMARY KEY,
    version TEXT NOT NULL DEFAULT '',
    download TEXT NOT NULL DEFAULT '',
    sha256 TEXT NOT NULL DEFAULT '');
CREATE TABLE IF NOT EXISTS store_files (
    path TEXT PRIMARY KEY,
    account INTEGER NOT NULL DEFAULT -1,
    bytes INTEGER NOT NULL,
    since INTEGER NOT NULL DEFAULT (strftime('%s','now')));
CREATE TABLE IF NOT EXISTS store_usage (
    account INTEGER PRIMARY KEY,
    bytes INTEGER NOT NULL);
CREATE TRIGGER IF NOT EXISTS store_files_counted AFTER INSERT ON store_files BEGIN
    INSERT INTO store_usage (account, bytes) VALUES (-1, NEW.bytes)
        ON CONFLICT (account) DO UPDATE SET bytes = bytes + excluded.bytes;
    INSERT INTO store_usage (account, bytes) SELECT NEW.account, NEW.bytes WHERE NEW.account >= 0
        ON CONFLICT (account) DO UPDATE SET bytes = bytes + excluded.bytes;
END;
CREATE TRIGGER IF NOT EXISTS store_files_uncounted AFTER DELETE ON store_files BEGIN
    UPDATE store_usage SET bytes = bytes - OLD.bytes WHERE account = -1 OR (account = OLD.account AND OLD.account >= 0);
END;
CREATE TABLE IF NOT EXISTS reports (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    kind TEXT NOT NULL,
    product TEXT, version TEXT, os TEXT, user_email TEXT, host TEXT, region TEXT,
    subject TEXT, message TEXT, file TEXT,
    created INTEGER NOT NULL DEFAULT (strftime('%s','now')));
)sql";

/** Indexes a database made by an older release gains at start. Only look-ups are faster for them,
    so a disk too full to build one is no reason not to start: the next start tries again. */
const char* const addedIndexes[] = {
    "CREATE INDEX IF NOT EXISTS clips_filename ON clips (filename)",
    "CREATE INDEX IF NOT EXISTS presets_owner ON presets (owner_id)",
    "CREATE INDEX IF NOT EXISTS clips_owner ON clips (owner_id)",
};

/** Tables whose ids other rows and clients hold on to: an id, once given, is never given again,
    so nothing that still names a deleted row can come to name a new one. Each with the ids
    elsewhere that may name its rows, so a rebuilt table's counter starts above all of them. */
struct KeptIds
{
    // Spliced into the text of the rebuild as well as bound, so it has to stay a plain constant
    // from the list below.
    const char* table;
    // One or more SELECTs of a single column, put behind a UNION ALL by keepIds. A MAX over an
    // empty table gives NULL, which counts as 0 there; "SELECT 0" stands for a table whose ids no
    // other table holds.
    const char* namedElsewhere;
};
// The schema declares each of these tables with AUTOINCREMENT, the word keepIds looks for. A table
// listed here without it in the schema would be rebuilt at every start.
const KeptIds keptIdTables[] = {
    { "users", "SELECT MAX(user_id) FROM sessions UNION ALL SELECT MAX(user_id) FROM owned "
               "UNION ALL SELECT MAX(owner_id) FROM clips UNION ALL SELECT MAX(owner_id) FROM presets" },
    { "packs", "SELECT MAX(pack_id) FROM clips UNION ALL SELECT MAX(pack_id) FROM presets" },
    { "clips", "SELECT MAX(item_id) FROM owned WHERE kind = 'clip' UNION ALL SELECT MAX(asset_clip_id) FROM presets" },
    { "presets", "SELECT MAX(item_id) FROM owned WHERE kind = 'preset'" },
    { "news", "SELECT 0" },
    { "reports", "SELECT 0" },
};

// These words are stored in owned.kind and written out as literals in many queries, so changing
// one here alone would cut accounts off from what they own.
const char* kindName (ItemKind k) { return k == ItemKind::preset ? "preset" : "clip"; }

/** LIKE pattern that matches the words literally: %, _ and the escape itself lose their meaning. */
std::string likePattern (const std::string& words)
{
    // The query has to say ESCAPE '\' for the added backslashes to work. For example, 50%_a
    // becomes %50\%\_a%, which finds that text anywhere in a column. Empty words would match
    // everything, so the searches leave the filter out instead.
    std::string p = "%";
    for (char c : words)
    {
        if (c == '%' || c == '_' || c == '\\')
            p += '\\';
        p += c;
    }
    return p + "%";
}
} // namespace

/** Throws the failure of a statement: a disk without room as StorageFull, so that callers can
    tell it from a fault. */
[[noreturn]] void throwFailure (sqlite3* db, int rc, const std::string& what)
{
    // Read first, since SQLite's message describes the latest call on the connection and a later
    // one could replace it.
    const auto message = what + sqlite3_errmsg (db);
    // A full disk can also surface as an I/O error, and then only the system's error number tells:
    // no space left, or the user's disk quota used up. The low byte is the basic result code, so
    // an extended code is recognised too: 778, a failed write, gives 778 & 0xff = 10, which is
    // SQLITE_IOERR.
    const int system = (rc & 0xff) == SQLITE_IOERR ? sqlite3_system_errno (db) : 0;
    if ((rc & 0xff) == SQLITE_FULL || system == ENOSPC || system == EDQUOT)
        throw StorageFull (message);
    throw std::runtime_error (message);
}

/** The prepared statements of one connection, kept for reuse: preparing one costs more
    than running most of this service's queries. */
class StatementCache
{
public:
    // Statements keep pointers to entries. An unordered_map leaves its elements where they are
    // when it grows, so adding another text does not invalidate them.
    struct Entry
    {
        sqlite3_stmt* stmt = nullptr;
        // Set by find() and cleared by the Statement's destructor; in between, nobody else may run
        // or reset the statement.
        bool inUse = false;
    };

    ~StatementCache() { clear(); }

    /** The entry for this text; nullptr when it is in use already (a nested use of the same text). */
    Entry* find (sqlite3* db, const char* sql)
    {
        // The map copies the text into its key, so a caller may pass the c_str() of a temporary
        // string. A text seen for the first time gets an entry with no statement yet.
        auto& e = entries[sql];
        // Handing out the same statement twice would let the inner use reset the outer one in the
        // middle of its rows. On nullptr the Statement prepares one of its own.
        if (e.inUse)
            return nullptr;
        // The flag tells SQLite that the statement will be kept for long. It is prepared once;
        // later uses find it ready.
        if (e.stmt == nullptr && sqlite3_prepare_v3 (db, sql, -1, SQLITE_PREPARE_PERSISTENT, &e.stmt, nullptr) != SQLITE_OK)
        {
            // No entry without a statement may stay behind: reprepares() passes each one to
            // SQLite.
            entries.erase (sql);
            throw std::runtime_error (std::string ("SQL prepare failed: ") + sqlite3_errmsg (db));
        }
        e.inUse = true;
        return &e;
    }

    /** How many times SQLite has had to prepare the cached statements again since they were made. */
    std::int64_t reprepares() const
    {
        std::int64_t total = 0;
        // The last argument, 0, reads the counter without resetting it, so repeated calls keep
        // growing from the same start.
        for (auto& e : entries)
            total += sqlite3_stmt_status (e.second.stmt, SQLITE_STMTSTATUS_REPREPARE, 0);
        return total;
    }

    // Needs the connection still open and no Statement using an entry, since those would be left
    // with pointers to finalized statements.
    void clear()
    {
        for (auto& e : entries)
            sqlite3_finalize (e.second.stmt);
        entries.clear();
    }

private:
    // Nothing is evicted, which works because values are bound and do not make new texts. A clip
    // search, for instance, has 9 optional conditions, so at most 2^9 = 512 texts for its count
    // and as many for its page.
    std::unordered_map<std::string, Entry> entries;
};

/** One prepared statement; values are only ever bound, never spliced into the text. */
class Statement
{
public:
    // Takes the cached statement when it is free, otherwise prepares a private one that lasts as
    // long as this object. If either way fails the constructor throws with nothing left to
    // release, as find() marks an entry in use only once it has a statement.
    Statement (sqlite3* db, const char* sql, StatementCache& cache) : db (db), cached (cache.find (db, sql))
    {
        if (cached != nullptr)
            stmt = cached->stmt;
        else if (sqlite3_prepare_v2 (db, sql, -1, &stmt, nullptr) != SQLITE_OK)
            throw std::runtime_error (std::string ("SQL prepare failed: ") + sqlite3_errmsg (db));
    }

    ~Statement()
    {
        // No entry means the statement is this object's own and has to be finalized here; a cached
        // one belongs to the cache and is only made ready for its next use.
        if (cached == nullptr)
        {
            sqlite3_finalize (stmt);
            return;
        }
        // Reset at once, so a cached statement never holds a read transaction open.
        sqlite3_reset (stmt);
        // A parameter left unbound counts as NULL, and updateUserProfile relies on that. Without
        // this, a value bound by an earlier use would be written into the next row.
        sqlite3_clear_bindings (stmt);
        cached->inUse = false;
    }
    // A copy would reset or finalize the same statement a second time. Returning a Statement from
    // prepare() needs no copy, because it is built directly in the caller's variable.
    Statement (const Statement&) = delete;
    Statement& operator= (const Statement&) = delete;

    // Parameter numbers start at 1 and are those written as ?N in the text. Each overload returns
    // the statement so that calls can be chained.
    Statement& bind (int i, std::int64_t v) { sqlite3_bind_int64 (stmt, i, v); return *this; }
    // Without this overload an int argument would be ambiguous, converting equally well to a
    // 64-bit integer and to a double.
    Statement& bind (int i, int v)          { sqlite3_bind_int64 (stmt, i, v); return *this; }
    Statement& bind (int i, double v)       { sqlite3_bind_double (stmt, i, v); return *this; }
    Statement& bind (int i, const std::string& v)
    {
        // SQLITE_TRANSIENT makes SQLite take its own copy before the call returns, so temporaries
        // such as the result of likePattern or composedForm can be bound.
        sqlite3_bind_text (stmt, i, v.data(), (int) v.size(), SQLITE_TRANSIENT);
        return *this;
    }

    /** True while a row is available. */
    bool step()
    {
        // Unlike exec(), this treats a refused constraint as a failure and throws, so statements
        // that a constraint may refuse go through exec().
        const int rc = sqlite3_step (stmt);
        if (rc == SQLITE_ROW)
            return true;
        if (rc != SQLITE_DONE)
            throwFailure (db, rc, "SQL step failed: ");
        return false;
    }

    /** Runs a statement that returns no rows; false when a constraint refused it. */
    bool exec()
    {
        // One step runs an INSERT, UPDATE or DELETE to its end. A row coming back also counts as
        // success and is ignored.
        const int rc = sqlite3_step (stmt);
        if (rc == SQLITE_DONE || rc == SQLITE_ROW)
            return true;
        // Callers turn this into an ordinary answer, such as a user name already taken. The low
        // byte covers extended codes as well: 2067, a broken UNIQUE rule, gives 2067 & 0xff = 19,
        // which is SQLITE_CONSTRAINT.
        if ((rc & 0xff) == SQLITE_CONSTRAINT)
            return false;
        throwFailure (db, rc, "SQL exec failed: ");
    }

    // Columns are numbered from 0, while parameters are numbered from 1. A NULL column reads as 0.
    std::int64_t integer (int col) const { return sqlite3_column_int64 (stmt, col); }
    // For SQLite calls this class has no method for, such as looking up a parameter by name or
    // asking a column's type.
    sqlite3_stmt* handle() const { return stmt; }
    double real (int col) const          { return sqlite3_column_double (stmt, col); }
    std::string text (int col) const { return std::string (view (col)); }
    /** A text column without a copy: valid until the next step or the statement's end. */
    std::string_view view (int col) const
    {
        // The text has to be fetched before its length: fetching may convert the value, and the
        // length asked afterwards is that of the converted text. NULL gives an empty view.
        auto* p = sqlite3_column_text (stmt, col);
        return p != nullptr ? std::string_view ((const char*) p, (size_t) sqlite3_column_bytes (stmt, col)) : std::string_view();
    }

private:
    sqlite3* db;
    // Null when the statement is not from the cache, which tells the destructor how to end it.
    StatementCache::Entry* cached;
    sqlite3_stmt* stmt = nullptr;
};

// One database handle with the statements and counts that belong to it. It does no locking of its
// own: the lock of its Slot has to be held by whoever uses it, and that is what allows the handle
// to be opened without SQLite's mutex.
class SqliteStore::Connection
{
public:
    explicit Connection (const std::string& file)
    {
        // A failed open usually still leaves a handle, which carries the error text and has to be
        // closed. Only when memory ran out is there none.
        if (sqlite3_open_v2 (file.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK)
        {
            std::string message = db != nullptr ? sqlite3_errmsg (db) : "out of memory";
            sqlite3_close (db);
            throw std::runtime_error ("cannot open database " + file + ": " + message);
        }
        // A lock held by another connection or process is waited for up to 5000 ms. After that the
        // call fails, and throwFailure reports it as a runtime_error, not as a full disk.
        sqlite3_busy_timeout (db, 5000);
        // These settings last only as long as the connection, so each one makes them for itself.
        sqlite3_exec (db, "PRAGMA foreign_keys = ON; PRAGMA synchronous = NORMAL;", nullptr, nullptr, nullptr);
        // One plan per statement whatever its values: otherwise every search made anew for each
        // pattern bound to its LIKE (which might have been a prefix an index could serve; a search
        // pattern, starting with "%", never is), costing more than the search itself.
        sqlite3_db_config (db, SQLITE_DBCONFIG_ENABLE_QPSG, 1, nullptr);
        // The log keeps its blocks when the last connection closes, so that a deletion on a full
        // disk after a restart finds room in it (see deletePreset).
        int persist = 1;
        sqlite3_file_control (db, "main", SQLITE_FCNTL_PERSIST_WAL, &persist);
    }
    ~Connection()
    {
        // SQLite refuses to close a connection that still has prepared statements, and the cache's
        // own destructor would run only after this body, too late for the close below.
        statements.clear();
        sqlite3_close (db);
    }

    // For fixed texts without values. Several statements separated by semicolons run in order and
    // stop at the first that fails; here a refused constraint throws like any other failure.
    void run (const char* sql)
    {
        if (const int rc = sqlite3_exec (db, sql, nullptr, nullptr, nullptr); rc != SQLITE_OK)
            throwFailure (db, rc, "SQL failed: ");
    }

    // The statement points into this connection's cache, so it has to end before the lease on the
    // connection does.
    Statement prepare (const char* sql) { return Statement (db, sql, statements); }
    std::int64_t statementsPreparedAgain() const { return statements.reprepares(); }

    /** A row count remembered per query text, as long as nothing in the database has changed:
        counting every match of a search costs more than fetching its page. */
    template <typename Count>
    std::int64_t rememberedCount (const std::string& key, Count count)
    {
        // Read before counting. If another connection commits in between, the count is filed under
        // the older version, and the next look counts again instead of trusting it.
        const auto version = databaseVersion();
        if (auto it = counts.find (key); it != counts.end() && it->second.first == version)
            return it->second.second;
        const std::int64_t n = count();
        // Outdated counts hold their places too, and a full map is emptied even when the key is
        // already in it, so it never grows past the limit.
        if (counts.size() >= maxRememberedCounts)
            counts.clear();
        counts[key] = { version, n };
        return n;
    }
    // The id belongs to this connection's latest insert, so it has to be read under the same lease
    // as the insert; another thread could otherwise insert in between.
    std::int64_t lastId() const { return sqlite3_last_insert_rowid (db); }

    /** True when the database changed since this connection last looked (by it or by another). */
    bool changedSinceLastLook()
    {
        // lastLook starts at a pair that no real version equals, so the first look of each
        // connection reports a change. That costs an answer computed again, never a stale one.
        const auto version = databaseVersion();
        const bool changed = version != lastLook;
        lastLook = version;
        return changed;
    }
    // Rows touched by the latest INSERT, UPDATE or DELETE, so it means something only right after
    // an exec() that succeeded. A row set to the value it already had still counts, hence 0 after
    // an update means that no row matched.
    int changes() const { return sqlite3_changes (db); }

private:
    // Distinct searches remembered per connection; beyond it they are all forgotten at once.
    static constexpr size_t maxRememberedCounts = 512;

    /** Changes by other connections (of any process) and by this one, in one value. */
    std::pair<std::int64_t, std::int64_t> databaseVersion()
    {
        // data_version moves when another connection commits but not for this connection's own
        // writes, which the change total covers. From { 2, 10 }, a commit elsewhere gives { 3, 10
        // }, and one plain row inserted here then gives { 3, 11 }.
        auto s = prepare ("PRAGMA data_version");
        return { s.step() ? s.integer (0) : -1, (std::int64_t) sqlite3_total_changes (db) };
    }

    sqlite3* db = nullptr;
    StatementCache statements;
    // From the search's key to the database version it was counted at and the count itself.
    std::unordered_map<std::string, std::pair<std::pair<std::int64_t, std::int64_t>, std::int64_t>> counts;
    std::pair<std::int64_t, std::int64_t> lastLook { -1, -1 };
};

// A connection with the lock that lets one thread at a time use it. The connection stays in its
// slot for the life of the store.
struct SqliteStore::Slot
{
    std::mutex lock;
    std::unique_ptr<Connection> connection;
};

// The right to use one connection, held for as long as this object lives. A method must not take a
// second lease while it has one: with every slot busy it would wait for itself. That is why
// helpers meant to run inside a transaction take a Connection instead.
class SqliteStore::Lease
{
public:
    // The lock arrives already taken, so there is no moment in which another thread could get the
    // slot.
    Lease (std::unique_lock<std::mutex> g, Slot& s) : guard (std::move (g)), slot (s) {}
    Connection* operator->() { return slot.connection.get(); }
    Connection& operator*() { return *slot.connection; }

private:
    std::unique_lock<std::mutex> guard;
    Slot& slot;
};

SqliteStore::Lease SqliteStore::lease()
{
    // The first free connection from a rotating start; only when all are busy, wait for one.
    const auto start = next++;
    // Each slot is tried once without waiting. With 3 slots and start 7, the order is 7 % 3 = 1,
    // then 2, then 0.
    for (size_t i = 0; i < slots.size(); ++i)
    {
        auto& s = *slots[(start + i) % slots.size()];
        std::unique_lock<std::mutex> g (s.lock, std::try_to_lock);
        if (g.owns_lock())
            return Lease (std::move (g), s);
    }
    // The wait is for this one slot, even if another is free sooner; the rotating start spreads
    // waiting threads over the slots.
    auto& s = *slots[start % slots.size()];
    return Lease (std::unique_lock<std::mutex> (s.lock), s);
}

/** Rolls back unless committed, so an exception never leaves a transaction open. */
class Transaction
{
public:
    // IMMEDIATE takes the write lock at the start. A transaction that began by reading could find,
    // when it came to write, that another writer had changed the data since. If BEGIN itself fails
    // the constructor throws, and no rollback is tried.
    explicit Transaction (SqliteStore::Connection& c) : connection (c) { connection.run ("BEGIN IMMEDIATE"); }
    ~Transaction()
    {
        if (! done)
        {
            // After some failures, a full disk among them, SQLite may have rolled back already,
            // and this statement then fails. A destructor running during another exception must
            // not throw, so the error is dropped.
            try { connection.run ("ROLLBACK"); } catch (...) {}
        }
    }
    // done is set only when COMMIT has succeeded; if it throws, the destructor rolls back.
    void commit() { connection.run ("COMMIT"); done = true; }

private:
    SqliteStore::Connection& connection;
    bool done = false;
};

/** A read of several statements that sees one state of the database throughout (the snapshot
    is taken by its first statement), ended when it goes out of scope. */
class ReadTransaction
{
public:
    // Plain BEGIN takes no write lock, so writers can go on. To be declared before the statements
    // it covers, so that they are reset before it ends.
    explicit ReadTransaction (SqliteStore::Connection& c) : connection (c) { connection.run ("BEGIN"); }
    ~ReadTransaction()
    {
        // Nothing was written, so the commit only lets go of the snapshot and a failure loses no
        // data.
        try { connection.run ("COMMIT"); } catch (...) {}
    }

private:
    SqliteStore::Connection& connection;
};

namespace
{
/** Rebuilds, in one transaction, each table of a database made before its ids were kept,
    with every row as it was; then drops ownership rows whose item is gone, which a reused
    id would otherwise have handed to a new item. */
void keepIds (SqliteStore::Connection& c)
{
    // Only tables whose stored definition lacks AUTOINCREMENT are collected. The schema has run by
    // now, so each listed table exists.
    std::vector<const KeptIds*> outdated;
    for (auto& t : keptIdTables)
    {
        auto s = c.prepare ("SELECT sql FROM sqlite_master WHERE type = 'table' AND name = ?1");
        s.bind (1, std::string (t.table));
        if (s.step() && s.text (0).find ("AUTOINCREMENT") == std::string::npos)
            outdated.push_back (&t);
    }
    // The usual case for an up-to-date database: it leaves without having taken the write lock.
    if (outdated.empty())
        return;

    // All outdated tables are rebuilt together or not at all, so an interrupted start leaves the
    // database as it was for the next one.
    Transaction t (c);
    for (auto* kept : outdated)
    {
        const std::string table = kept->table;
        const std::string opening = "CREATE TABLE IF NOT EXISTS " + table + " (";
        const std::string definition (schema);
        // The column list lies between the opening and the first ");" after it. For reports the
        // text ends in "'now')));", where the first ");" is the third parenthesis with the
        // semicolon, so the two that close the default value stay in the list.
        const auto start = definition.find (opening);
        const auto end = definition.find (");", start);
        const auto body = definition.substr (start + opening.size(), end - start - opening.size());

        // The largest id in use or still named by another table. If the last preset is 40 but an
        // ownership row names 45, this is 45 and the next preset gets 46. It has to be read before
        // the ownership rows of missing items are deleted. The inner block ends the statement,
        // since a table still being read cannot be dropped.
        std::int64_t highest = 0;
        {
            auto s = c.prepare (("SELECT MAX(COALESCE(n, 0)) FROM (SELECT MAX(id) AS n FROM " + table + " UNION ALL "
                                 + kept->namedElsewhere + ")").c_str());
            if (s.step())
                highest = s.integer (0);
        }
        std::string columns;
        {
            // The names come from the old table and serve both sides of the copy, so the order of
            // columns does not matter. A column that only the new definition has gets its default.
            auto s = c.prepare (("PRAGMA table_info(" + table + ")").c_str());
            while (s.step())
                columns += (columns.empty() ? "" : ", ") + s.text (1);
        }
        // The rows are copied before the old table goes, and the new one then takes over its name.
        // Copying may already have made a counter row, and sqlite_sequence does not keep names
        // unique, so that row is deleted before the right one is inserted below.
        c.run (("CREATE TABLE " + table + "_kept (" + body + ");"
                "INSERT INTO " + table + "_kept (" + columns + ") SELECT " + columns + " FROM " + table + ";"
                "DROP TABLE " + table + ";"
                "ALTER TABLE " + table + "_kept RENAME TO " + table + ";"
                "DELETE FROM sqlite_sequence WHERE name = '" + table + "';").c_str());
        auto s = c.prepare ("INSERT INTO sqlite_sequence (name, seq) VALUES (?1, ?2)");
        s.bind (1, table).bind (2, highest);
        s.exec();
    }
    c.run ("DELETE FROM owned WHERE kind = 'preset' AND item_id NOT IN (SELECT id FROM presets);"
           "DELETE FROM owned WHERE kind = 'clip' AND item_id NOT IN (SELECT id FROM clips);");
    t.commit();
    c.run (schema);   // the indexes went with the old tables
}
/** Databases made before versions carried their package's digest gain the column, empty. */
void addVersionDigests (SqliteStore::Connection& c)
{
    // CREATE TABLE IF NOT EXISTS leaves an existing table as it is, so the column has to be added
    // separately. Being NOT NULL, it needs the default to give existing rows a value.
    auto s = c.prepare ("SELECT 1 FROM pragma_table_info('versions') WHERE name = 'sha256'");
    if (! s.step())
        c.run ("ALTER TABLE versions ADD COLUMN sha256 TEXT NOT NULL DEFAULT ''");
}

/** `name` with " (n)" after it, cut at a character boundary so the whole stays within 200 bytes. */
std::string suffixedName (std::string name, int n)
{
    // The suffix counts towards the limit: with n = 2 it is 4 bytes long, so at most 196 bytes of
    // the name stay.
    const auto suffix = " (" + std::to_string (n) + ")";
    while (! name.empty() && name.size() + suffix.size() > 200)
    {
        // Removes the last byte, then the continuation bytes before it, then their lead byte, so
        // no character is left in halves. For a name ending in é (C3 A9), A9 goes first, and then
        // C3 because it is at least C0.
        name.pop_back();
        while (! name.empty() && ((unsigned char) name.back() & 0xC0) == 0x80)
            name.pop_back();
        if (! name.empty() && (unsigned char) name.back() >= 0xC0)
            name.pop_back();
    }
    return name + suffix;
}

/** Makes the database itself refuse a second preset of one name, so that processes sharing
    it cannot both store a name each found free. A database from before gets its names into
    composed form first; where two rows then have one name, the younger is kept under a
    suffixed name (logged), so no row is lost. */
void uniquePresetNames (SqliteStore::Connection& c)
{
    // The index itself is the sign that the work below is done, so it is made last, in the same
    // transaction as the renaming.
    const char* const exists = "SELECT 1 FROM sqlite_master WHERE type = 'index' AND name = 'presets_unique_name'";
    // A first look without the write lock, enough for each later start. It is repeated once the
    // lock is held, because two processes may both get this far.
    if (c.prepare (exists).step())
        return;
    Transaction t (c);
    if (c.prepare (exists).step())
        return;   // another process made it meanwhile

    struct Row { Id id; std::string product, name; };
    // Read completely before the updates below, so the table is not changed while it is being
    // scanned.
    std::vector<Row> rows;
    {
        auto s = c.prepare ("SELECT id, product, name FROM presets ORDER BY id");
        while (s.step())
            rows.push_back ({ s.integer (0), s.text (1), s.text (2) });
    }
    for (auto& r : rows)
    {
        // NOCASE ignores the case of ASCII letters only and otherwise compares bytes. One name
        // written with different code points would pass as two, so all are brought into one form
        // before duplicates are looked for.
        const auto product = composedForm (r.product), name = composedForm (r.name);
        if (product == r.product && name == r.name)
            continue;
        auto s = c.prepare ("UPDATE presets SET product = ?2, name = ?3 WHERE id = ?1");
        s.bind (1, r.id).bind (2, product).bind (3, name);
        s.exec();
        std::cerr << "preset " << r.id << ": name stored in composed form\n";
    }

    // Each row for which an older one has the same name; the oldest of a group is not among them
    // and keeps its name. With presets 3, 8 and 9 all called Lead, the list is 8 and 9.
    std::vector<Row> younger;
    {
        auto s = c.prepare ("SELECT r.id, r.product, r.name FROM presets r WHERE EXISTS (SELECT 1 FROM presets o "
                            "WHERE o.product = r.product COLLATE NOCASE AND o.name = r.name COLLATE NOCASE AND o.id < r.id) ORDER BY r.id");
        while (s.step())
            younger.push_back ({ s.integer (0), s.text (1), s.text (2) });
    }
    for (auto& r : younger)
    {
        // Numbers start at 2, the unsuffixed name being the first. In the example above, 8 becomes
        // "Lead (2)"; 9 finds that taken and becomes "Lead (3)".
        for (int n = 2;; ++n)
        {
            const auto name = suffixedName (r.name, n);
            // Asks the table as it stands now, so names given in earlier rounds of this loop count
            // as taken too.
            auto taken = c.prepare ("SELECT 1 FROM presets WHERE product = ?1 COLLATE NOCASE AND name = ?2 COLLATE NOCASE");
            taken.bind (1, r.product).bind (2, name);
            if (taken.step())
                continue;
            auto s = c.prepare ("UPDATE presets SET name = ?2 WHERE id = ?1");
            s.bind (1, r.id).bind (2, name);
            s.exec();
            std::cerr << "preset " << r.id << ": its name was taken by an older preset; kept as \"" << name << "\"\n";
            break;
        }
    }
    // Fails if two rows still shared a name, and then the renaming is rolled back with it. From
    // here on savePreset and updatePreset learn of a taken name from this index.
    c.run ("CREATE UNIQUE INDEX presets_unique_name ON presets (product COLLATE NOCASE, name COLLATE NOCASE)");
    t.commit();
}
} // namespace

SqliteStore::SqliteStore (const std::string& databaseFile, int connections)
{
    // At least one connection is opened, whatever number is asked for; lease() divides by the
    // number of slots.
    for (int i = 0; i < std::max (1, connections); ++i)
    {
        auto slot = std::make_unique<Slot>();
        slot->connection = std::make_unique<Connection> (databaseFile);
        // Tables are created and upgraded before a second connection opens, so no other connection
        // of this store sees them half changed.
        if (i == 0)
        {
            slot->connection->run (schema);
            // Must come before uniquePresetNames: rebuilding presets drops the table's indexes,
            // and the schema does not contain the unique one.
            keepIds (*slot->connection);
            addVersionDigests (*slot->connection);
            uniquePresetNames (*slot->connection);
            for (auto* index : addedIndexes)
            {
                // Only lack of room is let pass, one index at a time, so a later one may still be
                // built. Any other failure ends the construction.
                try
                {
                    slot->connection->run (index);
                }
                catch (const StorageFull& e)
                {
                    std::cerr << "an index waits for room on the disk: " << e.what() << "\n";
                }
            }
        }
        slots.push_back (std::move (slot));
    }
}

// Defined here because Slot and Connection are complete types only in this file, and deleting them
// needs that.
SqliteStore::~SqliteStore() = default;

std::uint64_t SqliteStore::changeCount()
{
    // Each connection sees its own writes in its change total and everybody else's in the data
    // version; whichever connection notices a change first moves the count on for all.
    auto c = lease();
    // Each connection notices a change at its own next look, so one write can move the count
    // several times. If one connection raises it to 5, another may raise it to 6 for the same
    // write: an answer is then computed once more than needed, but not kept too long.
    if (c->changedSinceLastLook())
        return ++changes;
    return changes.load();
}

//==============================================================================
namespace
{
// readUser reads these by position, so a column added or moved here has to be added or moved there
// as well.
const char* const userColumns = "id, email, user_name, password_hash, name, headline, url, profile_image, balance, staff";

UserRecord readUser (Statement& s)
{
    UserRecord u;
    u.id = s.integer (0);
    u.email = s.text (1);
    u.userName = s.text (2);
    u.passwordHash = s.text (3);
    u.name = s.text (4);
    u.headline = s.text (5);
    u.url = s.text (6);
    u.profileImage = s.text (7);
    u.balance = s.real (8);
    u.staff = s.integer (9) != 0;
    return u;
}

// A macro, so that the preprocessor can join it to the WHERE part of a query into one constant
// text. The left join keeps clips without a pack, whose pack name becomes an empty string.
#define CLIP_SELECT "SELECT c.id, c.pack_id, c.owner_id, c.title, c.filename, COALESCE(p.name, ''), c.producer, c.artist, " \
                    "c.genre, c.type, c.file, c.preview, c.thumb, c.bpm, c.length, c.price FROM clips c LEFT JOIN packs p ON p.id = c.pack_id "

// Positions follow CLIP_SELECT. Column 5 comes from the joined pack, not from the clip's own row,
// which is why saveClip does not store packName.
ClipRecord readClip (Statement& s)
{
    ClipRecord c;
    c.id = s.integer (0);
    c.packId = s.integer (1);
    c.ownerId = s.integer (2);
    c.title = s.text (3);
    c.filename = s.text (4);
    c.packName = s.text (5);
    c.producer = s.text (6);
    c.artist = s.text (7);
    c.genre = s.text (8);
    c.type = s.text (9);
    c.file = s.text (10);
    c.preview = s.text (11);
    c.thumb = s.text (12);
    c.bpm = s.real (13);
    c.length = s.real (14);
    c.price = s.integer (15);
    return c;
}

// A clip the viewer (bound as ?N) may see; `c` is the clip and `p` its pack, joined.
#define CLIP_VISIBLE(N) "(c.owner_id < 0 OR p.id IS NOT NULL OR c.owner_id = ?" N " OR EXISTS (SELECT 1 FROM presets v " \
    "WHERE v.asset_clip_id = c.id AND (v.price <= 0 OR v.owner_id = ?" N " OR EXISTS (SELECT 1 FROM owned o " \
    "WHERE o.user_id = ?" N " AND o.kind = 'preset' AND o.item_id = v.id))))"

// Whether the viewer (bound as ?N) owns every preset of pack `k`, and it has some.
#define OWNS_PRESET_PACK(N) "(EXISTS (SELECT 1 FROM presets i WHERE i.pack_id = k.id) " \
    "AND NOT EXISTS (SELECT 1 FROM presets i WHERE i.pack_id = k.id AND i.owner_id <> ?" N " AND NOT EXISTS " \
    "(SELECT 1 FROM owned o WHERE o.user_id = ?" N " AND o.kind = 'preset' AND o.item_id = i.id)))"

// A preset without a pack shows "User" as its pack name, and one whose owner has no account row
// shows an empty author. Both come from the joins and are not stored with the preset.
#define PRESET_SELECT "SELECT r.id, r.pack_id, r.owner_id, r.asset_clip_id, r.product, r.name, COALESCE(p.name, 'User'), r.version, " \
                      "r.tags, r.comments, r.grp, r.thumb, r.file, COALESCE(u.user_name, ''), r.price " \
                      "FROM presets r LEFT JOIN packs p ON p.id = r.pack_id LEFT JOIN users u ON u.id = r.owner_id "

// Positions follow PRESET_SELECT.
PresetRecord readPreset (Statement& s)
{
    PresetRecord r;
    r.id = s.integer (0);
    r.packId = s.integer (1);
    r.ownerId = s.integer (2);
    r.assetClipId = s.integer (3);
    r.product = s.text (4);
    r.name = s.text (5);
    r.packName = s.text (6);
    r.version = s.text (7);
    r.tags = s.text (8);
    r.comments = s.text (9);
    r.group = s.text (10);
    r.thumb = s.text (11);
    r.file = s.text (12);
    r.authorName = s.text (13);
    r.price = s.integer (14);
    return r;
}

// The item count is worked out for each pack as it is read, from clips or presets according to the
// pack's kind, so it needs no upkeep when items come and go.
#define PACK_SELECT "SELECT k.id, k.kind, k.product, k.name, k.producer, k.image, k.installer, k.price, " \
                    "CASE k.kind WHEN 'clip' THEN (SELECT COUNT(*) FROM clips c WHERE c.pack_id = k.id) " \
                    "ELSE (SELECT COUNT(*) FROM presets r WHERE r.pack_id = k.id) END FROM packs k "

// Positions follow PACK_SELECT.
PackRecord readPack (Statement& s)
{
    PackRecord k;
    k.id = s.integer (0);
    k.kind = s.text (1);
    k.product = s.text (2);
    k.name = s.text (3);
    k.producer = s.text (4);
    k.image = s.text (5);
    k.installer = s.text (6);
    k.price = s.integer (7);
    k.itemCount = s.integer (8);
    return k;
}

/** Runs a query with its values bound in order and reads its first row, if any. */
template <typename Read, typename... Values>
auto firstRow (SqliteStore::Connection& c, const char* sql, Read read, const Values&... values)
    -> std::optional<decltype (read (std::declval<Statement&>()))>
{
    // The values go to ?1, ?2 and so on in the order given, so a text that skips a number still
    // needs a value in that place. The result has to own its data: the statement is reset on
    // return, which would leave a view into a column dangling.
    auto s = c.prepare (sql);
    int index = 1;
    (s.bind (index++, values), ...);
    if (! s.step())
        return std::nullopt;
    return read (s);
}

/** The same for every row. */
template <typename Read, typename... Values>
auto allRows (SqliteStore::Connection& c, const char* sql, Read read, const Values&... values)
{
    // All rows are collected before returning, so the connection is no longer needed once the
    // caller has them.
    auto s = c.prepare (sql);
    int index = 1;
    (s.bind (index++, values), ...);
    std::vector<decltype (read (s))> rows;
    while (s.step())
        rows.push_back (read (s));
    return rows;
}

// Pages count from 1: page 3 of 20 rows starts at row 40. Page 0 and negative pages are read as
// the first.
int offsetOf (int page, int pageSize) { return std::max (0, page - 1) * pageSize; }
} // namespace

std::optional<Id> SqliteStore::createUser (const UserRecord& u)
{
    auto c = lease();
    // The record's id, headline, url and profileImage are not taken over; the table supplies a new
    // id and empty texts.
    auto s = c->prepare ("INSERT INTO users (email, user_name, password_hash, name, balance, staff) VALUES (?1, ?2, ?3, ?4, ?5, ?6)");
    s.bind (1, u.email).bind (2, u.userName).bind (3, u.passwordHash).bind (4, u.name).bind (5, u.balance).bind (6, u.staff ? 1 : 0);
    // The constraints that can refuse here are the unique e-mail and the unique user name, so an
    // empty result means one of them is taken, ignoring ASCII case.
    if (! s.exec())
        return std::nullopt;
    return c->lastId();
}

std::optional<UserRecord> SqliteStore::findUserById (Id id)
{
    auto c = lease();
    return firstRow (*c, (std::string ("SELECT ") + userColumns + " FROM users WHERE id = ?1").c_str(), readUser, id);
}

std::optional<UserRecord> SqliteStore::findUserByLogin (const std::string& emailOrName)
{
    auto c = lease();
    // One text may be the e-mail of one account and the user name of another; the older account is
    // then the answer. Case is ignored through the collation declared on both columns.
    return firstRow (*c, (std::string ("SELECT ") + userColumns + " FROM users WHERE email = ?1 OR user_name = ?1 ORDER BY id LIMIT 1").c_str(),
                     readUser, emailOrName);
}

bool SqliteStore::updateUserProfile (Id id, const std::optional<std::string>& name,
                                     const std::optional<std::string>& headline,
                                     const std::optional<std::string>& url)
{
    auto c = lease();
    // A value that is not given stays unbound, hence NULL, and COALESCE keeps the stored text. An
    // empty string is not NULL and clears the field.
    auto s = c->prepare ("UPDATE users SET name = COALESCE(?2, name), headline = COALESCE(?3, headline), url = COALESCE(?4, url) WHERE id = ?1");
    s.bind (1, id);
    if (name) s.bind (2, *name);
    if (headline) s.bind (3, *headline);
    if (url) s.bind (4, *url);
    return s.exec() && c->changes() > 0;
}

bool SqliteStore::setProfileImage (Id id, const std::string& storePath)
{
    auto c = lease();
    auto s = c->prepare ("UPDATE users SET profile_image = ?2 WHERE id = ?1");
    s.bind (1, id).bind (2, storePath);
    return s.exec() && c->changes() > 0;
}

bool SqliteStore::setStaff (Id id, bool staff)
{
    auto c = lease();
    auto s = c->prepare ("UPDATE users SET staff = ?2 WHERE id = ?1");
    s.bind (1, id).bind (2, staff ? 1 : 0);
    return s.exec() && c->changes() > 0;
}

bool SqliteStore::setBalance (Id id, double balance)
{
    auto c = lease();
    // Sets the balance outright; purchases subtract from it in their own transactions instead.
    auto s = c->prepare ("UPDATE users SET balance = ?2 WHERE id = ?1");
    s.bind (1, id).bind (2, balance);
    return s.exec() && c->changes() > 0;
}

void SqliteStore::addSession (const std::string& tokenHash, Id userId, std::int64_t expiresAt)
{
    auto c = lease();
    // Each new login also clears out expired sessions, so the table does not keep them. strftime
    // returns text, but the column's integer type makes SQLite compare the two as numbers.
    c->prepare ("DELETE FROM sessions WHERE expires_at < strftime('%s','now')").exec();
    auto s = c->prepare ("INSERT OR REPLACE INTO sessions (token_hash, user_id, expires_at) VALUES (?1, ?2, ?3)");
    s.bind (1, tokenHash).bind (2, userId).bind (3, expiresAt);
    s.exec();
}

std::optional<Id> SqliteStore::findSession (const std::string& tokenHash, std::int64_t now)
{
    auto c = lease();
    // A session still holds in the second it expires, and the clean-up in addSession uses the
    // matching strict comparison.
    return firstRow (*c, "SELECT user_id FROM sessions WHERE token_hash = ?1 AND expires_at >= ?2",
                     [] (Statement& s) { return s.integer (0); }, tokenHash, now);
}

//==============================================================================
namespace
{
/** Whether a statement's text holds the named parameter: a search binds only the filters it wrote. */
bool holds (Statement& s, const char* name)
{
    // SQLite returns 0 for a name the text does not contain and compares whole names, so asking
    // for ?1 does not find ?13.
    return sqlite3_bind_parameter_index (s.handle(), name) > 0;
}

/** The conditions of a clip search. Only the filters asked for are written into the query, since
    a condition such as "(? = -1 OR c.pack_id = ?)" keeps SQLite off the index (the plan is made
    before the value is known): those an index holds (pack, owner) are looked up, not scanned. */
std::string clipConditions (const ClipQuery& q)
{
    // The "1" is always true and lets each filter start with AND. A filter keeps its parameter
    // number whichever others are present: pack 12 with bpmLow 90 gives "WHERE 1 AND c.pack_id =
    // ?3 AND c.bpm >= ?4", followed by the visibility condition unless the viewer sees everything.
    std::string where = "WHERE 1 ";
    if (! q.search.empty())
        where += "AND (c.title LIKE ?2 ESCAPE '\\' OR c.filename LIKE ?2 ESCAPE '\\' OR c.artist LIKE ?2 ESCAPE '\\' "
                 "OR c.producer LIKE ?2 ESCAPE '\\' OR COALESCE(p.name, '') LIKE ?2 ESCAPE '\\') ";
    if (q.packId != -1)
        where += "AND c.pack_id = ?3 ";
    // A limit of 0 or less means no limit on that side.
    if (q.bpmLow > 0)
        where += "AND c.bpm >= ?4 ";
    if (q.bpmHigh > 0)
        where += "AND c.bpm <= ?5 ";
    if (q.artistId != -1)
        where += "AND c.owner_id = ?6 ";
    if (! q.artistName.empty())
        where += "AND (c.artist = ?7 COLLATE NOCASE OR c.producer = ?7 COLLATE NOCASE) ";
    if (! q.genre.empty())
        where += "AND c.genre = ?8 COLLATE NOCASE ";
    if (! q.type.empty())
        where += "AND c.type = ?9 COLLATE NOCASE ";
    // Number 13 leaves 10 and 11 to the page's LIMIT and OFFSET. A viewer of -1 sees just the
    // clips that are open to everybody.
    if (! q.viewerSeesAll)
        where += "AND " CLIP_VISIBLE ("13") " ";
    return where;
}

void bindClipConditions (Statement& s, const ClipQuery& q)
{
    // Goes by the finished text instead of testing the query again, so it cannot disagree with
    // clipConditions about which filters were written.
    if (holds (s, "?2")) s.bind (2, likePattern (q.search));
    if (holds (s, "?3")) s.bind (3, q.packId);
    if (holds (s, "?4")) s.bind (4, q.bpmLow);
    if (holds (s, "?5")) s.bind (5, q.bpmHigh);
    if (holds (s, "?6")) s.bind (6, q.artistId);
    if (holds (s, "?7")) s.bind (7, q.artistName);
    if (holds (s, "?8")) s.bind (8, q.genre);
    if (holds (s, "?9")) s.bind (9, q.type);
    if (holds (s, "?13")) s.bind (13, q.viewer);
}

/** A search's two statements: the count of all its matches, and one page of them, whose
    "LIMIT ?N OFFSET ?N+1" takes parameter N. */
struct SearchStatements
{
    std::string count, page;
    // The page size is bound to this number and the offset to the next one.
    int limitParameter;
};

SearchStatements clipSearch (const ClipQuery& q)
{
    // Both statements share the conditions, so the total counts the rows that the pages walk
    // through. The count joins packs as well because the conditions refer to p. Ordering by id
    // gives the pages a fixed sequence.
    const auto where = clipConditions (q);
    return { "SELECT COUNT(*) FROM clips c LEFT JOIN packs p ON p.id = c.pack_id " + where,
             CLIP_SELECT + where + "ORDER BY c.id LIMIT ?10 OFFSET ?11", 10 };
}

/** The conditions of a preset search, written as a clip search's are. */
std::string presetConditions (const PresetQuery& q)
{
    std::string where = "WHERE 1 ";
    if (! q.product.empty())
        where += "AND r.product = ?1 COLLATE NOCASE ";
    if (! q.search.empty())
        where += "AND (r.name LIKE ?3 ESCAPE '\\' OR r.tags LIKE ?3 ESCAPE '\\' OR COALESCE(p.name, '') LIKE ?3 ESCAPE '\\') ";
    if (q.packId != -1)
        where += "AND r.pack_id = ?4 ";
    // What the account uploaded together with what it was given or bought. IN does not care about
    // repeats, so a preset in both lists still appears once and UNION ALL can skip removing
    // duplicates.
    if (q.ownedBy != -1)
        where += "AND r.id IN (SELECT m.id FROM presets m WHERE m.owner_id = ?5 "
                 "UNION ALL SELECT o.item_id FROM owned o WHERE o.user_id = ?5 AND o.kind = 'preset') ";
    return where;
}

void bindPresetConditions (Statement& s, const PresetQuery& q)
{
    // As for clips, only parameters that the text contains are bound.
    if (holds (s, "?1")) s.bind (1, q.product);
    if (holds (s, "?3")) s.bind (3, likePattern (q.search));
    if (holds (s, "?4")) s.bind (4, q.packId);
    if (holds (s, "?5")) s.bind (5, q.ownedBy);
}

SearchStatements presetSearch (const PresetQuery& q)
{
    const auto where = presetConditions (q);
    return { "SELECT COUNT(*) FROM presets r LEFT JOIN packs p ON p.id = r.pack_id " + where,
             PRESET_SELECT + where + "ORDER BY r.id LIMIT ?6 OFFSET ?7", 6 };
}

template <typename Bind>
std::string planOf (SqliteStore::Connection& c, const SearchStatements& search, Bind bind)
{
    // The plans of both statements, one step per line; column 3 of EXPLAIN QUERY PLAN holds the
    // readable description.
    std::string plan;
    for (auto* sql : { &search.count, &search.page })
    {
        auto s = c.prepare (("EXPLAIN QUERY PLAN " + *sql).c_str());
        bind (s);
        while (s.step())
            plan += s.text (3) + "\n";
    }
    return plan;
}

/** One page of a search, with the count of all its matches (remembered under `key` while
    nothing changes). */
template <typename Row, typename Bind, typename Read>
Page<Row> pageOf (SqliteStore::Connection& c, const std::string& key, const SearchStatements& search,
                  Bind bind, int page, int pageSize, Read read)
{
    Page<Row> result;
    // The key leaves out page and page size, on which the total does not depend, so turning to
    // page 2 reuses the count made for page 1.
    result.total = c.rememberedCount (key, [&]
    {
        auto s = c.prepare (search.count.c_str());
        bind (s);
        return s.step() ? s.integer (0) : 0;
    });
    // A page past the end yields no rows, while the total still tells how many matches there are.
    auto s = c.prepare (search.page.c_str());
    bind (s);
    s.bind (search.limitParameter, pageSize).bind (search.limitParameter + 1, offsetOf (page, pageSize));
    while (s.step())
        result.rows.push_back (read (s));
    return result;
}
} // namespace

std::int64_t SqliteStore::statementsPreparedAgain()
{
    std::int64_t total = 0;
    for (auto& slot : slots)
    {
        // Waits for each connection in turn, so it must not be called by a thread that holds a
        // lease.
        std::lock_guard<std::mutex> g (slot->lock);
        total += slot->connection->statementsPreparedAgain();
    }
    return total;
}

std::string SqliteStore::clipSearchPlan (const ClipQuery& q)
{
    auto c = lease();
    return planOf (*c, clipSearch (q), [&q] (Statement& s) { bindClipConditions (s, q); });
}

Page<ClipRecord> SqliteStore::searchClips (const ClipQuery& q)
{
    // Everything that changes the number of matches has to be in the key, the viewer included,
    // since visibility differs between accounts. The separator keeps neighbouring fields apart:
    // without it, genre "ab" with type "c" would read the same as "a" with "bc". "*" stands for a
    // viewer who sees everything.
    const auto key = "clips\x1f" + q.search + '\x1f' + std::to_string (q.packId) + '\x1f' + std::to_string (q.bpmLow) + '\x1f'
                     + std::to_string (q.bpmHigh) + '\x1f' + std::to_string (q.artistId) + '\x1f' + q.artistName + '\x1f' + q.genre
                     + '\x1f' + q.type + '\x1f' + (q.viewerSeesAll ? "*" : std::to_string (q.viewer));
    auto c = lease();
    return pageOf<ClipRecord> (*c, key, clipSearch (q), [&q] (Statement& s) { bindClipConditions (s, q); }, q.page, q.pageSize, readClip);
}

std::string SqliteStore::presetSearchPlan (const PresetQuery& q)
{
    auto c = lease();
    return planOf (*c, presetSearch (q), [&q] (Statement& s) { bindPresetConditions (s, q); });
}

Page<PresetRecord> SqliteStore::searchPresets (const PresetQuery& q)
{
    // The first word keeps these keys apart from those of clip searches in the same map. A filter
    // added to presetConditions has to be added here too.
    const auto key = "presets\x1f" + q.product + '\x1f' + q.search + '\x1f' + std::to_string (q.packId) + '\x1f' + std::to_string (q.ownedBy);
    auto c = lease();
    return pageOf<PresetRecord> (*c, key, presetSearch (q), [&q] (Statement& s) { bindPresetConditions (s, q); }, q.page, q.pageSize,
                                 readPreset);
}

std::optional<ClipRecord> SqliteStore::findClip (Id id)
{
    auto c = lease();
    return firstRow (*c, CLIP_SELECT "WHERE c.id = ?1", readClip, id);
}

std::optional<ClipRecord> SqliteStore::findClipByFilename (const std::vector<std::string>& names, const std::string& pack,
                                                        Id viewer, bool viewerSeesAll)
{
    // Without a first name there would be nothing to fill the unused places with below.
    if (names.empty())
        return std::nullopt;
    // Four names at most (the name as uploaded and its rewritten forms); unused places repeat the first.
    std::string asked[4];
    for (size_t i = 0; i < 4; ++i)
        asked[i] = names[i < names.size() ? i : 0];
    auto c = lease();
    // ?1 does not occur in the text; a value is passed for it because firstRow numbers from 1.
    // Rows are ordered by own clip, then first name, then id: for viewer 7, another's clip 3 under
    // the first name sorts as (0, 0, 3) and viewer 7's clip 9 under the second as (1, 1, 9), and 9
    // wins because the first key is descending. The test ?4 >= 0 keeps a signed-out viewer, -1,
    // from passing as the owner of ownerless clips.
    return firstRow (*c, CLIP_SELECT "WHERE c.filename IN (?5, ?6, ?7, ?8) AND (?2 = '' OR COALESCE(p.name, '') = ?2 COLLATE NOCASE) "
                                     "AND (?3 OR " CLIP_VISIBLE ("4") ") "
                                     "ORDER BY (?4 >= 0 AND c.owner_id = ?4) DESC, c.filename <> ?5, c.id LIMIT 1",
                     readClip, std::string(), pack, viewerSeesAll ? 1 : 0, viewer, asked[0], asked[1], asked[2], asked[3]);
}

std::optional<PresetRecord> SqliteStore::findPreset (Id id)
{
    auto c = lease();
    return firstRow (*c, PRESET_SELECT "WHERE r.id = ?1", readPreset, id);
}

std::optional<PresetRecord> SqliteStore::findPresetByName (const std::string& product, const std::string& name)
{
    auto c = lease();
    // Presets are stored in composed form, so the names asked for are brought into it before
    // comparing.
    return firstRow (*c, PRESET_SELECT "WHERE r.product = ?1 COLLATE NOCASE AND r.name = ?2 COLLATE NOCASE ORDER BY r.id LIMIT 1",
                     readPreset, composedForm (product), composedForm (name));
}

std::optional<PackRecord> SqliteStore::findPack (Id id)
{
    auto c = lease();
    return firstRow (*c, PACK_SELECT "WHERE k.id = ?1", readPack, id);
}

std::optional<PackRecord> SqliteStore::findPackByName (const std::string& kind, const std::string& product, const std::string& name)
{
    auto c = lease();
    // An empty product matches packs of any product. The kind is compared exactly, product and
    // name ignoring ASCII case.
    return firstRow (*c, PACK_SELECT "WHERE k.kind = ?1 AND (?2 = '' OR k.product = ?2 COLLATE NOCASE) AND k.name = ?3 COLLATE NOCASE ORDER BY k.id LIMIT 1",
                     readPack, kind, product, name);
}

std::vector<PackRecord> SqliteStore::listPacks (const std::string& kind, const std::string& product)
{
    auto c = lease();
    return allRows (*c, PACK_SELECT "WHERE k.kind = ?1 AND (?2 = '' OR k.product = ?2 COLLATE NOCASE) ORDER BY k.id", readPack, kind, product);
}

std::vector<PresetRecord> SqliteStore::presetsInPack (Id packId)
{
    auto c = lease();
    return allRows (*c, PRESET_SELECT "WHERE r.pack_id = ?1 ORDER BY r.id", readPreset, packId);
}

void SqliteStore::listPacksWithPresetNames (const std::string& product, Id viewer, PackListingReader& reader)
{
    auto lc = lease();
    auto& c = *lc.operator->();
    // The names and what the viewer owns are read from one picture of the database.
    ReadTransaction snapshot (c);

    // Whole packs the viewer owns, only for a signed-in caller: read first, so that the listing
    // can go out as it is read.
    std::vector<Id> owned;
    // The list is ordered by id like the listing below, which allows one pass over both.
    if (viewer >= 0)
    {
        auto o = c.prepare (product.empty()
                                ? "SELECT k.id FROM packs k WHERE k.kind = 'preset' AND " OWNS_PRESET_PACK ("2") " ORDER BY k.id"
                                : "SELECT k.id FROM packs k WHERE k.kind = 'preset' AND k.product = ?1 COLLATE NOCASE AND "
                                  OWNS_PRESET_PACK ("2") " ORDER BY k.id");
        if (! product.empty())
            o.bind (1, product);
        // The viewer is ?2 in both texts, with or without a product as ?1.
        o.bind (2, viewer);
        while (o.step())
            owned.push_back (o.integer (0));
    }

    // The packs in id order, each followed by its presets as the pack index keeps them (in id
    // order too), so nothing is sorted; a filter written only when asked for, as the searches do.
    auto s = c.prepare (product.empty()
                            ? "SELECT k.id, k.product, k.name, k.image, k.installer, k.price, r.name "
                              "FROM packs k LEFT JOIN presets r ON r.pack_id = k.id WHERE k.kind = 'preset' ORDER BY k.id, r.id"
                            : "SELECT k.id, k.product, k.name, k.image, k.installer, k.price, r.name "
                              "FROM packs k LEFT JOIN presets r ON r.pack_id = k.id WHERE k.kind = 'preset' "
                              "AND k.product = ?1 COLLATE NOCASE ORDER BY k.id, r.id");
    if (! product.empty())
        s.bind (1, product);
    // Its id starts at -1, which no row has, so the first row read begins a pack.
    PackRecord pack;
    pack.kind = "preset";
    auto nextOwned = owned.begin();
    // The reader is called while the connection and the snapshot are held. It must not call back
    // into the store, which could end up waiting for this very connection, and a slow reader keeps
    // both busy.
    while (s.step())
    {
        // Rows of one pack follow each other, so a new id means a new pack. Rows (1, A), (1, B),
        // (2, NULL) give: begin 1, A, B, end, begin 2, end.
        if (pack.id != s.integer (0))
        {
            if (pack.id >= 0)
                reader.endPack();
            pack.id = s.integer (0);
            // The views are copied into the record, since the next step makes them invalid while
            // later rows still belong to this pack.
            pack.product = s.view (1);
            pack.name = s.view (2);
            pack.image = s.view (3);
            pack.installer = s.view (4);
            pack.price = s.integer (5);
            // Both sequences rise, so the position only moves forward, skipping owned packs with
            // smaller ids.
            while (nextOwned != owned.end() && *nextOwned < pack.id)
                ++nextOwned;
            reader.beginPack (pack, nextOwned != owned.end() && *nextOwned == pack.id);
        }
        // A pack without presets still gives one row, with NULL for the name. The type is asked
        // because view() would make it look like a preset with an empty name.
        if (sqlite3_column_type (s.handle(), 6) != SQLITE_NULL)
            reader.presetName (s.view (6));
    }
    // The last pack has no following row to end it. When there were no packs at all, the reader
    // has been called for nothing.
    if (pack.id >= 0)
        reader.endPack();
}

bool SqliteStore::clipVisible (Id clipId, Id viewer)
{
    auto c = lease();
    // No row comes back when the clip does not exist either, so false does not tell the two cases
    // apart.
    auto s = c->prepare ("SELECT 1 FROM clips c LEFT JOIN packs p ON p.id = c.pack_id WHERE c.id = ?1 AND " CLIP_VISIBLE ("2"));
    s.bind (1, clipId).bind (2, viewer);
    return s.step();
}

std::vector<ClipRecord> SqliteStore::clipsInPack (Id packId)
{
    auto c = lease();
    return allRows (*c, CLIP_SELECT "WHERE c.pack_id = ?1 ORDER BY c.id", readClip, packId);
}

// A user's own recording: a clip `c` with an owner and no market pack.
#define USER_CLIP "c.owner_id >= 0 AND NOT EXISTS (SELECT 1 FROM packs p WHERE p.id = c.pack_id)"

std::vector<FileReference> SqliteStore::fileReferences (const std::string& storePath)
{
    using K = FileReference::Kind;
    auto c = lease();
    // A file named by several rows gives one reference for each, and the caller has to weigh them
    // together. Previews and pictures are open, except those of a user's recording, which carry
    // the same kind as the recording itself. Rows of versions have no numeric id and report 0.
    return allRows (*c,
                    "SELECT CASE WHEN " USER_CLIP " THEN 4 ELSE 1 END, c.id, c.price, c.owner_id FROM clips c WHERE c.file = ?1 "
                    "UNION ALL SELECT 2, id, price, owner_id FROM presets WHERE file = ?1 "
                    "UNION ALL SELECT 3, id, price, -1 FROM packs WHERE installer = ?1 "
                    "UNION ALL SELECT CASE WHEN " USER_CLIP " THEN 4 ELSE 0 END, c.id, 0, c.owner_id FROM clips c WHERE c.preview = ?1 OR c.thumb = ?1 "
                    "UNION ALL SELECT 0, id, 0, -1 FROM presets WHERE thumb = ?1 "
                    "UNION ALL SELECT 0, id, 0, -1 FROM packs WHERE image = ?1 "
                    "UNION ALL SELECT 0, id, 0, -1 FROM users WHERE profile_image = ?1 "
                    "UNION ALL SELECT 0, id, 0, -1 FROM news WHERE image = ?1 OR action_url = ?1 "
                    "UNION ALL SELECT 0, 0, 0, -1 FROM versions WHERE download = ?1",
                    [] (Statement& s)
                    {
                        // The order has to match the numbers written in the query above: 2, for
                        // instance, is a preset's file.
                        static const K kinds[] = { K::open, K::clipFile, K::presetFile, K::packInstaller, K::userClip };
                        return FileReference { kinds[std::clamp<std::int64_t> (s.integer (0), 0, 4)], s.integer (1), s.integer (2), s.integer (3) };
                    },
                    storePath);
}

Id SqliteStore::savePack (const PackRecord& k)
{
    auto c = lease();
    // A negative id becomes NULL, for which SQLite picks a new one. With a known id the whole old
    // row is replaced, so the record has to be complete. itemCount is not stored, as PACK_SELECT
    // counts it.
    auto s = c->prepare ("INSERT OR REPLACE INTO packs (id, kind, product, name, producer, image, installer, price) "
                         "VALUES (CASE WHEN ?1 < 0 THEN NULL ELSE ?1 END, ?2, ?3, ?4, ?5, ?6, ?7, ?8)");
    s.bind (1, k.id).bind (2, k.kind).bind (3, k.product).bind (4, k.name).bind (5, k.producer).bind (6, k.image)
     .bind (7, k.installer).bind (8, k.price);
    s.exec();
    // Correct for both cases: an insert with a given id makes that id the last one.
    return c->lastId();
}

Id SqliteStore::saveClip (const ClipRecord& r)
{
    auto c = lease();
    // Works as in savePack: a negative id inserts, any other replaces the complete row.
    auto s = c->prepare ("INSERT OR REPLACE INTO clips (id, pack_id, owner_id, title, filename, producer, artist, genre, type, file, preview, thumb, bpm, length, price) "
                         "VALUES (CASE WHEN ?1 < 0 THEN NULL ELSE ?1 END, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15)");
    // The file name goes in composed form, so one name has one spelling in the table.
    s.bind (1, r.id).bind (2, r.packId).bind (3, r.ownerId).bind (4, r.title).bind (5, composedForm (r.filename)).bind (6, r.producer)
     .bind (7, r.artist).bind (8, r.genre).bind (9, r.type).bind (10, r.file).bind (11, r.preview).bind (12, r.thumb)
     .bind (13, r.bpm).bind (14, r.length).bind (15, r.price);
    s.exec();
    return c->lastId();
}

Id SqliteStore::savePreset (const PresetRecord& r)
{
    auto c = lease();
    // A row of another id with the same name is refused by the unique index, never replaced.
    auto s = c->prepare ("INSERT INTO presets (id, pack_id, owner_id, asset_clip_id, product, name, version, tags, comments, grp, thumb, file, price) "
                         "VALUES (CASE WHEN ?1 < 0 THEN NULL ELSE ?1 END, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13) "
                         "ON CONFLICT (id) DO UPDATE SET pack_id = excluded.pack_id, owner_id = excluded.owner_id, "
                         "asset_clip_id = excluded.asset_clip_id, product = excluded.product, name = excluded.name, "
                         "version = excluded.version, tags = excluded.tags, comments = excluded.comments, grp = excluded.grp, "
                         "thumb = excluded.thumb, file = excluded.file, price = excluded.price");
    s.bind (1, r.id).bind (2, r.packId).bind (3, r.ownerId).bind (4, r.assetClipId).bind (5, composedForm (r.product))
     .bind (6, composedForm (r.name)).bind (7, r.version).bind (8, r.tags).bind (9, r.comments).bind (10, r.group)
     .bind (11, r.thumb).bind (12, r.file).bind (13, r.price);
    // ON CONFLICT covers the id alone, so a clash of names still surfaces here as a refused
    // constraint.
    if (! s.exec())
        return -1;
    // When the row existed it was updated, and an update leaves the last inserted id as it was;
    // the id given is then the right answer.
    return r.id >= 0 ? r.id : c->lastId();
}

std::optional<PresetRecord> SqliteStore::updatePreset (const PresetRecord& r)
{
    auto lc = lease();
    auto& c = *lc.operator->();
    // The write lock is taken before the old row is read, so the row returned is exactly the one
    // this update replaced.
    Transaction t (c);
    auto before = firstRow (c, PRESET_SELECT "WHERE r.id = ?1", readPreset, r.id);
    if (! before)
        return std::nullopt;
    auto s = c.prepare ("UPDATE presets SET pack_id = ?2, owner_id = ?3, asset_clip_id = ?4, product = ?5, name = ?6, version = ?7, "
                        "tags = ?8, comments = ?9, grp = ?10, thumb = ?11, file = ?12, price = ?13 WHERE id = ?1");
    s.bind (1, r.id).bind (2, r.packId).bind (3, r.ownerId).bind (4, r.assetClipId).bind (5, composedForm (r.product))
     .bind (6, composedForm (r.name)).bind (7, r.version).bind (8, r.tags).bind (9, r.comments).bind (10, r.group)
     .bind (11, r.thumb).bind (12, r.file).bind (13, r.price);
    // The unique index refused the new name. Returning without a commit rolls back, and the row
    // stays as it was.
    if (! s.exec())
        return std::nullopt;
    t.commit();
    return before;
}

std::optional<PresetRecord> SqliteStore::deletePreset (Id id)
{
    auto lc = lease();
    auto& c = *lc.operator->();
    // A function of its own so that it can run twice. Each run has its own transaction, and a run
    // that throws has been rolled back by the time the handler below starts.
    auto remove = [&c, id]() -> std::optional<PresetRecord>
    {
        Transaction t (c);
        // The row is read in the same transaction as it goes, so the files returned are the ones
        // it named at that moment, whatever another request or process changed before.
        auto before = firstRow (c, PRESET_SELECT "WHERE r.id = ?1", readPreset, id);
        if (! before)
            return std::nullopt;
        auto s = c.prepare ("DELETE FROM presets WHERE id = ?1");
        s.bind (1, id);
        s.exec();
        // Ownership rows go in the same transaction, so none is left naming a preset that is gone.
        auto owned = c.prepare ("DELETE FROM owned WHERE kind = 'preset' AND item_id = ?1");
        owned.bind (1, id);
        owned.exec();
        t.commit();
        return before;
    };
    try
    {
        return remove();
    }
    catch (const StorageFull&)
    {
        // Once every page of the log is in the database, the log is written from its start
        // again: the deletion then goes into blocks the log has already, and needs no new space.
        try
        {
            // Has to run outside a transaction, which holds here because the failed one has ended.
            // If it fails, the second try goes ahead anyway.
            c.run ("PRAGMA wal_checkpoint(RESTART)");
        }
        catch (const std::exception&) {}
        // A second lack of room reaches the caller as StorageFull, with nothing deleted.
        return remove();
    }
}

bool SqliteStore::setPresetPack (Id presetId, Id packId)
{
    auto c = lease();
    // The pack is checked within the update, so it cannot vanish in between. False may mean a
    // missing preset, a missing pack or a pack of clips; for the same reason -1 cannot be used to
    // take a preset out of its pack.
    auto s = c->prepare ("UPDATE presets SET pack_id = ?2 WHERE id = ?1 AND EXISTS (SELECT 1 FROM packs WHERE id = ?2 AND kind = 'preset')");
    s.bind (1, presetId).bind (2, packId);
    return s.exec() && c->changes() > 0;
}

bool SqliteStore::setPackImage (Id packId, const std::string& image)
{
    auto c = lease();
    auto s = c->prepare ("UPDATE packs SET image = ?2 WHERE id = ?1");
    s.bind (1, packId).bind (2, image);
    return s.exec() && c->changes() > 0;
}

bool SqliteStore::setClipThumb (Id clipId, const std::string& thumb)
{
    auto c = lease();
    auto s = c->prepare ("UPDATE clips SET thumb = ?2 WHERE id = ?1");
    s.bind (1, clipId).bind (2, thumb);
    return s.exec() && c->changes() > 0;
}

//==============================================================================
RoomClaim SqliteStore::claimStoreRoom (const StoredFile& f, std::int64_t storeLimit, std::int64_t quota)
{
    auto lc = lease();
    auto& c = *lc.operator->();
    // An immediate transaction: one writer at a time, whichever process, so what is counted
    // here is all there is while the claim is decided.
    Transaction t (c);
    // Reads totals that the schema's triggers keep, so no files are summed here. Row -1 is the
    // whole store: a 500-byte file of account 7 adds 500 to rows -1 and 7, a file without an
    // account adds to row -1 alone. A missing row means nothing has been counted yet.
    auto bytesOf = [&c] (Id account)
    {
        auto s = c.prepare ("SELECT bytes FROM store_usage WHERE account = ?1");
        s.bind (1, account);
        return s.step() ? s.integer (0) : std::int64_t (0);
    };
    // Reaching the limit exactly is allowed: with a limit of 1000 and 900 counted, 100 bytes fit
    // and 101 do not. The store is checked first, so a file that breaks both limits is answered
    // with storeFull. Returning here rolls back a transaction that wrote nothing.
    if (storeLimit <= 0 || bytesOf (-1) + f.bytes > storeLimit)
        return RoomClaim::storeFull;
    // Files without an account have no quota to keep to.
    if (f.account >= 0 && (quota <= 0 || bytesOf (f.account) + f.bytes > quota))
        return RoomClaim::overQuota;
    // The insert makes the trigger add the file to the totals, before the commit lets another
    // claim read them. The record's since is not used; the table notes the present time.
    auto s = c.prepare ("INSERT INTO store_files (path, account, bytes) VALUES (?1, ?2, ?3)");
    s.bind (1, f.path).bind (2, f.account).bind (3, f.bytes);
    // The path is the primary key, so a refusal means that it is counted already. Throwing rolls
    // the claim back.
    if (! s.exec())
        throw std::runtime_error ("a store path was claimed twice: " + f.path);
    t.commit();
    return RoomClaim::granted;
}

void SqliteStore::releaseStoreRoom (const std::string& storePath)
{
    auto c = lease();
    // The trigger subtracts the length stored with the row, so the caller need not know it. A path
    // that is not counted changes nothing, which makes a second release harmless.
    auto s = c->prepare ("DELETE FROM store_files WHERE path = ?1");
    s.bind (1, storePath);
    s.exec();
}

void SqliteStore::countStoreFiles (const std::vector<StoredFile>& files)
{
    auto lc = lease();
    auto& c = *lc.operator->();
    // One commit for the whole list instead of one for each file. No limit is checked here, since
    // these files are in the store already.
    Transaction t (c);
    for (auto& f : files)
    {
        // A path already counted keeps its row and fires no trigger, so running this again does
        // not count it twice. REPLACE would not do: by default SQLite fires no delete trigger for
        // the row it displaces, and the totals would keep both lengths.
        auto s = c.prepare ("INSERT OR IGNORE INTO store_files (path, account, bytes) VALUES (?1, ?2, ?3)");
        s.bind (1, f.path).bind (2, f.account).bind (3, f.bytes);
        s.exec();
    }
    t.commit();
}

std::vector<StoredFile> SqliteStore::storedFiles()
{
    auto c = lease();
    // The columns are in the order of StoredFile's members, which the braces fill by position.
    return allRows (*c, "SELECT path, account, bytes, since FROM store_files ORDER BY path",
                    [] (Statement& s) { return StoredFile { s.text (0), s.integer (1), s.integer (2), s.integer (3) }; });
}

//==============================================================================
namespace
{
// Takes a connection so that purchase() can ask within its own transaction. An uploader owns the
// item without a row in owned, so both tables are asked.
bool ownsOn (SqliteStore::Connection& c, Id userId, ItemKind kind, Id itemId)
{
    auto s = c.prepare (kind == ItemKind::preset
                            ? "SELECT 1 FROM presets WHERE id = ?3 AND owner_id = ?1 "
                              "UNION SELECT 1 FROM owned WHERE user_id = ?1 AND kind = ?2 AND item_id = ?3"
                            : "SELECT 1 FROM clips WHERE id = ?3 AND owner_id = ?1 "
                              "UNION SELECT 1 FROM owned WHERE user_id = ?1 AND kind = ?2 AND item_id = ?3");
    s.bind (1, userId).bind (2, std::string (kindName (kind))).bind (3, itemId);
    return s.step();
}

// No value means there is no such account, which purchases answer differently from a balance of 0.
std::optional<double> balanceOn (SqliteStore::Connection& c, Id userId)
{
    auto s = c.prepare ("SELECT balance FROM users WHERE id = ?1");
    s.bind (1, userId);
    if (! s.step())
        return std::nullopt;
    return s.real (0);
}
} // namespace

bool SqliteStore::owns (Id userId, ItemKind kind, Id itemId)
{
    auto c = lease();
    return ownsOn (*c.operator->(), userId, kind, itemId);
}

bool SqliteStore::ownsPack (Id userId, Id packId)
{
    auto c = lease();
    // The second half alone, no item that is not owned, would also hold for an empty pack, hence
    // the test that it has items. Uploaded and bought items count alike: for a pack of 3 where the
    // account made one and bought two, this is true. A missing pack gives no row and so false.
    auto s = c->prepare (
        "SELECT CASE k.kind WHEN 'clip' THEN "
        "  EXISTS (SELECT 1 FROM clips i WHERE i.pack_id = k.id) AND NOT EXISTS (SELECT 1 FROM clips i WHERE i.pack_id = k.id "
        "  AND i.owner_id <> ?1 AND NOT EXISTS (SELECT 1 FROM owned o WHERE o.user_id = ?1 AND o.kind = 'clip' AND o.item_id = i.id)) "
        "ELSE "
        "  EXISTS (SELECT 1 FROM presets i WHERE i.pack_id = k.id) AND NOT EXISTS (SELECT 1 FROM presets i WHERE i.pack_id = k.id "
        "  AND i.owner_id <> ?1 AND NOT EXISTS (SELECT 1 FROM owned o WHERE o.user_id = ?1 AND o.kind = 'preset' AND o.item_id = i.id)) "
        "END FROM packs k WHERE k.id = ?2");
    s.bind (1, userId).bind (2, packId);
    return s.step() && s.integer (0) != 0;
}

void SqliteStore::grant (Id userId, ItemKind kind, Id itemId)
{
    auto c = lease();
    // Granting something twice leaves the first row alone. No balance is touched, and neither the
    // account nor the item is looked up.
    auto s = c->prepare ("INSERT OR IGNORE INTO owned (user_id, kind, item_id) VALUES (?1, ?2, ?3)");
    s.bind (1, userId).bind (2, std::string (kindName (kind))).bind (3, itemId);
    s.exec();
}

PurchaseOutcome SqliteStore::purchase (Id userId, ItemKind kind, Id itemId)
{
    using S = PurchaseOutcome::Status;
    auto lc = lease();
    auto& c = *lc.operator->();
    // Balance, ownership and payment are read and written under one write lock, so two purchases
    // at the same moment cannot spend the same money. Each return before the commit rolls back.
    Transaction t (c);

    PurchaseOutcome out;
    const auto balance = balanceOn (c, userId);
    if (! balance)
        return { S::noUser, 0.0 };
    out.balance = *balance;

    std::int64_t price = 0;
    {
        // A user's recording is for sale only to those who may see it (its owner and staff
        // among them); to anybody else it is not there at all.
        auto s = c.prepare (kind == ItemKind::preset ? "SELECT price FROM presets WHERE id = ?1"
                                                     : "SELECT c.price FROM clips c LEFT JOIN packs p ON p.id = c.pack_id WHERE c.id = ?1 AND ("
                                                       CLIP_VISIBLE ("2") " OR EXISTS (SELECT 1 FROM users s WHERE s.id = ?2 AND s.staff <> 0))");
        s.bind (1, itemId);
        if (kind == ItemKind::clip)
            s.bind (2, userId);
        if (! s.step())
            return { S::notFound, *balance };
        price = s.integer (0);
    }

    // Asked before the balance, so someone who owns the item hears that even when the balance
    // would not cover the price.
    if (ownsOn (c, userId, kind, itemId))
        return { S::alreadyOwned, *balance };
    // A price equal to the balance can be paid: 5 of 5 leaves 0.
    if ((double) price > *balance)
        return { S::insufficientBalance, *balance };

    auto pay = c.prepare ("UPDATE users SET balance = balance - ?2 WHERE id = ?1");
    pay.bind (1, userId).bind (2, (double) price);
    pay.exec();
    // A plain INSERT is enough, as ownsOn has just ruled out an existing row and nobody else can
    // write one before the commit.
    auto own = c.prepare ("INSERT INTO owned (user_id, kind, item_id) VALUES (?1, ?2, ?3)");
    own.bind (1, userId).bind (2, std::string (kindName (kind))).bind (3, itemId);
    own.exec();
    t.commit();
    return { S::bought, *balance - (double) price };
}

PurchaseOutcome SqliteStore::purchasePack (Id userId, Id packId)
{
    using S = PurchaseOutcome::Status;
    auto lc = lease();
    auto& c = *lc.operator->();
    // As in purchase(), payment and ownership rows are committed together or not at all.
    Transaction t (c);

    const auto balance = balanceOn (c, userId);
    if (! balance)
        return { S::noUser, 0.0 };

    std::int64_t price = 0;
    {
        // Packs of clips are not sold whole: for one of those, as for a missing pack, the answer
        // is notFound.
        auto s = c.prepare ("SELECT price FROM packs WHERE id = ?1 AND kind = 'preset'");
        s.bind (1, packId);
        if (! s.step())
            return { S::notFound, *balance };
        price = s.integer (0);
    }

    // Presets of the pack that the account neither uploaded nor owns. A pack without presets has
    // none missing, so it is answered as already owned and nothing is charged.
    std::vector<Id> missing;
    {
        auto s = c.prepare ("SELECT r.id FROM presets r WHERE r.pack_id = ?1 AND r.owner_id <> ?2 AND NOT EXISTS "
                            "(SELECT 1 FROM owned o WHERE o.user_id = ?2 AND o.kind = 'preset' AND o.item_id = r.id)");
        s.bind (1, packId).bind (2, userId);
        while (s.step())
            missing.push_back (s.integer (0));
    }
    if (missing.empty())
        return { S::alreadyOwned, *balance };
    if ((double) price > *balance)
        return { S::insufficientBalance, *balance };

    // The full pack price is taken whatever is missing: for a pack of 10 presets with 4 owned, the
    // whole price is paid and 6 rows are added.
    auto pay = c.prepare ("UPDATE users SET balance = balance - ?2 WHERE id = ?1");
    pay.bind (1, userId).bind (2, (double) price);
    pay.exec();
    for (auto id : missing)
    {
        auto own = c.prepare ("INSERT OR IGNORE INTO owned (user_id, kind, item_id) VALUES (?1, 'preset', ?2)");
        own.bind (1, userId).bind (2, id);
        own.exec();
    }
    t.commit();
    return { S::bought, *balance - (double) price };
}

//==============================================================================
std::vector<NewsRecord> SqliteStore::news()
{
    auto c = lease();
    // Newest first, as ids only grow. The columns follow the order of NewsRecord's members.
    auto s = c->prepare ("SELECT headline, body, image, action, action_url FROM news ORDER BY id DESC");
    std::vector<NewsRecord> rows;
    while (s.step())
        rows.push_back ({ s.text (0), s.text (1), s.text (2), s.text (3), s.text (4) });
    return rows;
}

void SqliteStore::addNews (const NewsRecord& n)
{
    auto c = lease();
    auto s = c->prepare ("INSERT INTO news (headline, body, image, action, action_url) VALUES (?1, ?2, ?3, ?4, ?5)");
    s.bind (1, n.headline).bind (2, n.body).bind (3, n.image).bind (4, n.action).bind (5, n.actionUrl);
    s.exec();
}

std::vector<VersionRecord> SqliteStore::versions()
{
    auto c = lease();
    auto s = c->prepare ("SELECT product, version, download, sha256 FROM versions ORDER BY product");
    std::vector<VersionRecord> rows;
    while (s.step())
        rows.push_back ({ s.text (0), s.text (1), s.text (2), s.text (3) });
    return rows;
}

void SqliteStore::saveVersion (const VersionRecord& v)
{
    auto c = lease();
    // The product is the primary key, so saving replaces its earlier version and one row per
    // product remains.
    auto s = c->prepare ("INSERT OR REPLACE INTO versions (product, version, download, sha256) VALUES (?1, ?2, ?3, ?4)");
    s.bind (1, v.product).bind (2, v.version).bind (3, v.download).bind (4, v.sha256);
    s.exec();
}

void SqliteStore::addReport (const ReportRecord& r)
{
    auto c = lease();
    // The time of the report is filled in by the table's default.
    auto s = c->prepare ("INSERT INTO reports (kind, product, version, os, user_email, host, region, subject, message, file) "
                         "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10)");
    s.bind (1, r.kind).bind (2, r.product).bind (3, r.version).bind (4, r.os).bind (5, r.userEmail).bind (6, r.host)
     .bind (7, r.region).bind (8, r.subject).bind (9, r.message).bind (10, r.file);
    s.exec();
}

std::int64_t SqliteStore::countReports (const std::string& kind)
{
    auto c = lease();
    auto s = c->prepare ("SELECT COUNT(*) FROM reports WHERE kind = ?1");
    s.bind (1, kind);
    return s.step() ? s.integer (0) : 0;
}
} // namespace rondivo::service
