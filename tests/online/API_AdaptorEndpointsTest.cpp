// Account and market content operations of the web client, against the real service.

#include "framework/MySharedData.h"
#include "framework/globals.h"
#include "online/API_Adaptor.h"
#include "online/DownloadLocations.h"
#include "online/MessageWindowHook.h"
#include "online/WebSettings.h"
#include "support/ServiceFixture.h"
#include "support/ScopedHook.h"
#include "support/TestSupport.h"
#include "online/ServiceClientTest.h"
#include "online/RawHttpPeer.h"

#include <gtest/gtest.h>

#include <unistd.h>

using rondivo::test::pumpUntil;
using rondivo::test::ServiceFixture;
using rondivo::test::TempFolder;

namespace
{
// Gives each test an empty user tree and no preset folder, and clears both again afterwards. The
// tree is shared within the process and the presets lie on disk, so what one test leaves there
// could change the outcome of the next.
class EndpointTest : public ServiceClientTest
{
protected:
    void SetUp() override
    {
        ServiceClientTest::SetUp();
        // A skip in the base SetUp leaves just that function, so it has to be asked for here
        // before this one goes on.
        if (IsSkipped())
            return;
        user().removeAllProperties (nullptr);
        presetDir.deleteRecursively();
    }

    void TearDown() override
    {
        ServiceClientTest::TearDown();
        user().removeAllProperties (nullptr);
        presetDir.deleteRecursively();
    }

    // The copy returned is a handle to the same data, so changes made through it reach the shared
    // tree.
    juce::ValueTree user() { return shared->userTree; }

    /** The logged body of the last request to a path (waits for the log line). */
    juce::String lastBody (const juce::String& path, int atLeast = 1, int waitMs = 5000)
    {
        juce::StringArray found;
        // The count covers the whole log of this path, not just new lines. A test that sends a
        // second request must ask for 2, or the line of the first one could satisfy the wait.
        pumpUntil ([&] {
            found = logged (path);
            return found.size() >= atLeast;
        }, waitMs);
        return found.isEmpty() ? juce::String ("<none>") : found[found.size() - 1].fromLastOccurrenceOf ("\t", false, false);
    }

    /** Signs up through the client and merges the answer into the user tree, as the login panel does. */
    void signUp (const juce::String& email, const juce::String& name)
    {
        auto reply = API_Adaptor::customerRegistration (email, name, "correct horse");
        // A failed ASSERT leaves this helper alone: the merge is skipped, but the calling test
        // goes on.
        ASSERT_FALSE (reply.hasProperty ("error_message")) << reply.toXmlString();
        shared->update_QV_UserData (reply);
    }

