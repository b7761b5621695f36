#include "library/AudioScanner.h"

#include "library/BackgroundWork.h"

#include <atomic>
#include <climits>
#include <cstdlib>
#include <string>
#include <thread>
#include <unordered_set>
#include <vector>

#if JUCE_LINUX
 #include <pthread.h>
#endif

namespace
{
/** The real path of a file or folder (links resolved), or empty when it cannot be had. */
std::string realPathOf (const juce::File& file)
{
    char buffer[PATH_MAX];
    if (::realpath (file.getFullPathName().toRawUTF8(), buffer) == nullptr)
        return {};
    return buffer;
}

/** True when `folder` is `inner` or contains it. */
bool containsOrIs (const std::string& folder, const std::string& inner)
{
    if (folder == "/" || folder == inner)
        return true;
    return inner.size() > folder.size() && inner.compare (0, folder.size(), folder) == 0 && inner[folder.size()] == '/';
}
} // namespace

//==============================================================================
/** One scan's walk and everything it uses, kept alive by its thread as well as by the scanner:
    a walk that a stop gave up on ends on its own later without touching anything freed. It
    reads with formats of its own and reaches the library only through calls posted to the
    message thread, which find the library through a weak reference. */
class AudioScanner::Walk
{
public:
    Walk (LibraryManager& library, const juce::StringArray& foldersToScan, int scanGeneration)
        : shared (library.scanShared), self (&library), folders (foldersToScan), generation (scanGeneration)
    {
        formats.registerBasicFormats();
        extensions.addTokens (LibraryManager::scanWildcard (formats), ";", {});
        for (auto& e : extensions)
            e = e.fromFirstOccurrenceOf ("*", false, false);
    }

    void run();

    std::atomic<bool> exitAsked { false }, running { false };
    /** Signalled when run() has returned. */
    juce::WaitableEvent ended { true };

private:
    bool shouldExit() const { return exitAsked.load (std::memory_order_acquire); }
    void walk (const juce::File& top);
    void scanFile (const juce::File& file);
    void flush (bool force);
    void post (std::vector<LibraryManager::ScannedRow> rows, bool last);
    bool matchesWildcard (const juce::File& file) const;

    const std::shared_ptr<LibraryManager::ScanShared> shared;
    const juce::WeakReference<LibraryManager> self;
    const juce::StringArray folders;
    const int generation;
    juce::AudioFormatManager formats;
    juce::StringArray extensions;

    std::unordered_set<std::string> seenFolders, seenFiles;
    std::vector<LibraryManager::ScannedRow> batch;
    juce::uint32 lastPost = 0;
};

//==============================================================================
AudioScanner::AudioScanner (LibraryManager& owner, const juce::StringArray& foldersToScan, int scanGeneration)
    : walk (std::make_shared<Walk> (owner, foldersToScan, scanGeneration))
{
}

AudioScanner::~AudioScanner() { stop(); }

void AudioScanner::start()
{
    if (std::exchange (started, true))
        return;
    walk->running = true;
    std::thread ([w = walk]
    {
       #if JUCE_LINUX
        ::pthread_setname_np (::pthread_self(), "Audio Scanner");
       #endif
        w->run();
        w->running = false;
        w->ended.signal();
    }).detach();
}

void AudioScanner::stop()
{
    // Asked once: a walk given up on is not waited for again.
    if (walk->exitAsked.exchange (true, std::memory_order_acq_rel))
        return;
    // The walk looks at the flag before every file; a file being read is finished first, unless
    // its read hangs: then the walk is left behind.
    if (started)
        walk->ended.wait (stopWaitMs);
}

bool AudioScanner::isRunning() const
{
    return walk->running.load() && ! walk->exitAsked.load();
}

bool AudioScanner::isSkipped (const juce::File& file)
{
    return file.getParentDirectory().getFileName() == "Orvanel" || file.getFileNameWithoutExtension().endsWith ("_p");
}

bool AudioScanner::Walk::matchesWildcard (const juce::File& file) const
{
    const auto name = file.getFileName();
    for (const auto& ext : extensions)
        if (name.length() > ext.length() && name.endsWithIgnoreCase (ext))
            return true;
    return false;
}

