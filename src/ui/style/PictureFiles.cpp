#include "ui/style/PictureFiles.h"

#include <cstring>

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <memory>
#include <numeric>
#include <vector>

#include <gif_lib.h>
#include <png.h>
#include <jpeglib.h>

namespace
{
/** A picture header asking for more than this is refused before any memory is taken. */
constexpr juce::uint64 maxPicturePixels = 25u * 1000u * 1000u;

/** Decodes a PNG through libpng's own guarded reader: a damaged file gives an invalid image. */
juce::Image decodePng (const juce::MemoryBlock& data)
{
    png_image image {};
    image.version = PNG_IMAGE_VERSION;
    if (png_image_begin_read_from_memory (&image, data.getData(), data.getSize()) == 0)
        return {};
    image.format = PNG_FORMAT_RGBA;
    if ((juce::uint64) image.width * image.height > maxPicturePixels)
    {
        png_image_free (&image);
        return {};
    }
    const auto width = (int) image.width, height = (int) image.height;
    std::vector<png_byte> pixels;
    try
    {
        pixels.resize (PNG_IMAGE_SIZE (image));
    }
    catch (const std::bad_alloc&)
    {
        png_image_free (&image);
        return {};
    }
    if (png_image_finish_read (&image, nullptr, pixels.data(), 0, nullptr) == 0)
        return {};

    juce::Image result (juce::Image::ARGB, width, height, false);
    juce::Image::BitmapData out (result, juce::Image::BitmapData::writeOnly);
    for (int y = 0; y < height; ++y)
    {
        const auto* in = pixels.data() + (size_t) y * (size_t) width * 4;
        for (int x = 0; x < width; ++x, in += 4)
        {
            juce::PixelARGB p;
            p.setARGB (in[3], in[0], in[1], in[2]);
            p.premultiply();
            *reinterpret_cast<juce::PixelARGB*> (out.getPixelPointer (x, y)) = p;
        }
    }
    return result;
}
struct JpegErrors
{
    jpeg_error_mgr base;
    std::jmp_buf escape;
    bool damaged = false;
};

/** Decodes a JPEG through libjpeg with an error handler of its own: a damaged or cut-off file
    gives an invalid image. */
juce::Image decodeJpeg (const juce::MemoryBlock& data)
{
    jpeg_decompress_struct info {};
    JpegErrors errors;
    std::vector<JSAMPLE> row;
    juce::Image result;

    info.err = jpeg_std_error (&errors.base);
    errors.base.error_exit = [] (j_common_ptr c) { std::longjmp (reinterpret_cast<JpegErrors*> (c->err)->escape, 1); };
    // Warnings (a file cut short, bad data) mean the picture is not whole: it is not shown.
    errors.base.emit_message = [] (j_common_ptr c, int level)
    {
        if (level < 0)
            reinterpret_cast<JpegErrors*> (c->err)->damaged = true;
    };

    if (setjmp (errors.escape) != 0)
    {
        jpeg_destroy_decompress (&info);
        return {};
    }

    jpeg_create_decompress (&info);
    jpeg_mem_src (&info, static_cast<const unsigned char*> (data.getData()), (unsigned long) data.getSize());
    if (jpeg_read_header (&info, TRUE) != JPEG_HEADER_OK
        || (juce::uint64) info.image_width * info.image_height > maxPicturePixels
        || info.image_width == 0 || info.image_height == 0)
    {
        jpeg_destroy_decompress (&info);
        return {};
    }
    info.out_color_space = JCS_RGB;
    jpeg_start_decompress (&info);

    result = juce::Image (juce::Image::RGB, (int) info.output_width, (int) info.output_height, false);
    row.resize ((size_t) info.output_width * 3);
    {
        juce::Image::BitmapData out (result, juce::Image::BitmapData::writeOnly);
        while (info.output_scanline < info.output_height && ! errors.damaged)
        {
            const int y = (int) info.output_scanline;
            JSAMPROW rows[] = { row.data() };
            jpeg_read_scanlines (&info, rows, 1);
            for (int x = 0; x < (int) info.output_width; ++x)
                out.setPixelColour (x, y, juce::Colour (row[(size_t) x * 3], row[(size_t) x * 3 + 1], row[(size_t) x * 3 + 2]));
        }
    }
    if (! errors.damaged)
        jpeg_finish_decompress (&info);
    jpeg_destroy_decompress (&info);
    return errors.damaged ? juce::Image() : result;
}

/** Where giflib reads a GIF from: the bytes in memory, handed out in the pieces it asks for. */
struct GifSource
{
    const juce::uint8* bytes;
    size_t size;
    size_t position = 0;

