/*
 * Checks serialised value trees before JUCE parses them, and replaces files through a temporary
 * one. Reading goes from file to memory block to a walker that moves a single cursor over the
 * bytes and builds nothing; only data that passes it reaches JUCE's reader. Writing makes the
 * parent folder, lets a callback fill the temporary file, and renames it over the target only when
 * neither callback nor stream reported a failure. A separate routine renames unreadable files to
 * numbered names and drops the oldest of them.
 */
#include "framework/ValueTreeFiles.h"

#include <sys/stat.h>

#include <map>

namespace
{
// Mirrors the layout of juce::var::writeToStream.
enum VarMarker
{
    markerInt = 1, markerBoolTrue = 2, markerBoolFalse = 3, markerDouble = 4,
    markerString = 5, markerInt64 = 6, markerArray = 7, markerBinary = 8
};

// The cursor pos never passes numBytes, so remaining() cannot wrap round. After a false result the
// cursor may stand in the middle of an item, so each caller gives up at once.
class TreeWalker
{
public:
    TreeWalker (const void* data, size_t size) : bytes (static_cast<const juce::uint8*> (data)), numBytes (size) {}

    bool walkTree (int depth)
    {
        if (depth > ValueTreeFiles::maxTreeDepth)
            return false;

        size_t typeLength = 0;
        // JUCE writes an invalid tree with an empty type name, so that does not count as a tree
        // here.
        if (! skipString (typeLength) || typeLength == 0)
            return false;

        int numProperties = 0;
        if (! readCount (numProperties))
            return false;

        for (int i = 0; i < numProperties; ++i)
        {
            size_t nameLength = 0;
            if (! skipString (nameLength))
                return false;
            // JUCE's reader skips the value of a nameless property, so must we.
            if (nameLength > 0 && ! walkVar (depth + 1))
                return false;
        }

        int numChildren = 0;
        if (! readCount (numChildren))
            return false;

        for (int i = 0; i < numChildren; ++i)
            if (! walkTree (depth + 1))
                return false;

        return true;
    }

private:
    size_t remaining() const noexcept { return numBytes - pos; }

    bool skip (size_t n)
    {
        // Compared with what is left, not by adding to pos, so a huge n cannot overflow the sum.
        if (n > remaining())
            return false;
        pos += n;
        return true;
    }

    // Finds the closing zero byte; length leaves it out while the cursor moves past it. The bytes
    // 'a', 'b', 0 give length 2 and move pos by 3.
    bool skipString (size_t& length)
    {
        for (size_t i = pos; i < numBytes; ++i)
        {
            if (bytes[i] == 0)
            {
                length = i - pos;
                pos = i + 1;
                return true;
            }
        }
        return false;
    }

    // The first byte holds the number of value bytes in its low 7 bits and the sign in its top
    // bit; the value follows, lowest byte first. So 02 2C 01 gives 0x2C + 0x100 = 300, and 82 2C
    // 01 gives -300. A lone 00 is zero.
    bool readCompressedInt (int& value)
    {
        if (remaining() < 1)
            return false;
        const auto sizeByte = bytes[pos++];
        const int n = sizeByte & 0x7f;
        if (n > 4 || (size_t) n > remaining())
            return false;
        juce::uint32 v = 0;
        for (int i = 0; i < n; ++i)
            v |= (juce::uint32) bytes[pos++] << (8 * i);
        value = (sizeByte & 0x80) != 0 ? -(int) v : (int) v;
        return true;
    }

    // Every element a count announces takes at least one byte, so a count larger than what is
    // left can only come from corruption.
    bool readCount (int& count)
    {
        return readCompressedInt (count) && count >= 0 && (size_t) count <= remaining();
    }

    // Arrays count on from the depth of the tree that holds them, so trees and arrays share one
    // bound on the recursion.
    bool walkVar (int depth)
    {
        if (depth > ValueTreeFiles::maxTreeDepth)
            return false;

        int size = 0;
        if (! readCompressedInt (size) || size < 0 || (size_t) size > remaining())
            return false;
        // The size counts the marker byte as well as the payload, so zero is a void value without
        // even a marker.
        if (size == 0)
            return true;

        const auto marker = bytes[pos++];
        // For numbers, booleans and arrays JUCE's reader goes by the marker and ignores the size,
        // so the cursor must do the same to stay in step with it.
        switch (marker)
        {
            case markerInt:       return skip (4);
            case markerInt64:
            case markerDouble:    return skip (8);
            case markerBoolTrue:
            case markerBoolFalse: return true;
            case markerArray:
            {
                int numElements = 0;
                if (! readCount (numElements))
                    return false;
                for (int i = 0; i < numElements; ++i)
                    if (! walkVar (depth + 1))
                        return false;
                return true;
            }
            case markerString:
            case markerBinary:
            // The marker is already consumed: a size of 5 leaves 4 bytes. Size is at least 1 here,
            // so the subtraction cannot wrap.
            default:              return skip ((size_t) size - 1);
        }
    }