void AudioScanner::Walk::run()
{
    BackgroundWork::yieldToInteractiveThreads();

    // The saved rows go in first: they replace what came before them.
    while (! shared->readerDone.wait (100))
        if (shouldExit())
            return;

    lastPost = juce::Time::getMillisecondCounter();
    for (const auto& folder : folders)
    {
        if (shouldExit())
            break;
        if (juce::File::isAbsolutePath (folder))
            walk (juce::File (folder));
    }

    post (std::move (batch), true);

    // Freed here rather than with the scanner: the next scan replaces it on the message thread,
    // and a walk of many files leaves many paths to free.
    std::unordered_set<std::string>().swap (seenFolders);
    std::unordered_set<std::string>().swap (seenFiles);
}

void AudioScanner::Walk::walk (const juce::File& top)
{
    const auto topReal = realPathOf (top);
    if (topReal.empty() || ! top.isDirectory() || ! seenFolders.insert (topReal).second)
        return;

    std::vector<juce::File> pending { top };
    while (! pending.empty())
    {
        const auto folder = pending.back();
        pending.pop_back();

        std::vector<juce::File> subFolders;
        for (const auto& entry : juce::RangedDirectoryIterator (folder, false, "*", juce::File::findFilesAndDirectories))
        {
            if (shouldExit())
                return;

            const auto& file = entry.getFile();
            if (entry.isDirectory())
            {
                const auto real = realPathOf (file);
                // A link back up the tree (or to "/") would walk the whole folder again from above.
                if (real.empty() || containsOrIs (real, topReal) || ! seenFolders.insert (real).second)
                    continue;
                subFolders.push_back (file);
            }
            else if (matchesWildcard (file) && ! isSkipped (file))
            {
                const auto real = realPathOf (file);
                if (! real.empty() && seenFiles.insert (real).second)
                    scanFile (file);
            }
        }
        // Visited in the order the folder listed them.
        pending.insert (pending.end(), subFolders.rbegin(), subFolders.rend());
    }
}

void AudioScanner::Walk::scanFile (const juce::File& file)
{
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));
    // A reader that finds no sound (text named ".mp3", a header without data) gives no row.
    if (reader == nullptr || reader->sampleRate <= 0.0 || reader->lengthInSamples <= 0)
        return;

    const auto wholeSeconds = (juce::int64) ((double) reader->lengthInSamples / reader->sampleRate);
    if (! file.existsAsFile())
        return;

    LibraryManager::ScannedRow row;
    row.isTrack = wholeSeconds >= trackSeconds;
    const auto path = file.getFullPathName();
    const auto artist = file.getParentDirectory().getFileName();
    row.own = juce::ValueTree (row.isTrack ? "Track" : "Sample");

    if (row.isTrack)
    {
        std::unique_ptr<juce::AudioFormatReader> second (formats.createReaderFor (file));
        if (second == nullptr)
            return;
        row.own.setProperty ("path", path, nullptr)
               .setProperty ("originalFile", path, nullptr)
               .setProperty ("artist", artist, nullptr);
    }
    else
    {
        const auto title = juce::File::createLegalFileName (file.getFileNameWithoutExtension());
        row.own.setProperty ("title", title, nullptr)
               .setProperty ("filename", title, nullptr)
               .setProperty ("path", path, nullptr)
               .setProperty ("source", path, nullptr)
               .setProperty ("originalFile", path, nullptr)
               .setProperty ("artist", artist, nullptr);
    }
    row.fill = LibraryManager::readBasicMetData (file, *reader);
    if (! row.fill.isValid())
        return;

    batch.push_back (std::move (row));
    flush (false);
}

void AudioScanner::Walk::flush (bool force)
{
    const auto now = juce::Time::getMillisecondCounter();
    if (batch.empty() || (! force && (int) batch.size() < batchRows && now - lastPost < batchIntervalMs))
        return;
    post (std::move (batch), false);
    batch.clear();
    lastPost = now;
}

void AudioScanner::Walk::post (std::vector<LibraryManager::ScannedRow> rows, bool last)
{
    // A stopped walk's rows belong to no scan any more.
    if (shouldExit())
        return;
    ++shared->pendingBatches;
    auto weak = self;
    auto state = shared;
    const int scan = generation;
    juce::MessageManager::callAsync ([weak, state, scan, rows = std::move (rows), last]() mutable {
        --state->pendingBatches;
        if (auto* manager = weak.get())
            manager->takeScannedBatch (scan, std::move (rows), last);
    });
}
