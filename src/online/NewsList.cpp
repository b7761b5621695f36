#include "online/NewsList.h"

#include "library/LibraryManager.h"
#include "online/DownloadLocations.h"
#include "online/ReplySnapshot.h"
#include "online/SystemHandOver.h"
#include "online/WebRequest.h"
#include "online/WebSettings.h"
#include "ui/style/SkinColours.h"

namespace
{
const char* const newsPath = "marketing/get_news/";

juce::String cut (const juce::String& text, int length)
{
    return text.length() > length ? text.substring (0, length - 1) + juce::String::charToString (0x2026) : text;
}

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

//==============================================================================
NewsList::NewsItem::NewsItem (juce::ValueTree newsEntry)
    : ColorShiftingComponent ("NewsItem"), entry (std::move (newsEntry))
{
    headline = cut (entry["headline"].toString(), maxBodyLength);
    body = cut (entry["body"].toString(), maxBodyLength);

    const auto caption = entry["action"].toString();
    actionButton.setButtonText (cut (caption, maxCaptionLength));
    actionButton.addListener (this);
    addChildComponent (actionButton);
    actionButton.setVisible (caption.isNotEmpty());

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

void NewsList::NewsItem::setPicture (const juce::Image& decoded)
{
    picture = decoded;
    repaint();
}

juce::Rectangle<int> NewsList::NewsItem::getPictureArea() const
{
    const int side = juce::jmax (0, getHeight() - 16);
    return { 8, 8, side, side };
}

void NewsList::NewsItem::resized()
{
    const int w = getWidth(), h = getHeight();
    actionButton.setBounds (w - 110, h - 30, 100, 25);
    headlineGlyphs.clear();
    headlineGlyphs.addCurtailedLineOfText (juce::Font (15.0f), headline, 0.0f, 0.0f, (float) juce::jmax (0, w - h - 24), true);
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
    g.fillAll ((list != nullptr ? *list : static_cast<const juce::Component&> (*this)).findColour (skinColour00));
    g.setColour (c);
    g.fillRoundedRectangle (1.0f, 1.0f, juce::jmax (0.0f, fw - 2.0f), juce::jmax (0.0f, fh - 2.0f), 4.0f);

    g.setGradientFill (juce::ColourGradient (c.withMultipliedBrightness (1.35f), 0.2f * fw, 0.2f * fh,
                                             c.withMultipliedBrightness (0.75f).withRotatedHue (fw / 15000.0f), 0.9f * fw, 0.9f * fh,
                                             true));
    g.drawRoundedRectangle (1.5f, 1.5f, juce::jmax (0.0f, fw - 3.0f), juce::jmax (0.0f, fh - 3.0f), 4.0f, 1.5f);
    g.drawRoundedRectangle (0.75f, 0.75f, juce::jmax (0.0f, fw - 1.5f), juce::jmax (0.0f, fh - 1.5f), 4.0f, 1.5f);

    if (picture.isValid())
        g.drawImage (picture, getPictureArea().toFloat(), juce::RectanglePlacement::centred);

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

    const auto news = apiBaseAddress() + newsPath;
    for (const auto& reply : takeReplySnapshot (client, pruneThreshold))
    {
        const auto address = reply.url.toString (false);
        if (address.startsWith ("file"))
            takeFileReply (reply);
        else if (address == news)
            rebuild (reply.tree);
        else if (reply.text.isEmpty())
            // A picture download that failed: its address has nothing to show.
            for (auto it = pending.begin(); it != pending.end(); ++it)
                if (it->second == address)
                {
                    pictures[address] = {};
                    pending.erase (it);
                    break;
                }
    }
}

void NewsList::rebuild (const juce::ValueTree& reply)
{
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
        {
            const auto address = entry["news_image"].toString();
            const auto known = pictures.find (address);
            if (known != pictures.end())
                card->setPicture (known->second);
            else
                fetchPicture (address);
        }
        addAndMakeVisible (card);
    }
    resized();
}

void NewsList::fetchPicture (const juce::String& address)
{
    const juce::URL url (address);
    const auto file = WebRequest::isAllowedAddress (url) ? getLocalFileForDownload (url) : juce::File();
    if (file == juce::File())
    {
        pictures[address] = {};
        return;
    }
    for (const auto& [path, waiting] : pending)
        if (waiting == address)
            return;

    pending[file.getFullPathName()] = address;
    if (file.existsAsFile())
        decodePicture (address, file);
    else
        client.download (url);
}

void NewsList::takeFileReply (const API_Adaptor::Response& reply)
{
    const auto found = pending.find (reply.text.trim());
    if (found == pending.end())
        return;
    decodePicture (found->second, juce::File (found->first));
    client.removeResponse (reply);
}

void NewsList::decodePicture (const juce::String& address, const juce::File& file)
{
    juce::WeakReference<NewsList> list (this);
    client.addJob ([list, address, file]
    {
        juce::Image image;
        if (isDecodablePicture (file))
            image = juce::ImageFileFormat::loadFrom (file);
        if (image.isValid() && juce::jmax (image.getWidth(), image.getHeight()) > keptPictureSide)
        {
            const double scale = keptPictureSide / (double) juce::jmax (image.getWidth(), image.getHeight());
            image = image.rescaled (juce::jmax (1, juce::roundToInt (image.getWidth() * scale)),
                                    juce::jmax (1, juce::roundToInt (image.getHeight() * scale)),
                                    juce::Graphics::mediumResamplingQuality);
        }
        juce::MessageManager::callAsync ([list, address, image]
        {
            if (list != nullptr)
                list->pictureArrived (address, image);
        });
    });
}

void NewsList::pictureArrived (const juce::String& address, const juce::Image& image)
{
    for (auto it = pending.begin(); it != pending.end();)
        it = it->second == address ? pending.erase (it) : std::next (it);
    pictures[address] = image;
    for (auto* card : cards)
        if (card->entry["news_image"].toString() == address)
            card->setPicture (image);
}

bool NewsList::isDecodablePicture (const juce::File& file)
{
    if (! file.existsAsFile() || file.getSize() > maxPictureBytes)
        return false;
    juce::FileInputStream in (file);
    if (! in.openedOk())
        return false;
    const auto size = statedSize (in);
    return size.x > 0 && size.y > 0 && size.x <= maxPictureSide && size.y <= maxPictureSide;
}