    static int read (GifFileType* gif, GifByteType* into, int wanted)
    {
        auto& source = *static_cast<GifSource*> (gif->UserData);
        const auto count = std::min ((size_t) juce::jmax (0, wanted), source.size - source.position);
        std::memcpy (into, source.bytes + source.position, count);
        source.position += count;
        return (int) count;
    }
};

/** Decodes the first picture of a GIF through giflib, which checks every code and index it is
    given (the framework's own GIF reader does not, and writes past its tables on a crafted file).
    A damaged or cut-off file, or one without colours, gives an invalid image. */
juce::Image decodeGif (const juce::MemoryBlock& data)
{
    GifSource source { static_cast<const juce::uint8*> (data.getData()), data.getSize() };
    int error = 0;
    std::unique_ptr<GifFileType, void (*) (GifFileType*)> gif (DGifOpen (&source, &GifSource::read, &error),
                                                               [] (GifFileType* g) { DGifCloseFile (g, nullptr); });
    if (gif == nullptr)
        return {};

    int transparent = NO_TRANSPARENT_COLOR;
    for (;;)
    {
        GifRecordType record;
        if (DGifGetRecordType (gif.get(), &record) == GIF_ERROR || record == TERMINATE_RECORD_TYPE)
            return {};

        if (record == EXTENSION_RECORD_TYPE)
        {
            int code = 0;
            GifByteType* block = nullptr;
            if (DGifGetExtension (gif.get(), &code, &block) == GIF_ERROR)
                return {};
            GraphicsControlBlock control;
            if (code == GRAPHICS_EXT_FUNC_CODE && block != nullptr
                && DGifExtensionToGCB (block[0], block + 1, &control) == GIF_OK)
                transparent = control.TransparentColor;
            while (block != nullptr)
                if (DGifGetExtensionNext (gif.get(), &block) == GIF_ERROR)
                    return {};
            continue;
        }

        if (record != IMAGE_DESC_RECORD_TYPE)
            continue;

        if (DGifGetImageDesc (gif.get()) == GIF_ERROR)
            return {};
        const auto& frame = gif->Image;
        const auto* colours = frame.ColorMap != nullptr ? frame.ColorMap : gif->SColorMap;
        if (colours == nullptr || colours->Colors == nullptr || frame.Width <= 0 || frame.Height <= 0
            || (juce::uint64) frame.Width * (juce::uint64) frame.Height > maxPicturePixels)
            return {};

        const int width = frame.Width, height = frame.Height;
        std::vector<GifPixelType> line ((size_t) width);
        juce::Image result (juce::Image::ARGB, width, height, true);
        {
            juce::Image::BitmapData out (result, juce::Image::BitmapData::writeOnly);
            // An interlaced picture arrives in four passes over every 8th, 8th, 4th and 2nd row.
            static constexpr int passStart[] = { 0, 4, 2, 1 }, passStep[] = { 8, 8, 4, 2 };
            const int passes = frame.Interlace ? 4 : 1;
            for (int pass = 0; pass < passes; ++pass)
            {
                const int start = frame.Interlace ? passStart[pass] : 0, step = frame.Interlace ? passStep[pass] : 1;
                for (int y = start; y < height; y += step)
                {
                    if (DGifGetLine (gif.get(), line.data(), width) == GIF_ERROR)
                        return {};
                    for (int x = 0; x < width; ++x)
                    {
                        const int index = line[(size_t) x];
                        if (index == transparent || index >= colours->ColorCount)
                            continue;
                        const auto& c = colours->Colors[index];
                        *reinterpret_cast<juce::PixelARGB*> (out.getPixelPointer (x, y)) = juce::PixelARGB (255, c.Red, c.Green, c.Blue);
                    }
                }
            }
        }
        return result;
    }
}

bool startsWith (const juce::MemoryBlock& data, std::initializer_list<juce::uint8> bytes)
{
    if (data.getSize() < bytes.size())
        return false;
    return std::equal (bytes.begin(), bytes.end(), static_cast<const juce::uint8*> (data.getData()));
}
} // namespace

