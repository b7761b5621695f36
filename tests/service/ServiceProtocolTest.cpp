// Small protocol matters of the service binary: what a sign-up accepts as an e-mail, ranges
// past the end of a file and several ranges at once, over-long header lines, and the options
// it documents.

#include "service/RawHttp.h"

#include <gtest/gtest.h>

#include <regex>
#include <set>

using namespace rondivo::test;

namespace
{
// Takes two hyphens, a lower-case letter, then letters or hyphens ending in a letter, so
// punctuation after a name is left out: "--data, --user-name." gives --data and --user-name. The
// set drops repeats and keeps the names sorted, which the comparison of help and README depends
// on.
std::set<std::string> optionNamesIn (const std::string& text)
{
    std::set<std::string> names;
    const std::regex option ("--[a-z][a-z-]*[a-z]");
    for (auto it = std::sregex_iterator (text.begin(), text.end(), option); it != std::sregex_iterator(); ++it)
        names.insert (it->str());
    return names;
}

// Puts a space after each name, the last one too; it serves failure messages.
std::string joined (const std::set<std::string>& names)
{
    std::string out;
    for (auto& n : names)
        out += n + " ";
    return out;
}
} // namespace

// Sends the addresses percent-encoded, so the forbidden byte appears only once the form is
// decoded: %00 is NUL, %09 a tab, %1B an escape and %7F a delete.
TEST (ServiceProtocol, ControlBytesInAnEmailAreRefusedAtSignUp)
{
    ServiceUnderTest s;
    ASSERT_TRUE (s.service.isRunning()) << s.service.problem();
    const auto port = s.service.getPort();

    struct Case { const char* what; std::string email; int status; };
    // The plain address differs from the others in the e-mail alone, so its 200 shows that the
    // 400s are not due to the rest of the form.
    const Case cases[] = {
        { "a NUL inside", "nul%00ed@example.com", 400 },
        { "a NUL at the end", "trailing@example.com%00", 400 },
        { "a tab", "tab%09bed@example.com", 400 },
        { "an escape", "esc%1Bape@example.com", 400 },
        { "a delete", "del%7F@example.com", 400 },
        { "a plain address", "plain@example.com", 200 },
    };
    int n = 0;
    for (auto& c : cases)
    {
        // The counter gives each attempt its own user name, so none can be refused because the
        // name is taken.
        const auto answer = postFrom (port, "127.0.0.1", "/customer/register/",
                                      "email=" + c.email + "&user_name=user" + std::to_string (n++) + "&password=long%20enough");
        EXPECT_EQ (answer.status, c.status) << c.what << ": " << answer.body;
        if (c.status != 200)
            EXPECT_NE (answer.body.find ("error_message"), std::string::npos) << c.what;
    }
}

// The file is 25 bytes long, so its last byte is number 24 and a range starting at 25 is the first
// to miss it.
TEST (ServiceProtocol, RangesPastTheEndAnswer416AndLongHeaderLines431)
{
    ServiceUnderTest s;
    ASSERT_TRUE (s.service.isRunning()) << s.service.problem();
    const std::string file = "<preset name=\"Free One\"/>";   // the sample catalogue's free preset

    // Writes the request by hand, which puts the Range value on the wire exactly as given.
    // Connection: close has the server end the connection after its answer.
    auto ranged = [&] (const std::string& range)
    {
        RawConnection raw (s.service.getPort());
        raw.send ("GET /market-store/presets/free.fx HTTP/1.1\r\nHost: x\r\nRange: " + range + "\r\nConnection: close\r\n\r\n");
        return parseAnswer (raw.answer());
    };
    for (const char* range : { "bytes=999999-", "bytes=25-", "bytes=999999-1000000", "bytes=-0" })
    {
        const auto past = ranged (range);
        EXPECT_EQ (past.status, 416) << range;
        EXPECT_EQ (past.header ("Content-Range"), "bytes */" + std::to_string (file.size())) << range;
    }
    // Both ends of a range are included, so 0-6 is seven bytes, "<preset".
    const auto head = ranged ("bytes=0-6");
    EXPECT_EQ (head.status, 206);
    EXPECT_EQ (head.body, file.substr (0, 7));
    const auto tail = ranged ("bytes=20-");
    EXPECT_EQ (tail.status, 206);
    EXPECT_EQ (tail.body, file.substr (20));

    // One header line over 8 KB, in a head well under the head limit.
    for (const size_t length : { (size_t) 8200, (size_t) 12000 })
    {
        RawConnection raw (s.service.getPort());
        raw.send ("POST /marketing/get_news/ HTTP/1.1\r\nHost: x\r\nX-Note: " + std::string (length, 'n') + "\r\nContent-Length: 0\r\n\r\n");
        EXPECT_EQ (raw.status(), 431) << length;
    }
    // The same request with a shorter value shows that the length, and not the extra header,
    // causes the 431.
    RawConnection fine (s.service.getPort());
    fine.send ("POST /marketing/get_news/ HTTP/1.1\r\nHost: x\r\nX-Note: " + std::string (4000, 'n') + "\r\nContent-Length: 0\r\n\r\n");
    EXPECT_EQ (fine.status(), 200) << "a long line within the limit passes";
}

