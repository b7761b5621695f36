#pragma once

#include "framework/MySharedData.h"
#include "library/ImageBox.h"
#include "online/API_Adaptor.h"
#include "ui/style/ColorShiftingComponent.h"

#include <juce_gui_basics/juce_gui_basics.h>


/*  The maker's news as a column of cards: picture, headline, body text and an optional action
    that opens a web page or downloads and installs a preset pack.

    The list owns its web client; the answer to the news request rebuilds every card, and so
    does each later change message while that answer is stored. Each card's picture is an image
    box: it fetches its address once into the downloads folder (rebuilt cards find it there) and
    decodes only pictures of at most maxPictureSide on each side, judged from the header.

    Only web addresses the client may fetch are used: a picture address that is not one is not
    shown, and an action address that is not one does nothing. Message thread only. */
class NewsList : public ColorShiftingComponent,
                 public juce::ChangeListener
{
public:
    /** One news entry. */
    class NewsItem : public ColorShiftingComponent,
                     public juce::Button::Listener
    {
    public:
        explicit NewsItem (juce::ValueTree entry);
        ~NewsItem() override;

        /** Gives the picture's address to the image box, when it is a web address the client
            may fetch; any other address shows nothing. */
        void showPicture (const juce::String& address);
        /** The picture shown, invalid while there is none. */
        juce::Image getPicture() const;
        /** The picture's square at the card's left. */
        juce::Rectangle<int> getPictureArea() const;

        void paint (juce::Graphics&) override;
        void resized() override;
        /** A ".zip" address (letter case significant) goes to the library, which downloads and
            installs the pack; any other web page opens in the browser. */
        void buttonClicked (juce::Button*) override;

        juce::ValueTree entry;
        ImageBox picture;
        juce::TextButton actionButton;
        juce::SharedResourcePointer<MySharedData> sharedData;

        /** Longest caption and body text drawn; longer ones are cut (the rest could not show). */
        static constexpr int maxCaptionLength = 60;
        static constexpr int maxBodyLength = 1000;

    private:
        juce::String headline, body;
        /** Text laid out for the card's size (laying text out costs more than drawing it). */
        juce::GlyphArrangement headlineGlyphs, bodyGlyphs;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (NewsItem)
    };

    NewsList();
    ~NewsList() override;

    /** Queues the news request on the list's own client. */
    void requestNews();

    void paint (juce::Graphics&) override;
    void resized() override;
    void changeListenerCallback (juce::ChangeBroadcaster*) override;

    /** Whether a picture file may be decoded: a PNG, JPEG or GIF of at most maxPictureSide on
        each side and at most maxPictureBytes long, judged from the header of what would be decoded
        (a GIF's picture, not the screen it states); the cards' image boxes keep the same rule in
        their decoder. */
    static bool isDecodablePicture (const juce::File& file);

    API_Adaptor client;
    juce::OwnedArray<NewsItem> cards;

    /** Stored replies at which a walk first drops the old ones. */
    static constexpr int pruneThreshold = 10;
    /** Cards shown at most; a longer answer is cut. */
    static constexpr int maxCards = 100;
    static constexpr int maxPictureSide = 4096;
    static constexpr juce::int64 maxPictureBytes = 8 * 1024 * 1024;

private:
    void rebuild (const juce::ValueTree& reply);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (NewsList)
};
