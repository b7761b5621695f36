/*
 * Shows news entries from the web API as a column of cards. requestNews queues the request; the
 * client's change message then leads to changeListenerCallback, which finds the news among the
 * stored replies and has rebuild replace all the cards. Each card cuts and lays out its texts,
 * hands its picture address to an image box and acts on its button. Picture and action addresses
 * both have to pass WebRequest::isAllowedAddress first.
 */
#include "online/NewsList.h"

#include "library/LibraryManager.h"
#include "online/ReplySnapshot.h"
#include "online/SystemHandOver.h"
#include "online/WebRequest.h"
#include "online/WebSettings.h"
#include "ui/style/PictureFiles.h"
#include "ui/style/SkinColours.h"

namespace
{
const char* const newsPath = "marketing/get_news/";

// The ellipsis counts towards the length: at a limit of 60, a text of 61 characters becomes 59 and
// the ellipsis, while one of exactly 60 stays whole.
juce::String cut (const juce::String& text, int length)
{
    return text.length() > length ? text.substring (0, length - 1) + juce::String::charToString (0x2026) : text;
}

} // namespace

//==============================================================================
NewsList::NewsItem::NewsItem (juce::ValueTree newsEntry)
    : ColorShiftingComponent ("NewsItem"), entry (std::move (newsEntry))
{
    // The headline shares the body's limit; what is too wide for the card is curtailed again in
    // resized.
    headline = cut (entry["headline"].toString(), maxBodyLength);
    body = cut (entry["body"].toString(), maxBodyLength);

    const auto caption = entry["action"].toString();
    actionButton.setButtonText (cut (caption, maxCaptionLength));
    actionButton.addListener (this);
    addChildComponent (actionButton);
    // The caption decides whether there is a button: an entry with an action address but no
    // caption shows none.
    actionButton.setVisible (caption.isNotEmpty());

    // The limits are set before showPicture can give the box an address, so they hold for the
    // first picture too.
    picture.maxPictureSide = maxPictureSide;
    picture.maxFileBytes = maxPictureBytes;
    addAndMakeVisible (picture);

    // A card changes only when its picture arrives, the pointer moves over its button or the
    // skin changes, and every one of those repaints it: between them the list draws a kept
    // image of the card (its frame gradients, text and button) instead of painting it afresh.
    // The card fills its corners with the list's own colour, so the kept image is opaque and
    // is copied rather than blended.
    setOpaque (true);
    setBufferedToImage (true);
}

NewsList::NewsItem::~NewsItem()
{
    actionButton.removeListener (this);
}

// A refused address leaves the box's own address empty, which getPicture reads as no picture.
void NewsList::NewsItem::showPicture (const juce::String& address)
{
    if (WebRequest::isAllowedAddress (juce::URL (address)))
        picture.setImageURL (address);
}

juce::Image NewsList::NewsItem::getPicture() const
{
    // Until an address is given the box holds only its blank placeholder.
    return picture.getImageURL().isEmpty() ? juce::Image() : picture.mainImage;
}

juce::Rectangle<int> NewsList::NewsItem::getPictureArea() const
{
    // Leaves 8 pixels above and below: a card 158 high has a square of 142. Heights under 16 give
    // an empty square, not a negative one.
    const int side = juce::jmax (0, getHeight() - 16);
    return { 8, 8, side, side };
}

// The text column starts at the card's height plus 8, right of the square picture. For a card of
// 386 by 158 it runs from x 166 for 204 pixels; the headline takes y 4 to 52, and the body starts
// at 56 with a height of 97 and at most five lines.
void NewsList::NewsItem::resized()
{
    const int w = getWidth(), h = getHeight();
    actionButton.setBounds (w - 110, h - 30, 100, 25);
    picture.setBounds (getPictureArea());
    headlineGlyphs.clear();
    headlineGlyphs.addCurtailedLineOfText (juce::Font (15.0f), headline, 0.0f, 0.0f, (float) juce::jmax (0, w - h - 24), true);
    // The line was laid out at the origin; this moves it into its place and centres it vertically
    // there.
    headlineGlyphs.justifyGlyphs (0, headlineGlyphs.getNumGlyphs(), (float) (h + 8), 4.0f, (float) juce::jmax (0, w - h - 24),
                                  (float) (h / 3 - 4), juce::Justification::centredLeft);
    bodyGlyphs.clear();
    bodyGlyphs.addFittedText (juce::Font (12.5f), body, (float) (h + 8), (float) (h / 3 + 4), (float) (w - h - 24),
                              (float) (2 * h / 3 - 8), juce::Justification::topLeft, 5);
}