    juce::SharedResourcePointer<MySharedData> shared;
};

TEST_F (EndpointTest, AccountAnswersKeepTheTokenOutOfTheUserTree)
{
    signUp ("dj@example.com", "dj");
    EXPECT_FALSE (user().hasProperty ("token"));
    EXPECT_TRUE (UserSession::getToken().isNotEmpty());
    EXPECT_GT (shared->getUserId(), 0);

    API_Adaptor client;
    const auto info = client.get_QV_UserInfo ("dj@example.com", true);
    EXPECT_TRUE (info.hasType ("userData"));
    EXPECT_EQ ((int) info["userId"], shared->getUserId());

    juce::ValueTree profile ("userInfo");
    // The empty url is there to be left out: the body expected below carries just the email and
    // the name, with the blank sent as %20.
    profile.setProperty ("name", "DJ One", nullptr).setProperty ("url", "", nullptr);
    API_Adaptor::setUserInfo (profile);
    EXPECT_EQ (lastBody ("registration/set_user_info/"), "user_email=dj%40example.com&name=DJ%20One");

    // With the old token gone, a token found after the login must have come from that login. The
    // account still signs in as "dj", although its profile name is now "DJ One".
    UserSession::setToken ({});
    const auto login = API_Adaptor::customerLogin ("dj", "correct horse");
    EXPECT_EQ (login["name"].toString(), "DJ One");
    EXPECT_FALSE (login.hasProperty ("token"));
    EXPECT_TRUE (UserSession::getToken().isNotEmpty());

    // A refused login signs the account out once the message loop turns: keep its id first.
    const int userId = shared->getUserId();
    // This is the second login request, hence the 2 below: the line of the accepted login ends the
    // same way and would prove nothing about the refused one.
    const auto refused = API_Adaptor::customerLogin ("dj", "wrong horse");
    EXPECT_TRUE (refused.hasProperty ("error_message"));
    EXPECT_TRUE (lastBody ("customer/login/", 2).endsWith ("password=***")) << "the service never logs a password";

    client.getUserInfo (0);
    client.getUserInfo (userId);
    EXPECT_EQ (lastBody ("registration/get_user_info/", 2), "user_id=" + juce::String (userId));
}

TEST_F (EndpointTest, PresetsGoUpAndComeDown)
{
    signUp ("maker@example.com", "maker");
    TempFolder files;
    const auto presetFile = files / "Mine.fx";
    presetFile.replaceWithText ("<preset name=\"Mine\"/>");

    // STATE, Owned, the empty tags and the asset child must not reach the service; the field list
    // expected below names none of them.
    juce::ValueTree meta ("meta");
    meta.setProperty ("name", "Mine", nullptr).setProperty ("product_name", "Rondivo", nullptr)
        .setProperty ("STATE", "big", nullptr).setProperty ("Owned", true, nullptr).setProperty ("tags", "", nullptr);
    meta.getOrCreateChildWithName ("asset", nullptr).setProperty ("id", 0, nullptr);

    API_Adaptor client;
    client.uploadPreset (meta, presetFile);
    // The version is written into the caller's own tree, since meta is a handle to the same data
    // the upload works on.
    EXPECT_EQ (meta["product_version"].toString(), "8.28");
    // For a multipart request the log holds the field names in alphabetical order, without their
    // values.
    EXPECT_EQ (lastBody ("presets/upload_preset/"), "multipart: audio_clip name preset_file product_name product_version user_email");

    // The "QV " prefix is dropped both from the product name that is sent and from the folder the
    // preset is stored in.
    client.downloadPreset ("Free One", "QV Rondivo");
    const auto target = presetDir.getChildFile ("Rondivo/Free One.fx");
    ASSERT_TRUE (pumpUntil ([&] { return target.existsAsFile(); }, rondivo::test::ServiceFixture::answerWaitMs));
    EXPECT_EQ (target.loadFileAsString(), "<preset name=\"Free One\"/>");
    EXPECT_EQ (lastBody ("presets/download_preset/"), "preset_name=Free%20One&product_name=Rondivo");
}

TEST_F (EndpointTest, ClipInformationUploadsAndDownloads)
{
    API_Adaptor client;
    client.getClipInfo (-1, true, false);
    // Nothing is sent for id -1. A wait for a line that must not come runs its full length, so it
    // is cut from 5000 to 300 ms.
    EXPECT_EQ (lastBody ("audioclip/get_audio_info/", 1, 300), "<none>");
    client.getClipInfo (20, true, true);
    // The reply is read without pumping messages first, so with true as the last argument the call
    // must have stored it before returning.
    EXPECT_EQ (client.getMostRecentResponseOfType (juce::URL (apiBaseAddress() + "audioclip/get_audio_info/")).tree["title"].toString(), "Kick One");
    EXPECT_EQ (lastBody ("audioclip/get_audio_info/"), "id=20&owned=1");

    // An empty value is logged as the bare parameter name, which is why "email" stands without "="
    // in the body below.
    user().setProperty ("email", "", nullptr);
    EXPECT_EQ (client.getClipInfoForFilename ("kick one.wav", true, "Drum Pack")["id"].toString(), "20");
    EXPECT_EQ (lastBody ("audioclip/get_audio_info/", 2), "pack=Drum%20Pack&email&filename=kick%20one.wav");

    client.downloadAudio (21, {}, false);
    // The local path repeats the path of the address below an API folder, so clips with the same
    // file name but different ids do not collide.
    const auto snare = downloadDirectory.getChildFile ("API/market-store/clips/21/snare.wav");
    ASSERT_TRUE (pumpUntil ([&] { return snare.existsAsFile(); }, rondivo::test::ServiceFixture::answerWaitMs));
    EXPECT_EQ (snare.loadFileAsString(), "snare audio");

    // Uploads need an account and a file of at most 200000000 bytes.
    TempFolder files;
    const auto loop = files / "My Loop.wav";
    loop.replaceWithText ("RIFF....");
    EXPECT_FALSE (client.uploadAudio (loop, {}).isValid()) << "nobody signed in";

    signUp ("up@example.com", "uploader");
    const auto huge = files / "huge.wav";
    {
        // Growing an empty file with truncate gives 200000001 bytes, one above the limit, without
        // writing that much data.
        huge.create();
        ASSERT_EQ (truncate (huge.getFullPathName().toRawUTF8(), API_Adaptor::maxUploadBytes + 1), 0);
    }
    EXPECT_FALSE (client.uploadAudio (huge, {}).isValid());
    EXPECT_FALSE (client.uploadAudio (files / "missing.wav", {}).isValid());
    EXPECT_FALSE (client.uploadAudio (files.get(), {}).isValid());

    const auto uploaded = client.uploadAudio (loop, "Drum Pack");
    // No title is passed in; it comes from the file name without its extension.
    EXPECT_EQ (uploaded["title"].toString(), "My Loop");
    EXPECT_EQ (lastBody ("audioclip/upload_audio/"), "multipart: audio_file pack title user_id");
    EXPECT_EQ (service.requestLogLines().joinIntoString ("\n").indexOf ("huge"), -1);
}
} // namespace

