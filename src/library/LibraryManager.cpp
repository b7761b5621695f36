#include "library/LibraryManager.h"

#include "framework/MessageThreadHold.h"
#include "framework/MySharedData.h"
#include "framework/ThreadStopping.h"
#include "framework/ValueTreeFiles.h"
#include "framework/ZipPacks.h"
#include "framework/globals.h"
#include "library/AudioScanner.h"
#include "library/MarketRecords.h"
#include "library/StepBudget.h"
#include "online/DownloadLocations.h"
#include "online/ReplySnapshot.h"
#include "online/WebSettings.h"
#include "ui/editor/DisplayWindow.h"
#include "realtime/MessageThreadCheck.h"

#include <array>
#include <ctime>
#include <limits>
#include <mutex>

namespace
{
/** The four saved trees, in the order they are read and written. */
const std::array<const char*, 4> treeNames { "Samples", "Tracks", "Presets", "Packs" };

const juce::Identifier pathKey ("path");

juce::URL endpoint (const char* path) { return juce::URL (apiBaseAddress() + path); }

/** The value of a request's first parameter of that name, empty when it has none. */
juce::String parameterOf (const juce::URL& url, const juce::String& name)
{
    const auto index = url.getParameterNames().indexOf (name);
    return index >= 0 ? url.getParameterValues()[index] : juce::String();
}

/** A saved tree, or an invalid tree when there is none. A file that cannot be read or parsed is
    moved aside, so the next save does not destroy what may still be rescued from it. */
juce::ValueTree readSavedTree (const juce::File& file)
{
    if (! file.existsAsFile())
        return {};

    juce::MemoryBlock data;
    if (! file.loadFileAsData (data))
    {
        ValueTreeFiles::moveAside (file);
        return {};
    }
    if (data.getSize() == 0)
        return {};

    auto tree = ValueTreeFiles::readBinary (data.getData(), data.getSize());
    if (! tree.isValid())
        ValueTreeFiles::moveAside (file);
    return tree;
}

/** The key by which a saved row is recognised among live rows: scanned rows by file, market
    rows by id. */
juce::String rowKey (const juce::ValueTree& row)
{
    if (row.hasProperty ("path"))
        return "path:" + row["path"].toString();
    if (row.hasProperty ("id"))
        return row.getType().toString() + ":" + juce::String (MarketRecords::idOf (row));
    return {};
}

/** Adds the saved rows that the live tree does not hold yet; live rows win. */
void mergeRows (juce::ValueTree live, const juce::ValueTree& saved)
{
    juce::StringArray keys;
    for (const auto& row : live)
        keys.add (rowKey (row));

    for (const auto& row : saved)
    {
        const auto key = rowKey (row);
        if (key.isEmpty() || ! keys.contains (key))
            live.appendChild (row.createCopy(), nullptr);
    }
}

/** The file's own metadata as the library records it, or an invalid tree when no format reads it. */
juce::ValueTree basicMetaFor (const juce::File& file, juce::AudioFormatReader& reader)
{
    if (reader.sampleRate <= 0.0)
        return {};
    juce::ValueTree meta ("meta");
    const auto name = file.getFileNameWithoutExtension();
    const double seconds = (double) (float) reader.lengthInSamples / reader.sampleRate;
    meta.setProperty ("filename", name, nullptr)
        .setProperty ("name", name, nullptr)
        .setProperty ("title", name, nullptr)
        .setProperty ("source", file.getFullPathName(), nullptr)
        .setProperty ("length", seconds, nullptr)
        .setProperty ("duration", seconds, nullptr)
        .setProperty ("artist", file.getParentDirectory().getFileName(), nullptr);
    return meta;
}

void copyMissing (juce::ValueTree& row, const juce::ValueTree& from)
{
    for (int i = 0; i < from.getNumProperties(); ++i)
    {
        const auto key = from.getPropertyName (i);
        if (! row.hasProperty (key))
            row.setProperty (key, from.getProperty (key), nullptr);
    }
}

void copyAll (juce::ValueTree& row, const juce::ValueTree& from)
{
    for (int i = 0; i < from.getNumProperties(); ++i)
    {
        const auto key = from.getPropertyName (i);
        row.setProperty (key, from.getProperty (key), nullptr);
    }
}
} // namespace

