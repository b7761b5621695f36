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
#include <jerror.h>

#include <cstdlib>
#include <limits>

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
/** What libpng and its inflater may hold at once: a few rows of the widest picture allowed and
    the inflater's window take well under a megabyte. */
constexpr juce::uint64 pngWorkingMemory = 16 * 1024 * 1024;
/** Ancillary chunks libpng keeps at most; the picture needs none of those it would keep. */
constexpr juce::uint32 pngMostAncillaryChunks = 32;
/** What libjpeg may take beside a progressive file's coefficients: tables, a few rows of blocks
    and the colour conversion's buffers take a few megabytes for the widest picture allowed. */
constexpr juce::uint64 jpegWorkingMemory = 16 * 1024 * 1024;
/** Scans read at most. libjpeg's own progressive script has 10 for a colour picture and 18 for
    four inks, and other encoders write fewer still. Each scan is a pass over the whole picture:
    at this limit a file of empty scans costs less than decoding a photograph of its size. */
constexpr int maxJpegScans = 50;

/** Whether a picture of that size may be decoded under a side limit (0: none) and the pixel limit. */
bool mayDecode (juce::uint64 width, juce::uint64 height, int maxSide)
{
    if (width == 0 || height == 0 || width * height > maxPicturePixels)
        return false;
    return maxSide <= 0 || (width <= (juce::uint64) maxSide && height <= (juce::uint64) maxSide);
}

/** Whether the decode should end: its thread was asked to stop (a box closing, the app ending). */
bool stopAsked()
{
    return juce::Thread::currentThreadShouldExit();
}

/** Counts what a decoder asks of the allocator, and refuses what would take it past its budget. */
struct MemoryBudget
{
    explicit MemoryBudget (juce::uint64 limit) : budget (limit) {}

    /** True when `bytes` more may be taken (and counts them). */
    bool take (juce::uint64 bytes)
    {
        asked += bytes;
        if (held + bytes > budget)
            return false;
        held += bytes;
        peak = std::max (peak, held);
        return true;
    }
    void give (juce::uint64 bytes) { held -= std::min (held, bytes); }

    juce::uint64 budget, held = 0, peak = 0, asked = 0;
};

//==============================================================================
/** libpng's side of a decode: where it reads from, its memory, and its way out on an error. */
struct PngSession
{
    PngSession (const juce::MemoryBlock& d, juce::uint64 memoryLimit) : data (d), memory (memoryLimit) {}

    const juce::MemoryBlock& data;
    size_t position = 0;
    MemoryBudget memory;
    std::jmp_buf escape;

    static void read (png_structp png, png_bytep into, size_t wanted)
    {
        auto& s = *static_cast<PngSession*> (png_get_io_ptr (png));
        // A file that ends early, or a decode whose thread is told to stop, ends here.
        if (wanted > s.data.getSize() - s.position || stopAsked())
            png_error (png, "no more data");
        std::memcpy (into, static_cast<const char*> (s.data.getData()) + s.position, wanted);
        s.position += wanted;
    }

    /** Every block libpng and its inflater take, with its size kept in front for the count. */
    static png_voidp allocate (png_structp png, png_alloc_size_t bytes)
    {
        auto& s = *static_cast<PngSession*> (png_get_mem_ptr (png));
        constexpr size_t header = alignof (std::max_align_t);
        if (bytes > std::numeric_limits<size_t>::max() - header || ! s.memory.take (bytes))
            return nullptr;
        auto* block = static_cast<char*> (std::malloc (bytes + header));
        if (block == nullptr)
        {
            s.memory.give (bytes);
            return nullptr;
        }
        std::memcpy (block, &bytes, sizeof (bytes));
        return block + header;
    }

    static void release (png_structp png, png_voidp pointer)
    {
        if (pointer == nullptr)
            return;
        auto& s = *static_cast<PngSession*> (png_get_mem_ptr (png));
        constexpr size_t header = alignof (std::max_align_t);
        auto* block = static_cast<char*> (pointer) - header;
        png_alloc_size_t bytes = 0;
        std::memcpy (&bytes, block, sizeof (bytes));
        s.memory.give (bytes);
        std::free (block);
    }

    [[noreturn]] static void fail (png_structp png, png_const_charp)
    {
        std::longjmp (static_cast<PngSession*> (png_get_error_ptr (png))->escape, 1);
    }
    static void warn (png_structp, png_const_charp) {}
};

