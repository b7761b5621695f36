// The web client against the real service on loopback (and a misbehaving peer for failures).

#include "framework/globals.h"
#include "online/API_Adaptor.h"
#include "online/DownloadLocations.h"
#include "online/RawHttpPeer.h"
#include "online/ReplySnapshot.h"
#include "online/WebSettings.h"
#include "support/ServiceFixture.h"
#include "support/TestSupport.h"
#include "online/ServiceClientTest.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include <sys/stat.h>

using rondivo::test::pumpMessages;
using rondivo::test::pumpUntil;
using rondivo::test::ServiceFixture;
using rondivo::test::TempFolder;

namespace
{
// Change messages are delivered on the message thread, so the plain int needs no lock and moves
// only while messages are pumped. Several changes may be merged into one callback, which is why
// the tests ask for more than 0 and not for an exact number.
struct ChangeCounter : juce::ChangeListener
{
    void changeListenerCallback (juce::ChangeBroadcaster*) override { ++count; }
    int count = 0;
};

/** The reply store as a list of addresses, oldest first. */
juce::StringArray storedAddresses (API_Adaptor& client)
{
    juce::StringArray out;
    // The worker thread stores replies too, so the list is read under its lock. The addresses are
    // taken without parameters, so two searches that differ in their page look alike here.
    const juce::ScopedLock sl (client.responseLock);
    for (auto& r : client.responses)
        out.add (r.url.toString (false));
    return out;
}

// The length counts UTF-8 bytes, not characters; with a character count, text beyond ASCII would
// be cut short by the receiver.
juce::String okAnswer (const juce::String& body)
{
    return "HTTP/1.1 200 OK\r\nContent-Length: " + juce::String (body.getNumBytesAsUTF8()) + "\r\nConnection: close\r\n\r\n" + body;
}

class ClientTest : public ServiceClientTest
{
protected:
    void TearDown() override
    {
        // The test body has ended by now, and the clocks set there capture its local variables.
        // The clock must be put back before the base class takes anything down, or a late reading
        // would use a variable that is gone.
        API_Adaptor::setClockForTesting (nullptr);
        ServiceClientTest::TearDown();
    }

