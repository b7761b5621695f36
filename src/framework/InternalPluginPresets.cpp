#include "framework/InternalPlugin.h"
#include "framework/ValueTreeFiles.h"

#include "framework/HeldPresetFiles.h"
#include "framework/PresetFiles.h"
#include "framework/globals.h"
#include "ui/editor/DisplayWindow.h"
#include "library/LibraryManager.h"

/*  Presets: ".fx" files below presetDir / <unit name> / <pack>, the unit's presets list (a
    branch of the library's "Presets"), stepping through preset names, and the one-time copy of
    factory content.

    File work is careful with what users keep: files are replaced in one rename, a file that
    cannot be read is moved aside (never deleted), and looking a preset up never deletes
    anything. Only a successful save removes the older copies of the same name in other packs.

    The search thread only reads files; what it finds is merged into the shared presets index on
    the message thread, which is the only thread that edits that index. */

namespace
{
const juce::String userPack { "User" };
const juce::String corePack { "Core" };
/** Folder names directly in a unit folder that are never packs. */
const juce::StringArray reservedFolders { "pack", "group" };

constexpr int searcherStopTimeoutMs = 1000;  // after this the unit logs and keeps waiting
/** Files saved before this version lack metadata the web service keeps, so it is asked for. */
constexpr double metadataVersionMargin = 0.1;

juce::String folderPackName (const juce::File& file)
{
    const auto folder = file.getParentDirectory().getFileName();
    return folder.containsChar ('.') ? folder.upToLastOccurrenceOf (".", false, false) : folder;
}

bool isSameFolder (const juce::File& a, const juce::File& b)
{
    return a.getFullPathName().equalsIgnoreCase (b.getFullPathName());
}

/** The newest file of that name below the unit folder; the earlier of two equally new ones. */
juce::File newestPresetFile (const juce::File& unitFolder, const juce::String& name)
{
    const auto files = PresetFiles::findNamed (unitFolder, name);
    if (files.size() == 1)
        return files.getFirst();

    juce::File newest;
    juce::int64 newestTime = 0;
    for (const auto& f : files)
    {
        const auto time = f.getLastModificationTime().toMilliseconds();
        if (time > newestTime)
        {
            newest = f;
            newestTime = time;
        }
    }
    return newest;
}

/** The unit's presets list is the library's branch of its name (the same tree, not a copy). */
void bindPresetsList (InternalPlugin& unit)
{
    unit.presets = unit.sharedData->getLibrary()->getPresetsListFor (unit.getName());
}

/** Copies through a hidden temporary file renamed over the target, then stamps it with now. */
bool copyReplacing (const juce::File& source, const juce::File& target)
{
    if (! ValueTreeFiles::makeFolder (target.getParentDirectory()))
        return false;

    juce::TemporaryFile temp (target, juce::TemporaryFile::useHiddenFile);
    if (! source.copyFileTo (temp.getFile()) || ! temp.overwriteTargetFileWithTemporary())
        return false;
    return target.setLastModificationTime (juce::Time::getCurrentTime());
}

void copyNewerFiles (const juce::File& source, const juce::File& destination,
                     const juce::File& unitFolder, const juce::String& unitName)
{
    destination.createDirectory();
    if (! source.isDirectory())
        return;

    for (const auto& entry : juce::RangedDirectoryIterator (source, true, "*",
                                                            juce::File::findFiles | juce::File::ignoreHiddenFiles,
                                                            juce::File::FollowSymlinks::no))
    {
        if (juce::Thread::currentThreadShouldExit())
            return;

        const auto file = entry.getFile();
        const auto folderName = file.getParentDirectory().getFileName();
        // Only files inside the pack folders of a factory unit folder are copied.
        if (folderName == "group" || file.getFileName() == "group" || folderName == unitName)
            continue;

        juce::File target;
        if (file.getFileExtension().equalsIgnoreCase (PresetFiles::extension))
        {
            target = newestPresetFile (unitFolder, file.getFileNameWithoutExtension());
            if (target.existsAsFile() && target.getSize() == 0)
                target.deleteFile();
        }
        if (target == juce::File())
            target = destination.getChildFile (file.getRelativePathFrom (source));
        if (! target.isAChildOf (destination) && ! target.isAChildOf (unitFolder))
            continue;

        if (target.existsAsFile()
            && file.getLastModificationTime().toMilliseconds() <= target.getLastModificationTime().toMilliseconds())
            continue;  // the user's copy is as new as the factory file, or newer

        // A loose preset (in the unit folder itself) is replaced by one in the "Core" pack.
        const auto loose = target.getParentDirectory() == unitFolder;
        const auto finalTarget = loose ? unitFolder.getChildFile (corePack).getChildFile (target.getFileName()) : target;
        if (copyReplacing (file, finalTarget) && loose)
            target.deleteFile();
    }
}

/** Factory presets of one unit into its user folder, then the factory downloads. */
void copyFactoryContent (const juce::File& unitFolder, const juce::String& unitName)
{
    const auto factoryFolder = factoryPresetDir.getChildFile (PresetFiles::toFileName (unitName));
    if (factoryFolder.isDirectory() && factoryPresetDir.isDirectory())
    {
        unitFolder.createDirectory();
        copyNewerFiles (factoryFolder, unitFolder, unitFolder, unitName);
    }
    copyNewerFiles (sysAppDir.getChildFile ("Downloads"), downloadDirectory, unitFolder, unitName);
}
} // namespace

