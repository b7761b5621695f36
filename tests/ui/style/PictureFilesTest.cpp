// Pictures from files that came from outside: whole ones decode, damaged ones give nothing and
// never bring the process down.

#include "support/TestPictures.h"
#include "support/TestSupport.h"
#include "ui/style/PictureFiles.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdio>
#include <functional>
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

/** A JPEG through libjpeg's own writer: each pixel's `components` samples from `pixel` (x, y,
    channel), taken in `given` and stored as `stored`. */
juce::MemoryBlock libjpegPicture (int width, int height, int components, J_COLOR_SPACE given, J_COLOR_SPACE stored,
                                  int quality, bool progressive, const std::function<JSAMPLE (int, int, int)>& pixel)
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
    info.input_components = components;
    info.in_color_space = given;
    jpeg_set_defaults (&info);
    jpeg_set_colorspace (&info, stored);
    jpeg_set_quality (&info, quality, TRUE);
    if (progressive)
        jpeg_simple_progression (&info);
    jpeg_start_compress (&info, TRUE);
    std::vector<JSAMPLE> row ((size_t) width * (size_t) components);
    while (info.next_scanline < info.image_height)
    {
        const int y = (int) info.next_scanline;
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < components; ++c)
                row[(size_t) x * (size_t) components + (size_t) c] = pixel (x, y, c);
        JSAMPROW rows[] = { row.data() };
        jpeg_write_scanlines (&info, rows, 1);
    }
    jpeg_finish_compress (&info);
    jpeg_destroy_compress (&info);
    juce::MemoryBlock result (buffer, size);
    std::free (buffer);
    return result;
}

/** A CMYK JPEG through libjpeg's own writer: the left half red ink, the right half blue, each
    pixel stored as the programs that write printers' files store it (inverted, with an Adobe
    marker), in CMYK or transformed to YCCK. */
juce::MemoryBlock cmykJpeg (int width, int height, J_COLOR_SPACE stored, bool progressive = false)
{
    return libjpegPicture (width, height, 4, JCS_CMYK, stored, 95, progressive, [width] (int x, int, int c)
    {
        // Ink amounts (255 = full), stored inverted.
        const int red[] = { 0, 255, 255, 0 }, blue[] = { 255, 255, 0, 0 };
        const int* ink = x < width / 2 ? red : blue;
        return (JSAMPLE) (255 - ink[c]);
    });
}

/** An RGB JPEG through libjpeg's own writer: each pixel from `pixel` (x, y, channel). */
juce::MemoryBlock rgbJpeg (int width, int height, bool progressive, const std::function<JSAMPLE (int, int, int)>& pixel)
{
    return libjpegPicture (width, height, 3, JCS_RGB, JCS_YCbCr, 90, progressive, pixel);
}

/** A flat grey progressive JPEG of that side whose last scan (with the tables before it) is
    repeated until the file holds `scans` scans: each copy is a few bytes of end-of-band runs, and
    each is a pass over the whole picture for a decoder that reads them all. */
juce::MemoryBlock manyScanJpeg (int side, int scans)
{
    const auto plain = rgbJpeg (side, side, true, [] (int, int, int) { return (JSAMPLE) 128; });
    const auto* b = static_cast<const juce::uint8*> (plain.getData());
    const size_t size = plain.getSize();
    size_t at = 2, afterPreviousScan = 2, blockStart = 0, blockEnd = 0, eoi = 0;
    int found = 0;
    while (at + 2 <= size && b[at] == 0xff)
    {
        const int marker = b[at + 1];
        if (marker == 0xd9)
        {
            eoi = at;
            break;
        }
        const size_t length = ((size_t) b[at + 2] << 8) | b[at + 3];
        if (marker != 0xda)
        {
            at += 2 + length;
            continue;
        }
        // The scan's coded data runs to the next marker that is neither a stuffed 0xff nor a restart.
        size_t end = at + 2 + length;
        while (end + 1 < size && ! (b[end] == 0xff && b[end + 1] != 0 && (b[end + 1] < 0xd0 || b[end + 1] > 0xd7)))
            ++end;
        blockStart = afterPreviousScan;
        blockEnd = end;
        afterPreviousScan = end;
        at = end;
        ++found;
    }
    juce::MemoryOutputStream out;
    out.write (b, eoi);
    for (int i = found; i < scans; ++i)
        out.write (b + blockStart, blockEnd - blockStart);
    out.write (b + eoi, size - eoi);
    return out.getMemoryBlock();
}

