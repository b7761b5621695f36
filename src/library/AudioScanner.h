#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include "library/LibraryManager.h"

#include <string>
#include <unordered_set>
#include <vector>

/*  Walks folders on its own thread ("Audio Scanner") and hands the library one row per audio
    file: files shorter than a minute become "Sample" rows, longer ones "Track" rows.

    The scanner never touches the library's trees: it reads the files and posts its rows to the
    message thread in batches, where the library merges them by "path". It starts only once the
    library's saved rows are in, since those replace what came before them.

    The walk follows symbolic links but visits every real folder and file once, and never a
    folder that contains the scanned folder (a link back up the tree, or to "/"). */
class AudioScanner : public juce::Thread
{
public:
    /** Prepares a scan of `folders` in order; the caller starts the thread. */
    AudioScanner (LibraryManager& library, const juce::StringArray& folders, int generation);
    /** Stops the walk. */
    ~AudioScanner() override;

    void run() override;
    /** Asks the walk to end and waits for it (at most one file's reading). */
    void stop();

    /** Rows per posted batch; a batch is also sent when the last one is this old. */
    static constexpr int batchRows = 32;
    static constexpr juce::uint32 batchIntervalMs = 100;
    /** Files shorter than this many whole seconds are samples. */
    static constexpr juce::int64 trackSeconds = 60;

    /** True for files the market's previews and the "Orvanel" folders: never scanned. */
    static bool isSkipped (const juce::File& file);

private:
    void walk (const juce::File& top);
    void scanFile (const juce::File& file);
    void flush (bool force);
    void post (std::vector<LibraryManager::ScannedRow> rows, bool last);
    bool matchesWildcard (const juce::File& file) const;

    LibraryManager& library;
    juce::WeakReference<LibraryManager> self;
    const juce::StringArray folders;
    const int generation;
    juce::StringArray extensions;

    std::unordered_set<std::string> seenFolders, seenFiles;
    std::vector<LibraryManager::ScannedRow> batch;
    juce::uint32 lastPost = 0;
};
