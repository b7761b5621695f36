// Pictures from files that came from outside: whole ones decode, damaged ones give nothing and
// never bring the process down.

#include "support/TestPictures.h"
#include "support/TestSupport.h"
#include "ui/style/PictureFiles.h"

#include <gtest/gtest.h>
#include <zlib.h>

namespace
{
juce::MemoryBlock encode (juce::ImageFileFormat& format, int w, int h)
{
    juce::Image image (juce::Image::RGB, w, h, true);
    juce::Graphics (image).fillAll (juce::Colours::orange);
    juce::MemoryOutputStream out;
    format.writeImageToStream (image, out);
    return out.getMemoryBlock();
}

juce::MemoryBlock cut (const juce::MemoryBlock& data, size_t bytes) { return juce::MemoryBlock (data.getData(), bytes); }

/** A PNG whose header claims the given size (with a correct checksum) over a tiny body. */
juce::MemoryBlock pngClaiming (juce::uint32 w, juce::uint32 h)
{
    juce::PNGImageFormat png;
    auto data = encode (png, 1, 1);
    auto* bytes = static_cast<juce::uint8*> (data.getData());
    // Signature (8), length (4), "IHDR" (4), then width and height big-endian; the CRC follows the 13 data bytes.
    for (int i = 0; i < 4; ++i)
    {
        bytes[16 + i] = (juce::uint8) (w >> (24 - 8 * i));
        bytes[20 + i] = (juce::uint8) (h >> (24 - 8 * i));
    }
    const auto crc = (juce::uint32) crc32 (0, bytes + 12, 17);
    for (int i = 0; i < 4; ++i)
        bytes[29 + i] = (juce::uint8) (crc >> (24 - 8 * i));
    return data;
}
} // namespace

TEST (PictureFiles, WholePicturesDecodeAndDamagedOnesGiveNothing)
{
    juce::PNGImageFormat png;
    juce::JPEGImageFormat jpeg;
    juce::GIFImageFormat gif;
    const auto wholePng = encode (png, 40, 30);
    const auto wholeJpeg = encode (jpeg, 40, 30);

    struct Case { const char* what; juce::MemoryBlock data; int width; };
    const Case cases[] = {
        { "png", wholePng, 40 },
        { "jpeg", wholeJpeg, 40 },
        { "png cut in its header", cut (wholePng, 20), 0 },
        { "png cut in its data", cut (wholePng, wholePng.getSize() / 2), 0 },
        { "png missing only its end marker (every pixel there)", cut (wholePng, wholePng.getSize() - 12), 40 },
        { "jpeg cut in its header", cut (wholeJpeg, 40), 0 },
        { "jpeg cut in its data", cut (wholeJpeg, wholeJpeg.getSize() / 2), 0 },
        { "text", juce::MemoryBlock ("hello, not a picture", 20), 0 },
        { "empty", juce::MemoryBlock(), 0 },
        { "png claiming 100000 x 100000", pngClaiming (100000, 100000), 0 },
    };
    for (const auto& c : cases)
        EXPECT_EQ (decodePicture (c.data).getWidth(), c.width) << c.what;

    rondivo::test::TempFolder folder;
    const auto file = folder / "p.png";
    file.replaceWithData (wholePng.getData(), wholePng.getSize());
    EXPECT_EQ (loadPictureFile (file, 1 << 20).getHeight(), 30);
    EXPECT_FALSE (loadPictureFile (file, 10).isValid());               // over the size limit
    EXPECT_FALSE (loadPictureFile (folder / "missing.png", 1 << 20).isValid());

    // Colours survive the guarded readers.
    const auto decoded = decodePicture (wholePng);
    EXPECT_EQ (decoded.getPixelAt (5, 5).toString(), juce::Colours::orange.toString());
    EXPECT_LT (std::abs ((int) decodePicture (wholeJpeg).getPixelAt (5, 5).getRed() - 255), 8);
}