//==============================================================================
/** What the reader found: one tree per saved name (invalid when there was none) and whether
    that name was read at all (a reader told to stop leaves the rest unread). */
struct LibraryManager::Loaded
{
    std::array<juce::ValueTree, 4> trees;
    std::array<bool, 4> read {};
};

class LibraryManager::Reader : public juce::Thread
{
public:
    explicit Reader (LibraryManager& m) : juce::Thread ("Library Reader"), manager (m), self (&m) {}
    ~Reader() override { stopThreadPatiently (*this, 10000); }

    void run() override
    {
        auto loaded = std::make_unique<Loaded>();
        for (size_t i = 0; i < treeNames.size(); ++i)
        {
            if (threadShouldExit())
                break;
            loaded->trees[i] = readSavedTree (libraryDir.getChildFile (treeNames[i]));
            loaded->read[i] = true;
        }

        {
            const std::lock_guard<std::mutex> g (lock);
            result = std::move (loaded);
        }
        // Handed over in one call, so the trees never change on this thread.
        auto weak = self;
        juce::MessageManager::callAsync ([weak] {
            if (auto* m = weak.get())
                m->takeLoadedIfReady();
        });
        manager.scanShared->readerDone.signal();
    }

    std::unique_ptr<Loaded> take()
    {
        const std::lock_guard<std::mutex> g (lock);
        return std::move (result);
    }

private:
    LibraryManager& manager;
    juce::WeakReference<LibraryManager> self;
    std::mutex lock;
    std::unique_ptr<Loaded> result;
};

//==============================================================================
LibraryManager::LibraryManager()
{
    showMessage = [] (const juce::String& text) { displayMessageWindow (text); };

    for (auto* tree : { &tracks, &samples, &presets, &packs })
        root.appendChild (*tree, nullptr);
    formats.registerBasicFormats();

    appDir.getChildFile ("Samples").getChildFile ("Downloads").createDirectory();

    reader = std::make_unique<Reader> (*this);
    reader->startThread();

    readSettings();

    if (isMessageThread())
    {
        finishConstruction();
    }
    else
    {
        juce::WeakReference<LibraryManager> weak (this);
        juce::MessageManager::callAsync ([weak] {
            if (auto* m = weak.get())
                m->finishConstruction();
        });
    }
}

void LibraryManager::finishConstruction()
{
    webClient.addChangeListener (this);
    webClient.addRequest (endpoint ("presets/list_packs/").withParameter ("product", MySharedData::getCurrentProductName()));
    scanDirectory (appDir.getChildFile ("Samples").getChildFile ("Downloads"));
}

LibraryManager::~LibraryManager()
{
    // Windows and posted calls reach the library through weak references on the message thread.
    // Torn down on another thread (the last unit removed by a host), it waits for the message
    // thread to come round, so no window is half-way through a call into it when they let go.
    {
        MessageThreadHold between;
        between.hold();
        masterReference.clear();
    }

    // The reader only reads four files: it is given time to finish, so that what it read is
    // saved again below instead of being written over with empty trees.
    reader->waitForThreadToExit (10000);
    stopThreadPatiently (*reader, 10000);
    takeLoadedIfReady();
    stopScan();
    webClient.removeChangeListener (this);

    saveFiles();
}

void LibraryManager::readSettings()
{
    if (libraryDir.existsAsFile())
        return;   // a plain file in the folder's place: replaced at the next save
    libraryDir.createDirectory();

    const auto file = libraryDir.getChildFile ("Settings");
    if (! file.exists())
        file.create();

    const auto saved = readSavedTree (file);
    if (! saved.isValid())
        return;
    const auto list = saved.getChildWithName ("Library").getChildWithName ("PathList");
    for (const auto& entry : list)
    {
        const auto path = entry["path"].toString();
        if (path.isEmpty() || ! juce::File::isAbsolutePath (path))
            continue;
        const juce::File folder (path);
        if (folder.isDirectory())
            scanFolders.addIfNotAlreadyThere (folder);
    }
}

void LibraryManager::takeLoadedIfReady()
{
    if (reader != nullptr)
        if (auto loaded = reader->take())
            applyLoaded (std::move (loaded));
}

