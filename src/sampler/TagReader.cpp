/*
 * Collects text tags from audio files as key and value pairs, with ID3 version 3/4 frame names as
 * the common keys. Reading a file goes from the ID3v2 tag at its start to FLAC comments behind it
 * or, failing those, the ID3v1 block in the last 128 bytes; a value found earlier wins over a
 * later one. Each parser works on a block of memory and shares no state with the others, so it can
 * be used alone. Damaged or cut-off input ends the parsing and returns what was gathered until
 * then.
 */
#include "sampler/TagReader.h"

#include <cstring>

namespace
{
constexpr size_t id3HeaderBytes = 10;
constexpr size_t id3v1Bytes = 128;
constexpr size_t flacMagicBytes = 4;
constexpr size_t flacBlockHeaderBytes = 4;
constexpr int flacVorbisCommentBlock = 4;

/** A bounds-checked cursor over a byte range: every read past the end fails instead of reading. */
class Bytes
{
public:
    // Only the pointer is kept, so the bytes must outlive the cursor and its copies.
    Bytes (const void* d, size_t n) : data (static_cast<const juce::uint8*> (d)), size (n) {}

    size_t left() const noexcept { return size - pos; }
    const juce::uint8* here() const noexcept { return data + pos; }
    bool skip (size_t n) noexcept
    {
        // Compares with what is left instead of adding to pos, since a huge n could make the sum
        // wrap round.
        if (n > left())
            return false;
        pos += n;
        return true;
    }
    // Reads up to four bytes, highest first: 00 01 02 gives 258. A failed read changes neither the
    // position nor out.
    bool bigEndian (int numBytes, juce::uint32& out) noexcept
    {
        if ((size_t) numBytes > left())
            return false;
        out = 0;
        for (int i = 0; i < numBytes; ++i)
            out = (out << 8) | data[pos++];
        return true;
    }
    bool littleEndian32 (juce::uint32& out) noexcept
    {
        if (left() < 4)
            return false;
        // Each byte is widened to unsigned before the shift; a high byte shifted by 24 as a plain
        // int could overflow.
        out = (juce::uint32) data[pos] | ((juce::uint32) data[pos + 1] << 8) | ((juce::uint32) data[pos + 2] << 16)
              | ((juce::uint32) data[pos + 3] << 24);
        pos += 4;
        return true;
    }

private:
    const juce::uint8* data;
    size_t size;
    size_t pos = 0;
};

/** Seven bits per byte, the top bit of each byte unused (ID3 sizes that must not look like a frame sync). */
juce::uint32 syncSafe (juce::uint32 v) noexcept
{
    // Each byte adds seven bits, so 00 00 02 01 is 2 * 128 + 1 = 257, not 513.
    return ((v >> 24) & 0x7f) << 21 | ((v >> 16) & 0x7f) << 14 | ((v >> 8) & 0x7f) << 7 | (v & 0x7f);
}

/** Undoes ID3 unsynchronisation: every 0xFF 0x00 pair stands for 0xFF. */
juce::MemoryBlock resynchronise (const juce::uint8* data, size_t size)
{
    // The output can only be as long as the input or shorter, so the block is allocated at full
    // size and trimmed at the end.
    juce::MemoryBlock out (size);
    auto* dst = static_cast<juce::uint8*> (out.getData());
    size_t n = 0;
    for (size_t i = 0; i < size; ++i)
    {
        dst[n++] = data[i];
        // Only the one zero after 0xFF is dropped: FF 00 00 becomes FF 00.
        if (data[i] == 0xff && i + 1 < size && data[i + 1] == 0x00)
            ++i;
    }
    out.setSize (n);
    return out;
}

juce::String latin1 (const juce::uint8* p, size_t n)
{
    juce::String s;
    s.preallocateBytes (n);
    // Latin-1 byte values equal their Unicode code points, so each byte is appended directly. The
    // text ends at the first zero or after n bytes.
    for (size_t i = 0; i < n && p[i] != 0; ++i)
        s += (juce::juce_wchar) p[i];
    return s;
}

juce::String utf16 (const juce::uint8* p, size_t n, bool bigEndian)
{
    // A byte order mark overrides the order the caller asked for and is not part of the text.
    if (n >= 2 && ((p[0] == 0xff && p[1] == 0xfe) || (p[0] == 0xfe && p[1] == 0xff)))
    {
        bigEndian = p[0] == 0xfe;
        p += 2;
        n -= 2;
    }

    juce::String s;
    // Works in whole units of two bytes, so an odd last byte is ignored.
    for (size_t i = 0; i + 1 < n; i += 2)
    {
        auto unit = (juce::uint32) (bigEndian ? (p[i] << 8 | p[i + 1]) : (p[i + 1] << 8 | p[i]));
        if (unit == 0)
            break;
        // Joins a surrogate pair into one character: D83D DE00 becomes 0x1F600. The test on i + 3
        // makes sure the second half is there; a half without its partner is passed on as it is.
        if (unit >= 0xd800 && unit < 0xdc00 && i + 3 < n)
        {
            const auto low = (juce::uint32) (bigEndian ? (p[i + 2] << 8 | p[i + 3]) : (p[i + 3] << 8 | p[i + 2]));
            if (low >= 0xdc00 && low < 0xe000)
            {
                unit = 0x10000 + ((unit - 0xd800) << 10) + (low - 0xdc00);
                i += 2;
            }
        }
        s += (juce::juce_wchar) unit;
    }
    return s;
}

juce::String utf8 (const juce::uint8* p, size_t n)
{
    // The field need not end in a zero, so the length is found within n bytes before converting.
    size_t length = 0;
    while (length < n && p[length] != 0)
        ++length;
    return juce::String::fromUTF8 (reinterpret_cast<const char*> (p), (int) length);
}

/** The value of an ID3 text frame: an encoding byte, then the text (several values joined by "/"). */
juce::String id3Text (const juce::uint8* p, size_t n)
{
    if (n < 1)
        return {};
    const auto encoding = p[0];
    ++p;
    --n;
    // Each decoder stops at the first zero character, so of several values separated by zeros the
    // first is returned. An unknown encoding gives an empty string, which the frame loop skips.
    switch (encoding)
    {
        case 0:  return latin1 (p, n).trim();
        case 1:  return utf16 (p, n, false).trim();
        case 2:  return utf16 (p, n, true).trim();
        case 3:  return utf8 (p, n).trim();
        default: return {};
    }
}

bool isFrameIdChar (juce::uint8 c) noexcept { return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

// Walks the frames and stores the text ones. The cursor is passed by value, so the caller's stays
// where it was.
void parseId3Frames (Bytes in, int version, juce::StringPairArray& tags)
{
    // Version 2 frames have a name and a size of three bytes each, 6 in all. Later versions have
    // four of each plus two flag bytes, which makes 10.
    const size_t idBytes = version == 2 ? 3 : 4;
    const int sizeBytes = version == 2 ? 3 : 4;
    const size_t frameHeader = version == 2 ? 6 : 10;

    while (in.left() >= frameHeader && tags.size() < TagReader::maxEntries)
    {
        const auto* idStart = in.here();
        if (! isFrameIdChar (idStart[0]))
            break;   // padding, or the end of what makes sense
        // A first byte that fits but a later one that does not means the data is no longer frames,
        // so parsing stops with the tags found so far.
        for (size_t i = 0; i < idBytes; ++i)
            if (! isFrameIdChar (idStart[i]))
                return;
        const juce::String id (reinterpret_cast<const char*> (idStart), idBytes);
        in.skip (idBytes);

        juce::uint32 size = 0, flags = 0;
        in.bigEndian (sizeBytes, size);
        // Only version 4 stores frame sizes in seven-bit bytes. The bytes 00 00 02 01 mean 257
        // there but 513 in version 3.
        if (version == 4)
            size = syncSafe (size);
        if (version != 2)
            in.bigEndian (2, flags);

        if (size > in.left())
            return;   // truncated: keep what came before

        // The cursor moves past the whole frame before its content is examined, so each continue
        // below lands on the next frame.
        const auto* body = in.here();
        size_t bodySize = size;
        in.skip (size);

        // Version 4 frame flags: compressed (0x08) or encrypted (0x04) frames cannot be read as
        // text; a data-length indicator (0x01) puts four bytes in front; unsynchronised (0x02) frames
        // need their 0xFF 0x00 pairs undone. Version 3: compression 0x80, encryption 0x40 in the
        // second byte, grouping 0x20 adds one byte.
        juce::MemoryBlock resynced;
        if (version == 4)
        {
            if ((flags & 0x0c) != 0)
                continue;
            // The extra fields are stripped in the order they are stored: the group byte, then the
            // four length bytes. What remains is the text data to be resynchronised.
            if ((flags & 0x40) != 0)   // grouping identity
            {
                if (bodySize < 1) continue;
                ++body; --bodySize;
            }
            if ((flags & 0x01) != 0)
            {
                if (bodySize < 4) continue;
                body += 4; bodySize -= 4;
            }
            if ((flags & 0x02) != 0)
            {
                resynced = resynchronise (body, bodySize);
                // body now points into resynced, which is declared outside the branches so that it
                // lives until the text has been decoded.
                body = static_cast<const juce::uint8*> (resynced.getData());
                bodySize = resynced.getSize();
            }
        }
        else if (version == 3)
        {
            if ((flags & 0xc0) != 0)
                continue;
            if ((flags & 0x20) != 0)
            {
                if (bodySize < 1) continue;
                ++body; --bodySize;
            }
        }

        // Only text frames pass. The user-defined ones are left out because they begin with a
        // description, not with the value.
        if (! id.startsWithChar ('T') || id == "TXXX" || id == "TXX")
            continue;

        const auto value = id3Text (body, bodySize);
        // A repeated frame name replaces the earlier value, and an empty one leaves it in place.
        if (value.isNotEmpty())
            tags.set (id, value);
    }
}

/** Version 2.2 frame names, mapped to their version 3/4 names so callers see one set. */
juce::String modernFrameName (const juce::String& id)
{
    static const char* const names[][2] = { { "TT2", "TIT2" }, { "TP1", "TPE1" }, { "TAL", "TALB" }, { "TYE", "TYER" },
                                            { "TCO", "TCON" }, { "TRK", "TRCK" }, { "TBP", "TBPM" }, { "TKE", "TKEY" } };
    // Names missing from the table are returned unchanged, so other version 2.2 text frames keep
    // their three letters.
    for (auto& pair : names)
        if (id == pair[0])
            return pair[1];
    return id;
}

/** The total size of an ID3v2 tag at data[0] (header, body and footer), 0 when there is none. */
size_t id3v2TotalSize (const juce::uint8* data, size_t size)
{
    // The result is the size the header claims, which may be more than the data given. A claimed
    // body of 257 bytes makes 267 in all, or 277 with a footer.
    if (size < id3HeaderBytes || std::memcmp (data, "ID3", 3) != 0)
        return 0;
    const auto bodySize = syncSafe ((juce::uint32) data[6] << 24 | (juce::uint32) data[7] << 16
                                    | (juce::uint32) data[8] << 8 | data[9]);
    const bool footer = data[3] == 4 && (data[5] & 0x10) != 0;
    return id3HeaderBytes + bodySize + (footer ? id3HeaderBytes : 0);
}
} // namespace

//==============================================================================
juce::StringPairArray TagReader::parseId3v2 (const void* data, size_t size)
{
    juce::StringPairArray tags;
    const auto* p = static_cast<const juce::uint8*> (data);
    if (p == nullptr || size < id3HeaderBytes || std::memcmp (p, "ID3", 3) != 0)
        return tags;

    const int version = p[3];
    const auto flags = p[5];
    if (version < 2 || version > 4)
        return tags;

    // The header was checked above, so the total is at least 10 and the subtraction cannot wrap.
    // The body is cut to the bytes present. A version 4 footer is counted in, but its "3DI" and
    // version byte fail the frame name test and end the loop.
    const auto bodySize = juce::jmin ((size_t) (id3v2TotalSize (p, size) - id3HeaderBytes), size - id3HeaderBytes);
    const auto* body = p + id3HeaderBytes;

    // Whole-tag unsynchronisation (versions 2 and 3; version 4 marks it per frame as well).
    juce::MemoryBlock resynced;
    size_t length = bodySize;
    if ((flags & 0x80) != 0 && version < 4)
    {
        // This must come before the extended header and the frames are read, as every later offset
        // counts resynchronised bytes. The block stays alive to the end of the method because the
        // cursor points into it.
        resynced = resynchronise (body, bodySize);
        body = static_cast<const juce::uint8*> (resynced.getData());
        length = resynced.getSize();
    }

    Bytes in (body, length);
    if ((flags & 0x40) != 0 && version >= 3)
    {
        // The extended header: its size counts itself in version 4, not in version 3.
        juce::uint32 extended = 0;
        if (! in.bigEndian (4, extended))
            return tags;
        // Counts the four size bytes just read in both versions. A value of 6 means 10 bytes in
        // version 3, so 6 more are skipped, but 6 bytes in version 4, so 2 more are skipped. The
        // test for less than 4 keeps the subtraction from wrapping.
        const size_t rest = version == 4 ? (size_t) syncSafe (extended) : (size_t) extended + 4;
        if (rest < 4 || ! in.skip (rest - 4))
            return tags;
    }

    // Frames are gathered under their stored names first, so version 2.2 names can be mapped while
    // copying.
    juce::StringPairArray frames;
    parseId3Frames (in, version, frames);
    for (auto& key : frames.getAllKeys())
        tags.set (version == 2 ? modernFrameName (key) : key, frames[key]);
    return tags;
}

// Expects the data to begin at the "TAG" mark, so the caller passes the last 128 bytes of the
// file.
juce::StringPairArray TagReader::parseId3v1 (const void* data, size_t size)
{
    juce::StringPairArray tags;
    const auto* p = static_cast<const juce::uint8*> (data);
    if (p == nullptr || size < id3v1Bytes || std::memcmp (p, "TAG", 3) != 0)
        return tags;

    // Fixed fields of 30 bytes each, padded with zeros or blanks.
    struct Field { const char* key; size_t offset; };
    // Offsets follow the three-byte mark: 3, 33 and 63. The last field ends at 93, within the 128
    // bytes already checked for.
    for (auto field : { Field { "TIT2", 3 }, Field { "TPE1", 33 }, Field { "TALB", 63 } })
    {
        const auto value = latin1 (p + field.offset, 30).trim();
        if (value.isNotEmpty())
            tags.set (field.key, value);
    }
    return tags;
}

juce::StringPairArray TagReader::parseFlac (const void* data, size_t size)
{
    juce::StringPairArray tags;
    Bytes in (data, size);
    if (data == nullptr || size < flacMagicBytes || std::memcmp (data, "fLaC", 4) != 0)
        return tags;
    in.skip (flacMagicBytes);

    // Walks the metadata blocks until the comment block, the block marked last, the end of the
    // data or the block limit.
    for (int block = 0; block < maxFlacBlocks; ++block)
    {
        juce::uint32 header = 0, length = 0;
        // One byte holds the last-block mark in its top bit and the type in the other seven; three
        // bytes of length follow.
        if (! in.bigEndian (1, header) || ! in.bigEndian (3, length))
            break;
        const bool last = (header & 0x80) != 0;
        const auto type = (int) (header & 0x7f);

        if (type == flacVorbisCommentBlock)
        {
            // The comments get a cursor of their own, limited to the block and to the data
            // present, so a wrong length inside cannot reach the next block. Their numbers are
            // little-endian, unlike the block header.
            Bytes comments (in.here(), juce::jmin ((size_t) length, in.left()));
            juce::uint32 vendorLength = 0, count = 0;
            if (! comments.littleEndian32 (vendorLength) || ! comments.skip (vendorLength) || ! comments.littleEndian32 (count))
                break;
            // The count comes from the data and may be far too large; the loop also ends at
            // maxEntries or when an entry does not fit in the rest of the block.
            for (juce::uint32 i = 0; i < count && tags.size() < maxEntries; ++i)
            {
                juce::uint32 entryLength = 0;
                if (! comments.littleEndian32 (entryLength) || entryLength > comments.left())
                    break;
                const auto entry = juce::String::fromUTF8 (reinterpret_cast<const char*> (comments.here()), (int) entryLength);
                comments.skip (entryLength);
                // Splits at the first equals sign, so "Title=a=b" is stored as TITLE with the
                // value "a=b". Entries without a sign, a name or a value are skipped.
                const auto key = entry.upToFirstOccurrenceOf ("=", false, false).toUpperCase();
                const auto value = entry.fromFirstOccurrenceOf ("=", false, false).trim();
                if (key.isEmpty() || ! entry.containsChar ('=') || value.isEmpty())
                    continue;
                tags.set (key, value);
            }
            break;
        }

        if (last || ! in.skip (length))
            break;
    }

    struct Alias { const char* comment; const char* frame; };
    // Copies three common names to their ID3 frame names so callers can look up one set. The
    // original keys stay, and a frame name already present is not replaced.
    for (auto alias : { Alias { "TITLE", "TIT2" }, Alias { "ARTIST", "TPE1" }, Alias { "ALBUM", "TALB" } })
        if (tags.containsKey (alias.comment) && ! tags.containsKey (alias.frame))
            tags.set (alias.frame, tags[alias.comment]);
    return tags;
}

juce::StringPairArray TagReader::readFile (const juce::File& file)
{
    juce::FileInputStream in (file);
    if (! in.openedOk())
        return {};

    // Gives an empty block when the position cannot be reached, and a shorter one when the file
    // ends early, so callers must check the size before using the data.
    auto readAt = [&in] (juce::int64 position, size_t wanted)
    {
        juce::MemoryBlock block;
        if (position < 0 || ! in.setPosition (position))
            return block;
        block.setSize (wanted);
        const auto got = in.read (block.getData(), (int) wanted);
        block.setSize ((size_t) juce::jmax (0, got));
        return block;
    };

    auto head = readAt (0, id3HeaderBytes);
    const auto* h = static_cast<const juce::uint8*> (head.getData());
    juce::int64 afterId3 = 0;
    juce::StringPairArray tags;

    if (const auto total = id3v2TotalSize (h, head.getSize()); total > 0)
    {
        // Reading stops at maxTagBytes even for a larger tag, and the parser copes with the cut.
        // The full size is still used for afterId3, because the audio stream begins behind the
        // whole tag.
        const auto tag = readAt (0, juce::jmin (total, maxTagBytes));
        tags = parseId3v2 (tag.getData(), tag.getSize());
        afterId3 = (juce::int64) total;
    }

    // FLAC comments, also behind an ID3 tag that some taggers put in front of the stream.
    if (const auto magic = readAt (afterId3, flacMagicBytes); magic.getSize() == flacMagicBytes && std::memcmp (magic.getData(), "fLaC", 4) == 0)
    {
        auto stream = readAt (afterId3, maxTagBytes);
        const auto comments = parseFlac (stream.getData(), stream.getSize());
        // A value from the ID3v2 tag takes precedence, and comments only add keys it lacks. The
        // ID3v1 step is not reached for FLAC.
        for (auto& key : comments.getAllKeys())
            if (! tags.containsKey (key))
                tags.set (key, comments[key]);
        return tags;
    }

    // ID3v1 fills in what the ID3v2 tag did not say; containers with tags of their own have none.
    for (auto* container : { "RIFF", "RF64", "FORM", "OggS" })
        if (head.getSize() >= 4 && std::memcmp (h, container, 4) == 0)
            return tags;

    const auto length = in.getTotalLength();
    // A file shorter than 128 bytes cannot hold the block, and the check keeps the position below
    // from being negative.
    if (length >= (juce::int64) id3v1Bytes)
    {
        const auto tail = readAt (length - (juce::int64) id3v1Bytes, id3v1Bytes);
        const auto old = parseId3v1 (tail.getData(), tail.getSize());
        for (auto& key : old.getAllKeys())
            if (! tags.containsKey (key))
                tags.set (key, old[key]);
    }
    return tags;
}