    // Reads the base address at the time of the call, so a URL built before the address changes
    // keeps pointing to the old one.
    juce::URL endpoint (const juce::String& path) const { return juce::URL (apiBaseAddress() + path); }

};

//==============================================================================
TEST_F (ClientTest, SameRequestQueuedTwiceWhileBusyIsSentOnceWithItsFormBody)
{
    RawHttpPeer slow ({}, true);   // keeps the worker busy until released
    API_Adaptor client;
    // Far longer than the test needs, so that the held request does not time out and free the
    // worker before release().
    client.connectionTimeoutMs = 60000;
    ChangeCounter changes;
    client.addChangeListener (&changes);

    client.addRequest (juce::URL (slow.address() + "busy/"));
    // Once the peer has accepted, the worker is inside this request, and what is added next stays
    // in the queue where it can be counted.
    ASSERT_TRUE (pumpUntil ([&] { return slow.accepted() == 1; }, rondivo::test::ServiceFixture::answerWaitMs));

    const auto search = endpoint ("audioclip/search_audio/").withParameter ("search", "kick one").withParameter ("page", "1");
    const auto other = endpoint ("audioclip/search_audio/").withParameter ("search", "kick one").withParameter ("page", "2");
    client.addRequest (search);
    client.addRequest (search);
    client.addRequest (other);
    {
        const juce::ScopedLock sl (client.requestLock);
        // Three were added and two remain: the repeated search is dropped, while the one for page
        // 2 differs in a parameter and stays.
        EXPECT_EQ (client.requests.size(), 2);
    }

    slow.release();
    // Both log lines, a delivered change and a finished worker are needed. The log alone could be
    // complete before the last reply is stored.
    ASSERT_TRUE (pumpUntil ([&] { return logged ("audioclip/search_audio/").size() >= 2 && changes.count > 0 && ! client.isThreadRunning(); }, rondivo::test::ServiceFixture::answerWaitMs));
    // Gives a third, unwanted request the time to show up in the log.
    pumpMessages (300);

    const auto lines = logged ("audioclip/search_audio/");
    ASSERT_EQ (lines.size(), 2) << lines.joinIntoString ("\n");
    // The form body in the log is compared with the query part of the URL, which also pins that
    // requests go out in the order they were queued.
    EXPECT_EQ (lines[0].fromLastOccurrenceOf ("\t", false, false), search.toString (true).fromFirstOccurrenceOf ("?", false, false));
    EXPECT_EQ (lines[1].fromLastOccurrenceOf ("\t", false, false), other.toString (true).fromFirstOccurrenceOf ("?", false, false));

    // The second reply of the same address replaced the first.
    const auto reply = client.getMostRecentResponseOfType (endpoint ("audioclip/search_audio/"));
    EXPECT_EQ (reply.url.toString (true), other.toString (true));
    EXPECT_TRUE (reply.tree.getChildWithName ("clips").isValid());
    // The held request has its own entry although its peer sent no content, and it comes first
    // because it finished first.
    EXPECT_EQ (storedAddresses (client).joinIntoString (","), juce::String (slow.address() + "busy/,") + endpoint ("audioclip/search_audio/").toString (false));
    client.removeChangeListener (&changes);
}

// A message thread held up longer than a reply's lifetime (a slow scan, a modal loop) must
// still find what came meanwhile: the worker's own prune after each run leaves replies no
// listener has seen, and their lifetime starts at the message thread's first look.
TEST_F (ClientTest, RepliesThatCameWhileTheMessageThreadWasAwayWaitForItsFirstLook)
{
    // The counter holds at most 4294967295, so adding 60000 wraps it round to 52704. An age found
    // by comparing the two values directly would be wrong here. It is atomic because other threads
    // read it too.
    std::atomic<juce::uint32> clock { 4294960000u };   // across the wrap of the millisecond counter
    API_Adaptor::setClockForTesting ([&clock] { return clock.load(); });
    API_Adaptor client;

    // A download is stored under the URL of its local file, with the file's path as text.
    const auto download = juce::URL (juce::File ("/tmp/pack.zip"));
    const auto info = endpoint ("registration/get_user_info/");
    client.saveResponse (download, "/tmp/pack.zip");
    client.saveResponse (info, "{\"userId\": 7}");

    clock += 60000;
    // The prune behaves differently off the message thread, so it runs on a thread of its own. The
    // immediate join keeps the steps in order: 60000 ms have passed, yet both replies stay because
    // nobody has looked at them.
    std::thread ([&client] { client.removeOldResponses(); }).join();   // as the worker does after a run
    ASSERT_EQ (storedAddresses (client).size(), 2) << "pruned before any listener saw them";

    // This look from the message thread starts the lifetime of both replies, at a clock value of
    // 52704 and not at the time they were saved.
    const auto seen = takeReplySnapshot (client, 1);   // a listener's look, pruning as the store is full
    ASSERT_EQ (seen.size(), 2);
    EXPECT_EQ (seen[0].text, "/tmp/pack.zip");
    EXPECT_EQ ((int) seen[1].tree["userId"], 7);

    // The limit is inclusive: a reply exactly as old as the lifetime stays, and the single
    // millisecond added below tips it over.
    clock += API_Adaptor::replyLifetimeMs;
    std::thread ([&client] { client.removeOldResponses(); }).join();
    EXPECT_EQ (storedAddresses (client).size(), 2) << "a whole lifetime after the first look is kept";
    clock += 1;
    std::thread ([&client] { client.removeOldResponses(); }).join();
    EXPECT_TRUE (storedAddresses (client).isEmpty()) << "seen and older than the lifetime: pruned by the worker too";
}

TEST_F (ClientTest, RepliesAgeAndAreStoredByTheirRules)
{
    // Adding 5000 passes the wrap and gives 3704, so the ages below have to be right across it. A
    // plain variable will do here, since no worker is started.
    juce::uint32 clock = 4294966000u;   // near the wrap of the millisecond counter
    API_Adaptor::setClockForTesting ([&clock] { return clock; });
    API_Adaptor client;

    const auto a = endpoint ("presets/get_preset/").withParameter ("preset_id", "10");
    client.saveResponse (a, "OK");
    client.saveResponse (endpoint ("marketing/get_news/"), "");
    client.saveResponse (endpoint ("presets/get_pack/"), "file:///tmp/x");
    ASSERT_EQ (storedAddresses (client).size(), 2) << "an answer starting with \"file\" is not stored";
    client.removeOldResponses();   // the message thread's first look: their lifetime starts here

    // The lookup ignores parameters: the reply was saved with preset_id=10 and is found with
    // other=1. Its text is no JSON, so it gets an empty "response" tree, not an invalid one.
    auto ok = client.getMostRecentResponseOfType (endpoint ("presets/get_preset/").withParameter ("other", "1"));
    EXPECT_EQ (ok.text, "OK");
    EXPECT_TRUE (ok.tree.hasType ("response"));
    EXPECT_EQ (ok.tree.getNumProperties() + ok.tree.getNumChildren(), 0);
    // A time of 0 marks the empty reply returned when no address matches.
    EXPECT_EQ (client.getMostRecentResponseOfType (endpoint ("PRESETS/get_preset/")).time, 0u) << "addresses compare with case";

    clock += 5000;
    client.removeOldResponses();
    EXPECT_EQ (storedAddresses (client).size(), 2) << "5000 ms old survives";
    clock += 1;
    // Saved in the same millisecond in which the two older replies pass their limit, so the prune
    // has to tell them apart.
    client.saveResponse (endpoint ("registration/get_user_info/"), "{\"userId\": 7}");
    client.removeOldResponses();
    EXPECT_EQ (storedAddresses (client), juce::StringArray (endpoint ("registration/get_user_info/").toString (false))) << "5001 ms old is pruned";
    EXPECT_EQ ((int) client.getLastTree()["userId"], 7);

    auto stored = client.getMostRecentResponseOfType (endpoint ("registration/get_user_info/"));
    // Turning the stored address into capitals would make a lookup fail, as shown above, but
    // removal still finds the reply.
    stored.url = juce::URL (stored.url.toString (true).toUpperCase());
    client.removeResponse (stored);
    EXPECT_TRUE (storedAddresses (client).isEmpty()) << "removal ignores letter case";
    EXPECT_FALSE (client.getLastTree().isValid());
}

// Listeners wait for a change after every request, so one must come even when there is nothing
// useful to hand over: after a time-out, and after an answer that is not stored.
TEST_F (ClientTest, TimeOutsAndFileAnswersStillAnnounceTheRun)
{
    RawHttpPeer mute ({}, true);
    RawHttpPeer odd (okAnswer ("file: not a reply"), false);
    API_Adaptor client;
    client.connectionTimeoutMs = 1000;
    ChangeCounter changes;
    client.addChangeListener (&changes);

    const juce::URL hanging (mute.address() + "hang/");
    client.addRequest (hanging);
    ASSERT_TRUE (pumpUntil ([&] { return changes.count > 0; }, rondivo::test::ServiceFixture::answerWaitMs));
    const auto timedOut = client.getMostRecentResponseOfType (hanging);
    // A time-out leaves a reply with the address and no content, so a listener can tell which
    // request failed.
    EXPECT_EQ (timedOut.url.toString (true), hanging.toString (true));
    EXPECT_TRUE (timedOut.text.isEmpty());
    EXPECT_EQ (timedOut.tree.getNumProperties() + timedOut.tree.getNumChildren(), 0);

    changes.count = 0;
    client.addRequest (juce::URL (odd.address() + "odd/"));
    ASSERT_TRUE (pumpUntil ([&] { return changes.count > 0; }, rondivo::test::ServiceFixture::answerWaitMs));
    // Still the one reply from the time-out: the answer beginning with "file" was announced but
    // not stored.
    EXPECT_EQ (storedAddresses (client).size(), 1);
    client.removeChangeListener (&changes);
}

TEST_F (ClientTest, ASynchronousCallReturnsItsOwnAnswerWhateverListenersTakeOffTheStore)
{
    // A unit's listener takes each stored answer off as soon as it has handled it, on the message
    // thread, while a job's synchronous call on another thread waits for its answer: the call must
    // still hand back what it was answered, never an empty reply or someone else's.
    RawHttpPeer peer (okAnswer ("{\"id\": 5}"), false);
    API_Adaptor client;
    // The taker looks this address up without the call parameter and still matches each reply of
    // the loop, because lookups ignore parameters.
    const juce::URL request (peer.address() + "presets/get_preset/");

    std::atomic<bool> done { false };
    std::thread taker ([&]
    {
        // Runs without a pause, so that a removal can fall at any point between storing a reply
        // and returning it.
        while (! done)
            client.removeResponse (client.getMostRecentResponseOfType (request));
    });
    int lost = 0;
    for (int call = 0; call < 60; ++call)
    {
        // The running number makes every request distinct; the peer sends the same body each time,
        // so without it a reply to another call would go unnoticed.
        const auto reply = client.makeAPICall (request.withParameter ("call", juce::String (call)), true);
        // Adds 0 only if the status, the id and the call number are all right, and 1 otherwise.
        lost += reply.status == 200 && (int) reply.tree["id"] == 5 && reply.url.getParameterValues()[0] == juce::String (call) ? 0 : 1;
    }
    done = true;
    // The thread uses the client and the request by reference, so it has to end before they go out
    // of scope.
    taker.join();
    EXPECT_EQ (lost, 0) << "calls that did not get their own answer back";
    // One connection for each of the 60 calls: none was repeated to make up for a lost answer.
    EXPECT_EQ (peer.accepted(), 60);
}

TEST_F (ClientTest, FollowsOnlySafeAddressesAndFewRedirects)
{
    RawHttpPeer toPlainWeb ("HTTP/1.1 302 Found\r\nServer: peer\r\nLocation: http://example.com/x\r\nContent-Length: 0\r\n\r\n", false);
    RawHttpPeer loop ("HTTP/1.1 302 Found\r\nServer: peer\r\nLocation: /again\r\nContent-Length: 0\r\n\r\n", false);
    RawHttpPeer toService ("HTTP/1.1 307 Temporary Redirect\r\nServer: peer\r\nLocation: " + service.baseAddress()
                               + "marketing/get_news/\r\nContent-Length: 0\r\n\r\n", false);

    // The visit count tells a refusal before sending (0) from one that came after the peer had
    // answered (1 or more). Where no peer is involved the pointer is null and the count is not
    // looked at.
    struct Case { juce::String url; bool answered; int peerVisits; const RawHttpPeer* peer; };
    const Case cases[] = {
        { "http://192.0.2.1/x", false, 0, nullptr },           // plain http off loopback: never sent
        { "ftp://127.0.0.1/x", false, 0, nullptr },
        { toPlainWeb.address() + "x", false, 1, &toPlainWeb }, // redirect off loopback refused
        { loop.address() + "x", false, 6, &loop },             // the first try and five redirects, no more
        { toService.address() + "x", true, 1, &toService },
    };
    for (auto& c : cases)
    {
        const auto reply = WebRequest::send (juce::URL (c.url).withParameter ("OS", "OSX"), WebRequest::Method::post, 2000);
        // A refused redirect counts as not connected, even though the peer itself did answer.
        EXPECT_EQ (reply.connected, c.answered) << c.url;
        if (c.peer != nullptr)
        {
            EXPECT_EQ (c.peer->accepted(), c.peerVisits) << c.url;
        }
    }
    ASSERT_TRUE (pumpUntil ([&] { return logged ("marketing/get_news/").size() == 1; }, rondivo::test::ServiceFixture::answerWaitMs));
    EXPECT_TRUE (logged ("marketing/get_news/")[0].endsWith ("OS=OSX")) << "a 307 repeats the form body";
}

TEST_F (ClientTest, SessionTokenActsForTheUserAndStaysPrivate)
{
    // This registration goes out as a bare call and its token is merely read from the reply. No
    // session is set yet, so the first request for private details below goes out without one.
    const auto login = API_Adaptor().makeAPICall (endpoint ("customer/register/")
                                                      .withParameter ("email", "dj@example.com")
                                                      .withParameter ("password", "correct horse")
                                                      .withParameter ("user_name", "dj"), true);
    const auto token = login.tree["token"].toString();
    ASSERT_TRUE (token.isNotEmpty()) << login.text;

    API_Adaptor client;
    const auto info = endpoint ("registration/get_user_info/").withParameter ("user_email", "dj@example.com");
    // The address alone is not enough to get the details: the same request is refused here and
    // answered once the token is set.
    EXPECT_TRUE (client.makeAPICall (info, true).tree.hasProperty ("error_message")) << "no token, no private details";

    ASSERT_TRUE (UserSession::setToken (token));
    struct stat st {};
    ASSERT_EQ (stat (UserSession::tokenFile().getFullPathName().toRawUTF8(), &st), 0);
    // The mask leaves the permission bits, and 0600 lets just the owner read and write the file.
    EXPECT_EQ (st.st_mode & 0777, 0600u);
    // Reloading first makes the next check about what was stored in the file, not about what
    // setToken left in memory.
    UserSession::reload();
    EXPECT_EQ (UserSession::getToken(), token);

    const auto mine = client.makeAPICall (info, true);
    EXPECT_EQ (mine.tree["email"].toString(), "dj@example.com") << mine.text;

    // Setting an empty token signs out, and it must remove the file, not leave an empty one
    // behind.
    ASSERT_TRUE (UserSession::setToken ({}));
    EXPECT_FALSE (UserSession::tokenFile().exists());
}

TEST_F (ClientTest, QueuedUploadsAndOwnTimeOutCallsActForTheSignedInUser)
{
    // fetchText is static and hands back the plain text, so the reply is parsed here and no client
    // is needed.
    const auto reply = API_Adaptor::fetchText (endpoint ("customer/register/")
                                                   .withParameter ("email", "maker@example.com")
                                                   .withParameter ("password", "correct horse")
                                                   .withParameter ("user_name", "maker"), 6000);
    const auto account = juce::JSON::parse (reply);
    ASSERT_TRUE (UserSession::setToken (account["token"].toString())) << reply;

    TempFolder folder;
    const auto presetFile = folder / "Mine.fx";
    presetFile.replaceWithText ("<preset name=\"Mine\"/>");

    API_Adaptor client;
    ChangeCounter changes;
    client.addChangeListener (&changes);
    // Attaching a file turns the request into a multipart one. The email is added after the file
    // to show that later parameters still become form fields.
    const auto upload = endpoint ("presets/upload_preset/")
                            .withParameter ("name", "Mine")
                            .withParameter ("product_name", "Rondivo")
                            .withFileToUpload ("preset_file", presetFile, "txt")
                            .withParameter ("user_email", "maker@example.com");
    client.addRequest (upload);
    ASSERT_TRUE (pumpUntil ([&] { return changes.count > 0; }, rondivo::test::ServiceFixture::answerWaitMs));
    const auto stored = client.getMostRecentResponseOfType (upload);
    EXPECT_GT ((int) stored.tree["id"], 0) << stored.text;
    EXPECT_EQ (stored.tree["user_name"].toString(), "maker");
    ASSERT_TRUE (pumpUntil ([&] { return logged ("presets/upload_preset/").size() == 1; }, rondivo::test::ServiceFixture::answerWaitMs));
    EXPECT_TRUE (logged ("presets/upload_preset/")[0].endsWith ("multipart: name preset_file product_name user_email"));

    // A GET with its own time-out: the clip purchase carries its parameters in the query.
    const auto bought = juce::JSON::parse (API_Adaptor::fetchText (endpoint ("clips/purchase")
                                                                       .withParameter ("user_id", account["id"].toString())
                                                                       .withParameter ("clip_id", "20"),
                                                                   20000, WebRequest::Method::get));
    // The clip costs 2, so the new account is left with 98.
    EXPECT_DOUBLE_EQ ((double) bought["balance"], 98.0);
    ASSERT_TRUE (pumpUntil ([&] { return logged ("clips/purchase").size() == 1; }, rondivo::test::ServiceFixture::answerWaitMs));
    EXPECT_TRUE (logged ("clips/purchase")[0].endsWith ("user_id=" + account["id"].toString() + "&clip_id=20"));
    client.removeChangeListener (&changes);
}

//==============================================================================
TEST_F (ClientTest, DownloadsArriveWholeOrNotAtAll)
{
    // Announces 1000 bytes and closes after 10, so the transfer starts well and the loss shows at
    // its end.
    RawHttpPeer cut ("HTTP/1.1 200 OK\r\nContent-Length: 1000\r\nConnection: close\r\n\r\nonly ten b", false);

    // An empty content means that no file may appear.
    struct Case { const char* what; juce::String url; juce::String content; };
    const auto store = service.baseAddress() + "market-store/";
    const Case cases[] = {
        { "free file", store + "clips/21/snare.wav", "snare audio" },
        { "HTTP error (paid file, not owned)", store + "clips/20/kick%20one.wav", {} },
        { "HTTP error (missing)", store + "nothing/here.wav", {} },
        { "cut off", cut.address() + "cut/file.wav", {} },
        { "connection refused", "http://127.0.0.1:9/refused/file.wav", {} },
    };

    API_Adaptor client;
    ChangeCounter changes;
    client.addChangeListener (&changes);
    for (auto& c : cases)
    {
        changes.count = 0;
        const juce::URL url (c.url);
        const auto target = getLocalFileForDownload (url);
        ASSERT_NE (target, juce::File()) << c.what;
        client.download (url);
        // Waits for the announcement and for both the download and the worker to end, so the next
        // case starts from an idle client and its change count is its own.
        ASSERT_TRUE (pumpUntil ([&] { return changes.count > 0 && ! client.isDownloading() && ! client.isThreadRunning(); }, rondivo::test::ServiceFixture::answerWaitMs)) << c.what;

        const bool expectFile = c.content.isNotEmpty();
        EXPECT_EQ (target.existsAsFile(), expectFile) << c.what;
        if (expectFile)
        {
            EXPECT_EQ (target.loadFileAsString(), c.content) << c.what;
        }
        // The cases map to different local folders, so the count covers one download: 1 for the
        // finished file, 0 after a failure. A leftover under a temporary name would raise it.
        EXPECT_EQ (target.getParentDirectory().getNumberOfChildFiles (juce::File::findFiles), expectFile ? 1 : 0)
            << c.what << ": no partial file is left";

        // The outcome is stored under the URL of the local file: the full path as text means
        // success, an empty text means failure.
        const auto reply = client.getMostRecentResponseOfType (juce::URL (target));
        EXPECT_EQ (reply.text, expectFile ? target.getFullPathName() : juce::String()) << c.what;
        EXPECT_EQ (client.downloadProgress.load(), 0) << c.what;
    }

    // An existing file is not fetched again.
    pumpMessages (200);
    changes.count = 0;
    client.download (juce::URL (store + "clips/21/snare.wav"));
    pumpMessages (300);
    EXPECT_EQ (changes.count, 0);
    client.removeChangeListener (&changes);
}

TEST_F (ClientTest, ProgressWithoutLengthAndTheTenDownloadLimit)
{
    // More than one read's worth, so progress is reported while the connection stays open.
    const juce::String body = juce::String::repeatedString ("hello", 20000);
    // Without a Content-Length the closing of the connection marks the end of the body. All 100000
    // bytes can be there, but the download is not finished until release().
    RawHttpPeer unsized ("HTTP/1.1 200 OK\r\nServer: peer\r\nConnection: close\r\n\r\n" + body, true);
    API_Adaptor client;
    const juce::URL url (unsized.address() + "unsized/a.wav");
    client.download (url);
    ASSERT_TRUE (pumpUntil ([&] { return client.downloadProgress.load() == 100; }, rondivo::test::ServiceFixture::answerWaitMs)) << "unknown length counts as 100";
    // A progress of 100 does not mean done: with an unknown length the transfer is still open at
    // this point.
    EXPECT_TRUE (client.isDownloading());
    EXPECT_TRUE (client.isDownloading (getLocalFileForDownload (url)));
    unsized.release();
    ASSERT_TRUE (pumpUntil ([&] { return ! client.isDownloading(); }, rondivo::test::ServiceFixture::answerWaitMs));
    EXPECT_EQ (getLocalFileForDownload (url).loadFileAsString(), body);

    // Sends 1 of 100 bytes and then holds the connection, so every download started here stays
    // active and keeps its place.
    RawHttpPeer stalled ("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nx", true);
    API_Adaptor many;
    for (int i = 0; i < 11; ++i)
        many.download (juce::URL (stalled.address() + "many/" + juce::String (i) + ".wav"));
    // An empty queue and a stopped worker show that the eleventh request was taken up and dropped,
    // not left waiting for a free place.
    ASSERT_TRUE (pumpUntil ([&] {
        const juce::ScopedLock sl (many.requestLock);
        return many.requests.isEmpty() && ! many.isThreadRunning() && stalled.accepted() == 10;
    }, rondivo::test::ServiceFixture::answerWaitMs));
    pumpMessages (300);
    EXPECT_EQ (stalled.accepted(), 10) << "the eleventh download is abandoned";
    EXPECT_FALSE (many.isDownloading (getLocalFileForDownload (juce::URL (stalled.address() + "many/10.wav"))));
    EXPECT_TRUE (many.isDownloading (getLocalFileForDownload (juce::URL (stalled.address() + "many/0.wav"))));

    // Closing the connections leaves the ten downloads 99 bytes short. They end as failures, and
    // the folder they share must be empty.
    stalled.release();
    ASSERT_TRUE (pumpUntil ([&] { return ! many.isDownloading(); }, rondivo::test::ServiceFixture::answerWaitMs));
    EXPECT_EQ (getLocalFileForDownload (juce::URL (stalled.address() + "many/0.wav")).getParentDirectory()
                   .getNumberOfChildFiles (juce::File::findFiles), 0);
}

//==============================================================================
TEST_F (ClientTest, DestroyingTheClientDoesNotWaitForAHangingServer)
{
    RawHttpPeer mute ({}, true);
    auto client = std::make_unique<API_Adaptor>();
    // Twelve times the bound checked below, so a destructor that waited for the time-out could not
    // pass.
    client->connectionTimeoutMs = 120000;
    client->addRequest (juce::URL (mute.address() + "hang/"));
    ASSERT_TRUE (pumpUntil ([&] { return mute.accepted() == 1; }, rondivo::test::ServiceFixture::answerWaitMs));

    const auto start = juce::Time::getMillisecondCounter();
    client.reset();
    // Unsigned subtraction gives the right span even if the millisecond counter wraps in between.
    EXPECT_LT (juce::Time::getMillisecondCounter() - start, 10000u) << "the transfer is cancelled, not waited out";
}

TEST_F (ClientTest, SelfDeletingClientSendsOnlyItsFirstRequest)
{
    // Nothing here deletes the client, as it does so itself after its run. The weak reference
    // turns null at that moment and is the only safe way to ask.
    auto* once = new API_Adaptor_Deleting();
    juce::WeakReference<API_Adaptor> alive (once);
    once->addRequest (endpoint ("usage/start_session/").withParameter ("user_email", "").withParameter ("product_name", "Rondivo"));
    // Queued before any message is pumped and so waiting while the first request runs, yet it goes
    // away with the client.
    once->addRequest (endpoint ("send_error_email/").withParameter ("subject", "ERROR"));
    ASSERT_TRUE (pumpUntil ([&] { return alive == nullptr; }, rondivo::test::ServiceFixture::answerWaitMs));
    pumpMessages (300);
    EXPECT_EQ (logged ("usage/start_session/").size(), 1);
    EXPECT_EQ (logged ("send_error_email/").size(), 0);
}

TEST_F (ClientTest, SearchRequestsCarryTheirSettings)
{
    API_Adaptor client;
    struct Case { const char* what; SearchParameters p; const char* path; const char* body; };
    // Starts from the default parameters and applies one change, so a row names just what differs
    // from the defaults.
    auto with = [] (auto change) { SearchParameters p; change (p); return p; };
    // The bodies also pin which settings are left out. Bounds of 80 and 92.5 are both sent, while
    // with 79.5 and 84.9 neither is; an artist id suppresses the name; kind 2 goes to the preset
    // address with its own parameters.
    const Case cases[] = {
        { "defaults", {}, "audioclip/search_audio/", "search&searchPlatform=QV%20Rondivo&page=1" },
        { "tempo bounds", with ([] (auto& p) { p.bpmLow = 80.0f; p.bpmHigh = 92.5f; p.search = "a"; }),
          "audioclip/search_audio/", "search=a&searchPlatform=QV%20Rondivo&page=1&bpm_low=80&bpm_high=92.5" },
        { "tempo too low", with ([] (auto& p) { p.bpmLow = 79.5f; p.bpmHigh = 84.9f; p.search = "b"; }),
          "audioclip/search_audio/", "search=b&searchPlatform=QV%20Rondivo&page=1" },
        { "artist id wins", with ([] (auto& p) { p.artistId = 7; p.artistName = "x"; p.search = "c"; }),
          "audioclip/search_audio/", "search=c&searchPlatform=QV%20Rondivo&page=1&artist=7" },
        { "presets", with ([] (auto& p) { p.kind = 2; p.productName = "Rondivo"; p.packId = 12; p.ownedOnly = true; }),
          "presets/get_presets/", "product_name=Rondivo&user_email&page=1&pack_id=12&owned_only=1" },
        { "pack listing", with ([] (auto& p) { p.packId = 5; p.page = 2; }),
          "audioclip/search_audio/", "pack=5&search&searchPlatform=QV%20Rondivo&page=2" },
    };
    for (auto& c : cases)
    {
        // The number of lines so far is also the index of the line this search will add, so
        // earlier rows using the same path do not interfere.
        const auto before = logged (c.path).size();
        client.refreshSearch (c.p);
        ASSERT_TRUE (pumpUntil ([&] { return logged (c.path).size() > before; }, rondivo::test::ServiceFixture::answerWaitMs)) << c.what;
        EXPECT_EQ (logged (c.path)[before].fromLastOccurrenceOf ("\t", false, false), juce::String (c.body)) << c.what;
    }
    EXPECT_EQ (client.searchParameters.page, 0) << "a pack listing waits for the reply's paging";
    EXPECT_EQ (client.searchParameters.pages, 1);

    // Sets up an ordinary search on its last page, 3 of 3; the pack id of the last case is cleared
    // so that its listing plays no part.
    client.searchParameters.page = 3;
    client.searchParameters.pages = 3;
    client.searchParameters.packId = -1;
    const auto before = logged ("audioclip/search_audio/").size();
    client.nextPageOfSearchResults();
    pumpMessages (300);
    EXPECT_EQ (logged ("audioclip/search_audio/").size(), before) << "no page beyond the last";
}
} // namespace
