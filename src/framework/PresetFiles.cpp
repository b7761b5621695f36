/*
 * Finds, names, reads and writes preset files. Searches collect entries through walk and then
 * filter them, with findNamed applying the same toFileName rule that makes file names. Writing
 * goes from tree to XML to a temporary file and then a rename; reading goes from a bounded byte
 * read to XML to a tree, with a status that tells the failures apart.
 */
#include "framework/PresetFiles.h"

#include "framework/ValueTreeFiles.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

const juce::String PresetFiles::extension { ".fx" };

namespace
{
/** Attribute lists of a preset file are wrapped once a line passes this many characters. */
constexpr int presetLineWrap = 60;

// Shared by toText and write, so both lay the document out alike.
juce::XmlElement::TextFormat presetFormat()
{
    juce::XmlElement::TextFormat format;
    format.lineWrapLength = presetLineWrap;
    format.newLineChars = "\r\n";
    return format;
}

/** The whole text of a regular file of at most `limit` bytes; false for anything else. The file is
    looked at before it is opened (opening some devices does something of its own), opened
    without waiting (a pipe put in its place meanwhile opens at once) and looked at again. */
bool readRegularFile (const juce::File& file, juce::int64 limit, juce::MemoryBlock& bytes)
{
    const auto path = file.getFullPathName();
    struct stat info {};
    if (path.isEmpty() || ::stat (path.toRawUTF8(), &info) != 0 || ! S_ISREG (info.st_mode) || (juce::int64) info.st_size > limit)
        return false;
    const int fd = ::open (path.toRawUTF8(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return false;
    // Checks the descriptor itself, since the path may lead to another file than it did at the
    // first look.
    bool ok = ::fstat (fd, &info) == 0 && S_ISREG (info.st_mode) && (juce::int64) info.st_size <= limit;
    bytes.setSize (0);
    constexpr size_t chunk = 64 * 1024;
    size_t total = 0;
    // One byte past the limit is asked for, so a file grown since the look is told apart.
    while (ok && (juce::int64) total <= limit)
    {
        // Makes room for a full chunk before getData is called, as growing may move the block.
        bytes.ensureSize (total + chunk);
        const auto got = ::read (fd, static_cast<char*> (bytes.getData()) + total, chunk);
        // A signal interrupted the read before any data came; it is simply tried again.
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
        {
            // Zero is the end of the file and a success; a negative count is a read error.
            ok = got == 0;
            break;
        }
        total += (size_t) got;
    }
    ::close (fd);
    // Cuts off the spare room of the last chunk. At a limit of 64 MiB, 1024 full chunks reach it
    // exactly and one more read follows: it returns 0 for a file that fits, or pushes total over
    // the limit and the result to false.
    bytes.setSize (total);
    return ok && (juce::int64) total <= limit;
}

juce::Array<juce::File> walk (const juce::File& folder, bool recursive, int what)
{
    juce::Array<juce::File> found;
    if (! folder.isDirectory())
        return found;

    // With links not followed, a link back to a parent folder cannot send a recursive walk round
    // in circles.
    for (const auto& entry : juce::RangedDirectoryIterator (folder, recursive, "*", what | juce::File::ignoreHiddenFiles,
                                                            juce::File::FollowSymlinks::no))
        found.add (entry.getFile());
    return found;
}
} // namespace

juce::String PresetFiles::toFileName (const juce::String& name)
{
    // Works character by character on the trimmed name, then replaces just the first character if
    // it is "." or "~": " ../a " becomes ".._a" and then "_._a". An empty name stays empty, so
    // callers have to deal with that.
    juce::String result;
    for (auto c : name.trim())
        result += (c < 0x20 || c == 0x7f || c == '/' || c == '\\') ? juce::juce_wchar ('_') : c;

    if (result.startsWithChar ('.') || result.startsWithChar ('~'))
        result = "_" + result.substring (1);
    return result;
}

bool PresetFiles::isPresetFile (const juce::File& file)
{
    return file.getFileExtension().equalsIgnoreCase (extension) && ! file.getFileName().startsWithChar ('.')
        && file.existsAsFile();
}

juce::Array<juce::File> PresetFiles::findAll (const juce::File& folder, bool recursive)
{
    auto files = walk (folder, recursive, juce::File::findFiles);
    files.removeIf ([] (const juce::File& f) { return ! isPresetFile (f); });
    return files;
}

juce::Array<juce::File> PresetFiles::findNamed (const juce::File& folder, const juce::String& name)
{
    // The name goes through the same replacement as a file name, so "A/B" finds "A_B.fx". An empty
    // result removes every candidate instead of matching something by chance.
    const auto fileName = toFileName (name);
    auto files = findAll (folder);
    files.removeIf ([&] (const juce::File& f)
                    { return fileName.isEmpty() || ! f.getFileNameWithoutExtension().equalsIgnoreCase (fileName); });
    return files;
}

juce::Array<juce::File> PresetFiles::subFolders (const juce::File& folder)
{
    return walk (folder, false, juce::File::findDirectories);
}

juce::String PresetFiles::toHex (const juce::MemoryBlock& bytes)
{
    return juce::String::toHexString (bytes.getData(), (int) bytes.getSize(), 1);
}

juce::MemoryBlock PresetFiles::fromHex (const juce::String& text)
{
    juce::MemoryBlock bytes;
    bytes.loadFromHexString (text);
    return bytes;
}

juce::String PresetFiles::toText (const juce::ValueTree& preset)
{
    const auto xml = preset.createXml();
    // An invalid tree has no XML and gives an empty string.
    return xml != nullptr ? xml->toString (presetFormat()) : juce::String();
}

bool PresetFiles::write (const juce::ValueTree& preset, const juce::File& target)
{
    // The tree is converted first, so an invalid one fails before any folder is created.
    const auto xml = preset.createXml();
    if (xml == nullptr || ! ValueTreeFiles::makeFolder (target.getParentDirectory()))
        return false;

    // The temporary file lies in the target's own folder, which keeps the final rename within one
    // file system. On an early return its destructor deletes it.
    juce::TemporaryFile temp (target, juce::TemporaryFile::useHiddenFile);
    {
        // This inner scope closes the stream before the rename below.
        juce::FileOutputStream out (temp.getFile());
        if (! out.openedOk())
            return false;
        xml->writeTo (out, presetFormat());
        // The stream buffers its output, so a full disk may show up only on flushing; the status
        // is therefore read afterwards.
        out.flush();
        if (out.getStatus().failed())
            return false;
    }
    return temp.overwriteTargetFileWithTemporary();
}

PresetFiles::Contents PresetFiles::read (const juce::File& file)
{
    // The status starts as notXml, which the early returns below rely on.
    Contents contents;
    juce::MemoryBlock bytes;
    if (! readRegularFile (file, maxFileBytes, bytes))
    {
        // Missing is told apart from present but no file that can be read as one.
        struct stat info {};
        // stat follows links, so a link whose target is gone counts as missing.
        if (::stat (file.getFullPathName().toRawUTF8(), &info) == 0)
            contents.status = Contents::notAFile;
        return contents;
    }
    // The cast to int cannot overflow, because readRegularFile has held the size to maxFileBytes.
    const auto xml = juce::parseXML (juce::String::createStringFromData (bytes.getData(), (int) bytes.getSize()));
    if (xml == nullptr)
        return contents;

    if (xml->getNumAttributes() == 0)
    {
        contents.status = Contents::noAttributes;
        return contents;
    }

    contents.status = Contents::ok;
    contents.tree = juce::ValueTree::fromXml (*xml);
    return contents;
}

void PresetFiles::setAside (const juce::File& file, const juce::String& reason)
{
    // A missing file or a folder is left alone, and nothing is logged.
    if (! file.existsAsFile())
        return;
    const auto aside = ValueTreeFiles::moveAside (file);
    juce::Logger::writeToLog ("Preset " + file.getFullPathName() + " " + reason + "; kept as " + aside.getFileName());
}