//==============================================================================
class InternalPlugin::PresetSearcher : public juce::Thread
{
public:
    explicit PresetSearcher (InternalPlugin& o) : juce::Thread ("Preset Searching"), owner (o), weakOwner (&o) {}

    ~PresetSearcher() override
    {
        signalThreadShouldExit();
        wake.signal();
        if (! waitForThreadToExit (searcherStopTimeoutMs))
        {
            juce::Logger::writeToLog ("Preset search still busy at shutdown; waiting for it");
            waitForThreadToExit (-1);
        }
    }

    /** Message thread: asks for one more rebuild. A rebuild asked for while one runs follows it. */
    void refresh()
    {
        {
            const juce::ScopedLock sl (jobLock);
            unitFolder = owner.getUnitPresetFolder();
            unitName = owner.getName();
            copyFactoryForMaster = owner.isMasterProcessor();
            jobCode = refreshJob;
        }
        if (! isThreadRunning())
            startThread (juce::Thread::Priority::background);
        wake.signal();
    }

    /** Set once the factory copy has run for this searcher. */
    std::atomic<bool> assetsCopied { false };

private:
    static constexpr int refreshJob = 1;

    void run() override
    {
        while (! threadShouldExit())
        {
            juce::File folder;
            juce::String name;
            bool copyFactory = false;
            {
                const juce::ScopedLock sl (jobLock);
                if (jobCode == refreshJob)
                {
                    folder = unitFolder;
                    name = unitName;
                    copyFactory = copyFactoryForMaster;
                    jobCode = 0;
                }
            }

            if (folder == juce::File())
                wake.wait (-1);
            else
                rebuild (folder, name, copyFactory);
        }
    }

    void rebuild (const juce::File& folder, const juce::String& name, bool copyFactory)
    {
        // Factory content first, so the presets it brings are listed by this very rebuild.
        if (copyFactory && ! assetsCopied.exchange (true))
            copyFactoryContent (folder, name);

        juce::Array<juce::ValueTree> scanned;
        for (const auto& file : PresetFiles::findAll (folder))
        {
            if (threadShouldExit())
                return;

            auto contents = PresetFiles::read (file);
            if (contents.status == PresetFiles::Contents::notAFile)
                continue;   // a pipe, a device or a folder is no preset, and is left where it is
            if (contents.status == PresetFiles::Contents::notXml)
            {
                PresetFiles::setAside (file, "is not a preset file");
                continue;
            }

            juce::ValueTree entry ("file");
            entry.setProperty ("path", file.getFullPathName(), nullptr);
            entry.setProperty ("folder", file.getParentDirectory().getFileName(), nullptr);
            if (contents.tree.isValid())
                entry.appendChild (contents.tree, nullptr);
            scanned.add (entry);
        }

        if (threadShouldExit())
            return;

        juce::MessageManager::callAsync ([weak = weakOwner, scanned]
                                         {
                                             if (auto* unit = weak.get())
                                                 unit->applyPresetScan (scanned);
                                         });
    }

