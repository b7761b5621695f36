/*
 * Shows one picture that comes from a web address, a local path or memory, with a text in its
 * place while it is being fetched or read. A web picture is read from its local copy if there is
 * one; otherwise the client downloads it and its change message leads to the same startReading.
 * The decoded result arrives in pictureRead, which sets mainImage. From that and the box's size
 * rescale derives scaledImage, whose validity decides whether paint draws a picture, so rescale
 * must follow each change of either.
 */
#include "library/ImageBox.h"

#include "framework/globals.h"
#include "online/DownloadLocations.h"
#include "online/ReplySnapshot.h"
#include "ui/style/PaintHelpers.h"
#include "ui/style/PictureFiles.h"
#include "ui/style/SkinColours.h"
#include "ui/style/TextContrast.h"


namespace
{
/** Dots drawn while a picture downloads: two to four, one more each third of a second. */
constexpr int msPerDotStep = 334;
constexpr float dotsFontHeight = 20.0f;
constexpr float readingFontHeight = 15.0f;
} // namespace

ImageBox::ImageBox()
    : folder (downloadDirectory)
{
    // Clicks go through the picture to whatever lies behind it.
    setInterceptsMouseClicks (false, false);
    client.addChangeListener (this);
}

ImageBox::~ImageBox()
{
    client.removeChangeListener (this);
}

void ImageBox::startReading (const juce::File& file)
{
    // The side limit is kept by the decoder on what it decodes, from the same bytes it decodes.
    juce::Component::SafePointer<ImageBox> safe (this);
    pendingRead = PictureReader::read ({ file, {}, maxFileBytes, maxPictureSide, {} }, [safe] (const LoadedPicture& read)
    {
        // The read can finish after the box has been deleted; the safe pointer is then null and
        // the result is dropped.
        if (safe != nullptr)
            safe->pictureRead (read.image);
    });
    repaint();
}

void ImageBox::pictureRead (const juce::Image& picture)
{
    // Ends the reading state before the picture is shown. An invalid image is accepted too:
    // rescale then leaves nothing to draw.
    pendingRead.reset();
    mainImage = picture;
    rescale();
    repaint();
}

juce::File ImageBox::getLocalFileFor (const juce::URL& url) const
{
    const auto local = getLocalFileForDownload (url);
    // The usual place stands when there is none to move or when no different folder is set.
    if (local == juce::File() || folder == downloadDirectory || folder == juce::File())
        return local;
    // The download place below another folder: the same relative place, still inside it.
    if (! local.isAChildOf (downloadDirectory))
        return {};
    // With downloads in /d and the folder set to /p, /d/a/b.png becomes /p/a/b.png. A result that
    // is not below the folder gives an empty file.
    const auto moved = folder.getChildFile (local.getRelativePathFrom (downloadDirectory));
    return moved.isAChildOf (folder) ? moved : juce::File();
}

bool ImageBox::isLoading()
{
    return client.isThreadRunning() || client.isDownloading();
}

void ImageBox::setImageURL (const juce::String& url)
{
    // Asking for the same address again changes nothing, so it starts no second read or download.
    if (url == currentURL)
        return;
    currentURL = url;

    // Text that is neither empty, a web address nor a path starting with ~ or / matches no branch
    // and leaves the present picture.
    if (url.isEmpty())
    {
        pendingRead.reset();
        mainImage = {};
    }
    else if (juce::URL::isProbablyAWebsiteURL (url))
    {
        const juce::URL address (url);
        const auto local = getLocalFileFor (address);
        mainImage = {};
        pendingRead.reset();
        if (local.existsAsFile())
            startReading (local);
        else
            client.addDownload (address, local);
    }
    else if (url.startsWithChar ('~') || url.startsWithChar ('/'))
    {
        mainImage = {};
        startReading (juce::File (url));
    }

    // Where mainImage was just cleared, this empties scaledImage too, so the old picture does not
    // linger during the wait.
    rescale();
    repaint();
}

void ImageBox::setImageFile (const juce::File& file)
{
    mainImage = {};
    startReading (file);
    rescale();
    repaint();
}

void ImageBox::setImage (const juce::Image& image)
{
    // A read still under way is let go before the given image takes its place.
    pendingRead.reset();
    mainImage = image;
    rescale();
    repaint();
}