/** Decodes a PNG through libpng with limits of its own: a damaged file gives an invalid image.
    Only what makes the picture is read: text, colour profiles and every chunk libpng does not
    know are skipped unread (never inflated), no chunk may claim more than the file holds, and
    libpng with its inflater works within a fixed budget, whatever the file. */
juce::Image decodePng (const juce::MemoryBlock& data, int maxSide, PictureDecodeMeasure& measure)
{
    PngSession session (data, pngWorkingMemory);
    png_structp png = png_create_read_struct_2 (PNG_LIBPNG_VER_STRING, &session, &PngSession::fail, &PngSession::warn,
                                                &session, &PngSession::allocate, &PngSession::release);
    if (png == nullptr)
        return {};
    png_infop info = nullptr;
    juce::Image result;
    std::vector<png_bytep> rows;

    const auto finish = [&]
    {
        measure.memoryAsked = session.memory.asked;
        measure.memoryPeak = session.memory.peak;
        png_destroy_read_struct (&png, info != nullptr ? &info : nullptr, nullptr);
    };
    if (setjmp (session.escape) != 0)
    {
        finish();
        return {};
    }

    info = png_create_info_struct (png);
    if (info == nullptr)
        png_error (png, "no memory");
    png_set_read_fn (png, &session, &PngSession::read);

    // Ancillary chunks that do not make the picture are skipped without being inflated or kept:
    // text (a few hundred compressed chunks could inflate to gigabytes), colour profiles and
    // palettes of suggestions, and every chunk libpng does not know. The few that are read are
    // a handful of bytes each.
    static const png_byte skipped[] = "tEXt\0zTXt\0iTXt\0iCCP\0sPLT\0eXIf\0hIST\0pCAL\0sCAL\0tIME\0pHYs\0oFFs\0sBIT\0bKGD\0";
    png_set_keep_unknown_chunks (png, PNG_HANDLE_CHUNK_NEVER, nullptr, 0);
    png_set_keep_unknown_chunks (png, PNG_HANDLE_CHUNK_NEVER, skipped, (int) (sizeof (skipped) / 5));
    png_set_chunk_cache_max (png, pngMostAncillaryChunks);
    // No chunk but the picture data itself may claim more than the whole file holds.
    png_set_chunk_malloc_max (png, (png_alloc_size_t) juce::jlimit ((size_t) 1, (size_t) pngWorkingMemory, data.getSize()));
    png_set_user_limits (png, (png_uint_32) juce::jmin<juce::uint64> (maxPicturePixels, 0x7fffffff),
                         (png_uint_32) juce::jmin<juce::uint64> (maxPicturePixels, 0x7fffffff));

    png_read_info (png, info);
    png_uint_32 width = 0, height = 0;
    int depth = 0, colour = 0, interlace = 0;
    png_get_IHDR (png, info, &width, &height, &depth, &colour, &interlace, nullptr, nullptr);
    if (! mayDecode (width, height, maxSide))
        png_error (png, "too large");

    // Every form becomes 8-bit B, G, R, A in memory (JUCE's ARGB), in the sRGB the screen shows.
    png_set_alpha_mode (png, PNG_ALPHA_PNG, PNG_DEFAULT_sRGB);
    if (colour == PNG_COLOR_TYPE_PALETTE)
        png_set_palette_to_rgb (png);
    if (png_get_valid (png, info, PNG_INFO_tRNS) != 0)
        png_set_tRNS_to_alpha (png);
    if (colour == PNG_COLOR_TYPE_GRAY && depth < 8)
        png_set_expand_gray_1_2_4_to_8 (png);
    if (depth == 16)
        png_set_scale_16 (png);
    if (colour == PNG_COLOR_TYPE_GRAY || colour == PNG_COLOR_TYPE_GRAY_ALPHA)
        png_set_gray_to_rgb (png);
    png_set_bgr (png);
    png_set_filler (png, 0xff, PNG_FILLER_AFTER);
    png_set_interlace_handling (png);
    png_read_update_info (png, info);
    if (png_get_rowbytes (png, info) != (size_t) width * 4)
        png_error (png, "unexpected row layout");

    // The rows are read straight into the picture: nothing of its size is held twice.
    result = juce::Image (juce::Image::ARGB, (int) width, (int) height, false);
    {
        juce::Image::BitmapData out (result, juce::Image::BitmapData::readWrite);
        rows.resize (height);
        for (png_uint_32 y = 0; y < height; ++y)
            rows[y] = out.getLinePointer ((int) y);
        png_set_read_status_fn (png, [] (png_structp p, png_uint_32, int)
        {
            if (stopAsked())
                png_error (p, "stopped");
        });
        png_read_image (png, rows.data());
        for (png_uint_32 y = 0; y < height; ++y)
        {
            auto* pixel = reinterpret_cast<juce::PixelARGB*> (rows[y]);
            for (png_uint_32 x = 0; x < width; ++x)
                pixel[x].premultiply();
        }
    }
    // What follows the picture data (more text, most likely) is not read at all.
    finish();
    return result;
}

