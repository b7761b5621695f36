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
        EXPECT_TRUE (raw.closedWithin (10000)) << c.what << ": a refused head ends its connection";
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
    // Two workers and deadlines far longer than the test waits: if a stalled client held a
    // worker, the requests below could not be answered until those deadlines passed.
    ServiceUnderTest s ({ "--threads", "2", "--header-timeout", "60", "--body-timeout", "60", "--idle-timeout", "60" });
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
    {
        bool answered = false;
        const auto took = secondsFor ([&] { answered = serviceAnswers (s); });
        EXPECT_TRUE (answered);
        EXPECT_LT (took, 10.0) << "request " << i;
    }

    // Nor do they keep the service from stopping (the fixture fails a stop beyond 5 s).
    EXPECT_LT (secondsFor ([&] { s.service.stop(); }), 5.0);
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

    EXPECT_TRUE (silent.closedWithin (15000));
    EXPECT_TRUE (slowHead.closedWithin (15000));
    EXPECT_EQ (stalledBody.status (15000), 408);
    EXPECT_TRUE (stalledBody.closedWithin (15000));
    EXPECT_TRUE (idle.closedWithin (15000)) << "an idle kept-alive connection is let go";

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

    // One worker and a deadline far beyond the test: silent clients must not hold the worker.
    ServiceUnderTest s ({ "--cert", cert.getFullPathName(), "--key", key.getFullPathName(), "--threads", "1", "--handshake-timeout", "60" });
    ASSERT_TRUE (s.service.isRunning()) << s.service.problem();

    std::vector<std::unique_ptr<RawConnection>> silent;
    for (int i = 0; i < 64; ++i)
        silent.push_back (std::make_unique<RawConnection> (s.service.getPort()));

    httplib::SSLClient client ("127.0.0.1", s.service.getPort());
    client.set_ca_cert_path (cert.getFullPathName().toRawUTF8());
    client.enable_server_certificate_verification (true);
    int status = 0;
    const auto took = secondsFor ([&]
    {
        auto r = client.Post ("/marketing/get_news/", httplib::Params { { "OS", "OSX" } });
        status = r ? r->status : -1;
    });
    EXPECT_EQ (status, 200);
    EXPECT_LT (took, 10.0);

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
    EXPECT_TRUE (idle.closedWithin (15000)) << "a handshake that never starts is dropped";
    EXPECT_TRUE (started.closedWithin (15000)) << "a handshake that stalls is dropped";
}
