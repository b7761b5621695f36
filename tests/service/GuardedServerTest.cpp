// The connection gate of the service binary under hostile clients: ambiguous framing, bodies
// that never end, heads that never complete, connections that say nothing.

#include "service/RawHttp.h"

#include <gtest/gtest.h>

#include <dirent.h>

#include <thread>
#include <vector>

using namespace rondivo::test;

namespace
{
const std::string loginHead = "POST /customer/login/ HTTP/1.1\r\nHost: x\r\nContent-Type: application/x-www-form-urlencoded\r\n";

/** Peak resident memory of the running service (VmHWM), in bytes; 0 when it cannot be found. */
std::int64_t servicePeakMemory (const ServiceFixture& service)
{
    const auto folder = service.dataFolder().getFullPathName().toStdString();
    std::unique_ptr<DIR, int (*) (DIR*)> proc (opendir ("/proc"), closedir);
    while (auto* entry = readdir (proc.get()))
    {
        const std::string pid = entry->d_name;
        std::ifstream cmdline ("/proc/" + pid + "/cmdline");
        std::string args ((std::istreambuf_iterator<char> (cmdline)), std::istreambuf_iterator<char>());
        if (args.find ("serve") == std::string::npos || args.find (folder) == std::string::npos)
            continue;
        std::ifstream status ("/proc/" + pid + "/status");
        for (std::string line; std::getline (status, line);)
            if (line.rfind ("VmHWM:", 0) == 0)
                return std::stoll (line.substr (6)) * 1024;
    }
    return 0;
}

bool serviceAnswers (ServiceUnderTest& s)
{
    auto r = s.client().Post ("/marketing/get_news/", httplib::Params { { "OS", "OSX" } });
    return r && r->status == 200;
}
} // namespace

TEST (GuardedServer, FramingThatTwoReadersCouldReadDifferentlyIsRefused)
{
    ServiceUnderTest s;
    ASSERT_TRUE (s.service.isRunning()) << s.service.problem();

    struct Case { const char* what; std::string request; int status; };
    const std::string form = "email=a&password=b";
    const Case cases[] = {
        { "two equal lengths", loginHead + "Content-Length: 18\r\nContent-Length: 18\r\n\r\n" + form, 400 },
        { "two different lengths", loginHead + "Content-Length: 18\r\nContent-Length: 5\r\n\r\n" + form, 400 },
        { "length and chunked", loginHead + "Content-Length: 18\r\nTransfer-Encoding: chunked\r\n\r\n" + form, 400 },
        { "chunked twice", loginHead + "Transfer-Encoding: chunked\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n", 400 },
        { "a coding other than chunked", loginHead + "Transfer-Encoding: gzip, chunked\r\n\r\n0\r\n\r\n", 501 },
        { "negative length", loginHead + "Content-Length: -5\r\n\r\n" + form, 400 },
        { "signed length", loginHead + "Content-Length: +18\r\n\r\n" + form, 400 },
        { "length of no digits", loginHead + "Content-Length: 1e3\r\n\r\n" + form, 400 },
        { "space before the colon", loginHead + "Content-Length : 18\r\n\r\n" + form, 400 },
        { "folded header line", loginHead + "X-A: 1\r\n  Content-Length: 18\r\n\r\n" + form, 400 },
        { "bare line feed", "POST /customer/login/ HTTP/1.1\r\nHost: x\nContent-Length: 18\r\n\r\n" + form, 400 },
        { "compressed body", loginHead + "Content-Encoding: gzip\r\nContent-Length: 18\r\n\r\n" + form, 415 },
        { "unknown expectation", loginHead + "Expect: 200-ok\r\nContent-Length: 18\r\n\r\n" + form, 417 },
        { "no version", "GET /marketing/get_news/\r\n\r\n", 400 },
        { "head beyond its limit", "GET /" + std::string (20000, 'a') + " HTTP/1.1\r\n\r\n", 431 },
    };
    for (auto& c : cases)
    {
        RawConnection raw (s.service.getPort());
        ASSERT_TRUE (raw.isConnected());
        raw.send (c.request);
        EXPECT_EQ (raw.status(), c.status) << c.what;
        EXPECT_TRUE (raw.closedWithin (answerPatienceSeconds * 1000)) << c.what << ": a refused head ends its connection";
    }

    // Well-framed requests on one kept-alive connection, chunked among them, are all answered.
    RawConnection raw (s.service.getPort());
    raw.send (loginHead + "Content-Length: 18\r\n\r\n" + form);
    EXPECT_EQ (raw.status(), 401);
    raw.send (loginHead + "Transfer-Encoding: chunked\r\n\r\n12\r\n" + form + "\r\n0\r\n\r\n");
    EXPECT_EQ (raw.status(), 401);
    raw.send ("POST /marketing/get_news/ HTTP/1.1\r\nHost: x\r\nExpect: 100-continue\r\nContent-Length: 6\r\n\r\n");
    EXPECT_NE (raw.answer().find ("100 Continue"), std::string::npos);
    raw.send ("OS=OSX");
    EXPECT_EQ (raw.status(), 200);

    // Requests sent back to back before any answer are answered in order.
    const std::string news = "POST /marketing/get_news/ HTTP/1.1\r\nHost: x\r\nContent-Type: application/x-www-form-urlencoded\r\nContent-Length: 6\r\n\r\nOS=OSX";
    raw.send (news + loginHead + "Content-Length: 18\r\n\r\n" + form + news);
    EXPECT_EQ (raw.status(), 200);
    EXPECT_EQ (raw.status(), 401);
    EXPECT_EQ (raw.status(), 200);
    EXPECT_TRUE (serviceAnswers (s));
}

