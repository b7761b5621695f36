#pragma once

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_data_structures/juce_data_structures.h>
#include <juce_events/juce_events.h>

#include "library/DeckLibrary.h"
#include "library/LibrarySaver.h"
#include "library/PostedCallTimes.h"
#include "online/API_Adaptor.h"

#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <unordered_map>
#include <vector>

class AudioScanner;
class StepBudget;

/*  The process-wide index of what the user has locally or has met in the market: short audio
    files ("Sample" rows in "Samples"), long ones ("Track" rows in "Tracks"), market clips known
    by id ("clip" rows in "Samples"), every unit's presets ("Presets", one branch per unit name)
    and the market's pack records ("Packs", one branch per product).

    It is built once per process by MySharedData::getLibrary() and lives as long as the shared
    data. Its five files in the library folder ("Samples", "Tracks", "Presets", "Packs" and
    "Settings", the folders to scan) are read at start on the "Library Reader" thread and written
    atomically when a scan ends and when the library goes.

    Threads: the trees are value trees, which are not thread-safe, so they change only on the
    message thread. The reader parses the files into detached trees and hands them over in one
    posted call; the scanner reads audio on its own thread and posts its rows in batches. No lock
    is held while a file is read, so getPresetsListFor() and the load menus never wait for a scan.
    getPresetsListFor() and nextUID() may be called from any thread; everything else belongs to
    the message thread. */
