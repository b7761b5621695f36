#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include "library/LibraryManager.h"

#include <memory>

/*  Walks folders on its own thread ("Audio Scanner") and hands the library one row per audio
    file: files shorter than a minute become "Sample" rows, longer ones "Track" rows.

    The scanner never touches the library's trees: it reads the files and posts its rows to the
    message thread in batches, where the library merges them by "path". It starts only once the
    library's saved rows are in, since those replace what came before them.

    The walk follows symbolic links but visits every real folder and file once, and never a
    folder that contains the scanned folder (a link back up the tree, or to "/"). */
class AudioScanner
{
public:
    /** Prepares a scan of `folders` in order; start() starts it. */
    AudioScanner (LibraryManager& library, const juce::StringArray& folders, int generation);
    /** Stops the walk (see stop()). */
    ~AudioScanner();

    /** Starts the walk on its own thread. */
    void start();
    /** Asks the walk to end and waits at most stopWaitMs. A walk held longer by a read that
        hangs (a network share, a pipe) is left to end on its own: it keeps alive what it uses,
        posts nothing more, and never touches the library again. */
    void stop();
    /** True from start() until the walk has ended or been stopped. */
    bool isRunning() const;

    /** Rows per posted batch; a batch is also sent when the last one is this old. */
    static constexpr int batchRows = 32;
    static constexpr juce::uint32 batchIntervalMs = 100;
    /** Files shorter than this many whole seconds are samples. */
    static constexpr juce::int64 trackSeconds = 60;
    /** The longest a stop holds the message thread ("Scan" pressed, the library going). */
    static constexpr int stopWaitMs = 1000;

    /** True for files the market's previews and the "Orvanel" folders: never scanned. */
    static bool isSkipped (const juce::File& file);

private:
    class Walk;
    std::shared_ptr<Walk> walk;
    bool started = false;

    JUCE_DECLARE_NON_COPYABLE (AudioScanner)
};