void ImageBox::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    if (source == &client)
    {
        // Loops over the snapshot instead of the client's own replies, because removeResponse is
        // called inside the loop.
        for (const auto& reply : takeReplySnapshot (client, pruneThreshold))
        {
            if (! reply.url.toString (false).startsWith ("file"))
                continue;
            // Text that is not an absolute path becomes an empty file, which the next test skips.
            const juce::File local (juce::File::isAbsolutePath (reply.text) ? reply.text : juce::String());
            // Every format the decoders take: a GIF shows on its first download, as it does later
            // from the local copy.
            if (local == juce::File() || ! pictureFileExtensions.contains (local.getFileExtension(), true))
                continue;
            startReading (local);
            // Taken out so that the next change message does not read the same file again.
            client.removeResponse (reply);
        }
    }
    rescale();
    repaint();
}

void ImageBox::rescale()
{
    // Cleared first, so every early return leaves no picture from an earlier size.
    scaledImage = {};
    if (! mainImage.isValid() || getWidth() <= 0 || getHeight() <= 0)
        return;
    // Fits the shorter side to the shorter side: 400 by 200 in a 100 by 100 box gives 0.5 and so
    // 200 by 100, which overhangs.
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

juce::ColourGradient ImageBox::shadeGradient() const
{
    const int w = getWidth(), h = getHeight();
    const auto c = shadeColour();
    // Radial, from about a quarter opacity at the centre to the full shade colour at seven
    // eighths: a box 160 wide runs from x 80 to 140.
    return juce::ColourGradient (c.withAlpha ((juce::uint8) 0x40), (float) (w / 2), (float) (h / 2),
                                 c, (float) (7 * w / 8), (float) (7 * h / 8), true);
}

juce::Colour ImageBox::groundAt (juce::Point<float> p) const
{
    const auto ground = findColour (skinColour01).withAlpha (1.0f);
    if (! drawShade)
        return ground;
    const auto shade = shadeGradient();
    const float radius = shade.point1.getDistanceFrom (shade.point2);
    // Turns the distance from the centre into a position from 0 to 1; points beyond the radius
    // take the end colour. A box without size has radius 0 and takes 1, avoiding a division by
    // zero.
    const double along = radius > 0.0f ? juce::jlimit (0.0, 1.0, (double) (shade.point1.getDistanceFrom (p) / radius)) : 1.0;
    return ground.overlaidWith (shade.getColourAtPosition (along));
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
            // Mode 1 repeats the scaled picture as tiles from the top left corner.
            g.setFillType (juce::FillType (scaledImage, juce::AffineTransform()));
            g.fillRect (getLocalBounds());
        }
        else if (placementMode == 0)
        {
            const float iw = (float) mainImage.getWidth(), ih = (float) mainImage.getHeight();
            // Mode 0 covers the box from the full-size picture and centres it: 400 by 200 in 100
            // by 100 gives a scale of 0.5 and a shift of -50 across, 0 down.
            const float s = juce::jmax ((float) w / iw, (float) h / ih);
            g.drawImageTransformed (mainImage, juce::AffineTransform::scale (s)
                                                   .translated (((float) w - s * iw) / 2.0f, ((float) h - s * ih) / 2.0f));
        }
    }
    else if (isReading())
    {
        g.setFont (juce::Font (readingFontHeight, juce::Font::plain));
        g.setColour (readableOn (findColour (skinColour06), findColour (skinColour01).withAlpha (1.0f), *this));
        g.drawText (readingText, juce::Rectangle<int> (0, 0, w, 2 * h / 3), juce::Justification::centred, true);
    }
    else if (isLoading())
    {
        // Milliseconds 0 to 999 divided by 334 give 0, 1 or 2, which adds that many dots and
        // brightens the text a little each step.
        const int n = juce::Time::getCurrentTime().getMilliseconds() / msPerDotStep;
        g.setFont (juce::Font (dotsFontHeight, juce::Font::plain));
        g.setColour (findColour (skinColour06).withMultipliedBrightness (0.7f + (float) n * 0.2f / 3.0f));
        g.drawText (".." + juce::String::repeatedString (".", n), juce::Rectangle<int> (0, 0, w, 2 * h / 3),
                    juce::Justification::centred, false);
    }

    if (drawBorder)
        paintBorder (g, this);

    // Painted after picture and border, so the shade lies over both.
    if (drawShade)
    {
        g.setGradientFill (shadeGradient());
        g.fillRect (getLocalBounds());
    }

    paintShine (g, this);
}