void LibraryManager::applyLoaded (std::unique_ptr<Loaded> loaded)
{
    for (size_t i = 0; i < treeNames.size(); ++i)
    {
        if (! loaded->read[i])
            continue;
        treeRead[i] = true;

        const auto& saved = loaded->trees[i];
        if (! saved.isValid())
            continue;

        auto live = root.getOrCreateChildWithName (treeNames[i], nullptr);
        if (live == presets)
        {
            // Units bind their branch and list their own presets into it: a saved branch only
            // fills a branch that nobody has filled yet, and the branch object stays the same.
            for (const auto& branch : saved)
            {
                auto target = presets.getOrCreateChildWithName (branch.getType(), nullptr);
                if (target.getNumChildren() == 0)
                    target.copyPropertiesAndChildrenFrom (branch, nullptr);
            }
        }
        else if (live == packs)
        {
            for (const auto& product : saved)
            {
                auto target = packs.getChildWithName (product.getType());
                if (! target.isValid())
                    packs.appendChild (product.createCopy(), nullptr);
                else
                    mergeRows (target, product);
            }
        }
        else if (live.getNumChildren() == 0)
        {
            live.copyPropertiesAndChildrenFrom (saved, nullptr);   // copies each row once
        }
        else
        {
            // Rows that arrived before the saved ones (a clip looked up, a purchase) stay.
            live.copyPropertiesFrom (saved, nullptr);
            mergeRows (live, saved);
        }
    }

    if (samples.hasProperty ("UID"))
    {
        const int saved = MarketRecords::intOf (samples, "UID", firstUID);
        uidCounter = uidHandedOutBeforeLoad ? juce::jmax (saved, uidCounter.load()) : saved;
    }
    loadApplied = true;
    sendChangeMessage();
}

std::vector<std::pair<juce::ValueTree, juce::File>> LibraryManager::treesToSave()
{
    if (libraryDir.existsAsFile())
        ValueTreeFiles::moveAside (libraryDir);
    if (! libraryDir.createDirectory())
        return {};

    const int counter = uidCounter.load();
    samples.setProperty ("UID", counter, nullptr);
    tracks.setProperty ("UID", counter, nullptr);

    std::vector<std::pair<juce::ValueTree, juce::File>> list;
    for (size_t i = 0; i < treeNames.size(); ++i)
        if (treeRead[i])
            list.emplace_back (root.getChildWithName (treeNames[i]), libraryDir.getChildFile (treeNames[i]));

    juce::ValueTree settings ("settings");
    auto paths = settings.getOrCreateChildWithName ("Library", nullptr).getOrCreateChildWithName ("PathList", nullptr);
    for (int i = 0; i < scanFolders.getNumPaths(); ++i)
    {
        juce::ValueTree entry ("pathType");
        entry.setProperty ("path", scanFolders[i].getFullPathName(), nullptr);
        paths.appendChild (entry, nullptr);
    }
    list.emplace_back (settings, libraryDir.getChildFile ("Settings"));
    return list;
}

bool LibraryManager::saveFiles()
{
    // A save still being written in steps is older than this one: it must not land after it.
    saver.finishWrites();
    // The files show what "Scan" cleared even when its slices have not all run yet.
    if (scannedRowsToRemove)
        removeSomeScannedRows (StepBudget (std::numeric_limits<double>::infinity()));

    const auto list = treesToSave();
    if (list.empty())
        return false;
    bool ok = true;
    for (const auto& [tree, file] : list)
        ok = ValueTreeFiles::writeBinaryFileAtomically (tree, file) && ok;
    return ok;
}

void LibraryManager::saveFilesInSteps()
{
    saver.begin (treesToSave());
    postSaveStep();
}

void LibraryManager::postSaveStep()
{
    if (saveStepPosted)
        return;
    saveStepPosted = true;
    juce::WeakReference<LibraryManager> weak (this);
    juce::MessageManager::callAsync ([weak]
    {
        if (auto* manager = weak.get())
        {
            manager->saveStepPosted = false;
            manager->timedBatch ([manager]
            {
                manager->scanCallTimes.step ("save step");
                if (! manager->saver.step (batchBudgetMs))
                    manager->postSaveStep();
            });
        }
    });
}

