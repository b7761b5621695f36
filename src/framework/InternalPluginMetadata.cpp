#include "framework/InternalPlugin.h"

#include "framework/HeldPresetFiles.h"
#include "framework/globals.h"
#include "online/DownloadLocations.h"
#include "online/ReplySnapshot.h"
#include "online/WebSettings.h"
#include "params/MidiLearner.h"

#include <functional>
#include <mutex>

/*  The metadata side of a unit's presets: the presets rows and the "meta" tree, the rule by
    which metadata from files and from the web service is merged, the linked audio clip
    ("asset") and the dispatch of the replies of the unit's own web client.

    Metadata from outside never carries a unit's own bookkeeping: "state" (the preset's state
    blob) and "dirty" stay out of every merge. */

namespace
{
/** Keys older versions and the save panel leave in a row; a merge drops them. */
const char* const keysRemovedByMerge[] = { "presetGroup", "preset_group", "group", "userEmail",
                                           "pluginVersion", "crateyard_asset_id", "crateyard_producer_name" };

/** Versions at or below this are no real product version (absent, or written as 0 or 1). */
constexpr float lowestRealVersion = 1.0f;

/** Asking again for a clip's information only because its address was read. */
constexpr juce::uint32 assetRefreshIntervalMs = 60000;

/** The stored replies are pruned before a walk once they are this many. */
constexpr int pruneThreshold = 10;

/** The preset name of the process's last download request, shared by every unit. */
struct LastDownloadAttempt
{
    std::mutex lock;
    juce::String name;
};

LastDownloadAttempt& lastDownloadAttempt()
{
    static LastDownloadAttempt attempt;
    return attempt;
}

/** Lets the named preset be asked for again, when it is the last one asked for. */
void forgetDownloadAttempt (const juce::String& name)
{
    auto& last = lastDownloadAttempt();
    const std::lock_guard<std::mutex> g (last.lock);
    if (last.name == name)
        last.name.clear();
}

/** The value of a request's first parameter of that name, empty when it has none. */
juce::String parameterOf (const juce::URL& url, const juce::String& name)
{
    const auto index = url.getParameterNames().indexOf (name);
    return index >= 0 ? url.getParameterValues()[index] : juce::String();
}

int idOf (const juce::ValueTree& tree)
{
    return tree.hasProperty ("id") ? (int) tree.getProperty ("id") : -1;
}

float versionOf (const juce::ValueTree& tree)
{
    return tree.hasProperty ("product_version") ? (float) tree.getProperty ("product_version") : 0.0f;
}

bool isKey (const juce::Identifier& key, const char* name)
{
    return key.toString().equalsIgnoreCase (name);
}

bool isBookkeeping (const juce::Identifier& key)
{
    return isKey (key, "state") || isKey (key, "dirty");
}

juce::String nameOf (const juce::ValueTree& tree)
{
    for (auto* key : { "name", "preset_name", "presetName" })
        if (tree.hasProperty (key))
            return tree.getProperty (key).toString();
    return {};
}

/** The key rules of a merge into a row (or into "meta"). */
void mergeKeys (juce::ValueTree row, const juce::ValueTree& tree)
{
    for (int i = 0; i < tree.getNumProperties(); ++i)
    {
        const auto key = tree.getPropertyName (i);
        const auto& value = tree.getProperty (key);

        if (isBookkeeping (key))
            continue;
        if ((isKey (key, "name") || isKey (key, "preset_name")) && value.toString().isEmpty())
            continue;

        if (isKey (key, "id"))
        {
            // -1 means "unknown to the service", so a row of -1 learns the real id.
            if (idOf (row) == -1)
                row.setProperty (key, value, nullptr);
            continue;
        }
        if (isKey (key, "owned"))
        {
            if (! (bool) row.getProperty (key) && (bool) value)
                row.setProperty (key, true, nullptr);
            continue;
        }
        // A link to the preset file itself is no metadata of the preset.
        if (key.toString() == "download_link" && value.toString().endsWith ("fx"))
            continue;

        if (! row.hasProperty (key) || row.getProperty (key).toString() != value.toString())
            row.setProperty (key, value, nullptr);
    }

    for (auto* key : keysRemovedByMerge)
        row.removeProperty (key, nullptr);
}

/** A copy of the tree without the unit's bookkeeping keys, at any depth. */
juce::ValueTree withoutBookkeeping (const juce::ValueTree& tree)
{
    auto copy = tree.createCopy();
    std::function<void (juce::ValueTree)> strip = [&strip] (juce::ValueTree t)
    {
        for (int i = t.getNumProperties(); --i >= 0;)
            if (isBookkeeping (t.getPropertyName (i)))
                t.removeProperty (t.getPropertyName (i), nullptr);
        for (auto child : t)
            strip (child);
    };
    strip (copy);
    return copy;
}

/** The preset record of a reply: the reply itself when it is a flat record (it has an "id"),
    else its first child. Invalid when the reply describes no preset. */
juce::ValueTree presetRecordOf (const juce::ValueTree& reply)
{
    if (reply.hasProperty ("id"))
        return reply;
    return reply.getNumChildren() > 0 ? reply.getChild (0) : juce::ValueTree();
}

juce::String endpoint (const char* path) { return apiBaseAddress() + path; }
} // namespace

