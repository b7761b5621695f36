#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <functional>

/*  Reading and writing value trees in JUCE's binary form without trusting the bytes.

    JUCE's reader believes the counts it finds: a corrupt count can make it reserve gigabytes,
    and a truncated file silently yields half a tree. These helpers first walk the data the way
    the reader will, checking every count against the bytes that remain and the nesting against
    a depth bound, and only then let JUCE read it. Writes go to a temporary file that replaces
    the target in one rename, so a crash mid-write never leaves a half-written file behind. */
namespace ValueTreeFiles
{
/** Deepest nesting accepted; stored trees of this product use a handful of levels. */
constexpr int maxTreeDepth = 256;

/** True when `data` holds exactly one complete value tree in binary form (trailing bytes are allowed). */
bool isCompleteBinaryTree (const void* data, size_t numBytes);

/** The tree stored in `data`, or an invalid tree when the data is not a complete binary tree. */
juce::ValueTree readBinary (const void* data, size_t numBytes);

/** The tree stored in `file`, or an invalid tree when the file is missing, empty or corrupt. */
juce::ValueTree readBinaryFile (const juce::File& file);

/** Writes `tree` in binary form to a temporary file beside `file` and renames it over `file`.
    Returns false (leaving any old `file` untouched) when anything fails. */
bool writeBinaryFileAtomically (const juce::ValueTree& tree, const juce::File& file);

/** The same for whatever `write` puts into the stream (false from it fails the write), such as
    a tree serialised elsewhere in steps. Any thread. */
bool writeFileAtomically (const juce::File& file, const std::function<bool (juce::OutputStream&)>& write);

/** Makes `folder` and any folders above it that are missing. True when it is a folder at the
    end, also when another process or instance made it (or a part of its path) at the same
    moment: JUCE's own call fails when its mkdir meets a folder made since its check. */
bool makeFolder (const juce::File& folder);

/** Most files moveAside keeps of one name; the oldest beyond these are dropped. */
constexpr int maxKeptAside = 5;

/** Moves an unreadable file aside so that a fresh file written later does not destroy what was
    there: each under a name of its own beside it, "<name>.bad" first, then "<name>.bad-2",
    "<name>.bad-3" and so on; of these the newest maxKeptAside stay. Only a plain file is moved:
    anything else (a folder, a link, a pipe) stays where it is. Returns the new location, or
    File() when nothing was moved. */
juce::File moveAside (const juce::File& file);
} // namespace ValueTreeFiles
