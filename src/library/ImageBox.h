#pragma once

#include "framework/MySharedData.h"
#include "online/API_Adaptor.h"
#include "ui/style/ColorShiftingComponent.h"
#include "ui/style/PictureReader.h"
#include "ui/style/SkinColours.h"

#include <juce_gui_basics/juce_gui_basics.h>

/*  The picture view of the market and news panels: an image given as a local file or as a web
    address. A web image is looked for first where the web client would download it (below the
    box's folder) and fetched by the box's own client when it is not there yet; while the
    download runs the box shows animated dots. Files are read and decoded by the process's
    picture reader, never on the message thread; meanwhile the box says "reading". Clicks pass
    through to what lies below. Message thread only. */
class ImageBox : public ColorShiftingComponent,
                 public juce::ChangeListener
{
public:
    ImageBox();
    ~ImageBox() override;

    /** Shows the image named by a web address or an absolute local path ("/" or "~"); an empty
        text clears the picture, any other text is only remembered. The same text again does
        nothing at all. */
    void setImageURL (const juce::String& url);
    /** Shows the picture of a file once it has been read (an unreadable file gives an empty
        picture); the picture shown until then is cleared. */
    void setImageFile (const juce::File& file);
    /** Shows an already decoded picture (an invalid image clears it). */
    void setImage (const juce::Image& image);

    /** The text last given to setImageURL(). */
    const juce::String& getImageURL() const noexcept { return currentURL; }
    /** Where a web address's picture lives on disk: its download place, moved below `folder`
        when the folder is not the download folder; an empty file when it has none. */
    juce::File getLocalFileFor (const juce::URL& url) const;
    /** True while the picture is on its way (the client's worker or a download is running). */
    bool isLoading();
    /** True while a picture file is being read and decoded for the box. */
    bool isReading() const noexcept { return pendingRead != nullptr; }
    /** What the box says while it reads a picture. */
    static constexpr const char* readingText = "reading";

    void changeListenerCallback (juce::ChangeBroadcaster* source) override;
    void resized() override;
    void paint (juce::Graphics& g) override;

    juce::SharedResourcePointer<MySharedData> sharedData;
    API_Adaptor client;

    /** The picture as loaded; starts as a blank transparent 400 x 80 image. */
    juce::Image mainImage { juce::Image::ARGB, 400, 80, true };
    /** The picture resized so its shorter side matches the box's; invalid when there is none. */
    juce::Image scaledImage;

    /** 1: tile the scaled picture from the top-left corner; 0: cover the box, centred. */
    int placementMode = 1;
    bool drawBorder = false;
    /** Draws a radial shade over the picture. */
    bool drawShade = false;
    /** The dark colour the shade deepens toward at the box's rim (and the picture's ground for
        text laid over a shaded box). */
    juce::Colour shadeColour() const { return findColour (skinColour06).withRotatedHue (0.5f).withBrightness (0.1f); }
    /** What the box shows at a point of its own for text laid over it: the ground with the shade
        as it falls there. A picture's own colours are not known; its box counts as the ground. */
    juce::Colour groundAt (juce::Point<float> p) const;
    /** Where downloaded pictures are kept (the download folder unless an owner moves it). */
    juce::File folder;
    /** Picture files larger than this are not decoded. */
    juce::int64 maxFileBytes = maxImageFileBytes;
    /** Pictures that would decode wider or higher than this are not decoded (nor given memory); 0: no limit. */
    int maxPictureSide = 0;

    /** Picture files larger than this are not decoded: no artwork needs them. */
    static constexpr juce::int64 maxImageFileBytes = 40 * 1024 * 1024;
    /** Stored replies at which the box first drops the old ones. */
    static constexpr int pruneThreshold = 10;

private:
    void rescale();
    /** Reads a picture file on the picture reader; the picture replaces the box's once it has come. */
    void startReading (const juce::File& file);
    void pictureRead (const juce::Image& picture);
    /** The radial shade over the whole box. */
    juce::ColourGradient shadeGradient() const;
    juce::String currentURL;
    /** The read under way; a newer one replaces it, and its picture is then never shown. */
    PictureReader::Ticket pendingRead;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ImageBox)
};
