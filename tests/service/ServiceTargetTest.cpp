// One request target, one reading: whatever way a client spells the path of a route with a
// budget or a sign-in, the request is either refused as malformed or counted and checked as
// the plain path is; and head lines that readers could split differently are refused.

#include "service/RawHttp.h"

#include <sqlite3.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <vector>

using namespace rondivo::test;

namespace
{
/** A spelling of a route's path ("/x/y/"), and whether the service must refuse it outright. */
struct Spelling
{
    const char* name;
    std::function<std::string (const std::string& path, int port)> spell;
    bool malformed;
};

std::vector<Spelling> spellings()
{
    auto hex = [] (char c)
    {
        char text[4];
        std::snprintf (text, sizeof (text), "%%%02X", (unsigned char) c);
        return std::string (text);
    };
    return {
        { "plain", [] (const std::string& p, int) { return p; }, false },
        { "percent-encoded", [hex] (const std::string& p, int) { return "/" + hex (p[1]) + p.substr (2); }, false },
        { "with an empty query", [] (const std::string& p, int) { return p + "?"; }, false },
        { "after a ?", [] (const std::string& p, int) { return "?" + p; }, true },
        { "after two ?", [] (const std::string& p, int) { return "??" + p; }, true },
        { "after /.", [] (const std::string& p, int) { return "/." + p; }, true },
        { "after an encoded /.", [] (const std::string& p, int) { return "/%2e" + p; }, true },
        { "after /..", [] (const std::string& p, int) { return "/x/.." + p; }, true },
        { "after /", [] (const std::string& p, int) { return "/" + p; }, true },
        { "with an encoded / doubled", [] (const std::string& p, int) { return "/%2F" + p.substr (1); }, true },
        { "absolute", [] (const std::string& p, int port) { return "http://127.0.0.1:" + std::to_string (port) + p; }, true },
        { "after a tab", [] (const std::string& p, int) { return "\t" + p; }, true },
        { "with a fragment", [] (const std::string& p, int) { return p + "#f"; }, true },
        { "with a second ?", [] (const std::string& p, int) { return p + "?a=1?b=2"; }, true },
    };
}

/** A request with a form body, sent raw so the target goes out exactly as spelt. */
RawAnswer sendForm (int port, const std::string& from, const std::string& method, const std::string& target,
                    const std::string& form)
{
    RawConnection raw (port, from.c_str());
    if (! raw.isConnected())
        return {};
    raw.send (method + " " + target + " HTTP/1.1\r\nHost: x\r\nContent-Type: application/x-www-form-urlencoded\r\nContent-Length: "
              + std::to_string (form.size()) + "\r\nConnection: close\r\n\r\n" + form);
    return parseAnswer (raw.answer());
}

/** A form of exactly 64 KB, the most a form route takes. */
std::string sixtyFourKilobytes (const std::string& fields)
{
    const std::string lead = fields + "&padding=";
    return lead + std::string (65536 - lead.size(), 'p');
}

int countRows (const juce::File& database, const std::string& sql)
{
    sqlite3* db = nullptr;
    int n = -1;
    if (sqlite3_open (database.getFullPathName().toRawUTF8(), &db) == SQLITE_OK)
    {
        sqlite3_stmt* s = nullptr;
        if (sqlite3_prepare_v2 (db, sql.c_str(), -1, &s, nullptr) == SQLITE_OK && sqlite3_step (s) == SQLITE_ROW)
            n = sqlite3_column_int (s, 0);
        sqlite3_finalize (s);
    }
    sqlite3_close (db);
    return n;
}

struct BudgetedRoute
{
    const char* path;
    int budget;   // admissions one address gets with the options below
    std::function<std::string (int n)> fields;
};
} // namespace

TEST (ServiceTarget, EverySpellingOfABudgetedPathIsRefusedOrCountedAsThePlainPath)
{
    ServiceUnderTest s ({ "--sign-ups-per-address", "2", "--crash-reports-per-address", "2", "--row-writes-per-address", "3",
                          "--row-writes-total", "100000" });
    ASSERT_TRUE (s.service.isRunning()) << s.service.problem();
    const auto port = s.service.getPort();

    int serial = 0;
    const BudgetedRoute routes[] = {
        { "/send_error_email/", 3, [] (int) { return std::string ("subject=ERROR&message=m"); } },
        { "/usage/start_session/", 3, [] (int) { return std::string ("product_name=Rondivo&OS=OSX"); } },
        { "/crashlogs/report_crash/", 2, [] (int) { return std::string ("product_name=Rondivo&version=1"); } },
        { "/customer/register/", 2, [] (int n)
          {
              return "email=u" + std::to_string (n) + "%40example.com&user_name=u" + std::to_string (n) + "&password=long%20enough";
          } },
    };

    // Each route and spelling from an address of its own: the budget less one with the plain
    // path, then three in the spelling, then the plain path again, every body 64 KB. What is not
    // refused as malformed is admitted while the address's budget lasts and refused after.
    int address = 10;
    for (auto& route : routes)
        for (auto& spelling : spellings())
        {
            const auto from = "127.0.0." + std::to_string (address++);
            const auto spelt = spelling.spell (route.path, port);
            std::vector<std::pair<std::string, bool>> sequence;   // target, whether it is the spelling
            for (int i = 0; i < route.budget - 1; ++i)
                sequence.emplace_back (route.path, false);
            for (int i = 0; i < 3; ++i)
                sequence.emplace_back (spelt, true);
            sequence.emplace_back (route.path, false);

            int admitted = 0;
            std::string statuses;
            for (auto& [target, isSpelling] : sequence)
            {
                const auto answer = sendForm (port, from, "POST", target, sixtyFourKilobytes (route.fields (serial++)));
                statuses += std::to_string (answer.status) + " ";
                if (isSpelling && spelling.malformed)
                {
                    EXPECT_EQ (answer.status, 400) << route.path << " " << spelling.name << ": " << answer.body;
                    continue;
                }
                if (admitted < route.budget)
                {
                    EXPECT_EQ (answer.status, 200) << route.path << " " << spelling.name << ", answers " << statuses << answer.body;
                    ++admitted;
                }
                else
                {
                    EXPECT_EQ (answer.status, 429) << route.path << " " << spelling.name << ", answers " << statuses;
                }
            }
        }

    // Rows written: exactly the admitted ones (three budgets of reports less what was refused).
    s.service.stop();
    const int reports = countRows (s.service.databaseFile(), "SELECT COUNT(*) FROM reports");
    int expected = 0;
    for (auto& route : routes)
        if (std::string (route.path) != "/customer/register/")
            expected += route.budget * (int) spellings().size();
    EXPECT_EQ (reports, expected);
}