TEST (PictureFiles, GifsDecodeThroughAReaderThatChecksWhatItIsGiven)
{
    using namespace rondivo::test;
    const auto plain = gifPicture (40, 30, false);
    const auto interlaced = gifPicture (40, 30, true);
    const auto seeThrough = gifPicture (40, 30, false, true);
    ASSERT_GT (plain.getSize(), 0u);

    // The picture descriptor follows the 13-byte header and the 4-colour palette (12 bytes).
    auto claimingHuge = plain;
    for (int at : { 25 + 5, 25 + 6, 25 + 7, 25 + 8 })
        static_cast<juce::uint8*> (claimingHuge.getData())[at] = 0xff;
    auto withoutPalette = craftedGif();
    static_cast<juce::uint8*> (withoutPalette.getData())[10] = 0;   // no global palette; the picture has none either
    withoutPalette.removeSection (13, 6);
    static_cast<juce::uint8*> (withoutPalette.getData())[23] = 2;  // an ordinary code size

    struct Case { const char* what; juce::MemoryBlock data; int width; };
    const Case cases[] = {
        { "gif", plain, 40 },
        { "interlaced gif", interlaced, 40 },
        { "gif with a see-through colour", seeThrough, 40 },
        { "gif cut in its picture data", cut (plain, plain.getSize() / 2), 0 },
        { "gif cut after its header", cut (plain, 13), 0 },
        { "gif with LZW code size 13", craftedGif(), 0 },
        { "gif claiming a 65535 x 65535 picture", claimingHuge, 0 },
        { "gif without any palette", withoutPalette, 0 },
        { "gif signature alone", juce::MemoryBlock ("GIF89a", 6), 0 },
    };
    for (const auto& c : cases)
        EXPECT_EQ (decodePicture (c.data).getWidth(), c.width) << c.what;

    // Every row in its place (an interlaced file sends them in four passes), every colour right.
    for (const auto* data : { &plain, &interlaced, &seeThrough })
    {
        const auto image = decodePicture (*data);
        ASSERT_TRUE (image.isValid());
        for (int y = 0; y < 30; ++y)
        {
            EXPECT_EQ (image.getPixelAt (20, y), y < 15 ? gifTop : gifBottom) << "row " << y;
            EXPECT_EQ (image.getPixelAt (0, y), data == &seeThrough ? juce::Colours::transparentBlack : gifEdge) << "row " << y;
        }
    }
}

// Damaged copies of each format, from fixed seeds: each decodes to a picture of a sane size or to
// nothing, and (in the sanitized build) no decoder reads or writes outside what it owns.
TEST (PictureFiles, DamagedCopiesOfEachFormatGiveASanePictureOrNothing)
{
    using namespace rondivo::test;
    juce::PNGImageFormat png;
    juce::JPEGImageFormat jpeg;
    struct Source { const char* what; juce::MemoryBlock data; juce::int64 seed; };
    const Source sources[] = { { "png", detailedPicture (png, 64, 48), 101 },
                               { "jpeg", detailedPicture (jpeg, 64, 48), 102 },
                               { "gif", gifPicture (64, 48, false, true), 103 },
                               { "interlaced gif", gifPicture (64, 48, true), 104 } };
    for (const auto& source : sources)
    {
        ASSERT_EQ (decodePicture (source.data).getWidth(), 64) << source.what;
        int decoded = 0, refused = 0;
        for (const auto& copy : damagedCopies (source.data, source.seed, 400))
        {
            const auto image = decodePicture (copy);
            if (! image.isValid())
            {
                ++refused;
                continue;
            }
            ++decoded;
            EXPECT_LE ((juce::int64) image.getWidth() * image.getHeight(), (juce::int64) 25000000) << source.what;
            EXPECT_LE (image.getWidth(), 65535) << source.what;
        }
        // Both outcomes occur: some copies get past every check, the rest are stopped somewhere.
        EXPECT_GT (decoded, 0) << source.what;
        EXPECT_GT (refused, 0) << source.what;
    }
}