    InternalPlugin& owner;
    const juce::WeakReference<InternalPlugin> weakOwner;
    juce::WaitableEvent wake;
    juce::CriticalSection jobLock;
    juce::File unitFolder;
    juce::String unitName;
    bool copyFactoryForMaster = false;
    int jobCode = 0;
};

void InternalPlugin::SearcherDeleter::operator() (PresetSearcher* searcher) const { delete searcher; }

void InternalPlugin::stopPresetSearcher()
{
    presetSearcher.reset();
}

//==============================================================================
juce::File InternalPlugin::getUnitPresetFolder() const
{
    return presetDir.getChildFile (PresetFiles::toFileName (getName()));
}

juce::File InternalPlugin::getFileForPreset (juce::String name)
{
    return newestPresetFile (getUnitPresetFolder(), name);
}

//==============================================================================
juce::ValueTree InternalPlugin::makePresetTree()
{
    const juce::ScopedLock sl (loadSaveLock);
    juce::ValueTree preset ("Preset");
    {
        const juce::ScopedLock ml (metaLock);
        if (! meta.isValid())
            return {};
        preset.appendChild (meta.getOrCreateChildWithName ("asset", nullptr).createCopy(), nullptr);
        for (int i = 0; i < meta.getNumProperties(); ++i)
        {
            const auto key = meta.getPropertyName (i);
            preset.setProperty (key, meta.getProperty (key), nullptr);
        }
    }
    preset.setProperty ("product_name", getName(), nullptr);
    preset.setProperty ("product_version", juce::String (MySharedData::productVersion, 2), nullptr);

    // Written here rather than through the host's call, which waits for a settings load that
    // needs the loadSaveLock held here.
    juce::MemoryBlock blob;
    {
        juce::MemoryOutputStream out (blob, false);
        SaveVar (true).writeToStream (out);
    }
    const auto hex = PresetFiles::toHex (blob);
    if (hex.isEmpty())
        return {};
    preset.setProperty ("state", hex, nullptr);

    auto name = preset["name"].toString();
    if (name.isEmpty())
        name = preset["preset_name"].toString();
    if (PresetFiles::toFileName (name).isEmpty())
        return {};
    preset.setProperty ("preset_name", name, nullptr);
    return preset;
}

bool InternalPlugin::placePresetFile (const juce::ValueTree& preset, const juce::String& packName)
{
    const auto name = preset["preset_name"].toString();
    const auto fileName = PresetFiles::toFileName (name);
    const auto pack = PresetFiles::toFileName (packName);
    if (fileName.isEmpty() || pack.isEmpty())
        return false;

    const auto unitFolder = getUnitPresetFolder();
    const auto target = unitFolder.getChildFile (pack).getChildFile (fileName + PresetFiles::extension);
    if (! PresetFiles::write (preset, target))
    {
        juce::Logger::writeToLog ("Could not write preset " + target.getFullPathName());
        return false;
    }
    target.setLastModificationTime (juce::Time::getCurrentTime());

    // Only now that the new file is complete do the older copies of the name go: the loose one,
    // those in other packs, and case variants beside the target (one file where names ignore case).
    for (const auto& other : PresetFiles::findNamed (unitFolder, name))
    {
        if (other == target)
            continue;
        const auto folder = other.getParentDirectory();
        if (folder == unitFolder || folder == target.getParentDirectory() || folderPackName (other) != pack)
            other.deleteFile();
    }

    sendChangeMessage();
    return true;
}

bool InternalPlugin::saveCurrentPreset()
{
    if (isLoading())
        return false;

    const juce::ScopedLock sl (loadSaveLock);
    {
        const juce::ScopedLock ml (metaLock);
        if (! meta.isValid())
            return false;

        meta.setProperty ("product_name", getName(), nullptr);
        meta.setProperty ("product_version", juce::String (MySharedData::productVersion, 2), nullptr);
    }

    const auto preset = makePresetTree();
    if (! preset.isValid())
        return false;

    auto pack = userPack;
    if (sharedData->isUserAdmin())
    {
        pack = PresetFiles::toFileName (preset["pack"].toString());
        if (pack.isEmpty())
            pack = corePack;
    }
    return placePresetFile (preset, pack);
}