template <typename Work>
void LibraryManager::timedBatch (Work&& work)
{
    scanCallTimes.time (std::forward<Work> (work));
}

//==============================================================================
int LibraryManager::nextUID()
{
    if (! loadApplied)
        uidHandedOutBeforeLoad = true;
    int value = uidCounter.load();
    int given = 0;
    do
    {
        given = value < 1 ? 1 : value;
    } while (! uidCounter.compare_exchange_weak (value, given == std::numeric_limits<int>::max() ? 1 : given + 1));
    return given;
}

juce::ValueTree LibraryManager::findRow (const juce::ValueTree& tree, const juce::Identifier& key, int value) const
{
    for (const auto& row : tree)
        if (row.hasProperty (key) && MarketRecords::intOf (row, key, -1) == value)
            return row;
    return {};
}

juce::ValueTree LibraryManager::getClip (int idOrUid)
{
    for (const auto& tree : { samples, tracks })
    {
        if (auto row = findRow (tree, "id", idOrUid); row.isValid())
            return row;
        // A UID of 0 means "none".
        if (idOrUid != 0)
            if (auto row = findRow (tree, "UID", idOrUid); row.isValid())
                return row;
    }

    juce::ValueTree clip ("clip");
    clip.setProperty ("id", idOrUid, nullptr);
    samples.appendChild (clip, nullptr);
    webClient.getClipInfo (idOrUid, false, false);
    return clip;
}

juce::ValueTree LibraryManager::getPresetsListFor (const juce::String& unitName)
{
    const juce::ScopedLock sl (libraryLock);
    return presets.getOrCreateChildWithName (unitName, nullptr);
}

juce::ValueTree LibraryManager::getPackMeta (const juce::String& product, int packId)
{
    auto branch = packs.getOrCreateChildWithName (product, nullptr);
    for (const auto& row : branch)
        if (MarketRecords::idOf (row) == packId)
            return row;

    if (product == "Sample Player")
        webClient.getPackInfo (packId);
    else
        webClient.getPresetPackInfo (packId);
    return {};
}

juce::ValueTree LibraryManager::getPackMeta (const juce::String& product, const juce::String& packName)
{
    auto branch = packs.getOrCreateChildWithName (product, nullptr);
    for (const auto& row : branch)
        if (row.hasProperty ("name") && row["name"].toString() == packName)
            return row;

    if (product == "Sample Player")
        webClient.addRequest (endpoint ("pack/get_pack_info/").withParameter ("name", packName));
    else
        webClient.addRequest (endpoint ("presets/get_pack/").withParameter ("product_name", product)
                                                            .withParameter ("pack_name", packName));
    return {};
}

void LibraryManager::updatePackMeta (const juce::String& product, const juce::ValueTree& pack)
{
    if (! pack.hasProperty ("id") || ! pack.hasProperty ("name") || product.isEmpty())
        return;

    auto branch = packs.getOrCreateChildWithName (product, nullptr);
    const int id = MarketRecords::idOf (pack);
    auto row = findRow (branch, "id", id);
    if (! row.isValid())
    {
        // A renumbered pack replaces its old row.
        for (const auto& old : branch)
            if (old["name"].toString() == pack["name"].toString())
            {
                branch.removeChild (old, nullptr);
                break;
            }
        row = juce::ValueTree ("pack");
        branch.appendChild (row, nullptr);
    }

    for (int i = row.getNumProperties(); --i >= 0;)
        if (! pack.hasProperty (row.getPropertyName (i)))
            row.removeProperty (row.getPropertyName (i), nullptr);
    copyAll (row, pack);
}

juce::ValueTree LibraryManager::getNodeWithProp (const juce::Identifier& property, const juce::var& value) const
{
    std::function<juce::ValueTree (const juce::ValueTree&)> search = [&] (const juce::ValueTree& node)
    {
        if (node.hasProperty (property) && node.getProperty (property) == value)
            return node;
        for (const auto& child : node)
            if (auto found = search (child); found.isValid())
                return found;
        return juce::ValueTree();
    };
    return search (root);
}

