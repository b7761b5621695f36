// Pictures from files that came from outside: whole ones decode, damaged ones give nothing and
// never bring the process down.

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