//==============================================================================
struct JpegErrors
{
    jpeg_error_mgr base;
    std::jmp_buf escape;
    bool damaged = false;
};

/** The decoder's view of a decode's limits: its memory, counted as libjpeg asks for it, and the
    scans it has begun. Reached from libjpeg's callbacks through client_data. */
struct JpegLimits
{
    explicit JpegLimits (juce::uint64 budget) : memory (budget) {}

    MemoryBudget memory;
    jpeg_memory_mgr original {};
    jpeg_progress_mgr progress {};
    int scans = 0;

    static JpegLimits& of (j_common_ptr c) { return *static_cast<JpegLimits*> (c->client_data); }

    static void take (j_common_ptr c, juce::uint64 bytes)
    {
        if (! of (c).memory.take (bytes))
            ERREXIT1 (c, JERR_OUT_OF_MEMORY, 0);
    }

    /** Counts each request before libjpeg's own manager serves it. Pools are freed only as the
        decode ends, so what is asked is what is held. */
    static void install (j_decompress_ptr info, JpegLimits& limits)
    {
        info->client_data = &limits;
        limits.original = *info->mem;
        info->mem->max_memory_to_use = (long) juce::jmin<juce::uint64> (limits.memory.budget, (juce::uint64) std::numeric_limits<long>::max());
        info->mem->alloc_small = [] (j_common_ptr c, int pool, size_t bytes) -> void*
        {
            take (c, bytes);
            return of (c).original.alloc_small (c, pool, bytes);
        };
        info->mem->alloc_large = [] (j_common_ptr c, int pool, size_t bytes) -> void*
        {
            take (c, bytes);
            return of (c).original.alloc_large (c, pool, bytes);
        };
        info->mem->alloc_sarray = [] (j_common_ptr c, int pool, JDIMENSION perRow, JDIMENSION rows) -> JSAMPARRAY
        {
            take (c, (juce::uint64) rows * (perRow * sizeof (JSAMPLE) + sizeof (JSAMPROW)));
            return of (c).original.alloc_sarray (c, pool, perRow, rows);
        };
        info->mem->alloc_barray = [] (j_common_ptr c, int pool, JDIMENSION perRow, JDIMENSION rows) -> JBLOCKARRAY
        {
            take (c, (juce::uint64) rows * (perRow * sizeof (JBLOCK) + sizeof (JBLOCKROW)));
            return of (c).original.alloc_barray (c, pool, perRow, rows);
        };
        // A progressive file's whole-picture coefficient buffers are asked for here and
        // allocated later in one go: they are counted now, before any of it is taken.
        info->mem->request_virt_sarray = [] (j_common_ptr c, int pool, boolean zero, JDIMENSION perRow, JDIMENSION rows,
                                             JDIMENSION access) -> jvirt_sarray_ptr
        {
            take (c, (juce::uint64) (rows + access) * (perRow * sizeof (JSAMPLE) + sizeof (JSAMPROW)));
            return of (c).original.request_virt_sarray (c, pool, zero, perRow, rows, access);
        };
        info->mem->request_virt_barray = [] (j_common_ptr c, int pool, boolean zero, JDIMENSION perRow, JDIMENSION rows,
                                             JDIMENSION access) -> jvirt_barray_ptr
        {
            take (c, (juce::uint64) (rows + access) * (perRow * sizeof (JBLOCK) + sizeof (JBLOCKROW)));
            return of (c).original.request_virt_barray (c, pool, zero, perRow, rows, access);
        };

        // Each scan of a progressive file is a pass over the whole picture: a file of a few
        // kilobytes could hold thousands of empty ones. The monitor is called as the scans are
        // read, and ends the decode past the limit, or when its thread is told to stop.
        limits.progress.progress_monitor = [] (j_common_ptr c)
        {
            auto& l = of (c);
            const auto* d = reinterpret_cast<j_decompress_ptr> (c);
            l.scans = std::max (l.scans, d->input_scan_number);
            if (l.scans > maxJpegScans || stopAsked())
                ERREXIT (c, JERR_NOTIMPL);
        };
        info->progress = &limits.progress;
    }
};