void NewsList::NewsItem::paint (juce::Graphics& g)
{
    refreshColors();
    const int w = getWidth(), h = getHeight();
    const float fw = (float) w, fh = (float) h;
    const auto c = findColour (skinColour01);

    const auto* list = getParentComponent();
    // The whole area is filled first, as an opaque component must leave no pixel unpainted. A card
    // without a parent uses its own colour.
    g.fillAll ((list != nullptr ? *list : static_cast<const juce::Component&> (*this)).findColour (skinColour00));
    g.setColour (c);
    g.fillRoundedRectangle (1.0f, 1.0f, juce::jmax (0.0f, fw - 2.0f), juce::jmax (0.0f, fh - 2.0f), 4.0f);

    // A radial gradient from a brighter to a darker shade. The hue turns with the width, by 0.02
    // of the circle at 300 pixels.
    g.setGradientFill (juce::ColourGradient (c.withMultipliedBrightness (1.35f), 0.2f * fw, 0.2f * fh,
                                             c.withMultipliedBrightness (0.75f).withRotatedHue (fw / 15000.0f), 0.9f * fw, 0.9f * fh,
                                             true));
    g.drawRoundedRectangle (1.5f, 1.5f, juce::jmax (0.0f, fw - 3.0f), juce::jmax (0.0f, fh - 3.0f), 4.0f, 1.5f);
    g.drawRoundedRectangle (0.75f, 0.75f, juce::jmax (0.0f, fw - 1.5f), juce::jmax (0.0f, fh - 1.5f), 4.0f, 1.5f);

    g.setColour (findColour (skinColour06));
    headlineGlyphs.draw (g);
    bodyGlyphs.draw (g);
}

void NewsList::NewsItem::buttonClicked (juce::Button* b)
{
    if (b != &actionButton)
        return;
    const auto target = entry["action_url"].toString();
    const juce::URL address (target);
    // Local files, scripts and other schemes do nothing: only web addresses the client may fetch.
    if (! WebRequest::isAllowedAddress (address))
        return;
    // The test looks at the end of the whole address, so one with a query after ".zip" opens in
    // the browser.
    if (target.endsWith (".zip"))
        sharedData->getLibrary()->downloadFile (address);
    else
        SystemHandOver::launchInDefaultBrowser (address);
}

//==============================================================================
NewsList::NewsList() : ColorShiftingComponent ("NewsList")
{
    client.addChangeListener (this);
}

// The listener goes first, so no change message can start a rebuild while the cards are being
// deleted.
NewsList::~NewsList()
{
    client.removeChangeListener (this);
    for (int i = cards.size(); --i >= 0;)
        cards.remove (i);
}

void NewsList::requestNews()
{
    client.getNews();
}

void NewsList::paint (juce::Graphics& g)
{
    refreshColors();
    g.fillAll (findColour (skinColour00));
}

// At a width of 400 the step is 160: the cards start at y 2, 162 and 322, each 158 high. Three of
// them end at 480, so the list grows to 484. setSize calls this method again, but the height then
// suffices and it stops. The list only grows here; fewer cards later leave its height alone.
void NewsList::resized()
{
    if (cards.isEmpty())
        return;
    const int w = getWidth();
    const double step = w / 2.5;
    for (int i = 0; i < cards.size(); ++i)
        cards[i]->setBounds (2, (int) (i * step + 2.0), w - 14, (int) (step - 2.0));

    const int wanted = cards.getLast()->getBottom() + 4;
    if (getHeight() < wanted)
        setSize (w, wanted);
}

void NewsList::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    if (source != &client)
        return;

    // The stored address is compared without its parameters, so it must equal the base address and
    // path exactly, final slash included. If several replies match, the last one walked stays on
    // show.
    const auto news = apiBaseAddress() + newsPath;
    for (const auto& reply : takeReplySnapshot (client, pruneThreshold))
        if (reply.url.toString (false) == news)
            rebuild (reply.tree);
}

void NewsList::rebuild (const juce::ValueTree& reply)
{
    // The cards leave the component tree before they are deleted.
    removeAllChildren();
    for (int i = cards.size(); --i >= 0;)
        cards.remove (i);

    for (const auto& entry : reply)
    {
        // A list of objects is news; anything else in an answer is not.
        if (! entry.hasType ("object"))
            continue;
        if (cards.size() >= maxCards)
            break;

        auto* card = cards.add (new NewsItem (entry));
        if (entry.hasProperty ("news_image"))
            card->showPicture (entry["news_image"].toString());
        addAndMakeVisible (card);
    }
    // New cards don't change the list's size, so the layout has to be asked for.
    resized();
}

// Reads the file within the byte limit, then judges the size stated in its data without decoding
// the picture. A side of 4096 passes and 4097 fails; a size of zero or less is refused.
bool NewsList::isDecodablePicture (const juce::File& file)
{
    const auto bytes = readPictureBytes (file, maxPictureBytes);
    if (bytes.outcome != PictureBytes::read)
        return false;
    const auto size = statedPictureSize (bytes.data);
    return size.x > 0 && size.y > 0 && size.x <= maxPictureSide && size.y <= maxPictureSide;
}