void LibraryManager::buildBasicMetData (juce::ValueTree& row)
{
    const auto path = cleanFilePath (row["path"].toString());
    if (! juce::File::isAbsolutePath (path))
        return;
    const juce::File file (path);
    if (! file.existsAsFile())
        return;
    std::unique_ptr<juce::AudioFormatReader> audio (formats.createReaderFor (file));
    if (audio == nullptr)
        return;
    if (auto meta = basicMetaFor (file, *audio); meta.isValid())
        copyMissing (row, meta);
}

juce::ValueTree LibraryManager::readBasicMetData (const juce::File& file, juce::AudioFormatReader& audio)
{
    return basicMetaFor (file, audio);
}

//==============================================================================
void LibraryManager::scanDirectory (const juce::File& folder)
{
    timedBatch ([&]
    {
        scanCallTimes.step ("scan start");
        auto dirs = root.getOrCreateChildWithName ("directories", nullptr);
        const auto path = folder.getFullPathName();
        if (! dirs.getChildWithProperty ("path", path).isValid())
        {
            juce::ValueTree dir ("dir");
            dir.setProperty ("path", path, nullptr);
            dirs.appendChild (dir, nullptr);
        }

        juce::StringArray list;
        for (const auto& dir : dirs)
        {
            const auto p = dir["path"].toString();
            if (juce::File::isAbsolutePath (p) && juce::File (p).isDirectory())
                list.add (p);
        }
        if (downloadDirectory.isDirectory())
            list.add (downloadDirectory.getFullPathName());
        startScan (list);
    });
}

void LibraryManager::rescanFolders (const juce::FileSearchPath& folders)
{
    timedBatch ([&]
    {
        scanCallTimes.step ("scan start");
        scanFolders = folders;
        stopScan();

        // Cleared in slices, the first of them here: a large library takes long to empty in one
        // go. No row of the new scan is listed before the old ones are gone.
        scannedRowsToRemove = true;
        removeCursors = { samples.getNumChildren(), tracks.getNumChildren() };
        forgetRowIndex();

        auto dirs = root.getOrCreateChildWithName ("directories", nullptr);
        juce::StringArray list;
        for (int i = 0; i < scanFolders.getNumPaths(); ++i)
        {
            const auto path = scanFolders[i].getFullPathName();
            list.addIfNotAlreadyThere (path);
            if (! dirs.getChildWithProperty ("path", path).isValid())
            {
                juce::ValueTree dir ("dir");
                dir.setProperty ("path", path, nullptr);
                dirs.appendChild (dir, nullptr);
            }
        }
        startScan (list);
        applySomeScannedRows (scanGeneration.load());
        sendChangeMessage();
    });
}

void LibraryManager::startScan (const juce::StringArray& folders)
{
    stopScan();
    const int generation = ++scanGeneration;
    scanner = std::make_unique<AudioScanner> (*this, folders, generation);
    scanner->start();
}

void LibraryManager::stopScan()
{
    // Rows the old scan has posted but not delivered are dropped by their generation.
    if (scanner != nullptr)
        scanner->stop();
}

bool LibraryManager::isScanning() const
{
    return (scanner != nullptr && scanner->isRunning()) || scanShared->pendingBatches.load() > 0 || scannedRowsToRemove
           || saver.isBusy();
}

void LibraryManager::takeScannedBatch (int generation, std::vector<ScannedRow> rows, bool last)
{
    timedBatch ([&]
    {
        if (! rows.empty())
            applyScannedRows (generation, std::move (rows));
        if (last)
            scanFinished (generation);
    });
}

void LibraryManager::applyScannedRows (int generation, std::vector<ScannedRow> rows)
{
    if (generation != scanGeneration.load())
        return scanCallTimes.step ("stale rows");
    adoptQueue (generation);
    for (auto& r : rows)
        queuedRows.push_back (std::move (r));
    applySomeScannedRows (generation);
}

void LibraryManager::adoptQueue (int generation)
{
    if (queuedGeneration == generation)
        return;
    // Rows of a stopped scan that were never listed: freed a slice at a time by the next steps.
    for (auto i = queuedCursor; i < queuedRows.size(); ++i)
        staleRows.push_back (std::move (queuedRows[i]));
    queuedRows.clear();
    queuedCursor = 0;
    queuedGeneration = generation;
    finishQueued = false;
}