//==============================================================================
InternalPlugin::PresetFileState InternalPlugin::readPresetFile (const juce::File& file) const
{
    PresetFileState result;
    const auto refuse = [&result] (PresetFileState::Problem problem, const juce::String& reason)
    {
        result.problem = problem;
        result.reason = reason;
        return result;
    };

    const auto contents = PresetFiles::read (file);
    if (contents.status == PresetFiles::Contents::notAFile)
        return refuse (PresetFileState::notAFile, "it is not a regular file");
    if (contents.status == PresetFiles::Contents::notXml)
        return file.exists() ? refuse (PresetFileState::notAPresetFile, "it is not a preset file")
                             : refuse (PresetFileState::noFile, "it has no file");
    if (contents.status == PresetFiles::Contents::noAttributes)
        return refuse (PresetFileState::noState, "it holds no state");

    result.file = contents.tree;
    const auto blob = PresetFiles::fromHex (contents.tree["state"].toString());
    if (blob.isEmpty())
        return refuse (PresetFileState::noState, "it holds no state");
    auto state = readStateData (blob.getData(), (int) blob.getSize());
    // A tree without children holds no values: loading it would change nothing but the name.
    if (! state.isValid() || state.getNumChildren() == 0)
        return refuse (PresetFileState::unreadableState, "its state cannot be read");
    if (state.getType() != getPlugID())
        return refuse (PresetFileState::otherUnitsState, "its state belongs to " + state.getType().toString());

    for (auto* key : { "name", "preset_name", "presetName" })
    {
        if (state.hasProperty (key))
        {
            result.stateName = state[key].toString();
            break;
        }
    }
    result.state = state;
    result.problem = PresetFileState::usable;
    return result;
}

InternalPlugin::PresetLoad InternalPlugin::getPresetLoad() const
{
    const juce::ScopedLock ml (metaLock);
    return presetLoad;
}

void InternalPlugin::presetStateLoaded (const juce::ValueTree& tree)
{
    if (presetLoadState.isValid() && presetLoadState == tree && presetLoad.outcome == PresetLoad::underWay)
    {
        presetLoad.outcome = PresetLoad::loaded;
        presetLoadState = {};
    }
}

void InternalPlugin::refusePresetLoad (const juce::String& name, const juce::String& reason)
{
    {
        const juce::ScopedLock ml (metaLock);
        presetLoad = { name, PresetLoad::refused, reason };
        presetLoadState = {};
    }
    // Nothing is pending: asking for the name again reads the file again.
    if (pendingPresetName == name)
        pendingPresetName.clear();
    juce::Logger::writeToLog (getName() + ": preset \"" + name + "\" not loaded: " + reason);
    if (! HeldPresetFiles::isHeld (this))
        displayMessageWindow ("Cannot load " + name + ": " + reason);
}

