#pragma once

// Pictures for the decoders of downloaded files: whole ones in each format, a GIF crafted to
// break a reader that trusts its LZW code size, and damaged copies made from a fixed seed.

#include <juce_graphics/juce_graphics.h>

#include <gif_lib.h>
#include <zlib.h>

#include <vector>

namespace rondivo::test
{
inline const juce::Colour gifTop { 0xffff0000 }, gifBottom { 0xff0000ff }, gifEdge { 0xff00ff00 };

/** giflib's encoder writing into a stream; null when it cannot start. */
inline GifFileType* openGifWriter (juce::MemoryOutputStream& out, int& error)
{
    return EGifOpen (&out, [] (GifFileType* g, const GifByteType* bytes, int length)
                     {
                         static_cast<juce::MemoryOutputStream*> (g->UserData)->write (bytes, (size_t) length);
                         return length;
                     }, &error);
}

/** A GIF through giflib's encoder: the top half red, the bottom half blue and the left column
    green (palette index 3, or see-through when transparentEdge), stored interlaced on request. */
inline juce::MemoryBlock gifPicture (int width, int height, bool interlaced, bool transparentEdge = false)
{
    juce::MemoryOutputStream out;
    int error = 0;
    auto* gif = openGifWriter (out, error);
    if (gif == nullptr)
        return {};
    const GifColorType colours[] = { { 0, 0, 0 },
                                     { gifTop.getRed(), gifTop.getGreen(), gifTop.getBlue() },
                                     { gifBottom.getRed(), gifBottom.getGreen(), gifBottom.getBlue() },
                                     { gifEdge.getRed(), gifEdge.getGreen(), gifEdge.getBlue() } };
    auto* map = GifMakeMapObject (4, colours);
    EGifSetGifVersion (gif, true);
    bool ok = EGifPutScreenDesc (gif, width, height, 2, 0, map) == GIF_OK;
    if (ok && transparentEdge)
    {
        GraphicsControlBlock control { DISPOSAL_UNSPECIFIED, false, 0, 3 };
        GifByteType extension[4];
        const auto length = EGifGCBToExtension (&control, extension);
        ok = EGifPutExtension (gif, GRAPHICS_EXT_FUNC_CODE, (int) length, extension) == GIF_OK;
    }
    ok = ok && EGifPutImageDesc (gif, 0, 0, width, height, interlaced, nullptr) == GIF_OK;
    std::vector<GifPixelType> line ((size_t) width);
    auto rowAt = [&] (int y)
    {
        for (int x = 0; x < width; ++x)
            line[(size_t) x] = x == 0 ? 3 : (y < height / 2 ? 1 : 2);
        return EGifPutLine (gif, line.data(), width) == GIF_OK;
    };
    static constexpr int passStart[] = { 0, 4, 2, 1 }, passStep[] = { 8, 8, 4, 2 };
    for (int pass = 0; ok && pass < (interlaced ? 4 : 1); ++pass)
        for (int y = interlaced ? passStart[pass] : 0; ok && y < height; y += interlaced ? passStep[pass] : 1)
            ok = rowAt (y);
    EGifCloseFile (gif, &error);
    GifFreeMapObject (map);
    return ok ? out.getMemoryBlock() : juce::MemoryBlock();
}

/** 37 bytes: a 1 x 1 GIF whose picture data states an LZW minimum code size of 13. A reader that
    sizes its code tables for 12-bit codes (the most GIF allows) and trusts the stated size fills
    them 8192 entries deep, writing past their end and later reading its palette far past 256. */
inline juce::MemoryBlock craftedGif()
{
    static const juce::uint8 bytes[] = {
        'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0x80, 0, 0,   // 1 x 1, a global palette of 2
        0, 0, 0, 0xff, 0xff, 0xff,                             // the palette
        ',', 0, 0, 0, 0, 1, 0, 1, 0, 0,                        // one picture, 1 x 1
        13,                                                    // LZW minimum code size 13
        4, 0x00, 0x20, 0x44, 0xff, 0,                          // one block of codes, then the end
        ';' };
    return { bytes, sizeof (bytes) };
}

/** Sets every chunk's checksum of a PNG right again, so a damaged copy gets past the checks
    into the decoder proper. */
inline void fixPngChecksums (juce::MemoryBlock& data)
{
    auto* bytes = static_cast<juce::uint8*> (data.getData());
    size_t at = 8;
    while (at + 12 <= data.getSize())
    {
        const size_t length = ((size_t) bytes[at] << 24) | ((size_t) bytes[at + 1] << 16) | ((size_t) bytes[at + 2] << 8) | bytes[at + 3];
        if (length > data.getSize() - at - 12)
            return;
        const auto crc = (juce::uint32) crc32 (0, bytes + at + 4, (uInt) (length + 4));
        for (int i = 0; i < 4; ++i)
            bytes[at + 8 + length + (size_t) i] = (juce::uint8) (crc >> (24 - 8 * i));
        at += length + 12;
    }
}

/** count damaged copies of a picture, the same for the same seed: each has one to four of these
    done to it: bits flipped, a byte set to 0, 255 or anything, a stretch copied over another,
    bytes put in or taken out, or the end cut off. The signature is mostly left alone so that
    most copies reach the decoder; PNG copies get their checksums set right on every other one. */
inline std::vector<juce::MemoryBlock> damagedCopies (const juce::MemoryBlock& picture, juce::int64 seed, int count)
{
    juce::Random random (seed);
    const bool png = picture.getSize() > 8 && static_cast<const juce::uint8*> (picture.getData())[1] == 'P';
    std::vector<juce::MemoryBlock> copies;
    for (int n = 0; n < count; ++n)
    {
        juce::MemoryBlock copy (picture);
        const int changes = 1 + random.nextInt (4);
        for (int c = 0; c < changes && copy.getSize() > 8; ++c)
        {
            auto* bytes = static_cast<juce::uint8*> (copy.getData());
            const int size = (int) copy.getSize();
            const int at = random.nextInt (10) == 0 ? random.nextInt (size) : 6 + random.nextInt (size - 6);
            switch (random.nextInt (7))
            {
                case 0: bytes[at] ^= (juce::uint8) (1 << random.nextInt (8)); break;
                case 1: bytes[at] = random.nextBool() ? 0 : 0xff; break;
                case 2: bytes[at] = (juce::uint8) random.nextInt (256); break;
                case 3:
                {
                    const int from = random.nextInt (size), length = 1 + random.nextInt (juce::jmin (64, size - juce::jmax (from, at)));
                    std::memmove (bytes + at, bytes + from, (size_t) length);
                    break;
                }
                case 4:
                {
                    juce::uint8 extra[16];
                    for (auto& e : extra)
                        e = (juce::uint8) random.nextInt (256);
                    copy.insert (extra, (size_t) (1 + random.nextInt (16)), (size_t) at);
                    break;
                }
                case 5: copy.removeSection ((size_t) at, (size_t) juce::jmin (1 + random.nextInt (16), size - at)); break;
                default: copy.setSize ((size_t) juce::jmax (8, at), false); break;
            }
        }
        if (png && n % 2 == 0)
            fixPngChecksums (copy);
        copies.push_back (std::move (copy));
    }
    return copies;
}

/** A picture with some detail (a gradient and a ring), encoded by the framework's writer. */
inline juce::MemoryBlock detailedPicture (juce::ImageFileFormat& format, int width, int height)
{
    juce::Image image (juce::Image::ARGB, width, height, true);
    juce::Graphics g (image);
    g.setGradientFill (juce::ColourGradient (juce::Colours::orange, 0.0f, 0.0f, juce::Colours::teal.withAlpha (0.5f),
                                             (float) width, (float) height, false));
    g.fillAll();
    g.setColour (juce::Colours::white);
    g.drawEllipse (2.0f, 2.0f, (float) width - 4.0f, (float) height - 4.0f, 3.0f);
    juce::MemoryOutputStream out;
    format.writeImageToStream (image, out);
    return out.getMemoryBlock();
}
} // namespace rondivo::test