    const juce::uint8* bytes;
    size_t numBytes;
    size_t pos = 0;
};
} // namespace

namespace ValueTreeFiles
{
bool isCompleteBinaryTree (const void* data, size_t numBytes)
{
    if (data == nullptr || numBytes == 0)
        return false;
    TreeWalker walker (data, numBytes);
    return walker.walkTree (0);
}

juce::ValueTree readBinary (const void* data, size_t numBytes)
{
    if (! isCompleteBinaryTree (data, numBytes))
        return {};
    return juce::ValueTree::readFromData (data, numBytes);
}

juce::ValueTree readBinaryFile (const juce::File& file)
{
    juce::MemoryBlock block;
    if (! file.existsAsFile() || ! file.loadFileAsData (block))
        return {};
    return readBinary (block.getData(), block.getSize());
}

bool makeFolder (const juce::File& folder)
{
    // Each failed round has met a level another writer made, so the path's depth bounds the
    // rounds a race can cost; a real failure (no right, a file in the way) fails each of them.
    for (int round = 0; round < 64; ++round)
    {
        if (folder.createDirectory().wasOk() || folder.isDirectory())
            return true;
        if (folder.exists() && ! folder.isDirectory())
            return false;
    }
    return folder.isDirectory();
}

bool writeFileAtomically (const juce::File& file, const std::function<bool (juce::OutputStream&)>& write)
{
    if (! makeFolder (file.getParentDirectory()))
        return false;

    // Its destructor deletes the temporary file, so the early returns below leave nothing behind.
    juce::TemporaryFile temp (file);
    {
        juce::FileOutputStream out (temp.getFile(), 16384);
        if (out.failedToOpen() || ! write (out))
            return false;
        // Pushes out what is still buffered, so that a full disk shows in the status before the
        // old file is replaced. The stream then closes with its scope, ahead of the rename.
        out.flush();
        if (out.getStatus().failed())
            return false;
    }
    return temp.overwriteTargetFileWithTemporary();
}

bool writeBinaryFileAtomically (const juce::ValueTree& tree, const juce::File& file)
{
    return tree.isValid() && writeFileAtomically (file, [&tree] (juce::OutputStream& out) { tree.writeToStream (out); return true; });
}

juce::File moveAside (const juce::File& file)
{
    // lstat describes a link itself and not its target, so a link fails the plain file test.
    struct stat info {};
    if (::lstat (file.getFullPathName().toRawUTF8(), &info) != 0 || ! S_ISREG (info.st_mode))
        return {};

    // Numbered after the newest one kept, so the numbers tell their age.
    const auto first = file.getFileName() + ".bad";
    // Sorted by number, so the first entry is the oldest and the last the newest; the plain ".bad"
    // counts as 1.
    std::map<int, juce::File> kept;
    for (const auto& sibling : file.getParentDirectory().findChildFiles (juce::File::findFiles, false, first + "*"))
    {
        const auto name = sibling.getFileName();
        if (name == first)
            kept[1] = sibling;
        else if (const auto number = name.fromFirstOccurrenceOf (first + "-", false, false);
                 name.startsWith (first + "-") && number.containsOnly ("0123456789") && number.isNotEmpty())
            kept[number.getIntValue()] = sibling;
    }

    // With ".bad-3" to ".bad-7" kept, the next is 8; the loop below then finds six entries and
    // drops ".bad-3".
    const int next = kept.empty() ? 1 : kept.rbegin()->first + 1;
    const auto aside = file.getSiblingFile (next == 1 ? first : first + "-" + juce::String (next));
    // The listing holds files only, so a folder may still have this name. It must be ruled out
    // first, as moveFileTo would try to replace what it finds.
    if (aside.exists() || ! file.moveFileTo (aside))
        return {};

    kept[next] = aside;
    while ((int) kept.size() > maxKeptAside)
    {
        kept.begin()->second.deleteFile();
        // Forgotten even when the deletion failed, so the loop ends in any case.
        kept.erase (kept.begin());
    }
    return aside;
}
} // namespace ValueTreeFiles
