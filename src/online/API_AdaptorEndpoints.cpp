// The endpoint operations of the web client: accounts and market content.

#include "online/API_Adaptor.h"

#include "framework/JsonToJuceReader.h"
#include "framework/MySharedData.h"
#include "online/DownloadLocations.h"
#include "online/WebSettings.h"

namespace
{
// These waits are in milliseconds and apply to calls that block the calling thread. Queued
// requests use connectionTimeoutMs instead.
constexpr int registrationTimeoutMs = 6000;
constexpr int loginTimeoutMs = 8000;
constexpr int userInfoTimeoutMs = 6000;
constexpr int profileTimeoutMs = 3000;
constexpr int clipInfoTimeoutMs = 3000;
constexpr int uploadTimeoutMs = 20000;
constexpr int clipLinkTimeoutMs = 10000;

// The path is appended as it stands, so the slash between host and path has to come from
// apiBaseAddress().
juce::URL endpoint (const char* path) { return juce::URL (apiBaseAddress() + path); }

// The caller names the type of the tree because the JSON text does not supply one, so the same
// endpoint can yield "response" here and "userData" there.
juce::ValueTree parse (const juce::String& text, const juce::Identifier& type)
{
    juce::ValueTree tree (type);
    JsonToJuceReader reader;
    reader.ReadJsonSynchronous (text, tree);
    return tree;
}

/** The version that presets are stamped with, two decimals. */
juce::String programVersion()
{
    // The second argument fixes the number of decimals, so 1.5 is sent as "1.50".
    return juce::String (MySharedData::productVersion, 2);
}
} // namespace

void API_Adaptor::takeSessionToken (juce::ValueTree& reply)
{
    // A reply without a token, such as a refused login, leaves the session as it was.
    if (reply.hasProperty ("token"))
    {
        UserSession::setToken (reply["token"].toString());
        // The token is removed only after it has been handed over, since reading it later would
        // give an empty string. Passing no undo manager keeps it out of any undo history.
        reply.removeProperty ("token", nullptr);
    }
}

//==============================================================================
juce::ValueTree API_Adaptor::customerRegistration (const juce::String& email, const juce::String& userName,
                                                   const juce::String& password)
{
    const auto url = endpoint ("customer/register/")
                         .withParameter ("email", email)
                         .withParameter ("password", password)
                         .withParameter ("user_name", userName);
    // fetchText stores nothing, so this request, whose parameters include the password, does not
    // enter the reply store. The caller has to read the outcome from the returned tree.
    auto reply = parse (fetchText (url, registrationTimeoutMs), "response");
    takeSessionToken (reply);
    return reply;
}

juce::ValueTree API_Adaptor::customerLogin (const juce::String& emailOrName, const juce::String& password)
{
    const auto url = endpoint ("customer/login/").withParameter ("email", emailOrName).withParameter ("password", password);
    auto reply = parse (fetchText (url, loginTimeoutMs), "response");
    takeSessionToken (reply);
    return reply;
}

void API_Adaptor::getUserInfo (int userId)
{
    if (userId < 1)
        return;
    addRequest (endpoint ("registration/get_user_info/").withParameter ("user_id", juce::String (userId)));
}

juce::ValueTree API_Adaptor::get_QV_UserInfo (const juce::String& email, bool synchronous)
{
    // getUserInfo() uses the same address with "user_id" instead, so a listener that matches
    // replies by address alone cannot tell the two apart.
    const auto url = endpoint ("registration/get_user_info/").withParameter ("user_email", email);
    if (! synchronous)
    {
        addRequest (url);
        return {};
    }
    return parse (fetchText (url, userInfoTimeoutMs), "userData");
}

void API_Adaptor::setUserInfo (const juce::ValueTree& tree)
{
    // This reads the user tree on the calling thread, so a worker has to use the overload that
    // takes the e-mail.
    setUserInfo (tree, userEmail());
}