TEST (GuardedServer, BodiesAreCappedWhileTheyStreamAndLoginsComeFirst)
{
    ServiceUnderTest s ({ "--max-upload", "1000" });
    ASSERT_TRUE (s.service.isRunning()) << s.service.problem();
    const auto token = s.signUp ("up@example.com", "uploader");
    ASSERT_FALSE (token.empty());

    const std::string piece = chunk (std::string (65536, 'a'));
    struct Case { const char* what; std::string head; int status; };
    const Case cases[] = {
        { "anonymous chunked form", loginHead + "Transfer-Encoding: chunked\r\n\r\n", 413 },
        { "chunked upload beyond the cap",
          "POST /audioclip/upload_audio/ HTTP/1.1\r\nHost: x\r\nAuthorization: Bearer " + token
              + "\r\nContent-Type: multipart/form-data; boundary=b\r\nTransfer-Encoding: chunked\r\n\r\n"
              + chunk ("--b\r\nContent-Disposition: form-data; name=\"x\"\r\n\r\n"), 413 },
        { "a body that is no form at all", "POST /presets/get_preset/ HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\nTransfer-Encoding: chunked\r\n\r\n", 413 },
    };
    for (auto& c : cases)
    {
        RawConnection raw (s.service.getPort());
        ASSERT_TRUE (raw.send (c.head));
        // Sends until the answer arrives: it must come long before the body would end.
        size_t sent = 0;
        while (! raw.readable (0) && sent < 64 * 1024 * 1024 && raw.send (piece))
            sent += piece.size();
        EXPECT_EQ (raw.status(), c.status) << c.what;
        EXPECT_LT (sent, 8u * 1024 * 1024) << c.what;
    }

    // A login is needed first: the refusal comes before any of the body is sent.
    for (const char* path : { "/audioclip/upload_audio/", "/presets/upload_preset/", "/registration/upload_profile_image/" })
    {
        RawConnection raw (s.service.getPort());
        raw.send (std::string ("POST ") + path + " HTTP/1.1\r\nHost: x\r\nContent-Type: multipart/form-data; boundary=b\r\n"
                  "Transfer-Encoding: chunked\r\n\r\n");
        EXPECT_EQ (raw.status(), 401) << path;
    }

    // A declared length beyond the cap is refused without waiting for a byte of it.
    RawConnection declared (s.service.getPort());
    declared.send (loginHead + "Content-Length: 1000000000\r\n\r\n");
    EXPECT_EQ (declared.status(), 413);

    // 100,000-deep nesting is just a long form, and a long form is refused by its size.
    std::string nested = "a";
    for (int i = 0; i < 100000; ++i)
        nested += "%5Ba";
    auto deep = s.client().Post ("/customer/login/", nested + "=1&email=x&password=y", "application/x-www-form-urlencoded");
    ASSERT_TRUE (deep);
    EXPECT_EQ (deep->status, 413);
    EXPECT_TRUE (serviceAnswers (s));
}