//==============================================================================
juce::ValueTree InternalPlugin::getMetaForPreset (juce::String name)
{
    const auto current = getCurrentPresetName();
    if (name != current && name.equalsIgnoreCase (current))
        name = current;

    for (auto row : presets)
        if (row.getProperty ("name").toString() == name)
            return row;

    juce::ValueTree row ("Preset");
    row.setProperty ("name", name, nullptr);
    presets.appendChild (row, nullptr);
    return row;
}

juce::String InternalPlugin::getPack() const
{
    return meta.hasProperty ("pack") ? meta.getProperty ("pack").toString() : juce::String ("User");
}

void InternalPlugin::updateMetadata (juce::ValueTree tree)
{
    // Never waits: while a load or save runs, the merge is skipped.
    const juce::ScopedTryLock sl (loadSaveLock);
    if (! sl.isLocked() || ! tree.isValid())
        return;

    const auto name = tree.getProperty ("name").toString();
    if (name.isEmpty() || tree.getProperty ("product_name").toString() != getName() || ! tree.hasProperty ("id"))
        return;

    auto row = getMetaForPreset (name);
    if (row == tree)
        return;

    const int rowId = idOf (row), treeId = idOf (tree);
    if (rowId != -1 && rowId != treeId)
    {
        // Another preset of the service under the same name and pack replaces the row.
        if (row.getProperty ("name").toString().equalsIgnoreCase (name)
            && row.getProperty ("pack").toString().equalsIgnoreCase (tree.getProperty ("pack").toString()))
        {
            row.removeAllProperties (nullptr);
            row.removeAllChildren (nullptr);
            row.copyPropertiesAndChildrenFrom (withoutBookkeeping (tree), nullptr);
        }
        return;
    }

    if (tree.getType().toString().equalsIgnoreCase ("asset"))
        return;

    const auto rowVersion = versionOf (row), treeVersion = versionOf (tree);
    if (rowVersion > lowestRealVersion && rowVersion > treeVersion)
        return;   // the row describes a newer preset than the tree
    if (rowVersion > lowestRealVersion && treeVersion > rowVersion)
        requestPresetDownload (row.getProperty ("name").toString(), true);

    mergeKeys (row, tree);
    sendChangeMessage();
}

void InternalPlugin::takeStateMetadata (const juce::ValueTree& tree)
{
    updateMetadata (tree);

    // "meta" follows the state; the row of another preset is never renamed into this one.
    if (! meta.isValid() || nameOf (tree) != getCurrentPresetName())
        meta = juce::ValueTree ("meta");
    mergeKeys (meta, tree);

    const auto asset = tree.getChildWithName ("asset");
    if (asset.isValid() && asset.hasProperty ("id"))
        addAssetMetaData (asset);
}

void InternalPlugin::refreshPresetMeta (bool sync)
{
    const auto request = getPresetRecordRequest();
    if (! request.isEmpty())
        webClient.makeAPICall (request, sync);
}

juce::URL InternalPlugin::getPresetRecordRequest()
{
    if (! isMasterProcessor())
        return {};

    juce::String name;
    {
        const juce::ScopedLock sl (metaLock);
        if (! meta.isValid())
            return {};
        name = meta.getProperty ("name").toString();
        if (name.isEmpty())
            name = meta.getProperty ("preset_name").toString();
    }
    if (name.isEmpty())
        return {};

    auto request = juce::URL (endpoint ("presets/get_preset/"))
                       .withParameter ("preset_name", name)
                       .withParameter ("product_name", getName());
    if (sharedData->isSignedIn())
        request = request.withParameter ("user_email", sharedData->getEmail());
    return request;
}

void InternalPlugin::downloadPreset (juce::String name)
{
    requestPresetDownload (name, false);
}

