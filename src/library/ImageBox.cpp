#include "library/ImageBox.h"

#include "framework/globals.h"
#include "online/DownloadLocations.h"
#include "online/ReplySnapshot.h"
#include "ui/style/PaintHelpers.h"
#include "ui/style/SkinColours.h"

#include <csetjmp>
#include <cstdio>
#include <png.h>
#include <jpeglib.h>

namespace
{
/** Dots drawn while a picture downloads: two to four, one more each third of a second. */
constexpr int msPerDotStep = 334;
constexpr float dotsFontHeight = 20.0f;
/** A picture header asking for more than this is refused before any memory is taken. */
constexpr juce::uint64 maxPicturePixels = 25u * 1000u * 1000u;

/** Decodes a PNG through libpng's own guarded reader: a damaged file gives an invalid image.
    (The framework's PNG reader, built against the system's libpng here, brings the process down
    on a damaged file instead of failing.) */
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
    gives an invalid image (the framework's reader has the same fault as its PNG reader). */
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

bool startsWith (const juce::MemoryBlock& data, std::initializer_list<juce::uint8> bytes)
{
    if (data.getSize() < bytes.size())
        return false;
    return std::equal (bytes.begin(), bytes.end(), static_cast<const juce::uint8*> (data.getData()));
}
} // namespace

ImageBox::ImageBox()
    : folder (downloadDirectory)
{
    setInterceptsMouseClicks (false, false);
    client.addChangeListener (this);
}

ImageBox::~ImageBox()
{
    client.removeChangeListener (this);
}

juce::Image ImageBox::loadImage (const juce::File& file)
{
    if (! file.existsAsFile() || file.getSize() > maxImageFileBytes)
        return {};
    juce::MemoryBlock data;
    if (! file.loadFileAsData (data))
        return {};
    if (startsWith (data, { 0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n' }))
        return decodePng (data);
    if (startsWith (data, { 0xff, 0xd8, 0xff }))
        return decodeJpeg (data);
    // Other formats (GIF) go through the framework's own decoders, which need no system library.
    return juce::ImageFileFormat::loadFrom (data.getData(), data.getSize());
}

juce::File ImageBox::getLocalFileFor (const juce::URL& url) const
{
    const auto local = getLocalFileForDownload (url);
    if (local == juce::File() || folder == downloadDirectory || folder == juce::File())
        return local;
    // The download place below another folder: the same relative place, still inside it.
    if (! local.isAChildOf (downloadDirectory))
        return {};
    const auto moved = folder.getChildFile (local.getRelativePathFrom (downloadDirectory));
    return moved.isAChildOf (folder) ? moved : juce::File();
}

bool ImageBox::isLoading()
{
    return client.isThreadRunning() || client.isDownloading();
}

void ImageBox::setImageURL (const juce::String& url)
{
    if (url == currentURL)
        return;
    currentURL = url;

    if (url.isEmpty())
    {
        mainImage = {};
    }
    else if (juce::URL::isProbablyAWebsiteURL (url))
    {
        const juce::URL address (url);
        const auto local = getLocalFileFor (address);
        if (local.existsAsFile())
        {
            mainImage = loadImage (local);
        }
        else
        {
            mainImage = {};
            client.addDownload (address, local);
        }
    }
    else if (url.startsWithChar ('~') || url.startsWithChar ('/'))
    {
        mainImage = loadImage (juce::File (url));
    }

    rescale();
    repaint();
}

void ImageBox::setImageFile (const juce::File& file)
{
    mainImage = loadImage (file);
    rescale();
    repaint();
}

void ImageBox::setImage (const juce::Image& image)
{
    mainImage = image;
    rescale();
    repaint();
}

void ImageBox::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    if (source == &client)
    {
        for (const auto& reply : takeReplySnapshot (client, pruneThreshold))
        {
            if (! reply.url.toString (false).startsWith ("file"))
                continue;
            const juce::File local (juce::File::isAbsolutePath (reply.text) ? reply.text : juce::String());
            if (local == juce::File() || ! image_exts.contains (local.getFileExtension(), true))
                continue;
            mainImage = loadImage (local);
            client.removeResponse (reply);
        }
    }
    rescale();
    repaint();
}

void ImageBox::rescale()
{
    scaledImage = {};
    if (! mainImage.isValid() || getWidth() <= 0 || getHeight() <= 0)
        return;
    const float factor = (float) juce::jmin (getWidth(), getHeight())
                       / (float) juce::jmin (mainImage.getWidth(), mainImage.getHeight());
    const int w = (int) ((float) mainImage.getWidth() * factor);
    const int h = (int) ((float) mainImage.getHeight() * factor);
    if (w > 0 && h > 0)
        scaledImage = mainImage.rescaled (w, h, juce::Graphics::highResamplingQuality);
}

void ImageBox::resized()
{
    rescale();
}

void ImageBox::paint (juce::Graphics& g)
{
    refreshColors();
    const int w = getWidth(), h = getHeight();
    g.fillAll (findColour (skinColour01));

    if (scaledImage.isValid())
    {
        if (placementMode == 1)
        {
            g.setFillType (juce::FillType (scaledImage, juce::AffineTransform()));
            g.fillRect (getLocalBounds());
        }
        else if (placementMode == 0)
        {
            const float iw = (float) mainImage.getWidth(), ih = (float) mainImage.getHeight();
            const float s = juce::jmax ((float) w / iw, (float) h / ih);
            g.drawImageTransformed (mainImage, juce::AffineTransform::scale (s)
                                                   .translated (((float) w - s * iw) / 2.0f, ((float) h - s * ih) / 2.0f));
        }
    }
    else if (isLoading())
    {
        const int n = juce::Time::getCurrentTime().getMilliseconds() / msPerDotStep;
        g.setFont (juce::Font (dotsFontHeight, juce::Font::plain));
        g.setColour (findColour (skinColour06).withMultipliedBrightness (0.7f + (float) n * 0.2f / 3.0f));
        g.drawText (".." + juce::String::repeatedString (".", n), juce::Rectangle<int> (0, 0, w, 2 * h / 3),
                    juce::Justification::centred, false);
    }

    if (drawBorder)
        paintBorder (g, this);

    if (drawShade)
    {
        const auto c = findColour (skinColour06).withRotatedHue (0.5f).withBrightness (0.1f);
        g.setGradientFill (juce::ColourGradient (c.withAlpha ((juce::uint8) 0x40), (float) (w / 2), (float) (h / 2),
                                                 c, (float) (7 * w / 8), (float) (7 * h / 8), true));
        g.fillRect (getLocalBounds());
    }

    paintShine (g, this);
}