TEST (GuardedServer, MemoryStaysBoundedWithFourEndlessBodies)
{
    ServiceUnderTest s ({ "--max-upload", "1000" });
    ASSERT_TRUE (s.service.isRunning()) << s.service.problem();
    const auto token = s.signUp ("big@example.com", "big");
    const auto before = servicePeakMemory (s.service);
    ASSERT_GT (before, 0);

    // Four clients each offer 700 MB; every one is cut off within a few megabytes.
    constexpr size_t offered = 700u * 1024 * 1024;
    std::vector<std::thread> clients;
    std::vector<int> statuses (4, 0);
    std::vector<size_t> sent (4, 0);
    for (int i = 0; i < 4; ++i)
    {
        clients.emplace_back ([&, i]
        {
            RawConnection raw (s.service.getPort());
            const std::string head = i % 2 == 0
                ? loginHead + "Transfer-Encoding: chunked\r\n\r\n"
                : "POST /audioclip/upload_audio/ HTTP/1.1\r\nHost: x\r\nAuthorization: Bearer " + token
                      + "\r\nContent-Type: multipart/form-data; boundary=b\r\nTransfer-Encoding: chunked\r\n\r\n"
                      + chunk ("--b\r\nContent-Disposition: form-data; name=\"audio_file\"; filename=\"a.wav\"\r\n\r\n");
            const std::string piece = chunk (std::string (1 << 20, 'z'));
            raw.send (head);
            while (! raw.readable (0) && sent[(size_t) i] < offered && raw.send (piece))
                sent[(size_t) i] += piece.size();
            statuses[(size_t) i] = raw.status();
        });
    }
    for (auto& c : clients)
        c.join();

    for (int i = 0; i < 4; ++i)
    {
        EXPECT_EQ (statuses[(size_t) i], 413) << "client " << i;
        EXPECT_LT (sent[(size_t) i], 16u * 1024 * 1024) << "client " << i;
    }
    EXPECT_LT (servicePeakMemory (s.service) - before, 64 * 1024 * 1024);
    EXPECT_TRUE (serviceAnswers (s));
    EXPECT_TRUE (s.service.dataFolder().getChildFile ("incoming").findChildFiles (juce::File::findFiles, true).isEmpty())
        << "a refused upload leaves nothing behind";
}

TEST (GuardedServer, SixtyFourStalledClientsHoldNoWorker)
{
    // Two workers and deadlines far longer than a client waits: if a stalled client held a
    // worker, the requests below could not be answered until those deadlines passed.
    ServiceUnderTest s ({ "--threads", "2", "--header-timeout", "600", "--body-timeout", "600", "--idle-timeout", "600" });
    ASSERT_TRUE (s.service.isRunning()) << s.service.problem();

    std::vector<std::unique_ptr<RawConnection>> stalled;
    for (int i = 0; i < 64; ++i)
    {
        stalled.push_back (std::make_unique<RawConnection> (s.service.getPort()));
        ASSERT_TRUE (stalled.back()->isConnected());
        switch (i % 3)
        {
            case 0: break;                                                        // silent
            case 1: stalled.back()->send ("POST /customer/login/ HTTP/1.1\r\nHost: x\r\n"); break;   // slow head
            case 2: stalled.back()->send (loginHead + "Content-Length: 100\r\n\r\nemail=a&pa"); break; // stalled body
        }
    }

    for (int i = 0; i < 5; ++i)
        EXPECT_TRUE (serviceAnswers (s)) << "request " << i;

    // Nor do they keep the service from stopping (the fixture fails a stop it waits a minute for).
    s.service.stop();
    EXPECT_FALSE (s.service.isRunning());
}