juce::Image decodePicture (const juce::MemoryBlock& data)
{
    if (startsWith (data, { 0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n' }))
        return decodePng (data);
    if (startsWith (data, { 0xff, 0xd8, 0xff }))
        return decodeJpeg (data);
    if (startsWith (data, { 'G', 'I', 'F', '8', '7', 'a' }) || startsWith (data, { 'G', 'I', 'F', '8', '9', 'a' }))
        return decodeGif (data);
    // Nothing else reaches a decoder: the framework's own readers trust what they are given.
    return {};
}

juce::Image loadPictureFile (const juce::File& file, juce::int64 maxBytes)
{
    if (! file.existsAsFile() || file.getSize() > maxBytes)
        return {};
    juce::MemoryBlock data;
    if (! file.loadFileAsData (data))
        return {};
    return decodePicture (data);
}

namespace
{
int bigEndian16 (const juce::uint8* b) { return (b[0] << 8) | b[1]; }
juce::int64 bigEndian32 (const juce::uint8* b) { return ((juce::int64) b[0] << 24) | (b[1] << 16) | (b[2] << 8) | b[3]; }

/** The size a picture file states in its header, or {0, 0} when it is no PNG, JPEG or GIF. */
juce::Point<juce::int64> statedSize (juce::InputStream& in)
{
    juce::uint8 head[32] {};
    if (in.read (head, (int) sizeof (head)) < 24)
        return {};

    static const juce::uint8 png[] = { 0x89, 'P', 'N', 'G', 0x0d, 0x0a, 0x1a, 0x0a };
    if (std::memcmp (head, png, sizeof (png)) == 0 && std::memcmp (head + 12, "IHDR", 4) == 0)
        return { bigEndian32 (head + 16), bigEndian32 (head + 20) };

    if (std::memcmp (head, "GIF8", 4) == 0)
        return { head[6] | (head[7] << 8), head[8] | (head[9] << 8) };

    if (head[0] == 0xff && head[1] == 0xd8)
    {
        // Walk the segments to the first frame header.
        in.setPosition (2);
        for (int segments = 0; segments < 1000; ++segments)
        {
            juce::uint8 marker[4];
            if (in.read (marker, 4) != 4 || marker[0] != 0xff)
                return {};
            const int length = bigEndian16 (marker + 2);
            const bool frame = marker[1] >= 0xc0 && marker[1] <= 0xcf && marker[1] != 0xc4 && marker[1] != 0xc8 && marker[1] != 0xcc;
            if (frame)
            {
                juce::uint8 sof[5];
                if (in.read (sof, 5) != 5)
                    return {};
                return { bigEndian16 (sof + 3), bigEndian16 (sof + 1) };
            }
            if (length < 2 || ! in.setPosition (in.getPosition() + length - 2))
                return {};
        }
    }
    return {};
}
} // namespace

juce::Point<juce::int64> statedPictureSize (const juce::File& file)
{
    if (! file.existsAsFile())
        return {};
    juce::FileInputStream in (file);
    return in.openedOk() ? statedSize (in) : juce::Point<juce::int64>();
}
