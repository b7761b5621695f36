// How a sample player gets audio into its clip and what it records about it: loading files,
// the clip-loaded reaction, web replies and downloads, and the load menu.
#include "sampler/SamplePlayer.h"

#include "framework/LaterOnMessageThread.h"
#include "framework/globals.h"
#include "library/LibraryManager.h"
#include "library/MarketRecords.h"
#include "library/PresetBrowser.h"
#include "library/ScanForAudioUI.h"
#include "library/ValueTreeTable.h"
#include "online/DownloadLocations.h"
#include "online/WebSettings.h"
#include "sampler/ClipMetadata.h"
#include "sampler/ClipUploader.h"
#include "sampler/OpenAudioReader.h"
#include "sampler/SamplePlayerAdaptors.h"
#include "sampler/TagReader.h"
#include "realtime/MessageThreadCheck.h"

namespace
{
const char* const clipInfoPath = "audioclip/get_audio_info/";

/** The reader's own metadata, completed by the tags JUCE's readers leave out on this platform. */
juce::StringPairArray tagsOf (const juce::AudioFormatReader& reader, const juce::File& file)
{
    auto tags = reader.metadataValues;
    const auto extra = TagReader::readFile (file);
    for (auto& key : extra.getAllKeys())
        if (! tags.containsKey (key))
            tags.set (key, extra[key]);
    return tags;
}

/** A path with a ".." element could climb out of any folder it seems to lie in. */
bool climbsOut (const juce::File& file)
{
    juce::StringArray parts;
    parts.addTokens (file.getFullPathName(), juce::File::getSeparatorString(), {});
    return parts.contains ("..") || parts.contains (".");
}
} // namespace

//==============================================================================
bool SamplePlayer::isInsideDownloadFolders (const juce::File& file)
{
    if (climbsOut (file))
        return false;
    for (auto& folder : { downloadDirectory, presetDir, sampleBanksDir })
        if (folder != juce::File() && file.isAChildOf (folder))
            return true;
    return false;
}

void SamplePlayer::loadAudio (juce::File file)
{
    if (file.getFullPathName().isEmpty())
        return;

    setDirty (true);

    const auto current = clip->getClipFile();
    if (current.existsAsFile() && current.getFullPathName().equalsIgnoreCase (file.getFullPathName()))
        return;

    // A different asset replaces the old one with its track data. The stored name is the cleaned
    // one, so the new file's name is cleaned the same way before the two are compared (a raw name
    // with a blank would otherwise never match, and every reload would wipe the track data).
    auto name = getPresetMetaData().getProperty ("filename").toString();
    if (name.isEmpty() && getAssetFile() != juce::File())
        name = ClipMetadata::cleanedName (getAssetFile());
    if (name.isNotEmpty() && ClipMetadata::cleanedName (file) != name)
        clear();

    file = ClipMetadata::fullQualityFileFor (file);
    clipIsNew = ! file.getFullPathName().equalsIgnoreCase (current.getFullPathName());
    clip->loadFileToClip (file);
}

void SamplePlayer::reloadClipAtRate (double sampleRate)
{
    const auto file = clip->getClipFile();
    if (! file.existsAsFile() || (double) clip->getSampleRate() == sampleRate)
    {
        clip->setSampleRate ((float) sampleRate);
        return;
    }

    // A host may prepare on a thread of its own: the reload (which may wait for a running decode
    // and touches the unit's trees) then happens on the message thread.
    if (! isMessageThread())
    {
        laterOnMessageThread (this, [sampleRate] (SamplePlayer& player) { player.reloadClipAtRate (sampleRate); });
        return;
    }

    clip->setSampleRate ((float) sampleRate);
    clip->clear();
    loadAudio (file);
    clipIsNew = false;   // the same clip at another rate: its loop points stay
}

//==============================================================================
void SamplePlayer::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    // The library's client is not the unit's own: the base's reactions (its own replies, device
    // changes) are not for it.
    if (source == &sharedData->getLibrary()->webClient)
    {
        handleLibraryReplies();
        return;
    }

    InternalPlugin::changeListenerCallback (source);

    if (source == clip.get())
        handleClipChange();
    else if (source == loopRecorder.get())
        handleLoopFinished();
    else if (unitEffects != nullptr && source == unitEffects)
        sendChangeMessage();
}

void SamplePlayer::handleLibraryReplies()
{
    // The library's client fetches clip details for the library's rows: what it learns about
    // this player's clip goes into the clip's record.
    const int assetId = getAssetId();
    if (assetId == -1)
        return;

    auto& client = sharedData->getLibrary()->webClient;
    juce::Array<API_Adaptor::Response> replies;
    {
        const juce::ScopedLock sl (client.responseLock);
        replies = client.responses;
    }
    for (const auto& reply : replies)
    {
        const auto address = reply.url.toString (false);
        if (address == apiBaseAddress() + clipInfoPath && MarketRecords::idOf (reply.tree) == assetId
            && ! reply.tree.hasProperty ("error_message"))
            addAssetMetaData (reply.tree);
    }
}

