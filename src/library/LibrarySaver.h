#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

/*  Writes value trees to files without holding the message thread for long.

    Value trees belong to the message thread, so they are serialised there, but a step at a time:
    step() writes nodes into memory until its time is spent and is then called again. The bytes
    of a finished tree go to the "Library Writer" thread, which writes each file atomically.

    A tree whose children are added, removed or moved while it is being serialised starts over,
    since the child counts already written would no longer match; after a few such restarts it is
    written in one go, so a tree that keeps changing is still saved. A property that changes
    meanwhile is saved as it was when its node was written. */
class LibrarySaver
{
public:
    LibrarySaver();
    /** Waits for the files handed to the writer. */
    ~LibrarySaver();

    /** Starts saving each tree into its file, dropping a save that has not finished serialising
        (its files are written by this one). Message thread. */
    void begin (std::vector<std::pair<juce::ValueTree, juce::File>> treesAndFiles);

    /** Serialises until about `budgetMs` have passed; true once every tree of the save is with
        the writer (or there was nothing to save). Message thread. */
    bool step (double budgetMs);

    /** Drops the save still being serialised and waits until the writer has written what it
        was given. Message thread. */
    void finishWrites();

    /** True while a save is being serialised or its files written. */
    bool isBusy() const;

    /** Whether every file handed to the writer so far was written. */
    bool allWritten() const noexcept { return ! writeFailed.load(); }

    /** Restarts of one tree after which it is serialised in one go. */
    static constexpr int maxRestarts = 3;

private:
    class Chunks;
    class Part;
    class Writer;

    std::vector<std::unique_ptr<Part>> parts;
    size_t current = 0;
    std::unique_ptr<Writer> writer;
    std::atomic<bool> writeFailed { false };

    JUCE_DECLARE_NON_COPYABLE (LibrarySaver)
};