TEST (GuardedServer, DeadlinesEndStalledConnections)
{
    ServiceUnderTest s ({ "--header-timeout", "1", "--body-timeout", "1", "--idle-timeout", "1" });
    ASSERT_TRUE (s.service.isRunning()) << s.service.problem();

    RawConnection silent (s.service.getPort()), slowHead (s.service.getPort()), stalledBody (s.service.getPort()), idle (s.service.getPort());
    slowHead.send ("POST /customer/login/ HTTP/1.1\r\nHost: x\r\n");
    stalledBody.send (loginHead + "Content-Length: 100\r\n\r\nemail=a&pa");
    idle.send ("POST /marketing/get_news/ HTTP/1.1\r\nHost: x\r\nContent-Length: 0\r\n\r\n");
    EXPECT_EQ (idle.status(), 200);

    EXPECT_TRUE (silent.closedWithin (answerPatienceSeconds * 1000));
    EXPECT_TRUE (slowHead.closedWithin (answerPatienceSeconds * 1000));
    EXPECT_EQ (stalledBody.status(), 408);
    EXPECT_TRUE (stalledBody.closedWithin (answerPatienceSeconds * 1000));
    EXPECT_TRUE (idle.closedWithin (answerPatienceSeconds * 1000)) << "an idle kept-alive connection is let go";

    // A client sending one header line at a time, each well inside a read time-out, is still
    // cut off by the deadline of the whole head.
    RawConnection trickle (s.service.getPort());
    trickle.send ("POST /customer/login/ HTTP/1.1\r\n");
    bool cut = false;
    for (int i = 0; i < 40 && ! cut; ++i)
    {
        cut = ! trickle.send ("X-Slow: " + std::to_string (i) + "\r\n") || trickle.closedWithin (300);
    }
    EXPECT_TRUE (cut);
    EXPECT_TRUE (serviceAnswers (s));
}

TEST (GuardedServer, SilentTlsClientsLeaveOthersServed)
{
    TempFolder keys;
    const auto cert = keys / "cert.pem", key = keys / "key.pem";
    ASSERT_TRUE (makeSelfSignedCertificate (cert, key));

    // One worker and a deadline far beyond a client's wait: silent clients must not hold the worker.
    ServiceUnderTest s ({ "--cert", cert.getFullPathName(), "--key", key.getFullPathName(), "--threads", "1", "--handshake-timeout", "600" });
    ASSERT_TRUE (s.service.isRunning()) << s.service.problem();

    std::vector<std::unique_ptr<RawConnection>> silent;
    for (int i = 0; i < 64; ++i)
        silent.push_back (std::make_unique<RawConnection> (s.service.getPort()));

    httplib::SSLClient client ("127.0.0.1", s.service.getPort());
    patient (client);
    client.set_ca_cert_path (cert.getFullPathName().toRawUTF8());
    client.enable_server_certificate_verification (true);
    auto answered = client.Post ("/marketing/get_news/", httplib::Params { { "OS", "OSX" } });
    ASSERT_TRUE (answered) << httplib::to_string (answered.error());
    EXPECT_EQ (answered->status, 200);

    // One kept-alive encrypted connection carries several requests.
    client.set_keep_alive (true);
    for (int i = 0; i < 3; ++i)
    {
        auto r = client.Post ("/presets/get_preset/", httplib::Params { { "preset_id", "10" } });
        ASSERT_TRUE (r) << httplib::to_string (r.error());
        EXPECT_EQ (r->status, 200);
    }

    ServiceUnderTest quick ({ "--cert", cert.getFullPathName(), "--key", key.getFullPathName(), "--handshake-timeout", "1" });
    ASSERT_TRUE (quick.service.isRunning()) << quick.service.problem();
    RawConnection idle (quick.service.getPort()), started (quick.service.getPort());
    started.send (std::string ("\x16\x03\x01\x00\x05", 5));   // the start of a handshake record, then nothing
    EXPECT_TRUE (idle.closedWithin (answerPatienceSeconds * 1000)) << "a handshake that never starts is dropped";
    EXPECT_TRUE (started.closedWithin (answerPatienceSeconds * 1000)) << "a handshake that stalls is dropped";
}

