#pragma once

#include <juce_graphics/juce_graphics.h>

/*  Pictures read from files that came from the web or the user. PNG, JPEG and GIF are decoded
    through the system's libpng, libjpeg and giflib with error handling of their own, never through
    the framework's readers: those built against the same libraries bring the process down on a
    damaged or cut-off file instead of failing, and its own GIF reader writes past its tables on a
    crafted one. A damaged or cut-off picture gives an invalid image.

    Every size limit is checked on what is about to be decoded, before the decoder takes memory
    for it: the PNG's and the JPEG's own frame header, and the GIF's picture descriptor (not the
    screen size a GIF states, which says nothing of the picture it holds). No picture of more
    than 25 million pixels is decoded.

    A picture file is opened once and read only when that opening is a regular file: a pipe, a
    device, a folder or a link to any of them is refused at once, without waiting on it, and no
    more than the caller's byte limit is ever read. What is checked and what is read are the
    same file, however the path changes meanwhile. Any thread. */

/** Picture extensions the decoders take (letter case aside). */
extern const juce::StringArray pictureFileExtensions;

/** What a decode took beside the picture it made. */
struct PictureDecodeMeasure
{
    /** Scans of a JPEG the decoder began. */
    int scans = 0;
    /** Bytes the decoder (libjpeg, or libpng with its inflater) asked for, over the whole decode. */
    juce::uint64 memoryAsked = 0;
    /** The most of them it held at once. */
    juce::uint64 memoryPeak = 0;
};

/** Decodes PNG, JPEG or GIF data by its content; an invalid image when it is none of them whole,
    or when what it would decode is wider or higher than maxSide (0: no limit beyond the pixel count).

    Every decode is bounded before it starts, whatever the file: a JPEG reads at most a hundred
    scans, and libjpeg takes no more than the coefficients its frame header says a progressive
    picture needs and a fixed allowance; libpng skips text and unknown chunks without inflating
    them and works within a fixed allowance. A decode on a thread told to stop ends at its next
    row or scan with an invalid image. */
juce::Image decodePicture (const juce::MemoryBlock& data, int maxSide = 0, PictureDecodeMeasure* measure = nullptr);

/** The size of what a PNG, JPEG or GIF file would decode (a GIF's first picture, not its screen),
    read from its header alone; {0, 0} when the file is missing or none of those. */
juce::Point<juce::int64> statedPictureSize (const juce::File& file);
juce::Point<juce::int64> statedPictureSize (const juce::MemoryBlock& data);

/** A picture file's bytes, and why there are none. */
struct PictureBytes
{
    enum Outcome
    {
        read,
        missing,
        /** A pipe, a device, a socket, a folder, or a link to one of them. */
        notARegularFile,
        tooLarge,
        unreadable
    };

    Outcome outcome = missing;
    juce::MemoryBlock data;
};

/** A picture file opened for reading: the opening is checked to be a regular file, and nothing
    that follows depends on the path any more. Any thread. */
class OpenPictureFile
{
public:
    explicit OpenPictureFile (const juce::File& file);
    ~OpenPictureFile();

    /** read, or why the file cannot be read. */
    PictureBytes::Outcome getOutcome() const noexcept { return outcome; }
    /** The file's length at the opening (0 when it was not opened). */
    juce::int64 getSize() const noexcept { return sizeAtOpening; }

    /** The whole file, at most maxBytes of it: tooLarge when it holds more, as it stood at the
        opening or as it has grown since. */
    PictureBytes readAll (juce::int64 maxBytes);
    /** The file's first bytes, at most that many (empty when it cannot be read). */
    juce::MemoryBlock readStart (juce::int64 bytes);

private:
    bool readUpTo (size_t most, juce::MemoryBlock& data);

    int descriptor = -1;
    juce::int64 sizeAtOpening = 0;
    PictureBytes::Outcome outcome = PictureBytes::missing;

    JUCE_DECLARE_NON_COPYABLE (OpenPictureFile)
};

/** Reads a picture file's bytes under the rules above. */
PictureBytes readPictureBytes (const juce::File& file, juce::int64 maxBytes);

/** A picture decoded from a file, and why there is none. */
struct LoadedPicture
{
    juce::Image image;
    /** The file's reading; a file read whole that decodes to nothing is `read` with no image. */
    PictureBytes::Outcome outcome = PictureBytes::missing;
};

/** Reads and decodes a picture file under a byte limit and a side limit (0: none). */
LoadedPicture loadPicture (const juce::File& file, juce::int64 maxBytes, int maxSide = 0);

/** Decodes a picture file; an invalid image when it is missing, no regular file, larger than
    maxBytes or damaged, or wider or higher than maxSide (0: no limit). */
juce::Image loadPictureFile (const juce::File& file, juce::int64 maxBytes, int maxSide = 0);