/** One PNG chunk: length, type, data and checksum. */
juce::MemoryBlock pngChunk (const char* type, const juce::MemoryBlock& data, juce::uint32 statedLength, bool withChecksum = true)
{
    juce::MemoryOutputStream out;
    for (int i = 0; i < 4; ++i)
        out.writeByte ((char) (statedLength >> (24 - 8 * i)));
    juce::MemoryBlock typed (type, 4);
    typed.append (data.getData(), data.getSize());
    out.write (typed.getData(), typed.getSize());
    if (withChecksum)
    {
        const auto crc = (juce::uint32) crc32 (0, static_cast<const Bytef*> (typed.getData()), (uInt) typed.getSize());
        for (int i = 0; i < 4; ++i)
            out.writeByte ((char) (crc >> (24 - 8 * i)));
    }
    return out.getMemoryBlock();
}

/** A small whole PNG with `extra` put in after its header chunk (and, when `cut`, nothing after it). */
juce::MemoryBlock pngWith (const juce::MemoryBlock& extra, bool cut = false)
{
    juce::PNGImageFormat format;
    const auto whole = encode (format, 16, 16);
    const size_t afterHeader = 8 + 12 + 13;
    juce::MemoryBlock result (whole.getData(), afterHeader);
    result.append (extra.getData(), extra.getSize());
    if (! cut)
        result.append (static_cast<const char*> (whole.getData()) + afterHeader, whole.getSize() - afterHeader);
    return result;
}