void SamplePlayer::handleClipChange()
{
    // The clip also announces every overview a view asks for; only new audio gets the reaction,
    // which would otherwise take renderLock and silence a playing block for a repaint.
    const auto version = clip->getContentVersion();
    if (version == handledClipVersion)
        return;

    if (! isLoaded() || ! isClipUsable() || recording)
        return;

    const auto file = clip->getClipFile();
    if (! file.existsAsFile())
        return;   // a recording that has no file yet
    handledClipVersion = version;

    const double hostRate = sharedSampleRate();

    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    if (auto reader = openAudioReader (formats, file))
    {
        // The load worker changes the same tree while it applies a state, and a tree tells its
        // listeners of changes from one thread at a time only: wait for a running job first.
        const juce::ScopedLock sl (loadSaveLock);
        auto metaTree = getPresetMetaData();
        if (metaTree.isValid())
        {
            ClipMetadata::writeLoadedClip (metaTree, file, tagsOf (*reader, file), reader->lengthInSamples, hostRate);
            // The tempo the player plays by, from the clip as held (at the host rate).
            const auto bpm = getBPM();
            metaTree.setProperty ("bpm", bpm, nullptr);
            metaTree.setProperty ("tempo", bpm, nullptr);
        }
    }

    // Only a newly chosen clip gets a loop length and loop points of its own; a reload (a rate
    // change, a scene that restored its loop points, a repeated message) keeps what is set.
    const int samples = getClipLength();
    if (clipIsNew && isLooping() && samples > 0 && (int) hostRate > 0)
    {
        const double seconds = (double) samples / (int) hostRate;
        setParam (syncedLengthIndex, (float) ClipMetadata::syncedMeasuresForLength (seconds), true);
        loopPoints[0]->setParamValue (0.0f);
        loopPoints[1]->setParamValue (1.0f);
    }
    clipIsNew = false;

    refreshPresetMeta (false);
    refreshAssetMeta (false);

    if (! file.existsAsFile())
        return;

    if (isTrackLength())
        setParam (syncLockIndex, 0.0f, true);
    else if (isLooping())
        setParam (syncLockIndex, 1.0f, true);

    if (shifter.getInputBuffer() != &clip->buffer)
    {
        const juce::ScopedLock sl (shifter.renderLock);
        shifter.setInputBuffer (&clip->buffer);
    }
    refreshMode();

    if (playOnLoad)
    {
        playOnLoad = false;
        play (-1);
    }
    sendChangeMessage();
}

void SamplePlayer::handleLoopFinished()
{
    setParam (tempoIndex, 1.0f, true);
    setParam (pitchSemisIndex, 0.0f, true);
    shifter.looping->setParamValue (1.0f);

    const double m = getMeasureLength();
    const double phase = getMeasurePhase();
    const int measureSamples = (int) m;
    const int measures = clip->isLoading() || measureSamples <= 0 ? 0 : getClipLength() / measureSamples;
    setParam (syncedLengthIndex, (float) measures, true);

    shifter.looping->setParamValue (1.0f);
    playMode = loopMode;
    stopPending = false;
    play ((int) (phase * m));
    sendChangeMessage();
}

//==============================================================================
void SamplePlayer::API_InfoFinished (API_Adaptor::Response response)
{
    if (response.url.toString (false) == apiBaseAddress() + clipInfoPath)
        addAssetMetaData (response.tree);
}

void SamplePlayer::API_DownloadFinished (API_Adaptor::Response response)
{
    if (! response.url.toString (false).startsWith ("file"))
        return;

    const auto path = response.text.trim();
    if (! juce::File::isAbsolutePath (path))
        return;

    const juce::File file (path);
    if (! isInsideDownloadFolders (file))
    {
        DBG ("Sample player: ignoring a download outside the download folders: " + path);
        return;
    }

    if (file.hasFileExtension ("fx"))
    {
        loadPreset (file.getFileNameWithoutExtension());
        return;
    }

    // Clip records fetch their file whenever it is not on disk, also for a clip the player holds
    // already (a local file the market knows by name). Such a file must not replace the clip the
    // performer chose: only an empty player, or a download this player asked for, loads it.
    const bool asked = file == requestedDownload;
    if (asked)
        requestedDownload = juce::File();
    if (asked || ! isLoaded())
        loadAudio (file);
}

void SamplePlayer::refreshAssetMeta (bool synchronous)
{
    if (getAssetId() != -1)
    {
        InternalPlugin::refreshAssetMeta (synchronous);
        return;
    }

    const auto file = clip->getClipFile();
    if (file.existsAsFile())
        webClient.getClipInfoForFilename (file.getFileName(), false, {});
}

