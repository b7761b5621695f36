#pragma once

#include "framework/MySharedData.h"
#include "online/API_Adaptor.h"
#include "ui/style/ColorShiftingComponent.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <map>

/*  The maker's news as a column of cards: picture, headline, body text and an optional action
    that opens a web page or downloads and installs a preset pack.

    The list owns its web client; the answer to the news request rebuilds every card, and so
    does each later change message while that answer is stored. Pictures are fetched once per
    address through the same client, checked (a picture of at most maxPictureSide on each side,
    read from its header before anything is decoded) and decoded on the client's worker; the
    list keeps them by address, so rebuilt cards show them at once.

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

        void setPicture (const juce::Image& decoded);
        const juce::Image& getPicture() const noexcept { return picture; }
        /** The picture's square at the card's left. */
        juce::Rectangle<int> getPictureArea() const;

        void paint (juce::Graphics&) override;
        void resized() override;
        /** A ".zip" address (letter case significant) goes to the library, which downloads and
            installs the pack; any other web page opens in the browser. */
        void buttonClicked (juce::Button*) override;

        juce::ValueTree entry;
        juce::TextButton actionButton;
        juce::SharedResourcePointer<MySharedData> sharedData;

        /** Longest caption and body text drawn; longer ones are cut (the rest could not show). */
        static constexpr int maxCaptionLength = 60;
        static constexpr int maxBodyLength = 1000;

    private:
        juce::Image picture;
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
        each side and at most maxPictureBytes long, judged from its header. */
    static bool isDecodablePicture (const juce::File& file);

    API_Adaptor client;
    juce::OwnedArray<NewsItem> cards;

    /** Stored replies at which a walk first drops the old ones. */
    static constexpr int pruneThreshold = 10;
    /** Cards shown at most; a longer answer is cut. */
    static constexpr int maxCards = 100;
    static constexpr int maxPictureSide = 4096;
    static constexpr juce::int64 maxPictureBytes = 8 * 1024 * 1024;
    /** Decoded pictures are kept no larger than this on their longer side. */
    static constexpr int keptPictureSide = 320;

private:
    void rebuild (const juce::ValueTree& reply);
    void fetchPicture (const juce::String& address);
    void decodePicture (const juce::String& address, const juce::File& file);
    void pictureArrived (const juce::String& address, const juce::Image& image);
    void takeFileReply (const API_Adaptor::Response& reply);

    /** Decoded pictures by address; an invalid image: the address has nothing to show. */
    std::map<juce::String, juce::Image> pictures;
    /** Pictures on their way: local file path -> address. */
    std::map<juce::String, juce::String> pending;

    JUCE_DECLARE_WEAK_REFERENCEABLE (NewsList)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (NewsList)
};
