// Purchases and the reports the web client sends on its own.

#include "online/API_Adaptor.h"

#include "framework/JsonToJuceReader.h"
#include "framework/MySharedData.h"
#include "framework/globals.h"
#include "online/MessageWindowHook.h"
#include "online/WebSettings.h"

#include <mutex>

namespace
{
constexpr int purchaseTimeoutMs = 20000;
constexpr int crashLogTimeoutMs = 4000;
constexpr int errorReportTimeoutMs = 5000;

// Both flags go up once and stay up for the life of the process, whether or not the request
// worked; only resetReportFlagsForTesting lowers them.
std::atomic<bool> uploadingCrash { false };
std::atomic<bool> pinged { false };

std::mutex messageLock;
// Returns a reference to one shared static, so the caller must hold messageLock for as long as it
// uses it.
std::function<void (const juce::String&)>& messageWindow()
{
    static std::function<void (const juce::String&)> show;
    return show;
}

juce::URL endpoint (const char* path) { return juce::URL (apiBaseAddress() + path); }

/** A success status with a whole JSON answer. */
bool isAcknowledged (const WebRequest::Reply& reply)
{
    if (! reply.connected || reply.status < 200 || reply.status >= 300)
        return false;
    juce::ValueTree answer ("answer");
    JsonToJuceReader reader;
    return reader.ReadJsonSynchronous (reply.text, answer);
}

juce::String versionText() { return juce::String (MySharedData::productVersion, 2); }

/** The operating system as the reports name it: its name, then the word size. */
juce::String osText()
{
    return juce::SystemStats::getOperatingSystemName() + (juce::SystemStats::isOperatingSystem64Bit() ? " (64)" : " (32)");
}
} // namespace

void API_Adaptor::setMessageWindow (std::function<void (const juce::String&)> show)
{
    std::lock_guard<std::mutex> g (messageLock);
    messageWindow() = std::move (show);
}

// After the swap the parameter holds the previous function, which goes back to the caller so that
// it can be restored later.
std::function<void (const juce::String&)> MessageWindowHook::exchange (std::function<void (const juce::String&)> show)
{
    std::lock_guard<std::mutex> g (messageLock);
    std::swap (messageWindow(), show);
    return show;
}

// Copies the function under the lock and calls it after the release: the mutex is not recursive,
// so a window function that itself called setMessageWindow or showMessage would otherwise
// deadlock. With no function set, the text is dropped.
void API_Adaptor::showMessage (const juce::String& text)
{
    std::function<void (const juce::String&)> show;
    {
        std::lock_guard<std::mutex> g (messageLock);
        show = messageWindow();
    }
    if (show)
        show (text);
}

//==============================================================================
bool API_Adaptor::purchase (const juce::URL& url, WebRequest::Method method)
{
    const auto text = fetchText (url, purchaseTimeoutMs, method);
    saveResponse (url, text);

    juce::ValueTree reply ("response");
    JsonToJuceReader reader;
    // The result is not checked: a text that yields neither "balance" nor "error_message" passes
    // both tests below and ends as "Purchase Failed!".
    reader.ReadJsonSynchronous (text, reply);

    if (reply.hasProperty ("balance"))
    {
        // The child is created on first use. AccountSession::signOut removes it again, so the
        // balance does not outlive the sign-in.
        userTree().getOrCreateChildWithName ("Crateyard", nullptr)
                  .setProperty ("balance", (float) (double) reply["balance"], nullptr);
        showMessage ("Purchase Complete!");
        // Sent after the balance is stored, so listeners that react read the new value.
        sendChangeMessage();
        return true;
    }
    if (reply.hasProperty ("error_message"))
    {
        const auto error = reply["error_message"].toString();
        // Owning the item already counts as success, but silently: the balance is not touched and
        // neither a text nor a change message goes out. The comparison is exact, so any other
        // wording is shown as an error.
        if (error == "Already Owned")
            return true;
        showMessage (error);
        return false;
    }
    showMessage ("Purchase Failed!");
    return false;
}