void SamplePlayer::uploadAssets (bool unused)
{
    uploadAssetsTelling (unused, {});
}

void SamplePlayer::uploadAssetsTelling (bool, AssetUploadOutcome outcome)
{
    const auto file = clip->getClipFile();
    if (! file.existsAsFile() || getAssetId() != -1 || ! clipUploads->post (file, ClipUploader::packFor (getPresetMetaData()), outcome))
    {
        // Nothing of this save to send: no clip of its own, or queued or sent already.
        if (outcome)
            outcome ({});
    }
}

juce::String SamplePlayer::getTrackTitle()
{
    const auto metaTree = getPresetMetaData();
    return metaTree.isValid() ? metaTree.getProperty ("title").toString() : getName();
}

//==============================================================================
juce::PopupMenu SamplePlayer::getLoadMenu()
{
    auto* library = sharedData->getLibrary();

    auto byArtist = [library] (juce::ValueTree rows, juce::Colour colour)
    {
        // Natural order: "Artist 2" before "Artist 10".
        ValueTreeSorter sorter ("artist", true);
        rows.sort (sorter, nullptr, true);

        juce::PopupMenu menu, artistMenu;
        juce::String artist;
        for (int i = 0; i < rows.getNumChildren(); ++i)
        {
            auto row = rows.getChild (i);
            if ((int) row.getProperty ("UID", 0) == 0)
                row.setProperty ("UID", library->nextUID(), nullptr);

            const auto rowArtist = row["artist"].toString();
            if (rowArtist != artist && artistMenu.getNumItems() > 0)
            {
                menu.addSubMenu (artist, artistMenu);
                artistMenu = {};
            }
            artist = rowArtist;

            juce::PopupMenu::Item item (row["title"].toString());
            item.itemID = (int) row.getProperty ("UID", 0) + libraryItemOffset;
            item.colour = colour.withRotatedHue ((float) i / 1000.0f);
            artistMenu.addItem (item);
        }
        if (artistMenu.getNumItems() > 0)
            menu.addSubMenu (artist, artistMenu);
        return menu;
    };

    juce::PopupMenu menu;
    menu.addSubMenu ("Samples", byArtist (library->samples, juce::Colours::lightblue));
    menu.addSubMenu ("Tracks", byArtist (library->tracks, juce::Colours::lightseagreen));
    menu.addSeparator();
    menu.addItem (openFileItem, "Open File");
    menu.addItem (scanForAudioItem, "Scan for Audio");
    menu.addItem (browseOnlineItem, "Browse Online");
    return menu;
}

juce::File SamplePlayer::fileForLibraryRow (const juce::ValueTree& row)
{
    for (auto* key : { "audioFile", "path" })
    {
        const auto path = row[key].toString();
        if (juce::File::isAbsolutePath (path) && juce::File (path).existsAsFile())
            return juce::File (path);
    }

    for (auto* key : { "download_link", "preview_link" })
    {
        const auto link = row[key].toString();
        if (link.isEmpty())
            continue;
        const juce::URL url (link);
        const auto local = getLocalFileForDownload (url);
        if (local.existsAsFile())
            return local;
        fetchAndLoad (url);
        return {};
    }
    return {};
}

void SamplePlayer::fetchAndLoad (const juce::URL& url)
{
    const auto local = getLocalFileForDownload (url);
    if (local == juce::File())
        return;
    // The clip loads when the download has arrived (API_DownloadFinished).
    requestedDownload = local;
    webClient.download (url);
}

void SamplePlayer::loadMenuCallback (int id)
{
    if (id == openFileItem)
    {
        triggerLoadDialog();
        return;
    }

    if (id == scanForAudioItem)
    {
        ScanForAudioWindow::show (*sharedData->getLibrary());
        return;
    }

    if (id > libraryItemOffset)
    {
        const auto row = sharedData->getLibrary()->getClip (id - libraryItemOffset);
        const auto file = fileForLibraryRow (row);
        if (file != juce::File())
            loadAudio (file);
    }
    else if (id == browseOnlineItem)
    {
        PresetBrowserLayout::open (this);
    }
}

void SamplePlayer::triggerLoadDialog()
{
    fileChooser = std::make_unique<juce::FileChooser> ("Load Audio", juce::File(), "*.wav;*.aif;*.aiff;*.mp3");
    juce::WeakReference<SamplePlayer> self (this);
    fileChooser->launchAsync (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles
                                  | juce::FileBrowserComponent::canSelectDirectories,
                              [self] (const juce::FileChooser& chooser)
                              {
                                  if (self == nullptr)
                                      return;
                                  const auto chosen = chooser.getResult();
                                  if (chosen.isDirectory())
                                      self->clip->clear();   // a folder empties the clip
                                  else if (chosen != juce::File())
                                      self->loadAudio (chosen);
                              });
}