TEST (ServiceProtocol, ARangeEndsWithTheFileAndAnUnreadableRangeIsIgnored)
{
    ServiceUnderTest s;
    ASSERT_TRUE (s.service.isRunning()) << s.service.problem();
    const std::string file = "<preset name=\"Free One\"/>";   // the sample catalogue's free preset
    const auto size = std::to_string (file.size());

    // A part is said as it is sent: ending at the file's last byte however far past it the range
    // reached. Units are named ignoring case; a value that is not one range of bytes (another
    // unit, a blank in it, a range running backwards) is ignored, and the whole file sent.
    struct Case { const char* range; int status; size_t first, last; };
    // With 25 bytes, 9-40 is cut to 9-24 and the last four bytes are 21-24. The rows with 200
    // expect bytes 0-24, the whole file.
    const Case cases[] = {
        { "bytes=9-40", 206, 9, 24 },
        { "bytes=0-99999", 206, 0, 24 },
        { "bytes=24-1000", 206, 24, 24 },
        { "BYTES=0-6", 206, 0, 6 },
        { "Bytes=3-", 206, 3, 24 },
        { "bytes=-4", 206, 21, 24 },
        { "bytes= 0-6", 200, 0, 24 },
        { "bytes =0-6", 200, 0, 24 },
        { "items=0-9", 200, 0, 24 },
        { "bytes=6-0", 200, 0, 24 },
        { "bytes=abc", 200, 0, 24 },
        { "bytes=-", 200, 0, 24 },
        { "bytes=0-6;x", 200, 0, 24 },
    };
    for (auto& c : cases)
    {
        RawConnection raw (s.service.getPort());
        raw.send ("GET /market-store/presets/free.fx HTTP/1.1\r\nHost: x\r\nRange: " + std::string (c.range) + "\r\nConnection: close\r\n\r\n");
        const auto answer = parseAnswer (raw.answer());
        EXPECT_EQ (answer.status, c.status) << c.range;
        // Both ends count, hence the one added: 9-24 is 16 bytes.
        EXPECT_EQ (answer.body, file.substr (c.first, c.last - c.first + 1)) << c.range;
        // For a whole file the expected text is empty, so the comparison also demands that no
        // Content-Range is sent.
        const auto said = c.status == 206 ? "bytes " + std::to_string (c.first) + "-" + std::to_string (c.last) + "/" + size : std::string();
        EXPECT_EQ (answer.header ("Content-Range"), said) << c.range;
    }

    // A range sent with a form post is no part of its answer.
    RawConnection post (s.service.getPort());
    post.send ("POST /marketing/get_news/ HTTP/1.1\r\nHost: x\r\nRange: bytes=0-3\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
    const auto news = parseAnswer (post.answer());
    EXPECT_EQ (news.status, 200);
    EXPECT_EQ (news.body.front(), '[') << news.body;
}

// Asks each target once without a range and then with three, and wants the same status and body
// each time. A range applied to an error text would turn a 404 or 403 into a 206 or 416 and hide
// the real reason.
TEST (ServiceProtocol, ARangeChangesNoAnswerButAFilesOwn)
{
    ServiceUnderTest s;
    ASSERT_TRUE (s.service.isRunning()) << s.service.problem();
    const auto token = s.signUp ("ranger@example.com", "ranger");
    ASSERT_FALSE (token.empty());
    // An empty file of the store, named by a row as any other.
    ASSERT_TRUE (s.service.dataFolder().getChildFile ("store/presets/free.fx").replaceWithText (""));

    // The extra headers must be complete lines with their own line endings, or nothing, since the
    // next header follows directly.
    auto get = [&] (const std::string& target, const std::string& extraHeaders)
    {
        RawConnection raw (s.service.getPort());
        raw.send ("GET " + target + " HTTP/1.1\r\nHost: x\r\n" + extraHeaders + "Connection: close\r\n\r\n");
        return parseAnswer (raw.answer());
    };
    const std::string signedIn = "Authorization: Bearer " + token + "\r\n";
    struct Case { const char* what; std::string target; std::string headers; int status; };
    // The purchase needs a signed-in caller to get as far as 404; without a token it would stop at
    // 401.
    const Case cases[] = {
        { "a missing clip", "/audioclip/download/99999", "", 404 },
        { "a preset download without its names", "/presets/download_preset/", "", 400 },
        { "a missing preset", "/presets/download_preset/?preset_name=Nowhere&product_name=Rondivo", "", 404 },
        { "a paid preset not owned", "/presets/download_preset/?preset_name=Wide&product_name=Rondivo", signedIn, 403 },
        { "a missing store file", "/market-store/presets/nowhere.fx", "", 404 },
        { "a store file no row names", "/market-store/presets/", "", 404 },
        { "a paid store file not owned", "/market-store/presets/wide.fx", "", 403 },
        { "a purchase of a missing clip", "/clips/purchase?clip_id=99999", signedIn, 404 },
        { "a path served by POST only", "/presets/get_preset/", "", 405 },
        { "an unknown path", "/nowhere/", "", 404 },
        { "an empty file", "/market-store/presets/free.fx", "", 200 },
    };
    for (auto& c : cases)
    {
        const auto plain = get (c.target, c.headers);
        // Stops the test if the plain answer is wrong, as the ranged ones are measured against it.
        ASSERT_EQ (plain.status, c.status) << c.what << ": " << plain.body;
        // One range far past the end, one from the start and one counted from the end, so that
        // each way of working out a range is tried on each answer.
        for (const char* range : { "bytes=999999-", "bytes=0-3", "bytes=-2" })
        {
            const auto ranged = get (c.target, c.headers + "Range: " + range + "\r\n");
            EXPECT_EQ (ranged.status, plain.status) << c.what << ", " << range << ": " << ranged.body;
            EXPECT_EQ (ranged.body, plain.body) << c.what << ", " << range;
            EXPECT_EQ (ranged.header ("Content-Range"), "") << c.what << ", " << range;
        }
    }
}

// Leaves the server free to send parts or the whole file, and holds it to the truth of whichever
// it chooses.
TEST (ServiceProtocol, SeveralRangesGetTruePartsOrTheWholeFile)
{
    ServiceUnderTest s;
    ASSERT_TRUE (s.service.isRunning()) << s.service.problem();
    const std::string file = "<preset name=\"Free One\"/>";   // the sample catalogue's free preset
    const auto size = std::to_string (file.size());

    // Either the whole file with 200, or 206 with parts that each say the file's real size and
    // carry exactly the bytes they name; never an empty part.
    auto check = [&] (const std::string& what, const std::string& rangeLines)
    {
        RawConnection raw (s.service.getPort());
        raw.send ("GET /market-store/presets/free.fx HTTP/1.1\r\nHost: x\r\n" + rangeLines + "Connection: close\r\n\r\n");
        const auto answer = parseAnswer (raw.answer());
        if (answer.status == 200)
        {
            EXPECT_EQ (answer.body, file) << what;
            return;
        }
        ASSERT_EQ (answer.status, 206) << what;
        const auto type = answer.header ("Content-Type");
        const auto marker = type.find ("boundary=");
        ASSERT_NE (marker, std::string::npos) << what << ": " << type;
        // 9 is the length of "boundary=". In the body each separator has two more hyphens in
        // front. The rest of the header is taken as the boundary, so it has to come last and
        // without quotes.
        const auto boundary = "--" + type.substr (marker + 9);
        int parts = 0;
        // A part is what lies between two neighbouring separators. The closing one begins like the
        // others, so it ends the last part, and the loop stops there because none follows: three
        // separators make two parts.
        for (auto at = answer.body.find (boundary); at != std::string::npos;)
        {
            const auto next = answer.body.find (boundary, at + boundary.size());
            if (next == std::string::npos)
                break;
            const auto part = answer.body.substr (at + boundary.size(), next - at - boundary.size());
            at = next;
            const auto headEnd = part.find ("\r\n\r\n");
            const auto range = part.find ("Content-Range: bytes ");
            ASSERT_TRUE (headEnd != std::string::npos && range != std::string::npos) << what << ": " << part;
            size_t first = 0, last = 0, total = 0;
            // 21 is the length of "Content-Range: bytes ", so reading starts at the first number.
            ASSERT_EQ (std::sscanf (part.c_str() + range + 21, "%zu-%zu/%zu", &first, &last, &total), 3) << what << ": " << part;
            EXPECT_EQ (total, file.size()) << what;
            // Both limits are checked before the bytes are cut out: a last below first would make
            // the unsigned length wrap round, and one past the end would compare with a shortened
            // text.
            ASSERT_LE (first, last) << what;
            ASSERT_LT (last, file.size()) << what;
            // The 6 is made of the 4 bytes of the blank line after the part's headers and the 2 of
            // the line break before the next separator. For range 0-6 that leaves exactly 7 bytes.
            EXPECT_EQ (part.substr (headEnd + 4, part.size() - headEnd - 6), file.substr (first, last - first + 1)) << what;
            ++parts;
        }
        EXPECT_GE (parts, 2) << what;
    };
    check ("two closed ranges", "Range: bytes=0-6,10-12\r\n");
    check ("an open range first", "Range: bytes=0-,5-9\r\n");
    check ("an open range last", "Range: bytes=0-3,20-\r\n");
    check ("a suffix and a byte", "Range: bytes=-5,0-0\r\n");
    check ("spaces after the commas", "Range: bytes=0-0, 2-3, 4-\r\n");
    check ("the same range twice", "Range: bytes=0-,0-\r\n");
    // Just one of these ranges lies within the file, which is short of the two parts demanded
    // above, so the whole file is the answer expected here.
    check ("one range past the end", "Range: bytes=0-1,999-\r\n");
    check ("two range lines", "Range: bytes=0-1\r\nRange: bytes=5-\r\n");

    // One range is still a part of the file.
    RawConnection one (s.service.getPort());
    one.send ("GET /market-store/presets/free.fx HTTP/1.1\r\nHost: x\r\nRange: bytes=3-\r\nConnection: close\r\n\r\n");
    const auto part = parseAnswer (one.answer());
    EXPECT_EQ (part.status, 206);
    EXPECT_EQ (part.header ("Content-Range"), "bytes 3-" + std::to_string (file.size() - 1) + "/" + size);
    EXPECT_EQ (part.body, file.substr (3));
}

// Compares three sources: the names in the help text, the binary's reaction to each, and the
// README. The help is the reference for the other two.
TEST (ServiceProtocol, TheReadmeListsEveryOptionTheBinaryTakes)
{
    const auto binary = ServiceFixture::binaryPath();
    ASSERT_TRUE (juce::File (binary).existsAsFile()) << "no service binary in this build";
    juce::ChildProcess help;
    ASSERT_TRUE (help.start (juce::StringArray { binary, "--help" }));
    // Reading comes before waiting, because a child whose output pipe is full would not finish
    // until somebody reads it.
    const auto text = help.readAllProcessOutput().toStdString();
    ASSERT_TRUE (help.waitForProcessToFinish (10000));
    EXPECT_EQ (help.getExitCode(), 0u);
    const auto helped = optionNamesIn (text);
    // An empty or barely filled set would let the loop below pass without testing anything.
    ASSERT_GT (helped.size(), 30u) << text;

    // Every option the help names is one the binary takes...
    for (auto& option : helped)
    {
        if (option == "--help" || option == "--data" || option == "--email" || option == "--user-name" || option == "--catalogue")
            continue;   // the commands' own, or taken by every command
        juce::ChildProcess probe;
        // The option is given last, with no value after it. The complaint about the missing value
        // shows that the name is known, and the process ends before it serves anything.
        ASSERT_TRUE (probe.start (juce::StringArray { binary, "serve", juce::String (option) }));
        const auto said = probe.readAllProcessOutput();
        ASSERT_TRUE (probe.waitForProcessToFinish (10000)) << option;
        EXPECT_TRUE (said.contains ("missing value for " + juce::String (option))) << option << ": " << said;
        EXPECT_EQ (probe.getExitCode(), 2u) << option << ": a usage error, told as such: " << said;
    }

    // ...and the README's service section names exactly those.
    const auto readme = juce::File (RONDIVO_SOURCE_DIR).getChildFile ("README.md").loadFileAsString().toStdString();
    const auto start = readme.find ("## Web service");
    ASSERT_NE (start, std::string::npos);
    // The section runs to the next heading of the same level, or to the end of the text. A "###"
    // heading does not end it, since the search wants a space after the second hash.
    const auto end = readme.find ("\n## ", start + 1);
    const auto documented = optionNamesIn (readme.substr (start, end == std::string::npos ? std::string::npos : end - start));
    std::set<std::string> missing, unknown;
    // Works on sorted input, which the sets provide. It is run in both directions, so that an
    // option forgotten in the README and one left there by mistake are reported apart.
    std::set_difference (helped.begin(), helped.end(), documented.begin(), documented.end(), std::inserter (missing, missing.end()));
    std::set_difference (documented.begin(), documented.end(), helped.begin(), helped.end(), std::inserter (unknown, unknown.end()));
    EXPECT_TRUE (missing.empty()) << "not in the README: " << joined (missing);
    EXPECT_TRUE (unknown.empty()) << "in the README but not taken: " << joined (unknown);
}