void InternalPlugin::requestPresetDownload (const juce::String& name, bool replaceExisting)
{
    if (name.isEmpty() || (HeldPresetFiles::isHeld (this) && getFileForPreset (name).existsAsFile()))
        return;

    {
        auto& last = lastDownloadAttempt();
        const std::lock_guard<std::mutex> g (last.lock);
        if (last.name == name)
            return;
        last.name = name;
    }

    webClient.downloadPreset (name, getName(), replaceExisting);
}

//==============================================================================
int InternalPlugin::getAssetId()
{
    // Read only, under the trees' lock: a load asks on its worker while the message thread may be
    // replacing the trees, and adding the placeholder child here told the tree's listeners from
    // both threads at once (JUCE's listener lists are not made for that).
    const juce::ScopedLock sl (metaLock);
    return meta.isValid() ? idOf (meta.getChildWithName ("asset")) : -1;
}

juce::URL InternalPlugin::getAssetURL()
{
    juce::ValueTree asset;
    {
        const juce::ScopedLock sl (metaLock);
        if (! meta.isValid())
            return {};
        asset = meta.getChildWithName ("asset");
    }
    for (auto* key : { "download_link", "audio_link", "preview_link" })
    {
        if (! asset.hasProperty (key))
            continue;

        const auto address = asset.getProperty (key).toString();
        const auto marker = marketStoreHostMarker();
        if (marker.isNotEmpty() && address.contains (marker))
        {
            // Links into the file store are refreshed now and then; reading the address must not
            // start a request each time (painting reads it, and every answer is announced).
            const auto id = idOf (asset);
            if (id != assetRefreshId.load() || juce::Time::getMillisecondCounter() - assetRefreshTime.load() > assetRefreshIntervalMs)
                refreshAssetMeta (false);
        }
        return juce::URL (address);
    }
    return {};
}

juce::File InternalPlugin::getAssetFile()
{
    const auto url = getAssetURL();
    if (url.toString (true).isEmpty())
        return {};
    return getLocalFileForDownload (url);
}

void InternalPlugin::addAssetMetaData (juce::ValueTree info)
{
    if (! info.isValid() || ! info.hasProperty ("id"))
        return;

    {
        // A player's load worker adds the record of a clip it looked up: under the trees' lock,
        // as every change of "meta" made away from the message thread.
        const juce::ScopedLock sl (metaLock);
        if (! meta.isValid())
            return;

        auto asset = meta.getOrCreateChildWithName ("asset", nullptr);
        const int infoId = idOf (info), assetId = idOf (asset);
        if (infoId == -1 || (assetId != -1 && assetId != infoId))
            return;

        for (int i = 0; i < info.getNumProperties(); ++i)
        {
            const auto key = info.getPropertyName (i);
            if (isKey (key, "owned"))
            {
                if ((bool) info.getProperty (key))
                    asset.setProperty (key, true, nullptr);
                continue;
            }
            asset.setProperty (key, info.getProperty (key), nullptr);
        }
    }

    const auto file = getAssetFile();
    if (file != juce::File() && ! file.existsAsFile())
        webClient.download (getAssetURL());

    sendChangeMessage();
}

void InternalPlugin::noteAssetRefreshed (int id)
{
    assetRefreshId = id;
    assetRefreshTime = juce::Time::getMillisecondCounter();
}

void InternalPlugin::refreshAssetMeta (bool sync)
{
    const auto query = getAssetQuery();
    if (query.isEmpty())
        return;

    // The clip keeps its information while the answer is on its way: it is the same clip.
    if (query.id != -1)
        noteAssetRefreshed (query.id);
    if (query.id != -1 && ! sync)
        webClient.getClipInfo (query.id, false, false);
    else
        takeAssetRecord (fetchAssetRecord (query));
}

InternalPlugin::AssetQuery InternalPlugin::getAssetQuery()
{
    AssetQuery query;
    if (! meta.isValid())
        return query;
    query.id = getAssetId();
    if (query.id == -1)
    {
        const auto bank = meta.getProperty ("SampleBankName").toString();
        if (bank.isNotEmpty())
            query.fileName = bank + "_sample.flac";
    }
    return query;
}

juce::ValueTree InternalPlugin::fetchAssetRecord (const AssetQuery& query)
{
    if (query.id == -1)
        return webClient.getClipInfoForFilename (query.fileName, true, {});

    webClient.getClipInfo (query.id, true, false);
    const auto reply = webClient.getMostRecentResponseOfType (juce::URL (endpoint ("audioclip/get_audio_info/")));
    return reply.tree.isValid() && idOf (reply.tree) == query.id ? reply.tree : juce::ValueTree();
}