bool LibraryManager::removeSomeScannedRows (const StepBudget& budget)
{
    static const juce::Identifier sampleType ("Sample"), trackType ("Track");
    for (auto* tree : { &samples, &tracks })
    {
        auto& cursor = removeCursors[tree == &samples ? 0 : 1];
        cursor = juce::jmin (cursor, tree->getNumChildren());
        while (cursor > 0)
        {
            for (int n = 0; n < removeSlice && cursor > 0; ++n)
                if (const auto row = tree->getChild (--cursor); row.hasType (sampleType) || row.hasType (trackType))
                    tree->removeChild (cursor, nullptr);
            if (cursor > 0 && budget.isSpent())
                return false;
        }
    }
    scannedRowsToRemove = false;
    return true;
}

bool LibraryManager::clearOldRows (const StepBudget& budget)
{
    if (scannedRowsToRemove)
    {
        scanCallTimes.step ("remove rows");
        if (! removeSomeScannedRows (budget))
            return false;
    }
    while (! staleRows.empty())
    {
        scanCallTimes.step ("free stopped scan's rows");
        for (int n = 0; n < clearSlice && ! staleRows.empty(); ++n)
            staleRows.pop_back();
        if (staleRows.empty())
            staleRows.shrink_to_fit();
        else if (budget.isSpent())
            return false;
    }
    return true;
}

bool LibraryManager::indexSomeRows (int generation, const StepBudget& budget)
{
    if (indexedGeneration == generation)
        return true;
    if (indexingGeneration != generation)
    {
        indexingGeneration = generation;
        indexCursor = 0;
        shardsToClear = indexShards;
    }
    // The old index goes first, a shard at a time and within one entry by entry: each entry
    // freed touches a row and a key that have long left the processor's caches, so even a small
    // map can take milliseconds to empty in one go (and it may hold the last reference to rows
    // removed from the trees meanwhile).
    while (shardsToClear > 0)
    {
        scanCallTimes.step ("index clear");
        auto& shard = rowsByPath[shardsToClear - 1];
        for (int n = 0; n < clearSlice && ! shard.empty(); ++n)
            shard.erase (shard.begin());
        if (shard.empty())
            --shardsToClear;
        if (budget.isSpent())
            return false;
    }
    while (indexCursor < samples.getNumChildren() + tracks.getNumChildren())
    {
        scanCallTimes.step ("index build");
        for (int n = 0; n < indexSlice && indexCursor < samples.getNumChildren() + tracks.getNumChildren(); ++n, ++indexCursor)
        {
            const bool inTracks = indexCursor >= samples.getNumChildren();
            const auto row = inTracks ? tracks.getChild (indexCursor - samples.getNumChildren()) : samples.getChild (indexCursor);
            if (const auto* path = row.getPropertyPointer (pathKey))
            {
                auto key = (inTracks ? "T" : "S") + path->toString();
                shardFor (key).emplace (std::move (key), row);
            }
        }
        if (budget.isSpent())
            return false;
    }
    indexedGeneration = generation;
    return true;
}

void LibraryManager::applySomeScannedRows (int generation)
{
    const StepBudget budget (batchBudgetMs);
    const bool current = generation == scanGeneration.load();
    if (current)
        adoptQueue (generation);

    // A save being serialised starts over whenever rows come or go, and one that keeps starting
    // over is at last written in one go: rows wait until its steps are done.
    if (saveStepPosted)
        return continueScannedRows (generation);

    // What "Scan" cleared goes before anything else, whichever scan runs by then.
    if (! clearOldRows (budget))
        return continueScannedRows (generation);
    if (! current)
        return;

    // The rows already listed are looked up by path; over a large library that index is built a
    // slice per call, so no call holds the message thread for long.
    if (queuedCursor < queuedRows.size() && ! indexSomeRows (generation, budget))
        return continueScannedRows (generation);

    bool added = false;
    while (queuedCursor < queuedRows.size())
    {
        scanCallTimes.step ("rows");
        for (int n = 0; n < applySlice && queuedCursor < queuedRows.size(); ++n, ++queuedCursor)
        {
            auto& scanned = queuedRows[queuedCursor];
            auto& tree = scanned.isTrack ? tracks : samples;
            const auto key = (scanned.isTrack ? "T" : "S") + scanned.own[pathKey].toString();

            auto& shard = shardFor (key);
            juce::ValueTree row;
            if (auto found = shard.find (key); found != shard.end() && found->second.getParent() == tree)
                row = found->second;
            const bool isNew = ! row.isValid();
            if (isNew)
                row = juce::ValueTree (scanned.isTrack ? "Track" : "Sample");

            copyAll (row, scanned.own);
            copyMissing (row, scanned.fill);
            row.setProperty ("UID", nextUID(), nullptr);
            if (isNew)
            {
                tree.appendChild (row, nullptr);
                shard[key] = row;
            }
            // Its own trees are freed here, inside the slice, not all at once when the queue empties.
            scanned = {};
            added = true;
        }
        if (queuedCursor < queuedRows.size() && budget.isSpent())
            break;
    }
    if (queuedCursor >= queuedRows.size())
    {
        queuedRows.clear();
        queuedCursor = 0;
    }
    if (added)
        sendChangeMessage();

    if (! queuedRows.empty())
        return continueScannedRows (generation);
    if (std::exchange (finishQueued, false))
        scanFinished (generation);
}