namespace
{
TEST_F (EndpointTest, PurchasesTellTheOutcomeAndKeepTheBalance)
{
    juce::StringArray shown;
    // Collects the texts in place of showing windows, which would hold up the test. The list is
    // declared before the hook, so it outlives the lambda that writes to it.
    const rondivo::test::ScopedHook window (MessageWindowHook::exchange, [&shown] (const juce::String& text) { shown.add (text); });
    API_Adaptor client;

    // The purchase is wrapped in a function so that it runs inside the loop, after the list is
    // cleared. A null message becomes an empty string, meaning no window. The balance of -1 in the
    // signed-out rows is not checked.
    struct Case { const char* what; std::function<bool()> buy; bool result; const char* message; float balance; };
    const Case signedOut[] = {
        { "preset, signed out", [&] { return client.purchase_preset (10); }, false, "Not Logged In!", -1.0f },
        { "clip -1", [&] { return client.purchaseAudioClip (-1); }, false, nullptr, -1.0f },
    };
    for (auto& c : signedOut)
    {
        shown.clear();
        EXPECT_EQ (c.buy(), c.result) << c.what;
        EXPECT_EQ (shown.joinIntoString ("|"), juce::String (c.message)) << c.what;
    }
    EXPECT_EQ (lastBody ("presets/purchase/", 1, 300), "<none>") << "nothing is sent for nobody";

    signUp ("buyer@example.com", "buyer");
    // The rows share one account, so their order matters. The first purchase leaves 97, repeating
    // it succeeds silently and costs nothing, the clip takes 2 more and leaves 95, and the unknown
    // preset changes nothing.
    const Case signedIn[] = {
        { "preset", [&] { return client.purchase_preset (10); }, true, "Purchase Complete!", 97.0f },
        { "preset again", [&] { return client.purchase_preset (10); }, true, "", 97.0f },
        { "clip by GET", [&] { return client.purchaseAudioClip (20); }, true, "Purchase Complete!", 95.0f },
        { "unknown preset", [&] { return client.purchase_preset (999); }, false, "Not Found", 95.0f },
    };
    for (auto& c : signedIn)
    {
        shown.clear();
        EXPECT_EQ (c.buy(), c.result) << c.what;
        EXPECT_EQ (shown.joinIntoString ("|"), juce::String (c.message)) << c.what;
        EXPECT_FLOAT_EQ ((float) user().getChildWithName ("Crateyard")["balance"], c.balance) << c.what;
    }
    EXPECT_EQ ((int) client.getMostRecentResponseOfType (juce::URL (apiBaseAddress() + "clips/purchase")).tree["clip_id"], 20);

    // No service is expected at this address, so the failure comes without a server message and
    // the general text is shown. The real address must be back before the next call below.
    setApiBaseAddress ("http://127.0.0.1:9/");
    shown.clear();
    EXPECT_FALSE (client.purchase_preset (11));
    EXPECT_EQ (shown.joinIntoString ("|"), "Purchase Failed!");
    setApiBaseAddress (service.baseAddress());

    client.setPresetPurchased (22);
    EXPECT_EQ (lastBody ("presets/CY_asset_purchased/"), "user_id=" + juce::String (shared->getUserId()) + "&id=22");
}

TEST_F (EndpointTest, CrashLogsAndReportsAreSentOncePerProcess)
{
    // The flags last as long as the process, so an earlier client may have used up the one upload.
    // They are reset again at the end for the tests that follow.
    API_Adaptor::resetReportFlagsForTesting();
    const auto crashLog = appDir.getChildFile ("crashLog");
    crashLog.deleteRecursively();

    crashLog.createDirectory();
    {
        // Creating a client is enough to start the check for a crash log; pumping messages gives
        // it the turn it needs.
        API_Adaptor client;
        rondivo::test::pumpMessages (200);
    }
    EXPECT_TRUE (crashLog.isDirectory()) << "a folder of that name is not a crash log";
    crashLog.deleteRecursively();

    crashLog.replaceWithText ("backtrace");
    // No reset comes before this client, so its upload also shows that the folder above did not
    // use up the single upload of the process.
    API_Adaptor first;
    ASSERT_TRUE (pumpUntil ([&] { return ! crashLog.exists(); }, rondivo::test::ServiceFixture::answerWaitMs));
    EXPECT_EQ (lastBody ("crashlogs/report_crash/"), "multipart: OS crash_file product_name user_email version");

    crashLog.replaceWithText ("another backtrace");
    {
        API_Adaptor second;
        rondivo::test::pumpMessages (200);
    }
    EXPECT_TRUE (crashLog.existsAsFile()) << "one upload per process";
    crashLog.deleteFile();

    API_Adaptor::sendEmail ("ERROR", "Could not run installer");
    EXPECT_EQ (lastBody ("send_error_email/"), "subject=ERROR&message=Could%20not%20run%20installer");

    API_Adaptor::sendUsageReport();
    API_Adaptor::sendUsageReport();
    // Only the start is compared, because the system name at the end depends on the machine.
    ASSERT_TRUE (lastBody ("usage/start_session/").startsWith ("user_email&product_name=Rondivo&version=8.28&OS="));
    // Leaves time for a second report to reach the log; counting at once could miss it.
    rondivo::test::pumpMessages (500);
    int sessions = 0;
    for (auto& line : service.requestLogLines())
        sessions += line.contains ("/usage/start_session/") ? 1 : 0;
    EXPECT_EQ (sessions, 1);
    API_Adaptor::resetReportFlagsForTesting();
}
TEST_F (EndpointTest, ACrashLogStaysUntilTheServiceHasAcknowledgedIt)
{
    const auto crashLog = appDir.getChildFile ("crashLog");
    // The header promises 200 bytes but the body stops after a few, so a status of 200 alone must
    // not count as an acknowledgement.
    RawHttpPeer cutOff ("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 200\r\n\r\n{\"sta", false);
    RawHttpPeer failing ("HTTP/1.1 500 Internal Server Error\r\nContent-Length: 2\r\nConnection: close\r\n\r\n{}", false);
    TempFolder stoppedCatalogue;
    // Starting a service and stopping it again yields an address that was just in use and now has
    // nobody behind it.
    ServiceFixture stopped { ServiceFixture::withSampleCatalogue (stoppedCatalogue.get()) };
    ASSERT_TRUE (stopped.isRunning()) << stopped.problem();
    const auto stoppedAddress = stopped.baseAddress();
    stopped.stop();

    struct Case
    {
        const char* what;
        juce::String address;
        bool kept;
    };
    const Case cases[] = {
        { "the answer breaks off mid-way", cutOff.address(), true },
        { "the service fails", failing.address(), true },
        { "the service has stopped", stoppedAddress, true },
        { "the service acknowledges it", service.baseAddress(), false },
    };
    for (auto& c : cases)
    {
        // Without this reset the first case would use up the one upload per process, and the later
        // ones would send nothing.
        API_Adaptor::resetReportFlagsForTesting();
        setApiBaseAddress (c.address);
        ASSERT_TRUE (crashLog.replaceWithText ("backtrace"));
        {
            API_Adaptor client;
            // The upload runs in the first turn of the message loop and blocks it until done.
            rondivo::test::pumpMessages (300);
        }
        EXPECT_EQ (crashLog.existsAsFile(), c.kept) << c.what;
    }
    // A client that sent nothing would keep the log as well, so the peers must have been reached
    // for the cases above to mean anything.
    EXPECT_GE (cutOff.accepted(), 1);
    EXPECT_GE (failing.accepted(), 1);
    // Only the last case goes to the fixture's own service, so its log holds exactly one report.
    EXPECT_EQ (logged ("crashlogs/report_crash/").size(), 1);
    crashLog.deleteFile();
    setApiBaseAddress (service.baseAddress());
    API_Adaptor::resetReportFlagsForTesting();
}
} // namespace