class LibraryManager : public juce::ChangeBroadcaster,
                       public juce::ChangeListener,
                       public DeckLibrary
{
public:
    /** Made by MySharedData::getLibrary() only. Reads "Settings", starts the reader, asks the
        market for the product's packs and scans the library's download folders. */
    LibraryManager();
    /** Stops the reader and the scanner, then writes the five files. */
    ~LibraryManager() override;

    //==============================================================================
    /** The clip, Sample or Track row for a market clip id or a local UID: "id" before "UID",
        Samples before Tracks. When none matches, a "clip" row with that id is appended to
        Samples and its details are asked for; never an invalid tree. */
    juce::ValueTree getClip (int idOrUid);

    /** The branch of "Presets" named after the unit, created when missing (any thread). */
    juce::ValueTree getPresetsListFor (const juce::String& unitName);

    /** The pack row under Packs/<product> with that id (or name); when there is none the market
        is asked and an invalid tree returned. */
    juce::ValueTree getPackMeta (const juce::String& product, int packId);
    juce::ValueTree getPackMeta (const juce::String& product, const juce::String& packName);

    /** Stores or refreshes a pack record matched by "id", then by "name"; a pack without both
        changes nothing. The row's properties become exactly the pack's; its children stay. */
    void updatePackMeta (const juce::String& product, const juce::ValueTree& pack);

    /** The first node of the whole library, depth first (each node before its children), that
        has the property with that value; invalid when none. */
    juce::ValueTree getNodeWithProp (const juce::Identifier& property, const juce::var& value) const;

    /** Fills a row's missing "filename", "name", "title", "source", "length", "duration" and
        "artist" from the audio file its "path" names (back-slashes allowed). Reads the file. */
    void buildBasicMetData (juce::ValueTree& row);

    /** The metadata buildBasicMetData() fills in, read from an open reader of the file; an
        invalid tree when the reader has no sample rate. Any thread. */
    static juce::ValueTree readBasicMetData (const juce::File& file, juce::AudioFormatReader& reader);

    /** Registers the folder for scanning and restarts the scan of every registered folder that
        exists, plus the download folder. */
    void scanDirectory (const juce::File& folder) override;

    /** What the scan window's "Scan" does: takes `folders` as the folders to scan, stops the
        running scan, clears the Sample and Track rows (clip rows stay) and scans exactly those
        folders. A large library is cleared in posted slices after the first (the scan counts as
        running meanwhile); no row of the new scan is listed before the old ones are gone. */
    void rescanFolders (const juce::FileSearchPath& folders);

    /** Downloads a web address through the library's client; other addresses do nothing.
        A finished ".zip" download is installed into the maker folder. */
    void downloadFile (const juce::URL& address) override;

    /** Replies of the library's own web client (message thread). */
    void changeListenerCallback (juce::ChangeBroadcaster*) override;

    /** The next local row key: the counter's value (a counter below 1 first becomes 1), which
        then moves on. Any thread. */
    int nextUID();

    /** True once the saved trees are in (message thread). */
    bool hasLoaded() const noexcept { return loadApplied; }

    /** True while a scan walks its folders, its rows are still on their way, or the files its
        end saves are not written yet. */
    bool isScanning() const;

    /** Writes the four trees and "Settings" atomically; false when a file could not be written.
        Trees whose saved file has not been read yet are not written over. Message thread. */
    bool saveFiles();
    /** The same, serialised in steps posted to the message thread and written on the writer
        thread, so no step holds the message thread for long; what a scan's end does. */
    void saveFilesInSteps();

    /** Where the library's notices ("New Presets Installed", "Install Failed") go; the editor
        shell's fading message window unless replaced (tests). */
    std::function<void (const juce::String&)> showMessage;

    /** The wildcard of scanned files: every extension the formats read, "*.ext", joined by ";". */
    static juce::String scanWildcard (juce::AudioFormatManager& formats);

    /** Installs one pack installer into the maker folder by the installer rules (content folders
        only, no links, nothing leaving the folder, all or nothing), then deletes the zip and tells
        the outcome through showMessage. Message thread. */
    void installZip (const juce::File& zip);

    /** Top-level folders of the maker folder that an installer may write into. */
    static const juce::StringArray& installableFolders();

    /** What the library shares with its scans' threads: held by both, so a walk that ends after
        the library (a read that hangs) finds it still there. */
    struct ScanShared
    {
        /** Signalled once the reader has handed its trees to the message thread (or stopped). */
        juce::WaitableEvent readerDone { true };
        /** Batches posted by a walk or a continuation and not yet taken. */
        std::atomic<int> pendingBatches { 0 };
    };

    /** A row of the scanner: the keys it owns (always set) and the keys it only fills in. */
    struct ScannedRow
    {
        bool isTrack = false;
        juce::ValueTree own, fill;
    };

    //==============================================================================
    juce::FileSearchPath scanFolders;     ///< the folders the user chose; saved in "Settings"
    juce::ValueTree root { "Library" };
    juce::ValueTree tracks { "Tracks" }, samples { "Samples" }, presets { "Presets" }, packs { "Packs" };
    API_Adaptor webClient;
    juce::AudioFormatManager formats;
    juce::CriticalSection libraryLock;
    std::unique_ptr<AudioScanner> scanner;
    std::atomic<int> uidCounter { firstUID };
    /** How long the calls of scans have held the message thread (diagnostics): the call that
        starts one (scanDirectory(), rescanFolders()) and its posted steps (rows, and the save at
        its end), each named by the steps it took. */
    PostedCallTimes scanCallTimes;

    static constexpr int firstUID = 10000;
    /** Stored replies at which a walk first drops the old ones. */
    static constexpr int pruneThreshold = 10;

private:
    friend class AudioScanner;
    class Reader;
    struct Loaded;

    void finishConstruction();
    void readSettings();
    void applyLoaded (std::unique_ptr<Loaded> loaded);
    void takeLoadedIfReady();
    void startScan (const juce::StringArray& folders);
    void stopScan();
    /** One posted batch of the scanner, timed; `last` ends the scan after its rows. */
    void takeScannedBatch (int generation, std::vector<ScannedRow> rows, bool last);
    void applyScannedRows (int generation, std::vector<ScannedRow> rows);
    /** Indexes and applies queued rows until the call has held the thread for batchBudgetMs,
        then posts itself again for the rest. */
    void applySomeScannedRows (int generation);
    /** Makes the queue that of this scan; rows left in it by an older scan become stale rows. */
    void adoptQueue (int generation);
    /** Removes what "Scan" clears and frees stale rows until the budget is spent; true once
        both are done. */
    bool clearOldRows (const StepBudget& budget);
    bool removeSomeScannedRows (const StepBudget& budget);
    /** Empties the old index and builds this scan's; true once it is built. */
    bool indexSomeRows (int generation, const StepBudget& budget);
    void continueScannedRows (int generation);
    void scanFinished (int generation);
    void forgetRowIndex();
    void postSaveStep();
    /** The trees to save with their files ("Settings" last); empty when the folder cannot be made. */
    std::vector<std::pair<juce::ValueTree, juce::File>> treesToSave();
    /** Runs one posted call of a scan and notes how long it held the thread. */
    template <typename Work>
    void timedBatch (Work&& work);
    void handleReply (const API_Adaptor::Response& reply, bool& stop);
    void takeClipDetails (const juce::ValueTree& details);
    juce::ValueTree findRow (const juce::ValueTree& tree, const juce::Identifier& key, int value) const;

    std::unique_ptr<Reader> reader;
    const std::shared_ptr<ScanShared> scanShared = std::make_shared<ScanShared>();
    std::atomic<bool> loadApplied { false };
    /** Which saved trees have been read (only those are written back). */
    std::array<bool, 4> treeRead {};
    std::atomic<bool> uidHandedOutBeforeLoad { false };

    /** The scan whose rows are taken; rows of an older scan arriving late are dropped. */
    std::atomic<int> scanGeneration { 0 };
    struct StringHash { size_t operator() (const juce::String& s) const noexcept { return (size_t) s.hash(); } };
    /** Listed rows by "S" or "T" and their path. Split into many small maps, so that neither
        growing (a rehash moves every entry of one map) nor emptying one is a long step. */
    static constexpr size_t indexShards = 512;
    std::array<std::unordered_map<juce::String, juce::ValueTree, StringHash>, indexShards> rowsByPath;
    std::unordered_map<juce::String, juce::ValueTree, StringHash>& shardFor (const juce::String& key)
    {
        return rowsByPath[(size_t) key.hash() % indexShards];
    }
    int indexedGeneration = -1, indexingGeneration = -1, indexCursor = 0;
    /** Shards of an old index still to be emptied before the new one is built. */
    size_t shardsToClear = 0;
    /** Set by "Scan" until its Sample and Track rows are removed: the positions in samples and
        tracks below which rows are still to be looked at. */
    bool scannedRowsToRemove = false;
    std::array<int, 2> removeCursors {};
    /** Rows of a stopped scan that were never listed, freed a slice at a time. */
    std::vector<ScannedRow> staleRows;
    /** Scanned rows of the current scan not applied yet, from queuedCursor on. */
    std::vector<ScannedRow> queuedRows;
    size_t queuedCursor = 0;
    int queuedGeneration = -1;
    bool finishQueued = false, continuationPosted = false, saveStepPosted = false;
    LibrarySaver saver;
    static constexpr double batchBudgetMs = 1.0;
    static constexpr int indexSlice = 8, applySlice = 2, clearSlice = 8, removeSlice = 16;

    JUCE_DECLARE_WEAK_REFERENCEABLE (LibraryManager)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LibraryManager)
};
