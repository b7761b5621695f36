// Pictures from files that came from outside: whole ones decode, damaged ones give nothing and
// never bring the process down.

#include "support/TestPictures.h"
#include "support/TestSupport.h"
#include "ui/style/PictureFiles.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdio>
#include <jpeglib.h>
#include <sys/stat.h>
#include <unistd.h>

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

/** The PNG with its header's size replaced (and its checksum set right). */
juce::MemoryBlock withPngSize (juce::MemoryBlock data, juce::uint32 w, juce::uint32 h)
{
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

/** A PNG whose header claims the given size (with a correct checksum) over a tiny body. */
juce::MemoryBlock pngClaiming (juce::uint32 w, juce::uint32 h)
{
    juce::PNGImageFormat png;
    auto data = encode (png, 1, 1);
    return withPngSize (data, w, h);
}

/** The JPEG with its frame header's size replaced. */
juce::MemoryBlock withJpegSize (juce::MemoryBlock data, int w, int h)
{
    auto* bytes = static_cast<juce::uint8*> (data.getData());
    for (size_t at = 2; at + 9 < data.getSize();)
    {
        const int length = (bytes[at + 2] << 8) | bytes[at + 3];
        if (bytes[at + 1] == 0xc0 || bytes[at + 1] == 0xc2)
        {
            bytes[at + 5] = (juce::uint8) (h >> 8);
            bytes[at + 6] = (juce::uint8) h;
            bytes[at + 7] = (juce::uint8) (w >> 8);
            bytes[at + 8] = (juce::uint8) w;
            return data;
        }
        at += 2 + (size_t) length;
    }
    return {};
}

/** The GIF (as gifPicture writes it: a palette of 4) with its picture descriptor's size replaced. */
juce::MemoryBlock withGifPictureSize (juce::MemoryBlock data, int w, int h)
{
    auto* bytes = static_cast<juce::uint8*> (data.getData());
    // Header 13, palette 12, then ',' and left, top, width, height little-endian.
    bytes[30] = (juce::uint8) w;
    bytes[31] = (juce::uint8) (w >> 8);
    bytes[32] = (juce::uint8) h;
    bytes[33] = (juce::uint8) (h >> 8);
    return data;
}

/** A CMYK JPEG through libjpeg's own writer: the left half red ink, the right half blue, each
    pixel stored as the programs that write printers' files store it (inverted, with an Adobe
    marker), in CMYK or transformed to YCCK. */
juce::MemoryBlock cmykJpeg (int width, int height, J_COLOR_SPACE stored)
{
    jpeg_compress_struct info {};
    jpeg_error_mgr errors {};
    info.err = jpeg_std_error (&errors);
    jpeg_create_compress (&info);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest (&info, &buffer, &size);
    info.image_width = (JDIMENSION) width;
    info.image_height = (JDIMENSION) height;
    info.input_components = 4;
    info.in_color_space = JCS_CMYK;
    jpeg_set_defaults (&info);
    jpeg_set_colorspace (&info, stored);
    jpeg_set_quality (&info, 95, TRUE);
    jpeg_start_compress (&info, TRUE);
    std::vector<JSAMPLE> row ((size_t) width * 4);
    for (int x = 0; x < width; ++x)
    {
        // Ink amounts (255 = full), stored inverted.
        const int red[] = { 0, 255, 255, 0 }, blue[] = { 255, 255, 0, 0 };
        const int* ink = x < width / 2 ? red : blue;
        for (int c = 0; c < 4; ++c)
            row[(size_t) x * 4 + (size_t) c] = (JSAMPLE) (255 - ink[c]);
    }
    while (info.next_scanline < info.image_height)
    {
        JSAMPROW rows[] = { row.data() };
        jpeg_write_scanlines (&info, rows, 1);
    }
    jpeg_finish_compress (&info);
    jpeg_destroy_compress (&info);
    juce::MemoryBlock result (buffer, size);
    std::free (buffer);
    return result;
}

juce::File written (const juce::File& file, const juce::MemoryBlock& data)
{
    file.replaceWithData (data.getData(), data.getSize());
    return file;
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

TEST (PictureFiles, SizeLimitsHoldOnWhatIsDecodedNotOnTheScreenAGifStates)
{
    using namespace rondivo::test;
    // 1 x 1 screen, 5000 x 5000 picture: the screen says nothing of what would be decoded.
    const auto tallPicture = gifWithScreen (1, 1, 5000, 5000);
    const auto smallPicture = gifWithScreen (5000, 5000, 10, 10);
    ASSERT_GT (tallPicture.getSize(), 0u);
    juce::PNGImageFormat png;
    juce::JPEGImageFormat jpeg;

    struct Case { const char* what; juce::MemoryBlock data; int maxSide; int width; juce::int64 stated; };
    const Case cases[] = {
        { "gif, 1x1 screen, 5000x5000 picture, limit 4096", tallPicture, 4096, 0, 5000 },
        { "gif, 5000x5000 screen, 10x10 picture, limit 4096", smallPicture, 4096, 10, 10 },
        { "png 5000 wide, limit 4096", encode (png, 5000, 2), 4096, 0, 5000 },
        { "png 4096 wide, limit 4096", encode (png, 4096, 2), 4096, 4096, 4096 },
        { "jpeg 5000 wide, limit 4096", encode (jpeg, 5000, 8), 4096, 0, 5000 },
        { "jpeg 40 wide, limit 4096", encode (jpeg, 40, 30), 4096, 40, 40 },
    };
    TempFolder folder;
    for (const auto& c : cases)
    {
        EXPECT_EQ (decodePicture (c.data, c.maxSide).getWidth(), c.width) << c.what;
        const auto file = written (folder / "picture", c.data);
        EXPECT_EQ (statedPictureSize (file).x, c.stated) << c.what;
        EXPECT_EQ (loadPictureFile (file, 1 << 24, c.maxSide).getWidth(), c.width) << c.what;
    }
}

TEST (PictureFiles, PicturesClaimingOneSizeAndHoldingAnotherGiveTheClaimedSizeOrNothing)
{
    using namespace rondivo::test;
    juce::PNGImageFormat png;
    juce::JPEGImageFormat jpeg;
    const auto png40 = detailedPicture (png, 40, 30), jpeg40 = detailedPicture (jpeg, 40, 32), gif40 = gifPicture (40, 30, false);

    struct Case { const char* what; juce::MemoryBlock data; int claimedWidth; bool mayDecode; };
    const Case cases[] = {
        { "png holding 40x30, claiming 80x60", withPngSize (png40, 80, 60), 80, false },
        { "png holding 40x30, claiming 20x15", withPngSize (png40, 20, 15), 20, true },
        { "jpeg holding 40x32, claiming 80x64", withJpegSize (jpeg40, 80, 64), 80, false },
        { "jpeg holding 40x32, claiming 16x16", withJpegSize (jpeg40, 16, 16), 16, true },
        { "gif holding 40x30, claiming 80x60", withGifPictureSize (gif40, 80, 60), 80, false },
        { "gif holding 40x30, claiming 20x15", withGifPictureSize (gif40, 20, 15), 20, true },
    };
    for (const auto& c : cases)
    {
        ASSERT_GT (c.data.getSize(), 0u) << c.what;
        const auto image = decodePicture (c.data);
        // What is decoded is never more than what the header said; a picture whose data runs out
        // before the stated size is filled is no picture.
        if (image.isValid())
        {
            EXPECT_TRUE (c.mayDecode) << c.what << " decoded " << image.getWidth() << "x" << image.getHeight();
            EXPECT_EQ (image.getWidth(), c.claimedWidth) << c.what;
        }
    }
}

TEST (PictureFiles, PrintersCmykJpegsShowInTheirColours)
{
    for (auto stored : { JCS_CMYK, JCS_YCCK })
    {
        const auto data = cmykJpeg (64, 32, stored);
        ASSERT_GT (data.getSize(), 0u);
        const auto image = decodePicture (data);
        ASSERT_TRUE (image.isValid()) << (stored == JCS_CMYK ? "cmyk" : "ycck");
        EXPECT_EQ (image.getBounds(), juce::Rectangle<int> (0, 0, 64, 32));
        const auto left = image.getPixelAt (8, 16), right = image.getPixelAt (56, 16);
        EXPECT_GT (left.getRed(), 230) << left.toString();
        EXPECT_LT (left.getGreen(), 25) << left.toString();
        EXPECT_LT (left.getBlue(), 25) << left.toString();
        EXPECT_LT (right.getRed(), 25) << right.toString();
        EXPECT_LT (right.getGreen(), 25) << right.toString();
        EXPECT_GT (right.getBlue(), 230) << right.toString();
    }
}

TEST (PictureFiles, OnlyRegularFilesAreReadAndNeverPastTheLimit)
{
    rondivo::test::TempFolder folder;
    juce::PNGImageFormat png;
    const auto picture = written (folder / "picture.png", encode (png, 40, 30));
    const rondivo::test::NotRegularFiles odd (folder.get());
    ASSERT_TRUE (odd.made);
    const auto& pipe = odd.pipe;
    const auto& zeros = odd.zeros;
    const auto& toPipe = odd.toPipe;
    const auto toFolder = folder / "to-folder.png";
    ASSERT_TRUE (folder.get().createSymbolicLink (toFolder, true));
    const auto toPicture = folder / "to-picture.png";
    ASSERT_TRUE (picture.createSymbolicLink (toPicture, true));
    // 50 MB: a real file of that size, every byte written.
    const auto large = folder / "large.png";
    {
        juce::FileOutputStream out (large);
        ASSERT_TRUE (out.openedOk());
        out.write (encode (png, 40, 30).getData(), 100);
        juce::MemoryBlock block (1 << 20, true);
        for (int i = 0; i < 50; ++i)
            ASSERT_TRUE (out.write (block.getData(), block.getSize()));
    }
    constexpr juce::int64 limit = 5000000;

    struct Case { juce::File file; PictureBytes::Outcome outcome; };
    const Case cases[] = {
        { picture, PictureBytes::read },
        { toPicture, PictureBytes::read },
        { pipe, PictureBytes::notARegularFile },
        { toPipe, PictureBytes::notARegularFile },
        { zeros, PictureBytes::notARegularFile },
        { juce::File ("/dev/zero"), PictureBytes::notARegularFile },
        { juce::File ("/dev/null"), PictureBytes::notARegularFile },
        { folder.get(), PictureBytes::notARegularFile },
        { toFolder, PictureBytes::notARegularFile },
        { large, PictureBytes::tooLarge },
        { folder / "missing.png", PictureBytes::missing },
    };
    for (const auto& c : cases)
    {
        // A pipe nobody writes to would hold a blocking reader here for ever: the test ending
        // at all shows none is waited on.
        const auto bytes = readPictureBytes (c.file, limit);
        EXPECT_EQ (bytes.outcome, c.outcome) << c.file.getFullPathName();
        EXPECT_LE ((juce::int64) bytes.data.getSize(), limit) << c.file.getFullPathName();
        EXPECT_EQ (bytes.data.getSize() > 0, c.outcome == PictureBytes::read) << c.file.getFullPathName();
        EXPECT_EQ (loadPicture (c.file, limit).image.isValid(), c.outcome == PictureBytes::read) << c.file.getFullPathName();
        // Only the start of a regular file is read for its header, however long the file.
        const bool regular = c.outcome == PictureBytes::read || c.outcome == PictureBytes::tooLarge;
        EXPECT_EQ (statedPictureSize (c.file).x, regular ? 40 : 0) << c.file.getFullPathName();
    }
}

TEST (PictureFiles, AFileChangedOrDeletedAfterItsOpeningIsReadAsItWasOpened)
{
    rondivo::test::TempFolder folder;
    juce::PNGImageFormat png;
    const auto original = encode (png, 40, 30);
    const auto file = folder / "picture.png";

    // Deleted while being read: the opening still reads the whole picture.
    {
        written (file, original);
        OpenPictureFile opened (file);
        ASSERT_EQ (opened.getOutcome(), PictureBytes::read);
        ASSERT_TRUE (file.deleteFile());
        const auto bytes = opened.readAll (1 << 20);
        EXPECT_EQ (bytes.outcome, PictureBytes::read);
        EXPECT_EQ (bytes.data, original);
        EXPECT_EQ (decodePicture (bytes.data).getWidth(), 40);
    }
    // Replaced by a pipe between the opening and the read: the opening is what is read.
    {
        written (file, original);
        OpenPictureFile opened (file);
        ASSERT_TRUE (file.deleteFile());
        ASSERT_EQ (::mkfifo (file.getFullPathName().toRawUTF8(), 0600), 0);
        EXPECT_EQ (opened.readAll (1 << 20).data, original);
        EXPECT_EQ (readPictureBytes (file, 1 << 20).outcome, PictureBytes::notARegularFile);
        ASSERT_TRUE (file.deleteFile());
    }
    // Grown past the limit after the opening: refused, and no more than the limit and one was read.
    {
        written (file, original);
        OpenPictureFile opened (file);
        {
            juce::FileOutputStream out (file);
            juce::MemoryBlock more (1 << 20, true);
            out.write (more.getData(), more.getSize());
        }
        const auto bytes = opened.readAll (1 << 19);
        EXPECT_EQ (bytes.outcome, PictureBytes::tooLarge);
        EXPECT_EQ (bytes.data.getSize(), 0u);
    }
    // Cut short after the opening: what is left is a cut-off picture, which decodes to nothing.
    {
        written (file, original);
        OpenPictureFile opened (file);
        ASSERT_EQ (::truncate (file.getFullPathName().toRawUTF8(), (off_t) original.getSize() / 2), 0);
        const auto bytes = opened.readAll (1 << 20);
        EXPECT_EQ (bytes.outcome, PictureBytes::read);
        EXPECT_EQ (bytes.data.getSize(), original.getSize() / 2);
        EXPECT_FALSE (decodePicture (bytes.data).isValid());
    }
}