bool API_Adaptor::purchase_preset (int presetId)
{
    // A missing "id" reads as -1, the value for signed out, so no purchase is sent without an
    // account.
    const auto userId = (int) userTree().getProperty ("id", -1);
    if (userId == -1)
    {
        showMessage ("Not Logged In!");
        return false;
    }
    return purchase (endpoint ("presets/purchase/")
                         .withParameter ("user_id", juce::String (userId))
                         .withParameter ("preset_id", juce::String (presetId)),
                     WebRequest::Method::post);
}

bool API_Adaptor::purchaseAudioClip (int clipId)
{
    // A clip id of -1 is turned away without a message, before the sign-in is looked at.
    if (clipId == -1)
        return false;
    const auto userId = (int) userTree().getProperty ("id", -1);
    if (userId == -1)
    {
        showMessage ("Not Logged In!");
        return false;
    }
    return purchase (endpoint ("clips/purchase")
                         .withParameter ("user_id", juce::String (userId))
                         .withParameter ("clip_id", juce::String (clipId)),
                     WebRequest::Method::get);
}

void API_Adaptor::setPresetPurchased (int assetId)
{
    // Unlike the purchases, this reads no answer, so the caller learns nothing of the outcome.
    addRequest (endpoint ("presets/CY_asset_purchased/")
                    .withParameter ("user_id", juce::String ((int) userTree().getProperty ("id", -1)))
                    .withParameter ("id", juce::String (assetId)));
}

//==============================================================================
void API_Adaptor::sendCrashLog()
{
    const auto crashLog = appDir.getChildFile ("crashLog");
    // The order matters: the flag is raised only when a log exists, so a call without one leaves a
    // later call free to upload. exchange returns the earlier value, so of two simultaneous
    // callers only one goes on.
    if (! crashLog.existsAsFile() || uploadingCrash.exchange (true))
        return;

    // The upload runs on the message thread after the constructor has returned.
    juce::WeakReference<API_Adaptor> client (this);
    juce::MessageManager::callAsync ([client, crashLog]
    {
        if (client == nullptr)
            return;   // the log waits for the next process

        juce::SharedResourcePointer<MySharedData> shared;
        const auto url = endpoint ("crashlogs/report_crash/")
                             .withParameter ("product_name", MySharedData::getCurrentProductName())
                             .withParameter ("version", versionText())
                             .withParameter ("OS", osText())
                             .withParameter ("user_email", shared->getEmail())
                             .withFileToUpload ("crash_file", crashLog, "text/plain");
        // Only an answer the service completed counts as received: a failed, refused or cut-off
        // upload leaves the log for the next start.
        if (isAcknowledged (WebRequest::send (url, WebRequest::Method::post, crashLogTimeoutMs)))
            crashLog.deleteFile();
    });
}

void API_Adaptor::sendEmail (const juce::String& subject, const juce::String& message)
{
    // Holds up the calling thread while it waits and drops the answer; AutoUpdaterUI::install
    // calls it inside a client job.
    fetchText (endpoint ("send_error_email/").withParameter ("subject", subject).withParameter ("message", message),
               errorReportTimeoutMs);
}

void API_Adaptor::sendUsageReport()
{
    // One report per process: the first call finds false and goes on, later calls find true and
    // stop, even when the first request failed.
    if (pinged.exchange (true))
        return;

    const auto host = juce::File::getSpecialLocation (juce::File::hostApplicationPath).getFileName();
    const auto region = juce::SystemStats::getUserRegion() + " " + juce::SystemStats::getUserLanguage();
    auto* once = new API_Adaptor_Deleting();
    once->addRequest (endpoint ("usage/start_session/")
                          .withParameter ("user_email", userEmail())
                          .withParameter ("product_name", MySharedData::getCurrentProductName())
                          .withParameter ("version", versionText())
                          .withParameter ("OS", osText())
                          .withParameter ("host", host)
                          .withParameter ("region", region));
}

void API_Adaptor::resetReportFlagsForTesting()
{
    uploadingCrash = false;
    pinged = false;
}