TEST (ServiceTarget, AFullDatabaseTakesNoRowUnderAnySpelling)
{
    ServiceUnderTest full ({ "--database-limit", "1" });
    ASSERT_TRUE (full.service.isRunning()) << full.service.problem();
    const auto port = full.service.getPort();
    for (const char* path : { "/send_error_email/", "/usage/start_session/", "/crashlogs/report_crash/", "/customer/register/" })
        for (auto& spelling : spellings())
        {
            const auto answer = sendForm (port, "127.0.0.2", "POST", spelling.spell (path, port),
                                          sixtyFourKilobytes ("email=full%40example.com&user_name=full&password=long%20enough&subject=s"));
            EXPECT_EQ (answer.status, spelling.malformed ? 400 : 507) << path << " " << spelling.name << ": " << answer.body;
        }
    full.service.stop();
    EXPECT_EQ (countRows (full.service.databaseFile(), "SELECT COUNT(*) FROM reports"), 0);
    EXPECT_EQ (countRows (full.service.databaseFile(), "SELECT COUNT(*) FROM users WHERE user_name = 'full'"), 0);
}

TEST (ServiceTarget, SignedInRoutesRefuseAStrangerFromTheHeadUnderEverySpelling)
{
    ServiceUnderTest s;
    ASSERT_TRUE (s.service.isRunning()) << s.service.problem();
    const auto port = s.service.getPort();
    const std::pair<const char*, const char*> routes[] = {
        { "POST", "/registration/set_user_info/" }, { "POST", "/registration/upload_profile_image/" },
        { "POST", "/audioclip/upload_audio/" }, { "POST", "/presets/upload_preset/" }, { "POST", "/presets/purchase/" },
        { "GET", "/clips/purchase" }, { "POST", "/presets/purchase_pack/" }, { "POST", "/presets/CY_asset_purchased/" },
        { "POST", "/presets/pack/update/" }, { "POST", "/clips/pack/update/" }, { "POST", "/presets/delete/" },
        { "POST", "/presets/add_preset_to_pack/" }, { "POST", "/audioclip/set_audio_thumbnail/" },
    };
    // The head announces 64 KB and no byte of it is sent: the answer must come from the head
    // alone (a gate that waited for the body would answer 408 at its deadline instead).
    for (auto& [method, path] : routes)
        for (auto& spelling : spellings())
        {
            RawConnection raw (port);
            raw.send (std::string (method) + " " + spelling.spell (path, port) + " HTTP/1.1\r\nHost: x\r\n"
                      "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: 65536\r\n\r\n");
            const auto answer = parseAnswer (raw.answer());
            EXPECT_EQ (answer.status, spelling.malformed ? 400 : 401) << method << " " << path << " " << spelling.name;
        }
}

TEST (ServiceTarget, ABareCarriageReturnInTheHeadIsRefused)
{
    ServiceUnderTest s;
    ASSERT_TRUE (s.service.isRunning()) << s.service.problem();
    const std::string news = "POST /marketing/get_news/ HTTP/1.1\r\n";
    struct Case { const char* what; std::string head; int status; };
    const Case cases[] = {
        { "inside a value", news + "Host: x\r\nX-Note: a\rb\r\nContent-Length: 0\r\n\r\n", 400 },
        { "before a line's end", news + "Host: x\r\r\nContent-Length: 0\r\n\r\n", 400 },
        { "splitting a length off", news + "Host: x\r\nX-Note: a\rContent-Length: 5\r\n\r\nOS=XX", 400 },
        { "in the request line", "POST /marketing/get_news/\r HTTP/1.1\r\nHost: x\r\nContent-Length: 0\r\n\r\n", 400 },
        { "none", news + "Host: x\r\nX-Note: a b\r\nContent-Length: 0\r\n\r\n", 200 },
    };
    for (auto& c : cases)
    {
        RawConnection raw (s.service.getPort());
        raw.send (c.head);
        EXPECT_EQ (raw.status(), c.status) << c.what;
    }
}