void LibraryManager::continueScannedRows (int generation)
{
    if (continuationPosted)
        return;
    continuationPosted = true;
    ++scanShared->pendingBatches;   // the scan is not over while this is pending
    juce::WeakReference<LibraryManager> weak (this);
    juce::MessageManager::callAsync ([weak, generation]
    {
        if (auto* manager = weak.get())
        {
            manager->continuationPosted = false;
            --manager->scanShared->pendingBatches;
            manager->timedBatch ([manager, generation] { manager->applySomeScannedRows (generation); });
        }
    });
}

void LibraryManager::forgetRowIndex()
{
    // Emptied by the next scan, in slices: a large index takes long to free.
    indexedGeneration = indexingGeneration = -1;
}

void LibraryManager::scanFinished (int generation)
{
    if (generation != scanGeneration.load())
        return;
    adoptQueue (generation);
    if (scannedRowsToRemove || ! staleRows.empty() || ! queuedRows.empty())
    {
        finishQueued = true;   // after the rows still queued, and what "Scan" cleared
        return continueScannedRows (generation);
    }
    scanCallTimes.step ("scan end");
    forgetRowIndex();
    saveFilesInSteps();
    sendChangeMessage();
}

//==============================================================================
void LibraryManager::downloadFile (const juce::URL& address)
{
    if (juce::URL::isProbablyAWebsiteURL (address.toString (true)) && WebRequest::isAllowedAddress (address))
        webClient.download (address);
}

const juce::StringArray& LibraryManager::installableFolders()
{
    static const juce::StringArray folders { "Presets", "SampleBanks", "Samples", "Downloads" };
    return folders;
}

void LibraryManager::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    if (source != &webClient)
        return;

    const auto replies = takeReplySnapshot (webClient, pruneThreshold);

    for (int i = replies.size(); --i >= 0;)
    {
        bool stop = false;
        handleReply (replies.getReference (i), stop);
        if (stop)
            return;
    }
    sendChangeMessage();
}

void LibraryManager::handleReply (const API_Adaptor::Response& reply, bool& stop)
{
    const auto address = reply.url.toString (false);
    const auto& tree = reply.tree;

    if (address.startsWith ("file"))
    {
        const auto path = reply.text.trim();
        if (juce::File::isAbsolutePath (path))
        {
            const juce::File file (path);
            if (file.getFileExtension() == ".zip" && file.existsAsFile() && file.isAChildOf (appDir))
            {
                installZip (file);
                webClient.removeResponse (reply);
            }
        }
        webClient.removeOldResponses();
        return;
    }

    const auto base = apiBaseAddress();
    if (base.isEmpty() || ! address.startsWith (base))
        return;
    const auto path = address.substring (base.length());

    if (path == "pack/get_pack_info/")
    {
        updatePackMeta ("Sample Player", tree);
    }
    else if (path == "audioclip/get_audio_info/")
    {
        takeClipDetails (tree);
    }
    else if (path == "presets/list_packs/")
    {
        const auto product = parameterOf (reply.url, "product");
        if (product.isEmpty())
        {
            stop = true;
            return;
        }
        for (const auto& pack : tree.getChildWithName ("packs"))
            updatePackMeta (product, pack);
    }
    else if (path == "clips/purchase")
    {
        // A refusal names the clip too; only a sale, or a clip owned already, makes it owned.
        const bool refused = tree.hasProperty ("error_message") && tree["error_message"].toString() != "Already Owned";
        const int clipId = MarketRecords::intOf (tree, "clip_id", -1);
        if (clipId >= 0 && ! refused)
            getClip (clipId).setProperty ("owned", 1, nullptr);
    }
}

