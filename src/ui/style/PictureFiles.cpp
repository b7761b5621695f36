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

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
/** A picture header asking for more than this is refused before any memory is taken. */
constexpr juce::uint64 maxPicturePixels = 25u * 1000u * 1000u;
/** Bytes asked of the system per read: a few reads for a typical picture, little memory held idle. */
constexpr size_t readChunkBytes = 64 * 1024;

/** Whether a picture of that size may be decoded under a side limit (0: none) and the pixel limit. */
bool mayDecode (juce::uint64 width, juce::uint64 height, int maxSide)
{
    if (width == 0 || height == 0 || width * height > maxPicturePixels)
        return false;
    return maxSide <= 0 || (width <= (juce::uint64) maxSide && height <= (juce::uint64) maxSide);
}

/** Decodes a PNG through libpng's own guarded reader: a damaged file gives an invalid image. */
juce::Image decodePng (const juce::MemoryBlock& data, int maxSide)
{
    png_image image {};
    image.version = PNG_IMAGE_VERSION;
    if (png_image_begin_read_from_memory (&image, data.getData(), data.getSize()) == 0)
        return {};
    image.format = PNG_FORMAT_RGBA;
    if (! mayDecode (image.width, image.height, maxSide))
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

/** One pixel of a CMYK or YCCK JPEG as libjpeg gives it (C, M, Y, K) in RGB. A file with an
    Adobe marker stores every ink inverted (255 is no ink), as the programs writing such files do;
    one without stores the inks themselves. */
juce::Colour cmykPixel (const JSAMPLE* p, bool inverted)
{
    const auto keep = [inverted] (JSAMPLE v) { return inverted ? (int) v : 255 - (int) v; };
    const int k = keep (p[3]);
    return juce::Colour ((juce::uint8) (keep (p[0]) * k / 255), (juce::uint8) (keep (p[1]) * k / 255),
                         (juce::uint8) (keep (p[2]) * k / 255));
}

/** Decodes a JPEG through libjpeg with an error handler of its own: a damaged or cut-off file
    gives an invalid image. Printers' CMYK files are turned into RGB here: libjpeg gives their inks
    but converts only its own colour spaces into RGB. */
juce::Image decodeJpeg (const juce::MemoryBlock& data, int maxSide)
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
    if (jpeg_read_header (&info, TRUE) != JPEG_HEADER_OK || ! mayDecode (info.image_width, info.image_height, maxSide))
    {
        jpeg_destroy_decompress (&info);
        return {};
    }
    const bool inks = info.jpeg_color_space == JCS_CMYK || info.jpeg_color_space == JCS_YCCK;
    const bool inverted = info.saw_Adobe_marker;
    info.out_color_space = inks ? JCS_CMYK : JCS_RGB;
    jpeg_start_decompress (&info);
    // What is decoded is what the frame header stated (no scaling is asked for), checked above.
    const int components = inks ? 4 : 3;
    if (info.output_components != components)
    {
        jpeg_destroy_decompress (&info);
        return {};
    }

    result = juce::Image (juce::Image::RGB, (int) info.output_width, (int) info.output_height, false);
    row.resize ((size_t) info.output_width * (size_t) components);
    {
        juce::Image::BitmapData out (result, juce::Image::BitmapData::writeOnly);
        while (info.output_scanline < info.output_height && ! errors.damaged)
        {
            const int y = (int) info.output_scanline;
            JSAMPROW rows[] = { row.data() };
            jpeg_read_scanlines (&info, rows, 1);
            for (int x = 0; x < (int) info.output_width; ++x)
            {
                const auto* p = row.data() + (size_t) x * (size_t) components;
                out.setPixelColour (x, y, inks ? cmykPixel (p, inverted) : juce::Colour (p[0], p[1], p[2]));
            }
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
juce::Image decodeGif (const juce::MemoryBlock& data, int maxSide)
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
        // The picture's own size is what is decoded; the screen size the file states is not.
        if (colours == nullptr || colours->Colors == nullptr || frame.Width <= 0 || frame.Height <= 0
            || ! mayDecode ((juce::uint64) frame.Width, (juce::uint64) frame.Height, maxSide))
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

const juce::StringArray pictureFileExtensions { ".jpg", ".jpeg", ".png", ".gif" };

juce::Image decodePicture (const juce::MemoryBlock& data, int maxSide)
{
    if (startsWith (data, { 0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n' }))
        return decodePng (data, maxSide);
    if (startsWith (data, { 0xff, 0xd8, 0xff }))
        return decodeJpeg (data, maxSide);
    if (startsWith (data, { 'G', 'I', 'F', '8', '7', 'a' }) || startsWith (data, { 'G', 'I', 'F', '8', '9', 'a' }))
        return decodeGif (data, maxSide);
    // Nothing else reaches a decoder: the framework's own readers trust what they are given.
    return {};
}

//==============================================================================
OpenPictureFile::OpenPictureFile (const juce::File& file)
{
    const auto path = file.getFullPathName();
    struct stat info {};
    if (path.isEmpty() || ::stat (path.toRawUTF8(), &info) != 0)
        return;
    // Looked at before it is opened: opening some devices does something of its own.
    if (! S_ISREG (info.st_mode))
    {
        outcome = PictureBytes::notARegularFile;
        return;
    }
    // Never waits in the opening: a pipe put in the file's place meanwhile opens at once, and
    // what was opened is looked at again below.
    descriptor = ::open (path.toRawUTF8(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (descriptor < 0)
    {
        outcome = errno == ENOENT ? PictureBytes::missing : PictureBytes::unreadable;
        return;
    }
    if (::fstat (descriptor, &info) != 0 || ! S_ISREG (info.st_mode))
    {
        ::close (descriptor);
        descriptor = -1;
        outcome = PictureBytes::notARegularFile;
        return;
    }
    sizeAtOpening = (juce::int64) info.st_size;
    outcome = PictureBytes::read;
}

OpenPictureFile::~OpenPictureFile()
{
    if (descriptor >= 0)
        ::close (descriptor);
}

bool OpenPictureFile::readUpTo (size_t most, juce::MemoryBlock& data)
{
    struct stat info {};
    if (::fstat (descriptor, &info) != 0)
        return false;
    data.ensureSize ((size_t) juce::jmin ((juce::int64) most, (juce::int64) info.st_size + 1));
    size_t total = 0;
    while (total < most)
    {
        const auto wanted = juce::jmin (readChunkBytes, most - total);
        data.ensureSize (total + wanted);
        const auto got = ::read (descriptor, static_cast<char*> (data.getData()) + total, wanted);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return false;
        if (got == 0)
            break;
        total += (size_t) got;
    }
    data.setSize (total);
    return true;
}

PictureBytes OpenPictureFile::readAll (juce::int64 maxBytes)
{
    PictureBytes result;
    result.outcome = outcome;
    if (outcome != PictureBytes::read)
        return result;

    struct stat info {};
    if (::fstat (descriptor, &info) != 0)
    {
        result.outcome = PictureBytes::unreadable;
        return result;
    }
    if ((juce::int64) info.st_size > maxBytes)
    {
        result.outcome = PictureBytes::tooLarge;
        return result;
    }

    // One byte past the limit is asked for, so a file grown since the opening is told apart.
    juce::MemoryBlock data;
    if (! readUpTo ((size_t) juce::jmax ((juce::int64) 0, maxBytes) + 1, data))
        result.outcome = PictureBytes::unreadable;
    else if ((juce::int64) data.getSize() > maxBytes)
        result.outcome = PictureBytes::tooLarge;
    else
        result.data = std::move (data);
    return result;
}

juce::MemoryBlock OpenPictureFile::readStart (juce::int64 bytes)
{
    juce::MemoryBlock data;
    if (outcome != PictureBytes::read || ! readUpTo ((size_t) juce::jmax ((juce::int64) 0, bytes), data))
        return {};
    return data;
}

PictureBytes readPictureBytes (const juce::File& file, juce::int64 maxBytes)
{
    OpenPictureFile opened (file);
    return opened.readAll (maxBytes);
}

LoadedPicture loadPicture (const juce::File& file, juce::int64 maxBytes, int maxSide)
{
    auto bytes = readPictureBytes (file, maxBytes);
    LoadedPicture result;
    result.outcome = bytes.outcome;
    if (bytes.outcome == PictureBytes::read)
        result.image = decodePicture (bytes.data, maxSide);
    return result;
}

juce::Image loadPictureFile (const juce::File& file, juce::int64 maxBytes, int maxSide)
{
    return loadPicture (file, maxBytes, maxSide).image;
}

namespace
{
int bigEndian16 (const juce::uint8* b) { return (b[0] << 8) | b[1]; }
juce::int64 bigEndian32 (const juce::uint8* b) { return ((juce::int64) b[0] << 24) | (b[1] << 16) | (b[2] << 8) | b[3]; }
int littleEndian16 (const juce::uint8* b) { return b[0] | (b[1] << 8); }

/** Longest stretch of a header read to find the size: a JPEG may carry a thumbnail or two first. */
constexpr juce::int64 maxHeaderBytes = 1024 * 1024;

/** The size of a GIF's first picture: its descriptor lies past the screen's palette and any
    extensions before it. */
juce::Point<juce::int64> gifPictureSize (juce::InputStream& in)
{
    juce::uint8 screen[13];
    if (! in.setPosition (0) || in.read (screen, 13) != 13)
        return {};
    if ((screen[10] & 0x80) != 0 && ! in.setPosition (13 + 3 * (1 << ((screen[10] & 7) + 1))))
        return {};
    for (;;)
    {
        const auto introducer = in.readByte();
        if (introducer == ',')
        {
            juce::uint8 descriptor[8];
            if (in.read (descriptor, 8) != 8)
                return {};
            return { littleEndian16 (descriptor + 4), littleEndian16 (descriptor + 6) };
        }
        if (introducer != '!' || in.isExhausted())
            return {};
        in.readByte();   // the extension's label
        for (int length = (juce::uint8) in.readByte(); length != 0; length = (juce::uint8) in.readByte())
            if (in.isExhausted() || ! in.setPosition (in.getPosition() + length))
                return {};
    }
}

/** The size a picture would decode to, from its header; {0, 0} when it is no PNG, JPEG or GIF. */
juce::Point<juce::int64> statedSize (juce::InputStream& in)
{
    juce::uint8 head[32] {};
    if (in.read (head, (int) sizeof (head)) < 24)
        return {};

    static const juce::uint8 png[] = { 0x89, 'P', 'N', 'G', 0x0d, 0x0a, 0x1a, 0x0a };
    if (std::memcmp (head, png, sizeof (png)) == 0 && std::memcmp (head + 12, "IHDR", 4) == 0)
        return { bigEndian32 (head + 16), bigEndian32 (head + 20) };

    if (std::memcmp (head, "GIF8", 4) == 0)
        return gifPictureSize (in);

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

juce::Point<juce::int64> statedPictureSize (const juce::MemoryBlock& data)
{
    juce::MemoryInputStream in (data, false);
    return statedSize (in);
}

juce::Point<juce::int64> statedPictureSize (const juce::File& file)
{
    // Read like the picture itself: no pipe or device is ever waited on.
    OpenPictureFile opened (file);
    return statedPictureSize (opened.readStart (maxHeaderBytes));
}