/** What a frame needs to be decoded: a progressive (or otherwise multi-scan) file keeps every
    coefficient of the picture until its last scan, two bytes per sample of every component. */
juce::uint64 jpegCoefficientBytes (const jpeg_decompress_struct& info)
{
    // A sequential file whose first scan holds every component is decoded a row of blocks at a time.
    if (! info.progressive_mode && info.comps_in_scan >= info.num_components)
        return 0;
    juce::uint64 total = 0;
    const int maxH = std::max (1, info.max_h_samp_factor), maxV = std::max (1, info.max_v_samp_factor);
    for (int c = 0; c < info.num_components; ++c)
    {
        const auto& comp = info.comp_info[c];
        const juce::uint64 across = ((juce::uint64) info.image_width * (juce::uint64) comp.h_samp_factor + 8u * (juce::uint64) maxH - 1)
                                  / (8u * (juce::uint64) maxH);
        const juce::uint64 down = ((juce::uint64) info.image_height * (juce::uint64) comp.v_samp_factor + 8u * (juce::uint64) maxV - 1)
                                / (8u * (juce::uint64) maxV);
        total += (across + (juce::uint64) comp.h_samp_factor) * (down + (juce::uint64) comp.v_samp_factor) * sizeof (JBLOCK);
    }
    return total;
}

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
    but converts only its own colour spaces into RGB.

    Before anything is decoded the frame header decides what the decoder may take: the
    coefficients a progressive file keeps for the whole picture, and a fixed allowance beside
    them; every allocation libjpeg makes is counted against that, and at most maxJpegScans
    scans are read. */
juce::Image decodeJpeg (const juce::MemoryBlock& data, int maxSide, PictureDecodeMeasure& measure)
{
    jpeg_decompress_struct info {};
    JpegErrors errors;
    std::unique_ptr<JpegLimits> limits;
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

    const auto finish = [&]
    {
        if (limits != nullptr)
        {
            measure.memoryAsked = limits->memory.asked;
            measure.memoryPeak = limits->memory.peak;
            measure.scans = limits->scans;
        }
        jpeg_destroy_decompress (&info);
    };

    if (setjmp (errors.escape) != 0)
    {
        finish();
        return {};
    }

    jpeg_create_decompress (&info);
    jpeg_mem_src (&info, static_cast<const unsigned char*> (data.getData()), (unsigned long) data.getSize());
    // The header itself is read within the allowance: a file of nothing but markers takes no more.
    limits = std::make_unique<JpegLimits> (jpegWorkingMemory);
    JpegLimits::install (&info, *limits);
    if (jpeg_read_header (&info, TRUE) != JPEG_HEADER_OK || ! mayDecode (info.image_width, info.image_height, maxSide))
    {
        finish();
        return {};
    }
    limits->memory.budget = jpegWorkingMemory + jpegCoefficientBytes (info);
    info.mem->max_memory_to_use = (long) juce::jmin<juce::uint64> (limits->memory.budget, (juce::uint64) std::numeric_limits<long>::max());

    const bool inks = info.jpeg_color_space == JCS_CMYK || info.jpeg_color_space == JCS_YCCK;
    const bool inverted = info.saw_Adobe_marker;
    info.out_color_space = inks ? JCS_CMYK : JCS_RGB;
    jpeg_start_decompress (&info);
    // What is decoded is what the frame header stated (no scaling is asked for), checked above.
    const int components = inks ? 4 : 3;
    if (info.output_components != components || errors.damaged)
    {
        finish();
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
    finish();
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
        // A decode whose thread is told to stop reads on as from a file that has ended.
        if (stopAsked())
            return 0;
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

juce::Image decodePicture (const juce::MemoryBlock& data, int maxSide, PictureDecodeMeasure* measure)
{
    PictureDecodeMeasure unused;
    auto& m = measure != nullptr ? *measure : unused;
    m = {};
    if (startsWith (data, { 0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n' }))
        return decodePng (data, maxSide, m);
    if (startsWith (data, { 0xff, 0xd8, 0xff }))
        return decodeJpeg (data, maxSide, m);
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