namespace
{
/** True when a plain read is answered before the client gives up (a minute), which in the tests
    below is long before any deadline of the service would free a worker held by a stalled client. */
bool answersBeforeGivingUp (ServiceUnderTest& s)
{
    return serviceAnswers (s);
}
} // namespace

TEST (GuardedServer, ChunkSizesOtherReadersCouldReadDifferentlyAreRefusedByTheGate)
{
    // Two workers and a body deadline far beyond a client's patience: a malformed body that
    // reached a worker would hold it, and its answer would not come in time.
    ServiceUnderTest s ({ "--threads", "2", "--body-timeout", "600" });
    ASSERT_TRUE (s.service.isRunning()) << s.service.problem();

    struct Case { const char* what; std::string body; };
    const Case cases[] = {
        { "negative size", "-5\r\n" },
        { "space after the size", "5 \r\n" },
        { "space before the size", " 5\r\n" },
        { "signed size", "+5\r\n" },
        { "hex prefix", "0x5\r\n" },
        { "sixteen hex digits", "fffffffffffffffe\r\n" },
        { "a size that overflows", "1" + std::string (20, '0') + "\r\n" },
        { "empty size line", "\r\n" },
        { "bare line feed", "5\n" },
        { "data without its line end", "3\r\nabcXY" },
        { "size line beyond its limit", "1;" + std::string (2000, 'e') + "\r\n" },
        { "a trailer field", "0\r\nX-Trailer: 1\r\n\r\n" },
    };
    // Several of each at once, then an ordinary request: every one is answered.
    std::vector<std::unique_ptr<RawConnection>> hostile;
    for (int round = 0; round < 2; ++round)
        for (auto& c : cases)
        {
            hostile.push_back (std::make_unique<RawConnection> (s.service.getPort()));
            hostile.back()->send (loginHead + "Transfer-Encoding: chunked\r\n\r\n" + c.body);
        }
    for (size_t i = 0; i < hostile.size(); ++i)
    {
        EXPECT_EQ (hostile[i]->status(), 400) << cases[i % std::size (cases)].what;
        EXPECT_TRUE (hostile[i]->closedWithin (answerPatienceSeconds * 1000)) << cases[i % std::size (cases)].what;
    }
    EXPECT_TRUE (answersBeforeGivingUp (s));

    // Well-formed tiny chunks that then stop stay with the gate: the workers are free.
    std::vector<std::unique_ptr<RawConnection>> trickling;
    std::string tiny;
    for (int i = 0; i < 11000; ++i)
        tiny += "1\r\na\r\n";
    for (int i = 0; i < 4; ++i)
    {
        trickling.push_back (std::make_unique<RawConnection> (s.service.getPort()));
        trickling.back()->send (loginHead + "Transfer-Encoding: chunked\r\n\r\n" + tiny);
    }
    EXPECT_TRUE (answersBeforeGivingUp (s));
    EXPECT_TRUE (answersBeforeGivingUp (s));

    // Extensions are framing too, and well-formed ones pass.
    RawConnection fine (s.service.getPort());
    fine.send (loginHead + "Transfer-Encoding: chunked\r\n\r\n12;name=value\r\nemail=a&password=b\r\n0\r\n\r\n");
    EXPECT_EQ (fine.status(), 401);
}