void InternalPlugin::loadPreset (juce::String name, bool)
{
    const auto file = getFileForPreset (name);

    if (name == pendingPresetName || name == getCurrentPresetName())
        return;
    pendingPresetName = name;

    // A download lands at the loose place of the unit folder; until it is complete nothing is read.
    const auto downloadTarget = file != juce::File()
                                    ? file
                                    : getUnitPresetFolder().getChildFile (PresetFiles::toFileName (name) + PresetFiles::extension);
    const auto fetching = [this, &name]
    {
        const juce::ScopedLock ml (metaLock);
        presetLoad = { name, PresetLoad::fetching, {} };
        presetLoadState = {};
    };
    if (webClient.isDownloading (downloadTarget))
    {
        fetching();
        return;
    }

    if (! file.existsAsFile())
    {
        fetching();
        downloadPreset (name);
        return;
    }

    // The file is read whole before anything of the unit changes: a file that is no preset, holds
    // no state or one this unit cannot load leaves the unit's name, metadata and sound as they were.
    auto read = readPresetFile (file);
    if (read.problem != PresetFileState::usable)
    {
        // A file that is no preset, or one without a state, is kept aside for the user to recover
        // (and no longer listed), unless a content job works on the files as they are.
        const bool setAside = read.problem == PresetFileState::notAPresetFile || read.problem == PresetFileState::noState;
        if (setAside && ! HeldPresetFiles::isHeld (this))
            PresetFiles::setAside (file, read.reason);
        refusePresetLoad (name, read.reason);
        return;
    }

    auto tree = read.file;
    const auto version = tree.hasProperty ("product_version") ? (float) tree["product_version"] : -1.0f;
    float knownVersion = 0.0f;
    {
        const juce::ScopedLock ml (metaLock);
        bindPresetsList (*this);
        meta = getMetaForPreset (name);
        knownVersion = (float) meta["product_version"];
        meta.setProperty ("path", file.getFullPathName(), nullptr);
        state = juce::ValueTree ("state");
        presetLoad = { name, PresetLoad::underWay, {} };
        presetLoadState = read.state;
    }

    // The file has been read: nothing is pending any more, so the name can be loaded again later.
    pendingPresetName.clear();

    stateReceived = true;
    LoadVar (read.state, false);

    tree.removeProperty ("state", nullptr);
    updateMetadata (tree);

    // Asked only now that the state has been taken, and only when the unit holds the preset under
    // its own name: a copy of another preset's file (its state names the other) is neither one.
    const bool oldFile = version == -1.0f || (double) version + metadataVersionMargin < (double) MySharedData::productVersion;
    if (oldFile && getCurrentPresetName() == name)
        refreshPresetMeta (false);
    if (knownVersion > version && knownVersion != 0.0f)
        downloadPreset (name);

    updateHostDisplay (juce::AudioProcessorListener::ChangeDetails().withProgramChanged (true));
    sendChangeMessage();
}

//==============================================================================
void InternalPlugin::refreshPresetFromFile (juce::String name)
{
    const auto file = getFileForPreset (name);
    if (! file.existsAsFile())
        return;
    addPreset (file);
    sendChangeMessage();
}

void InternalPlugin::addPreset (juce::File file)
{
    const auto contents = PresetFiles::read (file);
    const auto base = file.getFileNameWithoutExtension();

    bindPresetsList (*this);
    if (contents.status == PresetFiles::Contents::notXml)
    {
        for (auto row : presets)
        {
            if (row["name"].toString() == base)
            {
                presets.removeChild (row, nullptr);
                break;
            }
        }
        PresetFiles::setAside (file, "is not a preset file");
        return;
    }
    if (contents.status == PresetFiles::Contents::noAttributes || contents.status == PresetFiles::Contents::notAFile)
        return;

    const auto& tree = contents.tree;
    auto name = tree["name"].toString();
    if (name.isEmpty())
        name = tree["preset_name"].toString();
    if (name.isEmpty())
        name = base;

    auto unitFolder = getUnitPresetFolder();
    if (isSameFolder (file.getParentDirectory(), unitFolder))
    {
        auto pack = PresetFiles::toFileName (tree["pack"].toString());
        if (pack.isEmpty())
            pack = userPack;
        const auto packFolder = unitFolder.getChildFile (pack);
        const auto moved = packFolder.getChildFile (file.getFileName());
        if (packFolder.createDirectory() && file.moveFileTo (moved))
            file = moved;
    }

    // "state" stays in the file: a row that is the unit's metadata is saved into every state.
    auto row = getMetaForPreset (name);
    row.copyPropertiesAndChildrenFrom (tree, nullptr);
    row.removeProperty ("state", nullptr);
    row.setProperty ("path", file.getFullPathName(), nullptr);

    refreshPresetsTree (false);
}

void InternalPlugin::refreshPresetsTree (bool withoutSearchThread)
{
    if (! withoutSearchThread)
    {
        if (presetSearcher == nullptr)
            presetSearcher.reset (new PresetSearcher (*this));
        presetSearcher->refresh();
    }

    bindPresetsList (*this);

    if (presetDir.exists() && ! presetDir.isDirectory())
        PresetFiles::setAside (presetDir, "is in the place of the preset folder");
    presetDir.createDirectory();

    for (const auto& file : PresetFiles::findAll (getUnitPresetFolder()))
        presetNames.addIfNotAlreadyThere (file.getFileNameWithoutExtension(), true);
    presetNames.sort (true);

    sendChangeMessage();
}