/** A zTXt chunk's data: a keyword, the method and `text` deflated at the highest level. */
juce::MemoryBlock compressedText (const juce::MemoryBlock& text)
{
    uLongf packedSize = compressBound ((uLong) text.getSize());
    juce::MemoryBlock packed (packedSize);
    compress2 (static_cast<Bytef*> (packed.getData()), &packedSize, static_cast<const Bytef*> (text.getData()), (uLong) text.getSize(), 9);
    juce::MemoryBlock data ("Comment\0\0", 9);
    data.append (packed.getData(), packedSize);
    return data;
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

TEST (PictureFiles, CraftedPicturesAreBoundedBeforeOrWhileTheyDecodeAndRealLargeOnesStillShow)
{
    constexpr juce::uint64 megabyte = 1024 * 1024;
    // Beyond the picture itself, a decode of any crafted file may take at most this much.
    constexpr juce::uint64 craftedBound = 64 * megabyte;

    juce::MemoryBlock inflatesLarge;
    {
        // ~600 chunks, each inflating to 7.9 MB (under libpng's own cap on one chunk).
        const auto data = compressedText (juce::MemoryBlock (7900000, true));
        const auto stated = pngChunk ("zTXt", data, (juce::uint32) data.getSize());
        juce::MemoryBlock chunks;
        for (int i = 0; i < 600; ++i)
            chunks.append (stated.getData(), stated.getSize());
        inflatesLarge = pngWith (chunks);
    }
    juce::MemoryBlock statesHugeText;
    {
        juce::MemoryBlock some (1200);
        juce::Random (3).fillBitsRandomly (some.getData(), some.getSize());
        statesHugeText = pngWith (pngChunk ("zTXt", compressedText (some), 0x7fffffff, false), true);
    }
    const int cmykSide = 5000;
    const auto cmyk = cmykJpeg (cmykSide, cmykSide, JCS_CMYK, true);
    // A real large photograph-like picture: noise does not compress, so it is megabytes.
    juce::Random noise (17);
    std::vector<JSAMPLE> noiseBytes ((size_t) 4096 * 3 * 64);
    for (auto& v : noiseBytes)
        v = (JSAMPLE) noise.nextInt (256);
    const auto photo = rgbJpeg (4096, 4096, false, [&noiseBytes] (int x, int y, int c)
                                { return noiseBytes[((size_t) (y % 64) * 4096 + (size_t) x) * 3 + (size_t) c]; });
    // Each ink's coefficients, padded to whole blocks: what a progressive decode of it must hold.
    const juce::uint64 cmykCoefficients = 4 * (juce::uint64) ((cmykSide + 7) / 8 + 1) * (juce::uint64) ((cmykSide + 7) / 8 + 1) * 128;

    struct Case
    {
        const char* what;
        juce::MemoryBlock data;
        bool shown;
        juce::uint64 memoryBound;
        int side = 0;
    };
    const Case cases[] = {
        { "2,000 empty scans", manyScanJpeg (4096, 2000), false, craftedBound },
        { "20,000 scans", manyScanJpeg (4096, 20000), false, craftedBound },
        { "600 text chunks inflating to 7.9 MB each", inflatesLarge, true, craftedBound, 16 },
        { "a text chunk stating 0x7fffffff bytes", statesHugeText, false, craftedBound },
        { "a valid progressive CMYK picture of 5000 x 5000", cmyk, true, cmykCoefficients + 16 * megabyte, cmykSide },
        { "a real 4096 x 4096 photograph", photo, true, craftedBound, 4096 },
    };
    for (const auto& c : cases)
    {
        ASSERT_GT (c.data.getSize(), 0u) << c.what;
        PictureDecodeMeasure measure;
        const auto image = decodePicture (c.data, 0, &measure);
        EXPECT_EQ (image.isValid(), c.shown) << c.what;
        if (c.shown)
            EXPECT_EQ (image.getBounds(), juce::Rectangle<int> (0, 0, c.side, c.side)) << c.what;
        // Counted, never timed: the scans read and what the decoder asked of the allocator.
        EXPECT_LE (measure.scans, 51) << c.what;
        EXPECT_LE (measure.memoryAsked, c.memoryBound) << c.what << ": " << measure.memoryAsked / megabyte << " MB";
        EXPECT_GT (measure.memoryAsked, 0u) << c.what;
    }
    // The scans of the crafted files are counted up to the limit, not a scan further.
    PictureDecodeMeasure manyScans;
    decodePicture (manyScanJpeg (256, 500), 0, &manyScans);
    EXPECT_EQ (manyScans.scans, 51);

    // The printer's picture keeps its colours: red ink on the left, blue on the right.
    const auto shown = decodePicture (cmyk);
    ASSERT_TRUE (shown.isValid());
    EXPECT_GT (shown.getPixelAt (100, 2500).getRed(), 230);
    EXPECT_GT (shown.getPixelAt (4900, 2500).getBlue(), 230);
}

TEST (PictureFiles, ADecodeOnAThreadToldToStopEndsAtItsNextRowOrScan)
{
    juce::PNGImageFormat png;
    const auto ramp = [] (int x, int, int) { return (JSAMPLE) x; };
    const juce::MemoryBlock pictures[] = { rgbJpeg (1024, 1024, true, ramp), rgbJpeg (1024, 1024, false, ramp),
                                           encode (png, 1024, 1024), rondivo::test::gifPicture (1024, 1024, false) };
    for (const auto& data : pictures)
    {
        ASSERT_TRUE (decodePicture (data).isValid());
        struct Decoder : juce::Thread
        {
            explicit Decoder (const juce::MemoryBlock& d) : juce::Thread ("decoder"), data (d) {}
            void run() override
            {
                // Told before the decode begins: it ends at the first row or scan it reaches.
                signalThreadShouldExit();
                image = decodePicture (data, 0, &measure);
            }
            const juce::MemoryBlock& data;
            juce::Image image;
            PictureDecodeMeasure measure;
        } decoder (data);
        decoder.startThread();
        // A generous bound that only ends a hung run.
        ASSERT_TRUE (decoder.waitForThreadToExit (30000));
        EXPECT_FALSE (decoder.image.isValid());
        EXPECT_LE (decoder.measure.scans, 1);
    }
}
