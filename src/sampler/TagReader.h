#pragma once

#include <juce_core/juce_core.h>

/** Reads the text tags that JUCE's readers leave out on this platform: ID3v2 frames at the
    start of MP3 files (and of the odd FLAC file), ID3v1 at the end of MP3 files, and the Vorbis
    comments of FLAC files.

    Keys follow the ID3 frame names ("TIT2", "TPE1", "TALB", ...), so the clip metadata reads
    one set of names whatever the format: Vorbis "TITLE", "ARTIST" and "ALBUM" are given under
    those frame names as well as under their own. Only text frames are kept (no pictures, no
    comments with a language).

    Files come from anywhere, so every length read from them is checked against what is left of
    the data, the amount read is bounded, and a corrupt or truncated tag gives whatever was read
    before the fault (possibly nothing), never more. */
class TagReader
{
public:
    /** The tags of a file; empty for a file without any, or one that cannot be read. */
    static juce::StringPairArray readFile (const juce::File& file);

    /** The frames of an ID3v2 tag starting at data[0] ("ID3"). */
    static juce::StringPairArray parseId3v2 (const void* data, size_t size);

    /** The comments of a FLAC stream's metadata blocks starting at data[0] ("fLaC"). */
    static juce::StringPairArray parseFlac (const void* data, size_t size);

    /** The title, artist and album of a 128-byte ID3v1 tag ("TAG" ...). */
    static juce::StringPairArray parseId3v1 (const void* data, size_t size);

    /** Tags larger than this are read only up to it: text frames come first in practice, and
        a picture may follow that is of no use here. */
    static constexpr size_t maxTagBytes = 1 << 20;
    /** A FLAC stream with more metadata blocks than this before its comments is not searched further. */
    static constexpr int maxFlacBlocks = 64;
    /** Entries kept from one tag; the rest are ignored. */
    static constexpr int maxEntries = 256;
};