TEST_F (EndpointTest, VersionsAndNewsNameTheRunningSystemAndCarryTheirRows)
{
    TempFolder extra;
    (extra / "versions.tsv").replaceWithText ("product\tversion\tdownload\tsha256\nSigned Tool\t1.25\tupdates/Signed.pkg\t"
                                              + juce::String::repeatedString ("ab", 32) + "\n");
    // The import adds to the catalogue of the running service: the new product joins two that are
    // already there, which makes the three rows awaited below. The digest is "ab" 32 times, 64 hex
    // digits.
    ASSERT_EQ (service.runCommand ({ "import", "--data", service.dataFolder().getFullPathName(),
                                     "--catalogue", extra.get().getFullPathName() }), 0);

    API_Adaptor client;
    client.getAllCurrentVersions();
    client.getNews();
    EXPECT_EQ (lastBody ("updates/get_all_current_versions/"), "OS=Linux");
    EXPECT_EQ (lastBody ("marketing/get_news/"), "OS=Linux");

    const auto versions = juce::URL (service.baseAddress() + "updates/get_all_current_versions/");
    // Both calls above answer in the background, so the stored reply is polled until it has its
    // three rows.
    ASSERT_TRUE (pumpUntil ([&] { return client.getMostRecentResponseOfType (versions).tree.getNumChildren() == 3; }, rondivo::test::ServiceFixture::answerWaitMs));
    const auto rows = client.getMostRecentResponseOfType (versions).tree;
    juce::StringArray products;
    for (const auto& row : rows)
    {
        EXPECT_TRUE (row.hasType ("object"));
        products.add (row["product"].toString());
    }
    // The rows come sorted by product, which the index checks below rely on: 1 is Rondivo and 2 is
    // Signed Tool.
    EXPECT_EQ (products, juce::StringArray ({ "Other Tool", "Rondivo", "Signed Tool" }));
    EXPECT_EQ (rows.getChild (2)["sha256"].toString(), juce::String::repeatedString ("ab", 32));
    // The table holds a relative path and the answer an address whose start depends on the run, so
    // just the end is compared.
    EXPECT_TRUE (rows.getChild (2)["download"].toString().endsWith ("/updates/Signed.pkg"));
    EXPECT_FALSE (rows.getChild (1).hasProperty ("sha256")) << "a row without a digest carries none";
}
