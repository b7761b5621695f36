// One HTTP exchange read as a stream, against raw answers on loopback: bodies of every framing,
// answers cut short, a cancel from another thread, and the requests that must take JUCE's stream.

#include "online/HttpStream.h"
#include "online/RawHttpPeer.h"
#include "online/WebRequest.h"
#include "online/WebSettings.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace
{
// Collects the body until a read gives zero or a negative count. Both end the loop alike, so a
// caller has to ask isError() afterwards to tell a complete body from a broken one.
juce::String readAll (HttpStream& stream)
{
    juce::MemoryOutputStream body;
    char buffer[7];   // small, so reads cross what arrived in one piece
    for (;;)
    {
        const auto got = stream.read (buffer, (int) sizeof (buffer));
        if (got <= 0)
            break;
        // Only the bytes just received are appended, since a read may fill less than the buffer:
        // "hello" gives five of seven.
        body.write (buffer, (size_t) got);
    }
    return body.toString();
}
} // namespace

// Each canned answer is fetched once by GET and once by POST from the same peer, and both must
// give the same result.
TEST (HttpStream, AnswersArriveWholeWithTheirStatusHeadersAndFaults)
{
    // Over one read of the transfer, yet within what the peer writes in one go.
    const auto big = juce::String::repeatedString ("0123456789", 4000);
    struct Case
    {
        const char* what;
        juce::String answer;
        int status;
        juce::String body;
        juce::String header, headerValue;
        bool error;
    };
    // In the last case 1000 bytes are promised and 10 arrive before the close. The status is still
    // 200 and the 10 bytes are delivered; only the error flag shows the loss.
    const Case cases[] = {
        { "sized", "HTTP/1.1 200 OK\r\nContent-Length: 5\r\nX-Kind: sized\r\n\r\nhello", 200, "hello", "X-Kind", "sized", false },
        { "chunked", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n2\r\nde\r\n0\r\n\r\n", 200, "abcde", {}, {}, false },
        { "unsized, ended by the close", "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n" + big, 200, big, {}, {}, false },
        { "an error status with its body", "HTTP/1.1 404 Not Found\r\nContent-Length: 4\r\n\r\ngone", 404, "gone", {}, {}, false },
        { "the first header line is kept", "HTTP/1.1 302 Found\r\nLocation: /elsewhere\r\nContent-Length: 0\r\n\r\n", 302, {}, "Location", "/elsewhere", false },
        { "a header given twice", "HTTP/1.1 200 OK\r\nX-Two: a\r\nX-Two: b\r\nContent-Length: 0\r\n\r\n", 200, {}, "X-Two", "a,b", false },
        { "cut short", "HTTP/1.1 200 OK\r\nContent-Length: 1000\r\nConnection: close\r\n\r\nonly ten b", 200, "only ten b", {}, {}, true },
    };
    for (const auto& c : cases)
    {
        RawHttpPeer peer (c.answer, false);
        for (const bool post : { false, true })
        {
            auto stream = HttpStream::create (juce::URL (peer.address() + "x").withParameter ("a", "1"), post, {}, 5000);
            const auto what = juce::String (c.what) + (post ? " (POST)" : " (GET)");
            // Stops the test here, as the status and body checks mean nothing without a
            // connection.
            ASSERT_TRUE (stream->connect()) << what;
            EXPECT_EQ (stream->getStatusCode(), c.status) << what;
            const auto body = readAll (*stream);
            // Compared inside EXPECT_TRUE so that a mismatch prints the lengths and 20 characters,
            // not two bodies of 40000.
            EXPECT_TRUE (body == c.body) << what << ": " << body.length() << " of " << c.body.length() << " characters, "
                                         << body.substring (0, 20);
            EXPECT_TRUE (stream->isExhausted()) << what;
            // Asked only after the body was read, because a shortfall cannot be known when the
            // headers arrive.
            EXPECT_EQ (stream->isError(), c.error) << what;
            if (c.header.isNotEmpty())
            {
                EXPECT_EQ (stream->getResponseHeaders().getValue (c.header, {}), c.headerValue) << what;
            }
        }
    }

    // Nothing listening: no answer, and the stream says so.
    auto refused = HttpStream::create (juce::URL ("http://127.0.0.1:9/x"), false, {}, 2000);
    // Port 9 on loopback is expected to have no listener. A status of 0 stands for no answer at
    // all.
    EXPECT_FALSE (refused->connect());
    EXPECT_TRUE (refused->isError());
    EXPECT_EQ (refused->getStatusCode(), 0);
}

TEST (HttpStream, ARedirectNamingItsTargetFirstIsFollowed)
{
    // The target must exist first, since its address is written into the redirect's Location
    // header.
    RawHttpPeer target ("HTTP/1.1 200 OK\r\nContent-Length: 7\r\n\r\narrived", false);
    RawHttpPeer redirect ("HTTP/1.1 302 Found\r\nLocation: " + target.address() + "there\r\nContent-Length: 0\r\n\r\n", false);
    const auto reply = WebRequest::send (juce::URL (redirect.address() + "here"), WebRequest::Method::get, 5000);
    EXPECT_TRUE (reply.connected);
    // The reply describes the last answer of the chain, so 200 is expected and not the 302.
    EXPECT_EQ (reply.status, 200);
    EXPECT_EQ (reply.text, "arrived");
    EXPECT_EQ (target.accepted(), 1);
}

TEST (HttpStream, ACancelFromAnotherThreadEndsAReadThatWaits)
{
    // The answer promises more than it sends and the connection stays open.
    RawHttpPeer stalled ("HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\nfirst", true);
    // The two-minute time-out is far longer than the 20 seconds allowed below, so a read that ends
    // in time was ended by the cancel.
    auto stream = HttpStream::create (juce::URL (stalled.address() + "x"), false, {}, 120000);
    ASSERT_TRUE (stream->connect());

    juce::WaitableEvent finished;
    // Starts at -1 so that a read that never returned cannot pass for one that gave zero bytes.
    std::atomic<int> got { -1 };
    std::thread reader ([&]
    {
        // As large as the promised body, so the five bytes of "first" cannot satisfy the read and
        // it has to wait for more.
        char buffer[100000];
        got = stream->read (buffer, (int) sizeof (buffer));
        finished.signal();
    });
    EXPECT_FALSE (finished.wait (300)) << "the read should wait for the rest of the body";
    stream->cancel();
    // An EXPECT and not an ASSERT: leaving the test before the join would destroy a running
    // std::thread, which terminates the program.
    EXPECT_TRUE (finished.wait (20000)) << "the cancel did not end the read";
    reader.join();
    // What arrived before the cancel is still handed over, and the error flag marks it as
    // incomplete.
    EXPECT_EQ (got.load(), 5);
    EXPECT_TRUE (stream->isError());
    stalled.release();
}

TEST (HttpStream, RequestsToAServiceGivenALeastWaitOutwaitTheirOwnTimeOut)
{
    // Two peers that take a request and never answer; one is a service given a least wait.
    RawHttpPeer slowService ({}, true), other ({}, true);
    // The least wait of ten minutes is tied to this peer's address and outweighs the one second
    // passed with the request.
    setLeastAnswerWait (slowService.address(), 600000);

    // Any other address keeps the request's own second: it gives up by itself.
    EXPECT_FALSE (WebRequest::send (juce::URL (other.address() + "x"), WebRequest::Method::post, 1000).connected);

    // Manual reset keeps the event signalled after a wait. Should the request give up early, the
    // first check fails and the later wait still returns at once.
    juce::WaitableEvent finished (true);
    std::thread client ([&]
    {
        WebRequest::send (juce::URL (slowService.address() + "x"), WebRequest::Method::post, 1000);
        finished.signal();
    });
    // Four seconds are well past the request's own second and far below the ten minutes.
    EXPECT_FALSE (finished.wait (4000)) << "the request gave up on the service after its own time-out";
    // The service lets go: the request ends without an answer.
    slowService.release();
    // One minute is still short of the least wait, so the end must come from the release.
    EXPECT_TRUE (finished.wait (60000));
    client.join();
    // The setting is held outside this test, so it is set back to zero here.
    setLeastAnswerWait (slowService.address(), 0);
    other.release();
}

// The choice is made from the URL alone, with no peer running and the named file not created by
// the test. Parameters and raw POST data do not count as uploads; an attached file or memory block
// does.
TEST (HttpStream, OnlyRequestsWithFilesToUploadTakeJucesStream)
{
    const juce::URL base ("https://api.example.com/presets/upload_preset/?x=1");
    juce::MemoryBlock data ("abc", 3);
    const auto file = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("upload.fx");

    struct Case { const char* what; juce::URL url; bool uploads; };
    const Case cases[] = {
        { "plain", juce::URL ("https://api.example.com/a"), false },
        { "query in the text", base, false },
        { "parameters, repeated names, empty values", base.withParameter ("a", "1").withParameter ("a", "").withParameter ("b c", "d&e"), false },
        { "post data", juce::URL ("https://api.example.com/a").withPOSTData ("raw body"), false },
        { "a file", base.withParameter ("name", "Mine").withFileToUpload ("preset_file", file, "txt"), true },
        { "data", base.withDataToUpload ("clip", "clip.wav", data, "audio/wav"), true },
    };
    for (const auto& c : cases)
        EXPECT_EQ (HttpStream::carriesUploads (c.url), c.uploads) << c.what;
}