void InternalPlugin::applyPresetScan (const juce::Array<juce::ValueTree>& scanned)
{
    auto list = sharedData->getLibrary()->getPresetsListFor (getName());

    // Walking backwards, so of rows with the same name and pack the last one stays.
    juce::StringArray seen;
    for (int i = list.getNumChildren(); --i >= 0;)
    {
        auto row = list.getChild (i);
        const auto name = row["name"].toString();
        const auto path = row["path"].toString();
        row.removeProperty ("state", nullptr);

        const bool missingFile = path.isNotEmpty()
                                 && (! juce::File::isAbsolutePath (path) || ! juce::File (path).existsAsFile());
        const auto key = name + row["pack"].toString();
        if (name.isEmpty() || (! row.hasProperty ("id") && path.isEmpty()) || missingFile || seen.contains (key))
            list.removeChild (i, nullptr);
        else
            seen.add (key);
    }

    for (const auto& entry : scanned)
    {
        const auto path = entry["path"].toString();
        const auto base = juce::File (path).getFileNameWithoutExtension();
        const auto tree = entry.getChild (0);

        auto row = list.getChildWithProperty ("name", base);
        if (! row.isValid())
        {
            row = juce::ValueTree ("Preset");
            list.appendChild (row, nullptr);
        }

        if (row["name"].toString().isEmpty() || row["preset_name"].toString().isEmpty())
        {
            row.setProperty ("name", base, nullptr);
            row.setProperty ("preset_name", base, nullptr);
        }
        if (! row.hasProperty ("path") || row["path"].toString().isEmpty())
            row.setProperty ("path", path, nullptr);
        row.setProperty ("pack", entry["folder"], nullptr);
        row.removeProperty ("state", nullptr);

        for (int i = 0; i < tree.getNumProperties(); ++i)
        {
            const auto key = tree.getPropertyName (i);
            if (key != juce::Identifier ("state") && ! row.hasProperty (key))
                row.setProperty (key, tree[key].toString(), nullptr);
        }

        const auto asset = tree.getChildWithName ("asset");
        if (asset.isValid())
        {
            auto rowAsset = row.getOrCreateChildWithName ("asset", nullptr);
            rowAsset.removeAllProperties (nullptr);
            rowAsset.copyPropertiesFrom (asset, nullptr);
        }

        presetNames.addIfNotAlreadyThere (base, true);
    }

    presets = list;
    presetNames.sort (true);
    sendChangeMessage();
}

//==============================================================================
juce::StringArray InternalPlugin::getPresetsInPack (juce::String pack) const
{
    auto folder = getUnitPresetFolder();
    if (pack.isNotEmpty())
    {
        const auto packName = PresetFiles::toFileName (pack);
        if (packName.isEmpty())
            return {};
        folder = folder.getChildFile (packName);
    }

    juce::StringArray names;
    for (const auto& file : PresetFiles::findAll (folder, false))
        names.add (file.getFileNameWithoutExtension());
    names.sortNatural();
    return names;
}

juce::StringArray InternalPlugin::getPresetPacks() const
{
    juce::StringArray names;
    for (const auto& folder : PresetFiles::subFolders (getUnitPresetFolder()))
        if (! reservedFolders.contains (folder.getFileName()))
            names.add (folder.getFileName());

    for (const auto& pack : packs)
        names.addIfNotAlreadyThere (pack["name"].toString());
    names.removeEmptyStrings();
    names.sortNatural();
    return names;
}

//==============================================================================
void InternalPlugin::setPreset (int index)
{
    loadPreset (presetNames[index]);
}

void InternalPlugin::nextPreset()
{
    const int n = presetNames.size();
    if (n == 0)
        return;
    const int position = presetNames.indexOf (getCurrentPresetName(), true);
    setPreset ((position + 1) % n);
}

void InternalPlugin::prevPreset()
{
    const int n = presetNames.size();
    if (n == 0)
        return;
    const int position = presetNames.indexOf (getCurrentPresetName(), true);
    setPreset ((position - 1 + n) % n);
}

//==============================================================================
void InternalPlugin::copyAssets()
{
    copyFactoryContent (getUnitPresetFolder(), getName());
}

void InternalPlugin::copyNewerItems (juce::File source, juce::File destination)
{
    copyNewerFiles (source, destination, getUnitPresetFolder(), getName());
}
