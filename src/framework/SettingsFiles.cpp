/*
 * Reads a settings tree from disk and writes a merged one back, refusing when a folder, a link or
 * a special file stands at the path. read() and write() both take the folder's turn first, then
 * look at what stands there, then load it through contentsOf(). write() loads the file again
 * inside its turn and merges that fresh tree with the three its caller passes, so what read() gave
 * has to be carried along until then. read() hands its refusals back as text, while write() passes
 * its own to tellOnce(), which keeps a process-wide set of the texts already shown.
 */
#include "framework/SettingsFiles.h"

#include "framework/PluginIdentity.h"
#include "framework/ValueTreeFiles.h"
#include "framework/ValueTreeMerge.h"
#include "ui/editor/DisplayWindow.h"
#include "ui/style/PictureFiles.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <set>

namespace
{
const juce::Identifier mapEntryType { "mapEntry" }, pluginNameKey { "pluginName" };

/** What stands at a path, the path's last part not followed. */
enum class Kind { absent, regular, link, folder, special };

// Asks lstat, which describes a link itself instead of its target; with stat a link to a file
// would come out as regular and inTheWay() would let it pass. Every failure of lstat counts as
// absent, not only a missing name.
Kind kindAt (const juce::File& file)
{
    struct stat info {};
    if (::lstat (file.getFullPathName().toRawUTF8(), &info) != 0)
        return Kind::absent;
    if (S_ISREG (info.st_mode))
        return Kind::regular;
    if (S_ISLNK (info.st_mode))
        return Kind::link;
    if (S_ISDIR (info.st_mode))
        return Kind::folder;
    return Kind::special;
}

/** Why the file at `file` is left alone, or nothing when it may be read and replaced. */
juce::String inTheWay (const juce::File& file, Kind kind)
{
    const auto where = file.getFullPathName();
    switch (kind)
    {
        case Kind::folder:  return "Settings are not saved: " + where + " is a folder";
        case Kind::link:    return "Settings are not saved: " + where + " is a link";
        case Kind::special: return "Settings are not saved: " + where + " is not a plain file";
        case Kind::absent:
        case Kind::regular: break;
    }
    return {};
}

bool folderIsWritable (const juce::File& folder)
{
    // Checked with the rights the process acts with (a privileged process may write anywhere).
    return ::faccessat (AT_FDCWD, folder.getFullPathName().toRawUTF8(), W_OK | X_OK, AT_EACCESS) == 0;
}

/** The turn of one thread or process at a settings folder: an exclusive lock on the folder. */
class FolderTurn
{
public:
    explicit FolderTurn (const juce::File& folder)
    {
        // Each turn opens the folder anew because flock ties a lock to the open file description:
        // two threads of one process with descriptors of their own shut each other out. O_CLOEXEC
        // keeps a program started meanwhile from inheriting the descriptor and with it the lock.
        descriptor = ::open (folder.getFullPathName().toRawUTF8(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (descriptor < 0)
            return;

        const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) SettingsFiles::lockPatienceMs;
        for (;;)
        {
            // Tried without blocking, since a blocking flock has no time limit; a busy lock gives
            // EWOULDBLOCK and is tried again every 2 ms until the patience runs out.
            if (::flock (descriptor, LOCK_EX | LOCK_NB) == 0)
            {
                held = true;
                return;
            }
            if (errno != EWOULDBLOCK && errno != EINTR)
                break;
            if (juce::Time::getMillisecondCounter() >= end)
            {
                juce::Logger::writeToLog ("Settings folder " + folder.getFullPathName() + " stayed locked: going ahead");
                break;
            }
            juce::Thread::sleep (2);
        }
    }

    ~FolderTurn()
    {
        if (descriptor >= 0)
            ::close (descriptor);   // lets go of the lock with it
    }

    bool isHeld() const noexcept { return held; }

private:
    int descriptor = -1;
    bool held = false;

    JUCE_DECLARE_NON_COPYABLE (FolderTurn)
};

/** The file's tree as `read` would take it, or why not. */
struct Contents
{
    juce::ValueTree tree;
    PictureBytes::Outcome outcome = PictureBytes::missing;
    // Set only when bytes were read and did not parse, never for a file that could not be read.
    bool damaged = false;
};

Contents contentsOf (const juce::File& file)
{
    // The same guarded reading picture files get: a regular file, opened without waiting, never
    // read past the limit.
    auto bytes = readPictureBytes (file, SettingsFiles::largestFileBytes);
    Contents result;
    result.outcome = bytes.outcome;
    // A file read as empty leaves with outcome read, an invalid tree and damaged still false, so
    // it is treated as holding no settings instead of being moved aside.
    if (bytes.outcome != PictureBytes::read || bytes.data.getSize() == 0)
        return result;
    result.tree = ValueTreeFiles::readBinary (bytes.data.getData(), bytes.data.getSize());
    result.damaged = ! result.tree.isValid();
    return result;
}

juce::String whyUnread (const juce::File& file, PictureBytes::Outcome outcome)
{
    const auto where = file.getFullPathName();
    switch (outcome)
    {
        case PictureBytes::unreadable:      return "Settings are not saved: " + where + " cannot be read";
        case PictureBytes::tooLarge:        return "Settings are not saved: " + where + " is too large to be a settings file";
        case PictureBytes::notARegularFile: return "Settings are not saved: " + where + " is not a plain file";
        case PictureBytes::read:
        case PictureBytes::missing:         break;
    }
    return {};
}

std::mutex& toldLock()
{
    static std::mutex lock;
    return lock;
}

std::set<juce::String>& told()
{
    static std::set<juce::String> texts;
    return texts;
}
} // namespace

namespace SettingsFiles
{
std::function<void (const juce::String&)>& noticeDisplay()
{
    static std::function<void (const juce::String&)> display = [] (const juce::String& text) { displayMessageWindow (text); };
    return display;
}

void tellOnce (const juce::String& problem)
{
    if (problem.isEmpty())
        return;
    {
        const std::lock_guard<std::mutex> hold (toldLock());
        // Checking and inserting are one step under the lock, so of two threads with the same text
        // just one goes on to show it.
        if (! told().insert (problem).second)
            return;
    }
    // The lock is let go by now: the display may take its time or come back into tellOnce(), and
    // std::mutex must not be locked twice by one thread.
    juce::Logger::writeToLog (problem);
    if (auto& display = noticeDisplay())
        display (problem);
}

juce::String whyLeftAlone (const juce::File& file)
{
    const auto kind = kindAt (file);
    if (auto problem = inTheWay (file, kind); problem.isNotEmpty())
        return problem;
    if (kind == Kind::regular && ! holdsReadablePlainFile (file))
        return whyUnread (file, PictureBytes::unreadable);
    return {};
}

bool holdsReadablePlainFile (const juce::File& file)
{
    OpenPictureFile opened (file);
    return opened.getOutcome() == PictureBytes::read;
}

juce::String recordKey (const juce::ValueTree& child)
{
    if (child.hasType (mapEntryType))
    {
        juce::String key;
        for (int i = 0; i < child.getNumProperties(); ++i)
        {
            const auto name = child.getPropertyName (i);
            // Properties are joined in the order the tree holds them: a = 1 and b = 2 give
            // "a=1;b=2;".
            key << name.toString() << '=' << child.getProperty (name).toString() << ';';
        }
        return key;
    }
    if (child.hasProperty (pluginNameKey))
        return PluginIdentity::of (child.getProperty (pluginNameKey).toString());
    return {};
}

int removeLeftovers (const juce::File& file)
{
    // The temporary file a write makes beside its target: "<name>_temp<hex digits><extension>".
    const auto stem = file.getFileNameWithoutExtension() + "_temp";
    const auto extension = file.getFileExtension();
    int removed = 0;
    for (const auto& candidate : file.getParentDirectory().findChildFiles (juce::File::findFiles, false, "*"))
    {
        const auto name = candidate.getFileName();
        if (! name.startsWith (stem) || ! name.endsWith (extension))
            continue;
        // For "Keys.bin" the stem is "Keys_temp" (9 characters) and the extension has 4, so
        // "Keys_temp1a2b.bin" (17) yields characters 9 to 12, "1a2b", and may be removed;
        // "Keys_temp.bin" and "Keys_tempo.bin" are spared.
        const auto middle = name.substring (stem.length(), name.length() - extension.length());
        if (middle.isEmpty() || ! middle.containsOnly ("0123456789abcdefABCDEF") || kindAt (candidate) != Kind::regular)
            continue;
        if (candidate.deleteFile())
            ++removed;
    }
    return removed;
}

Reading read (const juce::File& file)
{
    Reading reading;
    const auto folder = file.getParentDirectory();
    if (! folder.isDirectory())
        return reading;   // nothing stored yet; the first write makes the folder

    const FolderTurn turn (folder);
    // Without the lock a temporary file here could belong to a write still under way, and deleting
    // it would take away the file that write is about to move into place.
    if (turn.isHeld())
        removeLeftovers (file);

    const auto kind = kindAt (file);
    if (const auto problem = inTheWay (file, kind); problem.isNotEmpty())
    {
        reading.mayWrite = false;
        reading.problem = problem;
        // A link to a plain file still gives its settings, read only.
        if (kind == Kind::link)
            reading.tree = contentsOf (file).tree;
        return reading;
    }

    // Only writing is ruled out here; the reading below still goes on, so the stored settings are
    // used.
    if (! folderIsWritable (folder))
    {
        reading.mayWrite = false;
        reading.problem = "Settings are not saved: the folder " + folder.getFullPathName() + " is read-only";
    }

    if (kind == Kind::absent)
        return reading;

    auto contents = contentsOf (file);
    if (contents.outcome != PictureBytes::read)
    {
        // Not moved, not replaced: what it holds may be all the user has.
        reading.mayWrite = false;
        reading.problem = whyUnread (file, contents.outcome);
        return reading;
    }
    if (contents.damaged)
    {
        const auto kept = ValueTreeFiles::moveAside (file);
        reading.problem = "The settings file " + file.getFullPathName() + " was damaged"
                          + (kept != juce::File() ? "; kept as " + kept.getFileName() : juce::String());
        return reading;
    }
    reading.tree = contents.tree;
    return reading;
}

juce::ValueTree write (const juce::File& file, const juce::ValueTree& read, const juce::ValueTree& base, const juce::ValueTree& mine)
{
    if (! mine.isValid())
        return {};

    const auto folder = file.getParentDirectory();
    if (! ValueTreeFiles::makeFolder (folder))
    {
        tellOnce ("Settings are not saved: the folder " + folder.getFullPathName() + " cannot be made");
        return {};
    }

    // Held until return, so no other holder of the turn can write between the loading of theirs
    // and the replacing of the file; its change would otherwise be lost. A turn that was not got
    // does not stop the write.
    const FolderTurn turn (folder);

    // Looked at again: another program may have put something else there since the read.
    const auto kind = kindAt (file);
    if (const auto problem = inTheWay (file, kind); problem.isNotEmpty())
    {
        tellOnce (problem);
        return {};
    }

    // Stays invalid when the file is absent, empty or damaged, and the merge then has nothing from
    // disk to take in.
    juce::ValueTree theirs;
    if (kind == Kind::regular)
    {
        auto contents = contentsOf (file);
        if (contents.outcome != PictureBytes::read)
        {
            tellOnce (whyUnread (file, contents.outcome));
            return {};
        }
        if (contents.damaged)
            ValueTreeFiles::moveAside (file);
        theirs = contents.tree;
    }

    // All four trees have one type, so a swapped order here would compile and quietly let the
    // wrong side win.
    auto merged = ValueTreeMerge::merge ({ read, base, mine, theirs }, recordKey);
    if (! ValueTreeFiles::writeBinaryFileAtomically (merged, file))
    {
        tellOnce ("Settings are not saved: " + file.getFullPathName() + " cannot be written");
        return {};
    }
    return merged;
}
} // namespace SettingsFiles