void API_Adaptor::setUserInfo (const juce::ValueTree& tree, const juce::String& email)
{
    auto url = endpoint ("registration/set_user_info/").withParameter ("user_email", email);
    for (int i = 0; i < tree.getNumProperties(); ++i)
    {
        const auto name = tree.getPropertyName (i);
        const auto value = tree[name].toString();
        // Empty values are left out, so a blank property leaves that field out of the request and
        // cannot be used to clear it.
        if (value.isNotEmpty())
            url = url.withParameter (name.toString(), value);
    }
    // The answer is dropped, so the caller does not learn whether the profile was stored.
    fetchText (url, profileTimeoutMs);
}

//==============================================================================
void API_Adaptor::uploadPreset (juce::ValueTree meta, const juce::File& presetFile)
{
    // The URL holds a reference to the file and not its contents, so the file must stay in place
    // until the worker has sent the request.
    makeAPICall (presetUploadRequest (meta, presetFile), false);
}

juce::URL API_Adaptor::presetUploadRequest (juce::ValueTree meta, const juce::File& presetFile)
{
    // A ValueTree is a shared handle, so the caller's own tree gets this property although it is
    // passed by value. It is set before the loop so that the version goes out with the other
    // parameters.
    meta.setProperty ("product_version", programVersion(), nullptr);

    auto url = endpoint ("presets/upload_preset/");
    for (int i = 0; i < meta.getNumProperties(); ++i)
    {
        const auto name = meta.getPropertyName (i).toString();
        const auto value = meta[meta.getPropertyName (i)].toString();
        // Only direct properties are sent. A tree with name "Bass", an empty "tag" and owned 1
        // adds just the name and the product version.
        if (name.equalsIgnoreCase ("state") || name.equalsIgnoreCase ("owned") || name.isEmpty() || value.isEmpty())
            continue;
        url = url.withParameter (name, value);
    }

    const auto asset = meta.getChildWithName ("asset");
    // A missing "asset" child and an asset without an id both give -1, and then no clip is named
    // in the upload.
    const auto assetId = asset.isValid() ? (int) asset.getProperty ("id", -1) : -1;
    if (assetId != -1)
        url = url.withParameter ("audio_clip", asset["id"].toString());

    return url.withFileToUpload ("preset_file", presetFile, "txt").withParameter ("user_email", userEmail());
}

void API_Adaptor::getPresetPackInfo (int packId)
{
    addRequest (endpoint ("presets/get_pack/").withParameter ("pack_id", juce::String (packId)));
}

void API_Adaptor::getPackInfo (int packId)
{
    addRequest (endpoint ("pack/get_pack_info/").withParameter ("id", juce::String (packId)));
}

void API_Adaptor::getClipInfo (int clipId, bool synchronous, bool owned)
{
    // Zero passes here, unlike in getUserInfo(), where ids start at 1.
    if (clipId < 0)
        return;
    auto url = endpoint ("audioclip/get_audio_info/").withParameter ("id", juce::String (clipId));
    if (owned)
        url = url.withParameter ("owned", "1");
    const auto email = userEmail();
    if (email.isNotEmpty())
        url = url.withParameter ("email", email);

    if (synchronous)
    {
        // sendNow() counts a refusal and returns the status along with the text, so both can be
        // kept with the stored reply.
        const auto reply = sendNow (url, clipInfoTimeoutMs);
        saveResponse (url, reply.text, reply.status);
    }
    else
    {
        addRequest (url);
    }
}

juce::ValueTree API_Adaptor::getClipInfoForFilename (const juce::String& fileName, bool synchronous, const juce::String& packName)
{
    if (fileName.isEmpty())
        return {};
    auto url = endpoint ("audioclip/get_audio_info/");
    if (packName.isNotEmpty())
        url = url.withParameter ("pack", packName);
    const auto user = userTree();
    if (user.hasProperty ("email"))
        url = url.withParameter ("email", user["email"].toString());
    url = url.withParameter ("filename", fileName);

    if (! synchronous)
    {
        addRequest (url);
        return {};
    }
    const auto reply = sendNow (url, clipInfoTimeoutMs);
    saveResponse (url, reply.text, reply.status);
    // The message is delivered later on the message thread, so this call returns without waiting
    // for the listeners. It is sent before the lock is taken.
    sendChangeMessage();
    const juce::ScopedLock sl (responseLock);
    // The returned tree shares its data with the stored reply, so a caller that wants to edit it
    // should make a copy first.
    return responses.isEmpty() ? juce::ValueTree() : responses.getReference (responses.size() - 1).tree;
}