namespace rondivo::test
{
/** A GIF whose screen (the size its header states first) differs from its one picture's own
    size: the picture is pictureWidth x pictureHeight of palette index 1, the screen whatever
    is asked. */
inline juce::MemoryBlock gifWithScreen (int screenWidth, int screenHeight, int pictureWidth, int pictureHeight)
{
    juce::MemoryOutputStream out;
    int error = 0;
    auto* gif = openGifWriter (out, error);
    if (gif == nullptr)
        return {};
    const GifColorType colours[] = { { 0, 0, 0 }, { 255, 0, 0 } };
    auto* map = GifMakeMapObject (2, colours);
    bool ok = EGifPutScreenDesc (gif, screenWidth, screenHeight, 1, 0, map) == GIF_OK
              && EGifPutImageDesc (gif, 0, 0, pictureWidth, pictureHeight, false, nullptr) == GIF_OK;
    std::vector<GifPixelType> line ((size_t) pictureWidth, 1);
    for (int y = 0; ok && y < pictureHeight; ++y)
        ok = EGifPutLine (gif, line.data(), pictureWidth) == GIF_OK;
    EGifCloseFile (gif, &error);
    GifFreeMapObject (map);
    return ok ? out.getMemoryBlock() : juce::MemoryBlock();
}
} // namespace rondivo::test

#include <sys/stat.h>

namespace rondivo::test
{
/** Files that are no regular files, named like pictures: a named pipe nobody writes to, a link
    to /dev/zero (endless) and a link to the pipe. `made` is false when the system refused one. */
struct NotRegularFiles
{
    explicit NotRegularFiles (const juce::File& folder)
        : pipe (folder.getChildFile ("pipe.png")), zeros (folder.getChildFile ("zeros.png")), toPipe (folder.getChildFile ("to-pipe.png"))
    {
        made = ::mkfifo (pipe.getFullPathName().toRawUTF8(), 0600) == 0
               && juce::File ("/dev/zero").createSymbolicLink (zeros, true)
               && pipe.createSymbolicLink (toPipe, true);
    }

    juce::File pipe, zeros, toPipe;
    bool made = false;
};
} // namespace rondivo::test