TEST (GuardedServer, SignedInRoutesAreCheckedFromTheHeadAndTheirBodiesReadByTheGate)
{
    ServiceUnderTest s ({ "--threads", "2", "--body-timeout", "600", "--max-upload", "200000000" });
    ASSERT_TRUE (s.service.isRunning()) << s.service.problem();
    const auto token = s.signUp ("holder@example.com", "holder");
    ASSERT_FALSE (token.empty());

    // Purchases whose declared body never comes, and uploads that announce 100 MB and send a
    // trickle: none of them may hold a worker.
    const std::string purchase = "POST /presets/purchase/ HTTP/1.1\r\nHost: x\r\nAuthorization: Bearer " + token
                                 + "\r\nContent-Type: application/x-www-form-urlencoded\r\nContent-Length: 100\r\n\r\n";
    std::vector<std::unique_ptr<RawConnection>> waiting;
    for (int i = 0; i < 8; ++i)
    {
        waiting.push_back (std::make_unique<RawConnection> (s.service.getPort()));
        waiting.back()->send (purchase);
    }
    for (int i = 0; i < 4; ++i)
    {
        waiting.push_back (std::make_unique<RawConnection> (s.service.getPort()));
        waiting.back()->send ("POST /audioclip/upload_audio/ HTTP/1.1\r\nHost: x\r\nAuthorization: Bearer " + token
                              + "\r\nContent-Type: multipart/form-data; boundary=b\r\nContent-Length: 100000000\r\n\r\n"
                              + "--b\r\nContent-Disposition: form-data; name=\"audio_file\"; filename=\"a.wav\"\r\n\r\n"
                              + std::string (200000, 'a'));
    }
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE (answersBeforeGivingUp (s)) << "request " << i;

    // A purchase whose body does come is served as usual.
    const std::string form = "preset_id=12";
    waiting.front()->send (form + "&padding=" + std::string (100 - form.size() - 9, 'x'));
    EXPECT_EQ (waiting.front()->status(), 200);

    // Without a valid session the refusal comes from the head alone.
    for (const std::string authorisation : { std::string(), std::string ("Authorization: Bearer 00ff\r\n") })
    {
        RawConnection refused (s.service.getPort());
        refused.send ("POST /presets/purchase/ HTTP/1.1\r\nHost: x\r\n" + authorisation + "Content-Length: 100\r\n\r\n");
        const auto answer = parseAnswer (refused.answer());
        EXPECT_EQ (answer.status, 401);
        EXPECT_NE (answer.body.find ("Not Logged In"), std::string::npos);
    }
}

