#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <functional>

/*  A unit's settings file ("Midi Maps/<unit>"): one file that every instance of the plug-in on the
    machine reads when it starts and writes when it closes, in one host or in several.

    - Only the file itself is ever replaced, and only while it is a plain file. A folder, a link or
      a special file (a pipe, a device, a socket) standing at its place is left as it is, and so
      are a file this user may not read and a folder this user may not write: the unit then works
      without saving and the user is told once where and why. A file too large to be a settings
      file (largestFileBytes) is left as it is too.
    - A file that is not a whole settings tree is kept beside it under a name of its own
      (ValueTreeFiles::moveAside) and the unit starts from nothing.
    - A write lays what this instance changed since it read the file over the file as it is at
      that moment (ValueTreeMerge), so what other instances learned and set meanwhile stays.
    - Reads and writes of one folder take turns across threads and processes (a lock held on the
      folder itself), so two instances closing at once write one after the other, and a temporary
      file found there is the leftover of a save that was cut short: a read removes it.

    Any thread; nothing here waits on the message thread. */
namespace SettingsFiles
{
/** A settings file is a few hundred kilobytes; past this it is not one, and it is left alone. */
constexpr juce::int64 largestFileBytes = 256 * 1024 * 1024;
/** How long a read or write waits for another one of the same folder before going ahead
    without its turn (only a process hanging inside one can hold it this long). */
constexpr int lockPatienceMs = 20000;

/** What a read found. */
struct Reading
{
    /** The file's tree; invalid when there was none to read or it could not be used. */
    juce::ValueTree tree;
    /** False when something at the file's place must be left as it is: nothing is written then. */
    bool mayWrite = true;
    /** What the user is told, naming the file and the reason; empty when all is well. */
    juce::String problem;
};

/** Reads the settings file (see above). */
Reading read (const juce::File& file);

/** Writes `mine` over the file as it is now (ValueTreeMerge::merge): where `mine` differs from
    `base` (what this instance would have written back right after reading the file) it wins,
    where the file differs from `read` (the file as this instance read it) the file's stays, and
    elsewhere `mine` is written. With neither `read` nor `base` every part of `mine` wins while
    what only the file holds stays. Returns the tree written, or an invalid tree when nothing was
    written (the reason is told to the user once). */
juce::ValueTree write (const juce::File& file, const juce::ValueTree& read, const juce::ValueTree& base, const juce::ValueTree& mine);

/** Why what stands at `file`'s place must be left as it is (a folder, a link, a special file, a
    file this user may not read), or an empty text when it may be read and replaced. */
juce::String whyLeftAlone (const juce::File& file);

/** True when `file`, or what a link there points to, is a plain file that can be read. */
bool holdsReadablePlainFile (const juce::File& file);

/** How records of settings trees are told apart by content when merging: map entries by what they
    hold, an effect's record by the identity of the plug-in it names (so a record kept under a
    plug-in's former path meets the same plug-in's record under its present one). */
juce::String recordKey (const juce::ValueTree& child);

/** Removes what interrupted saves left beside `file` (the temporary files a write makes there).
    Only while no write of this folder is under way, that is under the folder's lock. Returns how
    many were removed. */
int removeLeftovers (const juce::File& file);

/** Shows the user `problem` (and logs it), once per process for each text. Any thread. */
void tellOnce (const juce::String& problem);

/** Where tellOnce shows its texts; the message window by default. Tests put their own here. */
std::function<void (const juce::String&)>& noticeDisplay();
} // namespace SettingsFiles