void LibraryManager::takeClipDetails (const juce::ValueTree& details)
{
    const int id = MarketRecords::idOf (details);
    if (id < 0 || details.hasProperty ("error_message"))
        return;

    for (auto row : samples)
    {
        if (! row.hasType ("clip") || MarketRecords::idOf (row) != id)
            continue;
        const bool wasOwned = MarketRecords::isOwned (row);
        copyAll (row, details);
        if (wasOwned && ! MarketRecords::isOwned (details))
            row.setProperty ("owned", 1, nullptr);
    }
}

void LibraryManager::installZip (const juce::File& zipFile)
{
    juce::String problem;
    {
        juce::ZipFile zip (zipFile);
        const juce::Array<juce::File> kept { settingsDir.getChildFile ("user"), appDir.getChildFile ("plugins.xml"),
                                             appDir.getChildFile ("crashLog") };
        if (zip.getNumEntries() == 0)
            problem = "not a readable installer";
        else
            problem = ZipPacks::findUnsafeEntry (zip, appDir, kept);

        // An installer brings content only: every entry lies below one of the content folders.
        for (int i = 0; i < zip.getNumEntries() && problem.isEmpty(); ++i)
        {
            juce::StringArray parts;
            parts.addTokens (zip.getEntry (i)->filename.replaceCharacter ('\\', '/'), "/", {});
            parts.removeEmptyStrings();
            parts.removeString (".");
            if (parts.isEmpty())
                continue;
            if (parts.size() < 2 && ! zip.getEntry (i)->filename.endsWithChar ('/'))
                problem = "entry outside the content folders: " + zip.getEntry (i)->filename;
            else if (! installableFolders().contains (parts[0]))
                problem = "entry outside the content folders: " + zip.getEntry (i)->filename;
        }

        // Everything is unpacked aside first: a damaged entry then leaves the maker folder as it was.
        const auto staging = appDir.getChildFile (".installing").getNonexistentChildFile ("pack", {}, false);
        if (problem.isEmpty())
        {
            staging.createDirectory();
            for (int i = 0; i < zip.getNumEntries() && problem.isEmpty(); ++i)
            {
                const auto result = zip.uncompressEntry (i, staging, juce::ZipFile::OverwriteFiles::yes,
                                                         juce::ZipFile::FollowSymlinks::no);
                if (result.failed())
                    problem = result.getErrorMessage();
            }
        }
        if (problem.isEmpty())
        {
            for (const auto& entry : juce::RangedDirectoryIterator (staging, true, "*", juce::File::findFiles))
            {
                const auto target = appDir.getChildFile (entry.getFile().getRelativePathFrom (staging));
                if (! target.getParentDirectory().createDirectory() || ! entry.getFile().moveFileTo (target))
                    problem = "could not install " + target.getFullPathName();
            }
        }
        staging.getParentDirectory().deleteRecursively();
    }

    zipFile.deleteFile();
    if (problem.isNotEmpty())
    {
        DBG ("Library: installer " + zipFile.getFileName() + " refused: " + problem);
    }
    if (showMessage)
        showMessage (problem.isEmpty() ? "New Presets Installed" : "Install Failed");
}

juce::String LibraryManager::scanWildcard (juce::AudioFormatManager& formats)
{
    juce::StringArray patterns;
    for (auto* format : formats)
        for (auto ext : format->getFileExtensions())
        {
            ext = ext.trim();
            if (ext.isEmpty())
                continue;
            const auto pattern = ext.startsWithChar ('.') ? "*" + ext : "*." + ext;
            if (! patterns.contains (pattern, true))
                patterns.add (pattern);
        }
    return patterns.joinIntoString (";");
}