juce::ValueTree API_Adaptor::uploadAudio (const juce::File& audioFile, const juce::String& packName)
{
    // The default of -1 stands for no signed-in account, and the check below then returns an
    // invalid tree before anything is sent.
    const auto userId = (int) userTree().getProperty ("id", -1);
    if (audioFile.getFullPathName().isEmpty() || ! audioFile.existsAsFile() || audioFile.getSize() > maxUploadBytes
        || userId == -1)
        return {};

    auto url = endpoint ("audioclip/upload_audio/")
                   .withParameter ("user_id", juce::String (userId))
                   .withParameter ("title", audioFile.getFileNameWithoutExtension());
    if (packName.isNotEmpty())
        url = url.withParameter ("pack", packName);
    url = url.withFileToUpload ("audio_file", audioFile, "audio/wav");

    saveResponse (url, fetchText (url, uploadTimeoutMs));
    const juce::ScopedLock sl (responseLock);
    return responses.isEmpty() ? juce::ValueTree() : responses.getReference (responses.size() - 1).tree;
}

void API_Adaptor::downloadPreset (const juce::String& presetName, const juce::String& unitName, bool replaceExisting)
{
    // The prefix is cut with its space, so "QV Echo" becomes "Echo", while "QVEcho" stays whole.
    // The match is case-sensitive.
    const auto product = unitName.startsWith ("QV ") ? unitName.substring (3) : unitName;
    const auto url = endpoint ("presets/download_preset/")
                         .withParameter ("preset_name", presetName)
                         .withParameter ("product_name", product);
    const auto file = getLocalFileForDownload (url);
    // addDownload() turns down an empty or existing file, so both cases can go through it. A
    // replacement must bypass it and queue the request directly, or the existing file would stop
    // the download.
    if (! replaceExisting || file == juce::File())
    {
        addDownload (url, file);
        return;
    }
    // The transfer writes beside the file and renames over it only when complete.
    file.getParentDirectory().createDirectory();
    addRequest (url, fileDownload, file);
}

void API_Adaptor::downloadAudio (int clipId, const juce::String& packName, bool owned)
{
    auto url = endpoint ("audioclip/get_audio_info/").withParameter ("id", juce::String (clipId));
    const auto user = userTree();
    if (user.hasProperty ("email"))
        url = url.withParameter ("email", user["email"].toString());
    if (packName.isNotEmpty())
        url = url.withParameter ("pack", packName);
    if (owned)
        url = url.withParameter ("owned", "1");

    // This blocks until the links arrive, and only the file transfer that follows is queued. The
    // reply is parsed here without being stored, so listeners do not see it.
    const auto reply = parse (sendNow (url, clipLinkTimeoutMs).text, "resp");
    // The preview is used only when the reply has no "download_link". If neither is present the
    // text is empty and nothing is fetched.
    const auto link = reply.hasProperty ("download_link") ? reply["download_link"].toString()
                                                          : reply["preview_link"].toString();
    if (link.isNotEmpty())
        download (juce::URL (link));
}

//==============================================================================
juce::String API_Adaptor::operatingSystemName()
{
   #if JUCE_MAC
    return "OSX";
   #elif JUCE_WINDOWS
    return "Windows";
   #else
    return "Linux";
   #endif
}

void API_Adaptor::getAllCurrentVersions()
{
    // The answer arrives through the reply store. A second call while the first is still queued
    // has the same full text and is dropped.
    makeAPICall (endpoint ("updates/get_all_current_versions/").withParameter ("OS", operatingSystemName()), false);
}

void API_Adaptor::getNews()
{
    makeAPICall (endpoint ("marketing/get_news/").withParameter ("OS", operatingSystemName()), false);
}
