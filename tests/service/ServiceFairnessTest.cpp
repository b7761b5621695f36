// Every address gets its turn: slow readers, pipelining clients, login floods and connection
// floods from some addresses leave another address its downloads, reads, logins and connections.

#include "service/RawHttp.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

using namespace rondivo::test;

namespace
{
/** Loopback address number n (127.0.0.n). */
std::string loopback (int n)
{
    return "127.0.0." + std::to_string (n);
}

/** Runs `work` on its own thread until stop() (or its own bound); joined when destroyed. */
class Background
{
public:
    template <typename Work>
    explicit Background (Work work) : thread ([this, work] { work (stopping); }) {}
    ~Background() { stop(); }
    void stop()
    {
        stopping = true;
        if (thread.joinable())
            thread.join();
    }

private:
    std::atomic<bool> stopping { false };
    std::thread thread;
};

/** A GET from the given loopback address on a connection of its own; its status (0 when
    nothing came before the hang guard). */
int getFrom (int port, const std::string& from, const std::string& path)
{
    RawConnection raw (port, from.c_str());
    raw.send ("GET " + path + " HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
    return raw.status();
}
} // namespace

TEST (ServiceFairness, SlowReadersAndPipelinersLeaveAnotherAddressItsDownloadsAndReads)
{
    // Eight workers, the default share of file slots, and no floor on how fast a client must
    // read: nothing the attackers hold is ever taken back from them, so another address is
    // served only if it is given its turn while they hold their share.
    ServiceUnderTest s ({ "--threads", "8", "--header-timeout", "600", "--idle-timeout", "600", "--min-write-rate", "0" });
    ASSERT_TRUE (s.service.isRunning()) << s.service.problem();
    const auto port = s.service.getPort();
    // Reads with long answers: twenty presets with long comments make a page of about 200 KB.
    const auto token = s.signUp ("long@example.com", "long_winded");
    for (int i = 0; i < 20; ++i)
    {
        auto r = s.client().Post ("/presets/upload_preset/", ServiceUnderTest::bearer (token), httplib::MultipartFormDataItems {
            { "name", "Talk " + std::to_string (i), "", "" }, { "product_name", "Rondivo", "", "" },
            { "comments", std::string (10000, 'c'), "", "" }, { "preset_file", "<preset/>", "p.fx", "text/xml" } });
        ASSERT_TRUE (r && r->status == 200) << i;
    }
    // The free clip becomes a long take: 8 MB, far beyond what socket buffers hold.
    const auto take = s.service.dataFolder().getChildFile ("store/clips/21/snare.wav");
    ASSERT_TRUE (take.replaceWithText (juce::String::repeatedString ("s", 8 << 20)));

    // One address reads the long take a little at a time on eight connections, and asks for it
    // on eight more that never read.
    std::atomic<std::int64_t> mostAnyReaderGot { 0 };
    Background slow ([&] (std::atomic<bool>& stop)
    {
        std::vector<std::unique_ptr<RawConnection>> readers, silent;
        const auto request = std::string ("GET /audioclip/download/21 HTTP/1.1\r\nHost: x\r\n\r\n");
        for (int i = 0; i < 8; ++i)
        {
            readers.push_back (std::make_unique<RawConnection> (port, "127.0.0.2", 4096));
            readers.back()->send (request);
            silent.push_back (std::make_unique<RawConnection> (port, "127.0.0.2", 4096));
            silent.back()->send (request);
        }
        for (int turn = 1; ! stop && turn < 6000; ++turn)
        {
            for (auto& r : readers)
            {
                r->receive (1024, 0);
                mostAnyReaderGot = std::max<std::int64_t> (mostAnyReaderGot, (std::int64_t) r->receivedSoFar().size());
            }
            std::this_thread::sleep_for (std::chrono::milliseconds (100));
        }
    });
    // Another pipelines 500 long reads on each of sixteen connections and reads no answer.
    std::atomic<int> pipelinesStarted { 0 };
    Background pipelined ([&] (std::atomic<bool>& stop)
    {
        std::string burst;
        const std::string form = "product_name=Rondivo&page=1";
        for (int i = 0; i < 500; ++i)
            burst += "POST /presets/get_presets/ HTTP/1.1\r\nHost: x\r\nContent-Type: application/x-www-form-urlencoded\r\nContent-Length: "
                     + std::to_string (form.size()) + "\r\n\r\n" + form;
        std::vector<std::unique_ptr<RawConnection>> connections;
        std::vector<size_t> sent;
        for (int i = 0; i < 16; ++i)
        {
            connections.push_back (std::make_unique<RawConnection> (port, "127.0.0.4", 4096));
            sent.push_back (0);
        }
        for (int turn = 0; turn < 6000 && ! stop; ++turn)
        {
            int started = 0;
            for (size_t i = 0; i < connections.size(); ++i)
            {
                sent[i] = connections[i]->sendWithoutWaiting (burst, sent[i]);
                started += sent[i] > 0 ? 1 : 0;
            }
            pipelinesStarted = started;
            std::this_thread::sleep_for (std::chrono::milliseconds (100));
        }
    });
    // The attacks take hold: every pipeline has begun and the readers have had some of the take.
    for (int wait = 0; wait < 600 && (pipelinesStarted < 16 || mostAnyReaderGot == 0); ++wait)
        std::this_thread::sleep_for (std::chrono::milliseconds (100));
    ASSERT_EQ (pipelinesStarted, 16);
    ASSERT_GT (mostAnyReaderGot, 0);

    std::vector<int> downloads, reads;
    for (int i = 0; i < 20; ++i)
    {
        downloads.push_back (getFrom (port, loopback (3), "/market-store/presets/free.fx"));
        reads.push_back (postFrom (port, loopback (3).c_str(), "/presets/get_presets/", "product_name=Rondivo&search=Free").status);
    }
    // Served before the attackers were done: none of the readers has had the whole take.
    EXPECT_LT (mostAnyReaderGot, (std::int64_t) take.getSize());
    slow.stop();
    pipelined.stop();
    for (int i = 0; i < 20; ++i)
    {
        EXPECT_EQ (downloads[(size_t) i], 200) << "download " << i;
        EXPECT_EQ (reads[(size_t) i], 200) << "read " << i;
    }
}

TEST (ServiceFairness, AnAddressThatHasNotFailedIsCheckedWhileSixtyFourFlood)
{
    ServiceUnderTest s ({ "--hash-slots", "1", "--login-failures", "1000000", "--login-failures-per-address", "1000000",
                          "--login-failures-per-second", "1000000", "--sign-ups-per-address", "100" });
    ASSERT_TRUE (s.service.isRunning()) << s.service.problem();
    const auto port = s.service.getPort();
    ASSERT_FALSE (s.signUp ("owner@example.com", "owner").empty());
    for (int i = 0; i < 8; ++i)
        ASSERT_FALSE (s.signUp ("crowd" + std::to_string (i) + "@example.com", "crowd" + std::to_string (i)).empty()) << i;
    ASSERT_EQ (postFrom (port, loopback (3).c_str(), "/customer/login/", "email=owner&password=correct%20horse").status, 200);

    // One password check at a time: the flood's checks that are finished while an owner's login
    // is in hand are the turns the owner waited. Addresses take turns, so the owner waits for
    // the check under way and hardly another, never for a round of the sixty-four.
    constexpr int mostTurnsWaited = 8;
    for (const bool rightPasswords : { false, true })
    {
        std::atomic<bool> stop { false };
        std::atomic<int> checked { 0 };
        std::vector<std::atomic<int>> asked (64);
        std::vector<std::thread> flood;
        for (int a = 0; a < 64; ++a)
            flood.emplace_back ([&, a]
            {
                const auto from = loopback (10 + a);
                const auto form = rightPasswords ? "email=crowd" + std::to_string (a % 8) + "&password=correct%20horse"
                                                 : "email=crowd" + std::to_string (a % 8) + "&password=guess";
                for (int n = 0; ! stop && n < 100000; ++n)
                {
                    const auto status = postFrom (port, from.c_str(), "/customer/login/", form).status;
                    checked += status == 200 || status == 401 ? 1 : 0;
                    ++asked[(size_t) a];
                    if (status != 200 && status != 401)
                        std::this_thread::sleep_for (std::chrono::milliseconds (5));
                }
            });
        // Every flooding address has asked several times more than the owner's addresses.
        auto fewestAsked = [&]
        {
            int fewest = 1 << 30;
            for (auto& n : asked)
                fewest = std::min (fewest, n.load());
            return fewest;
        };
        for (int wait = 0; wait < 6000 && (fewestAsked() < 6 || checked < 3); ++wait)
            std::this_thread::sleep_for (std::chrono::milliseconds (10));

        std::vector<int> statuses, turnsWaited;
        for (int i = 0; i < 5; ++i)
        {
            const int before = checked;
            statuses.push_back (postFrom (port, loopback (3 + (i % 2)).c_str(), "/customer/login/", "email=owner&password=correct%20horse").status);
            turnsWaited.push_back (checked - before);
        }
        const int before = checked;
        for (int wait = 0; wait < 6000 && checked == before; ++wait)
            std::this_thread::sleep_for (std::chrono::milliseconds (10));
        const bool floodGoesOn = checked > before;
        const bool floodWarmedUp = fewestAsked() >= 6;
        stop = true;
        for (auto& t : flood)
            t.join();

        const char* what = rightPasswords ? "right passwords" : "wrong passwords";
        EXPECT_TRUE (floodWarmedUp) << what << ": every flooding address asked";
        EXPECT_TRUE (floodGoesOn) << what << ": the flood is still checked";
        for (size_t i = 0; i < statuses.size(); ++i)
        {
            EXPECT_EQ (statuses[i], 200) << what << ", login " << i;
            EXPECT_LE (turnsWaited[i], mostTurnsWaited) << what << ", login " << i << " waited for that many of the flood's checks";
        }
    }

    // The lock-out rules stay: guesses from one address close the account to that address.
    ServiceUnderTest locked ({ "--login-failures", "3" });
    ASSERT_TRUE (locked.service.isRunning()) << locked.service.problem();
    ASSERT_FALSE (locked.signUp ("owner@example.com", "owner").empty());
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ (postFrom (locked.service.getPort(), "127.0.0.2", "/customer/login/", "email=owner&password=guess").status, 401);
    const auto refused = postFrom (locked.service.getPort(), "127.0.0.2", "/customer/login/", "email=owner&password=correct%20horse");
    EXPECT_EQ (refused.status, 429);
    EXPECT_FALSE (refused.header ("Retry-After").empty());
}

TEST (ServiceFairness, TwentyFloodingAddressesLeaveAnotherItsConnection)
{
    ServiceUnderTest s ({ "--max-connections", "200", "--max-connections-per-address", "20", "--header-timeout", "60",
                          "--idle-timeout", "60" });
    ASSERT_TRUE (s.service.isRunning()) << s.service.problem();
    const auto port = s.service.getPort();

    // Twenty addresses each open twice their share of silent connections.
    std::vector<std::unique_ptr<RawConnection>> flood;
    for (int a = 0; a < 20; ++a)
        for (int i = 0; i < 40; ++i)
            flood.push_back (std::make_unique<RawConnection> (port, loopback (10 + a).c_str()));
    // Wait until the service has taken or closed them all: at most 200 may stay open. A loaded
    // machine can leave some in the listen queue for a while, to be taken after the newcomer's.
    const auto settled = std::chrono::steady_clock::now() + std::chrono::seconds (20);
    for (;;)
    {
        int closed = 0;
        for (auto& c : flood)
            closed += c->closedWithin (2) ? 1 : 0;
        if ((int) flood.size() - closed <= 200 || std::chrono::steady_clock::now() > settled)
            break;
        std::this_thread::sleep_for (std::chrono::milliseconds (50));
    }

    int answered = 0;
    std::string statuses;
    for (int i = 0; i < 20; ++i)
    {
        const int status = postFrom (port, "127.0.0.3", "/marketing/get_news/", "OS=OSX").status;
        answered += status == 200 ? 1 : 0;
        statuses += std::to_string (status) + " ";
    }
    EXPECT_EQ (answered, 20) << "answers: " << statuses;

    // The flood still holds what it was given: the reserve went to the newcomer, not to it.
    int open = 0;
    for (auto& c : flood)
        open += c->closedWithin (2) ? 0 : 1;
    EXPECT_GE (open, 150);
}
