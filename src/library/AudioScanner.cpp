#include "library/AudioScanner.h"

#include "framework/ThreadStopping.h"
#include "library/BackgroundWork.h"

#include <climits>
#include <cstdlib>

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

AudioScanner::AudioScanner (LibraryManager& owner, const juce::StringArray& foldersToScan, int scanGeneration)
    : juce::Thread ("Audio Scanner"), library (owner), self (&owner), folders (foldersToScan), generation (scanGeneration)
{
    extensions.addTokens (LibraryManager::scanWildcard (library.formats), ";", {});
    for (auto& e : extensions)
        e = e.fromFirstOccurrenceOf ("*", false, false);
}

AudioScanner::~AudioScanner() { stop(); }

void AudioScanner::stop()
{
    signalThreadShouldExit();
    // The walk looks at the flag before every file; a file being read is finished first.
    stopThreadPatiently (*this, 30000);
}

bool AudioScanner::isSkipped (const juce::File& file)
{
    return file.getParentDirectory().getFileName() == "Orvanel" || file.getFileNameWithoutExtension().endsWith ("_p");
}

bool AudioScanner::matchesWildcard (const juce::File& file) const
{
    const auto name = file.getFileName();
    for (const auto& ext : extensions)
        if (name.length() > ext.length() && name.endsWithIgnoreCase (ext))
            return true;
    return false;
}

void AudioScanner::run()
{
    BackgroundWork::yieldToInteractiveThreads();

    // The saved rows go in first: they replace what came before them.
    while (! library.readerDone.wait (100))
        if (threadShouldExit())
            break;

    lastPost = juce::Time::getMillisecondCounter();
    for (const auto& folder : folders)
    {
        if (threadShouldExit())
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

void AudioScanner::walk (const juce::File& top)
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
            if (threadShouldExit())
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

void AudioScanner::scanFile (const juce::File& file)
{
    std::unique_ptr<juce::AudioFormatReader> reader (library.formats.createReaderFor (file));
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
        std::unique_ptr<juce::AudioFormatReader> second (library.formats.createReaderFor (file));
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

void AudioScanner::flush (bool force)
{
    const auto now = juce::Time::getMillisecondCounter();
    if (batch.empty() || (! force && (int) batch.size() < batchRows && now - lastPost < batchIntervalMs))
        return;
    post (std::move (batch), false);
    batch.clear();
    lastPost = now;
}

void AudioScanner::post (std::vector<LibraryManager::ScannedRow> rows, bool last)
{
    ++library.pendingBatches;
    auto weak = self;
    const int scan = generation;
    juce::MessageManager::callAsync ([weak, scan, rows = std::move (rows), last]() mutable {
        auto* manager = weak.get();
        if (manager == nullptr)
            return;
        --manager->pendingBatches;
        manager->takeScannedBatch (scan, std::move (rows), last);
    });
}
