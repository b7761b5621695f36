/*
 * Loads a market catalogue folder into the store. importCatalogue copies the files, then has
 * readTable turn each data line into a row keyed by column name, from which integer, number and
 * text pick the cells, with a default where a column is absent. Packs are saved before the clips
 * and presets that refer to them by pack_id, and clips before the presets that refer to them by
 * asset_clip_id.
 */
#include "service/Catalogue.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <vector>

namespace fs = std::filesystem;

namespace rondivo::service
{
namespace
{
using Row = std::map<std::string, std::string>;

std::vector<std::string> splitTabs (const std::string& line)
{
    std::vector<std::string> cells;
    std::string cell;
    std::istringstream in (line);
    while (std::getline (in, cell, '\t'))
        cells.push_back (cell);
    // getline yields no cell after a final tab, so the empty last one is added here: "a" and a tab
    // give two cells, "a" and "".
    if (! line.empty() && line.back() == '\t')
        cells.emplace_back();
    return cells;
}

/** Reads one table; an absent file is an empty table. */
std::vector<Row> readTable (const fs::path& file)
{
    std::vector<Row> rows;
    std::ifstream in (file);
    if (! in)
        return rows;
    std::string line;
    std::vector<std::string> header;
    while (std::getline (in, line))
    {
        if (! line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.empty() || line[0] == '#')
            continue;
        auto cells = splitTabs (line);
        // The first line that is neither blank nor a # line names the columns, so a table may
        // order them freely.
        if (header.empty())
        {
            header = cells;
            continue;
        }
        Row row;
        // A short line gets empty text for its missing columns; cells beyond the header are
        // dropped.
        for (size_t i = 0; i < header.size(); ++i)
            row[header[i]] = i < cells.size() ? cells[i] : std::string();
        rows.push_back (std::move (row));
    }
    return rows;
}

std::int64_t integer (const Row& r, const char* key, std::int64_t fallback)
{
    auto it = r.find (key);
    // An empty cell has to be caught here: strtoll would stop at its terminator and give 0, which
    // would pass for a number and hide the fallback.
    if (it == r.end() || it->second.empty())
        return fallback;
    char* end = nullptr;
    const auto v = std::strtoll (it->second.c_str(), &end, 10);
    // The whole cell must be a number: "12" gives 12, while "12x" stops at the x and gives the
    // fallback.
    return end != nullptr && *end == '\0' ? v : fallback;
}

double number (const Row& r, const char* key)
{
    auto it = r.find (key);
    // Unlike integer, this takes the leading number of a cell, so "120 bpm" gives 120; a cell
    // without one gives 0.
    return it == r.end() ? 0.0 : std::strtod (it->second.c_str(), nullptr);
}

std::string text (const Row& r, const char* key)
{
    auto it = r.find (key);
    return it == r.end() ? std::string() : it->second;
}
} // namespace

std::string importCatalogue (const std::string& folder, const std::string& storeDir, ServiceStore& store)
{
    const fs::path root (folder);
    if (! fs::is_directory (root))
        return "no catalogue folder at " + folder;

    std::error_code ec;
    if (fs::is_directory (root / "files"))
    {
        fs::create_directories (storeDir, ec);
        // The copy comes before the tables, so a failure returns with no record saved. Files of
        // the same name are replaced; others already in storeDir stay.
        fs::copy (root / "files", storeDir, fs::copy_options::recursive | fs::copy_options::overwrite_existing, ec);
        if (ec)
            return "cannot copy catalogue files: " + ec.message();
    }

    for (auto& r : readTable (root / "packs.tsv"))
    {
        PackRecord k;
        k.id = integer (r, "id", -1);
        k.kind = text (r, "kind") == "clip" ? "clip" : "preset";
        k.product = text (r, "product");
        k.name = text (r, "name");
        k.producer = text (r, "producer");
        k.price = integer (r, "price", 0);
        k.image = text (r, "image");
        k.installer = text (r, "installer");
        store.savePack (k);
    }
    for (auto& r : readTable (root / "clips.tsv"))
    {
        ClipRecord c;
        c.id = integer (r, "id", -1);
        c.packId = integer (r, "pack_id", -1);
        c.title = text (r, "title");
        c.filename = text (r, "filename");
        c.producer = text (r, "producer");
        c.artist = text (r, "artist");
        c.genre = text (r, "genre");
        c.type = text (r, "type");
        c.bpm = number (r, "bpm");
        c.length = number (r, "length");
        c.price = integer (r, "price", 0);
        c.file = text (r, "file");
        c.preview = text (r, "preview");
        c.thumb = text (r, "thumb");
        store.saveClip (c);
    }
    for (auto& r : readTable (root / "presets.tsv"))
    {
        PresetRecord p;
        p.id = integer (r, "id", -1);
        p.packId = integer (r, "pack_id", -1);
        p.product = text (r, "product");
        p.name = text (r, "name");
        p.price = integer (r, "price", 0);
        p.version = text (r, "version");
        p.tags = text (r, "tags");
        p.comments = text (r, "comments");
        p.file = text (r, "file");
        p.assetClipId = integer (r, "asset_clip_id", -1);
        p.thumb = text (r, "thumb");
        // Names are unique per product: a second preset of one name is kept under a suffixed one.
        const auto name = p.name;
        // The save happens in the loop condition, and a negative result leads to the next name.
        // Each suffix is put on the original name, so "Lead" is followed by "Lead (2)" and "Lead
        // (3)", up to "(9999)".
        for (int n = 2; store.savePreset (p) < 0 && n < 10000; ++n)
        {
            p.name = name + " (" + std::to_string (n) + ")";
            std::cerr << "presets.tsv: preset " << p.id << " has a taken name; trying \"" << p.name << "\"\n";
        }
    }
    for (auto& r : readTable (root / "news.tsv"))
        store.addNews ({ text (r, "headline"), text (r, "body"), text (r, "image"), text (r, "action"), text (r, "action_url") });
    for (auto& r : readTable (root / "versions.tsv"))
        store.saveVersion ({ text (r, "product"), text (r, "version"), text (r, "download"), text (r, "sha256") });
    return {};
}
} // namespace rondivo::service