void InternalPlugin::takeAssetRecord (const juce::ValueTree& record)
{
    if (! record.isValid())
        return;
    noteAssetRefreshed (idOf (record));
    addAssetMetaData (record);
}

//==============================================================================
void InternalPlugin::dispatchWebReplies()
{
    APIAdaptorFinished();
}

void InternalPlugin::APIAdaptorFinished()
{
    const auto replies = takeReplySnapshot (webClient, pruneThreshold);

    const auto unitFolder = presetDir.getChildFile (getName());

    for (int i = replies.size(); --i >= 0;)
    {
        const auto& reply = replies.getReference (i);
        const auto address = reply.url.toString (false);
        const auto& tree = reply.tree;
        const auto is = [&address] (const char* path) { return address == endpoint (path); };

        if (tree.hasProperty ("error_message"))
        {
            // A refusal changes nothing.
        }
        else if (is ("registration/get_user_info/"))
        {
            if (tree.hasProperty ("email"))
                sharedData->update_QV_UserData (tree);
        }
        else if (is ("presets/get_pack/"))
        {
            const auto packName = tree.getProperty ("name").toString();
            if (packName.isNotEmpty())
            {
                auto pack = packs.getOrCreateChildWithName (packName, nullptr);
                if (idOf (tree) == -1)
                    pack.setProperty ("id", -1, nullptr);
                else
                    pack.copyPropertiesAndChildrenFrom (tree.createCopy(), nullptr);
            }
            API_InfoFinished (reply);
        }
        else if (is ("presets/get_preset/"))
        {
            const auto record = presetRecordOf (tree);
            if (record.isValid())
            {
                updateMetadata (record);
                API_InfoFinished (reply);
            }
            else
            {
                // An empty or failed answer: the service does not know the preset (any more).
                // Its id is forgotten and asked for once more; the answer itself is dropped, and
                // the older replies are still handled.
                bool hadId = false;
                {
                    const juce::ScopedLock sl (metaLock);
                    hadId = meta.hasProperty ("id");
                    if (hadId)
                        meta.removeProperty ("id", nullptr);
                }
                if (hadId)
                    refreshPresetMeta (false);
            }
        }
        else if (is ("audioclip/get_audio_info/"))
        {
            // An unreadable answer is dropped like any other.
            if (tree.isValid())
            {
                if (idOf (tree) == getAssetId())
                    addAssetMetaData (tree);
                API_InfoFinished (reply);
            }
        }
        else if (is ("presets/download_preset/"))
        {
            // Only a failed preset download leaves a reply here (a finished one arrives as its
            // file): the name may be asked for again, and nothing waits for it any more.
            const auto name = parameterOf (reply.url, "preset_name");
            forgetDownloadAttempt (name);
            if (name == pendingPresetName)
                pendingPresetName.clear();
            {
                const juce::ScopedLock ml (metaLock);
                if (presetLoad.name == name && presetLoad.outcome == PresetLoad::fetching)
                    presetLoad = { name, PresetLoad::refused, "it could not be fetched from the web service" };
            }
        }
        else if (is ("presets/purchase/") || is ("clips/purchase"))
        {
            if (tree.hasProperty ("balance"))
                sharedData->userTree.setProperty ("balance", (int) tree.getProperty ("balance"), nullptr);
            API_InfoFinished (reply);
        }
        else if (is ("presets/update/") || is ("presets/upload_preset/"))
        {
            updateMetadata (presetRecordOf (tree));
            MidiLearner::showNotice ("Preset Saved");
        }
        else if (address.startsWith ("file"))
        {
            const auto file = juce::File::isAbsolutePath (reply.text) ? juce::File (reply.text) : juce::File();
            // Only this unit's own preset downloads are read as presets; the file appears under
            // its final name only once it has arrived whole.
            if (file.getFileExtension() == ".fx" && file.isAChildOf (unitFolder))
            {
                const auto base = file.getFileNameWithoutExtension();
                // The download is over: a later ask for the name (its file deleted or set aside
                // meanwhile) fetches it again rather than being taken for this one still under way.
                forgetDownloadAttempt (base);
                getFileForPreset (base);   // keeps the newest copy of the name, so the download wins
                refreshPresetFromFile (base);
                if (base == pendingPresetName)
                {
                    pendingPresetName.clear();
                    if (getFileForPreset (base).existsAsFile())
                        loadPreset (base);
                    else
                        // Read and set aside as no usable preset: the load asked for is over.
                        refusePresetLoad (base, "its downloaded file could not be used");
                }
            }
            API_DownloadFinished (reply);
        }

        webClient.removeResponse (reply);
    }
}