TEST (GuardedServer, SlowReadersAreCutAndFilesGoOutThroughFewSlots)
{
    ServiceUnderTest s ({ "--threads", "4", "--file-slots", "2", "--min-write-rate", "65536", "--write-window", "2",
                          "--max-upload", "20000000" });
    ASSERT_TRUE (s.service.isRunning()) << s.service.problem();
    const auto token = s.signUp ("sharer@example.com", "sharer");
    constexpr size_t fileSize = 8 * 1024 * 1024;
    auto uploaded = s.client().Post ("/audioclip/upload_audio/", ServiceUnderTest::bearer (token), httplib::MultipartFormDataItems {
        { "audio_file", std::string (fileSize, 'w'), "long.wav", "audio/wav" } });
    ASSERT_TRUE (uploaded);
    ASSERT_EQ (uploaded->status, 200);
    const auto id = juce::JSON::parse (juce::String (uploaded->body))["id"].toString().toStdString();

    // Readers that take 4 KB now and then: each byte would have restarted a stall limit.
    std::vector<std::unique_ptr<RawConnection>> readers;
    for (int i = 0; i < 6; ++i)
    {
        readers.push_back (std::make_unique<RawConnection> (s.service.getPort(), nullptr, 4096));
        // The uploader's own recording: theirs to download.
        readers.back()->send ("GET /audioclip/download/" + id + " HTTP/1.1\r\nHost: x\r\nAuthorization: Bearer " + token + "\r\n\r\n");
    }
    EXPECT_TRUE (answersBeforeGivingUp (s)) << "the workers are not all sending files";

    // Twenty seconds at 16 KB/s, far beyond what the service lets pass below 64 KB/s; then
    // the rest as fast as it comes: a reader that was cut gets what was on its way, and no more.
    for (int turn = 0; turn < 80; ++turn)
    {
        for (auto& r : readers)
            r->receive (4096, 0);
        std::this_thread::sleep_for (std::chrono::milliseconds (250));
    }
    std::vector<bool> ended (readers.size(), false);
    for (size_t i = 0; i < readers.size(); ++i)
        for (;;)
        {
            const auto got = readers[i]->receive (65536, answerPatienceSeconds * 1000);
            if (got <= 0)
            {
                ended[i] = got == 0;
                break;
            }
        }
    int sent = 0, busy = 0;
    for (size_t i = 0; i < readers.size(); ++i)
    {
        EXPECT_TRUE (ended[i]) << "reader " << i;
        const auto answer = parseAnswer (readers[i]->receivedSoFar());
        if (answer.status == 200)
        {
            ++sent;
            EXPECT_LT (readers[i]->receivedSoFar().size(), fileSize) << "a slow reader is cut before the end";
        }
        else
        {
            EXPECT_EQ (answer.status, 503) << "reader " << i;
            EXPECT_EQ (answer.header ("Retry-After"), "1");
            ++busy;
        }
    }
    EXPECT_GE (sent, 1);
    EXPECT_LE (sent, 2) << "no more files go out at once than there are slots";
    EXPECT_EQ (sent + busy, 6);

    // A reader that keeps up gets the whole file.
    auto whole = s.client().Get (("/audioclip/download/" + id).c_str(), ServiceUnderTest::bearer (token));
    ASSERT_TRUE (whole);
    EXPECT_EQ (whole->body.size(), fileSize);
}

TEST (GuardedServer, OneAddressGetsOnlyItsShareOfTheConnections)
{
    ServiceUnderTest s ({ "--max-connections", "60", "--max-connections-per-address", "20", "--header-timeout", "60",
                          "--idle-timeout", "60" });
    ASSERT_TRUE (s.service.isRunning()) << s.service.problem();
    const std::string news = "POST /marketing/get_news/ HTTP/1.1\r\nHost: x\r\nContent-Length: 0\r\n\r\n";

    std::vector<std::unique_ptr<RawConnection>> greedy;
    for (int i = 0; i < 60; ++i)
    {
        greedy.push_back (std::make_unique<RawConnection> (s.service.getPort(), "127.0.0.2"));
        ASSERT_TRUE (greedy.back()->isConnected());
    }
    int served = 0;
    for (auto& c : greedy)
    {
        c->send (news);
        served += c->status() == 200 ? 1 : 0;
    }
    EXPECT_EQ (served, 20);

    RawConnection other (s.service.getPort(), "127.0.0.3");
    ASSERT_TRUE (other.isConnected());
    other.send (news);
    EXPECT_EQ (other.status(), 200) << "another address still gets in";

    // Half heads by the thousand, each closed at once, give their places back.
    greedy.clear();
    for (int i = 0; i < 10000; ++i)
    {
        RawConnection half (s.service.getPort(), "127.0.0.4");
        ASSERT_TRUE (half.isConnected());
        half.send ("POST /customer/login/ HTTP/1.1\r\nHo");
    }
    int later = 0;
    for (int attempt = 0; attempt < 200 && later < 20; ++attempt)
    {
        std::vector<std::unique_ptr<RawConnection>> again;
        later = 0;
        for (int i = 0; i < 20; ++i)
        {
            again.push_back (std::make_unique<RawConnection> (s.service.getPort(), "127.0.0.4"));
            again.back()->send (news);
        }
        for (auto& c : again)
            later += c->status() == 200 ? 1 : 0;
        if (later < 20)
            std::this_thread::sleep_for (std::chrono::milliseconds (100));   // closes still on their way
    }
    EXPECT_EQ (later, 20);
}
