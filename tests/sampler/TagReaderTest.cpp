/*
 * Checks tag reading, first on bytes built in memory, then on files written to a temporary folder.
 * Well-formed ID3v2 tags and FLAC comment blocks must give their values under four-character ID3
 * names such as TIT2. The same bytes are then cut short or altered, and the result may shrink but
 * not grow. Whole files come last, where an ID3v1 tag may only fill the gaps that ID3v2 leaves.
 */
#include "sampler/TagReader.h"
#include "sampler/AudioFileFixtures.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

using namespace rondivo::test;

namespace
{
// Version 2 tags use three-character frame ids, later ones four. The three text frames use
// encodings 0, 1 and 3 in every version, and the comment frame is there to be left out, so a full
// parse gives three entries.
std::vector<Id3Frame> sampleFrames (int version)
{
    const bool old = version == 2;
    return { { old ? "TT2" : "TIT2", id3TextBody ("Caf\xe9 Loop", 0) },
             { old ? "TP1" : "TPE1", id3TextBody (juce::String (juce::CharPointer_UTF8 ("Z\xc3\xbcri Crew")), 1) },
             { old ? "TAL" : "TALB", id3TextBody (juce::String (juce::CharPointer_UTF8 ("B\xc3\xa9tes")), 3) },
             { old ? "COM" : "COMM", id3TextBody ("not text", 0) } };
}

TEST (TagReader, Id3v2FramesOfEveryVersionAndEncoding)
{
    for (int version : { 2, 3, 4 })
    {
        const auto tag = id3v2Tag (version, sampleFrames (version), 64);
        const auto tags = TagReader::parseId3v2 (tag.getData(), tag.getSize());
        // The lookup uses the four-character id for version 2 as well, so the parser has to
        // translate TT2 to TIT2.
        EXPECT_EQ (tags["TIT2"], juce::String (juce::CharPointer_UTF8 ("Caf\xc3\xa9 Loop"))) << "v2." << version << " Latin-1";
        EXPECT_EQ (tags["TPE1"], juce::String (juce::CharPointer_UTF8 ("Z\xc3\xbcri Crew"))) << "v2." << version << " UTF-16";
        EXPECT_EQ (tags["TALB"], juce::String (juce::CharPointer_UTF8 ("B\xc3\xa9tes"))) << "v2." << version << " UTF-8";
        EXPECT_EQ (tags.size(), 3) << "only text frames, v2." << version;
    }
}

TEST (TagReader, CorruptAndTruncatedTagsYieldOnlyWhatWasWhole)
{
    // Every prefix of a good tag: nothing read beyond the data, never a frame that was cut.
    const auto tag = id3v2Tag (4, sampleFrames (4));
    for (size_t n = 0; n <= tag.getSize(); ++n)
    {
        juce::MemoryBlock prefix (tag.getData(), n);   // exactly n bytes: the sanitiser sees any overrun
        const auto tags = TagReader::parseId3v2 (prefix.getData(), prefix.getSize());
        // A prefix that yields no tags passes. What fails is a value that differs from the one in
        // the whole tag, such as a title cut in half.
        for (auto& key : tags.getAllKeys())
            EXPECT_EQ (tags[key], TagReader::parseId3v2 (tag.getData(), tag.getSize())[key]) << n << " bytes";
    }

    struct Case { const char* what; juce::MemoryBlock data; };
    auto withByte = [&] (size_t index, juce::uint8 value)
    {
        // Works on a copy, so each case differs from the good tag in one byte only.
        juce::MemoryBlock copy (tag);
        static_cast<juce::uint8*> (copy.getData())[index] = value;
        return copy;
    };
    // The offsets follow the ID3v2.4 layout: in the 10-byte header, version at 3, flags at 5 and
    // size from 6. The first frame starts at 10 with its size at 14, and its body starts at 20
    // with the encoding byte. Sizes hold seven bits per byte, so 0x7f on top means at least 127 *
    // 2^21, about 266 million bytes.
    const Case cases[] = {
        { "tag size far beyond the data", withByte (6, 0x7f) },
        { "frame size far beyond the tag", withByte (10 + 4, 0x7f) },
        { "unknown version", withByte (3, 9) },
        { "extended header flag without one", withByte (5, 0x40) },
        { "unsynchronised", withByte (5, 0x80) },
        { "text encoding out of range", withByte (20, 7) },
    };
    for (auto& c : cases)
    {
        const auto tags = TagReader::parseId3v2 (c.data.getData(), c.data.getSize());
        // Only an upper bound: frames that are still readable may be returned, but no more than
        // the three text frames put in.
        EXPECT_LE (tags.size(), 3) << c.what;
    }
    EXPECT_EQ (TagReader::parseId3v2 (nullptr, 0).size(), 0);
}

TEST (TagReader, FlacCommentsUnderFrameNamesAndBounded)
{
    const auto block = flacCommentBlock ({ "TITLE=Deep Cut", "artist=Ana K", "ALBUM=", "noequals", "Loop0Start=480" }, true);
    juce::MemoryOutputStream stream;
    stream << "fLaC";
    stream.write (block.getData(), block.getSize());
    const auto tags = TagReader::parseFlac (stream.getData(), stream.getDataSize());
    EXPECT_EQ (tags["TIT2"], "Deep Cut");
    EXPECT_EQ (tags["TITLE"], "Deep Cut");
    EXPECT_EQ (tags["TPE1"], "Ana K") << "comment names are case-insensitive";
    EXPECT_FALSE (tags.containsKey ("TALB")) << "empty values are no tags";
    EXPECT_EQ (tags["LOOP0START"], "480");

    for (size_t n = 0; n <= stream.getDataSize(); ++n)
    {
        juce::MemoryBlock prefix (stream.getData(), n);
        EXPECT_LE (TagReader::parseFlac (prefix.getData(), prefix.getSize()).size(), tags.size()) << n << " bytes";
    }

    // A comment count of four billion with nothing behind it.
    juce::MemoryOutputStream lying;
    lying << "fLaC";
    // 0x84 is the last-block flag 0x80 plus type 4, a Vorbis comment block. Its length of 12
    // covers the three integers below: an empty vendor string, the count, and a first comment
    // length that is also 0xffffffff.
    lying.writeByte ((char) 0x84);
    appendBigEndian (lying, 12, 3);
    lying.writeInt (0);
    lying.writeInt (-1);
    lying.writeInt (-1);
    EXPECT_EQ (TagReader::parseFlac (lying.getData(), lying.getDataSize()).size(), 0);
}

TEST (TagReader, ReadsFilesJuceLeavesUntagged)
{
    TempFolder folder;

    // MP3: an ID3v2 tag in front, an ID3v1 tag at the end filling in the album.
    const auto mp3 = folder / "tagged.mp3";
    {
        juce::MemoryOutputStream out;
        const auto tag = id3v2Tag (3, { { "TIT2", id3TextBody ("Front Title", 0) } });
        out.write (tag.getData(), tag.getSize());
        const auto frames = silentMp3Frames (4);
        out.write (frames.getData(), frames.getSize());
        // ID3v1 is a fixed 128-byte record at the very end of a file, so it is written last. The
        // title starts at 3 and the album at 63, after two 30-byte fields; the zeros pad them.
        char v1[128] = {};
        std::memcpy (v1, "TAG", 3);
        std::memcpy (v1 + 3, "Old Title", 9);
        std::memcpy (v1 + 63, "Old Album", 9);
        out.write (v1, sizeof (v1));
        ASSERT_TRUE (mp3.replaceWithData (out.getData(), out.getDataSize()));
    }
    auto tags = TagReader::readFile (mp3);
    EXPECT_EQ (tags["TIT2"], "Front Title") << "ID3v2 wins over ID3v1";
    EXPECT_EQ (tags["TALB"], "Old Album");

    // FLAC written by JUCE, with a comment block put in.
    const auto flac = folder / "tagged.flac";
    ASSERT_TRUE (writeTone (flac, 0.1));
    ASSERT_TRUE (addFlacComments (flac, { "TITLE=Flac Title", "ARTIST=Flac Artist" }));
    tags = TagReader::readFile (flac);
    EXPECT_EQ (tags["TIT2"], "Flac Title");
    EXPECT_EQ (tags["TPE1"], "Flac Artist");
    {
        juce::AudioFormatManager formats;
        formats.registerBasicFormats();
        std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (flac));
        ASSERT_NE (reader, nullptr) << "the comment block leaves the stream readable";
        // 0.1 seconds at 44100 samples a second.
        EXPECT_EQ (reader->lengthInSamples, 4410);
    }

    // Nothing to find: a WAV (its tags are JUCE's business), a missing file, an empty file.
    const auto wav = folder / "plain.wav";
    ASSERT_TRUE (writeTone (wav, 0.1));
    EXPECT_EQ (TagReader::readFile (wav).size(), 0);
    EXPECT_EQ (TagReader::readFile (folder / "missing.mp3").size(), 0);
    (folder / "empty.mp3").create();
    EXPECT_EQ (TagReader::readFile (folder / "empty.mp3").size(), 0);
}
} // namespace
