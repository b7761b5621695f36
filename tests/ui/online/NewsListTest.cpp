// The news list against the real service: cards in the answer's order and their layout, the
// pictures, the actions (pack installs, web pages, and addresses that must do nothing) and
// answers that carry no news.

#include "online/NewsList.h"

#include "library/LibraryManager.h"
#include "online/DownloadLocations.h"
#include "support/ScopedHook.h"
#include "ui/style/PictureFiles.h"
#include "ui/style/PictureReader.h"

#include <atomic>
#include <functional>

#include "online/WebSettings.h"
#include "support/TestPictures.h"
#include "support/HeldPictureDecodes.h"
#include "ui/online/MakerContentFixture.h"
#include "ui/style/SkinColours.h"

namespace
{
class NewsListTest : public MakerContentFixture
{
protected:
    /** Stores an answer as if the service had given it, and tells the list. */
    void answer (NewsList& list, const juce::String& json)
    {
        list.client.saveResponse (juce::URL (service.baseAddress() + "marketing/get_news/").withParameter ("OS", "Linux"), json);
        list.client.sendSynchronousChangeMessage();
    }

    static juce::StringArray headlines (const NewsList& list)
    {
        juce::StringArray h;
        for (auto* card : list.cards)
            h.add (card->entry["headline"].toString());
        return h;
    }
};

TEST_F (NewsListTest, CardsFollowTheAnswerInOrderWithTheirPictures)
{
    importCatalogue ({ { "news.tsv", { "headline\tbody\timage\taction\taction_url",
                                       "Third\tA picture\tnews/red.png\t\t" } } },
                     { { "news/red.png", redPng() } });

    NewsList list;
    list.setSize (400, 300);
    list.requestNews();
    ASSERT_TRUE (waitFor ([&] { return list.cards.size() == 3; }));
    EXPECT_EQ (headlines (list), juce::StringArray ({ "Third", "Second", "First" }));
    EXPECT_TRUE (logged ("marketing/get_news/")[0].endsWith ("OS=Linux"));

    // Cards 160 apart in a list 400 wide; the list grows to hold them.
    const int tops[] = { 2, 162, 322 };
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ (list.cards[i]->getBounds(), juce::Rectangle<int> (2, tops[i], 386, 158)) << i;
    EXPECT_EQ (list.getHeight(), 484);
    list.setSize (400, 600);
    EXPECT_EQ (list.getHeight(), 600) << "a higher list keeps its height";
    EXPECT_EQ (list.cards[2]->getY(), 322);

    // The real PNG shows in the first card's square; "Second" names a picture the store lacks.
    ASSERT_TRUE (waitFor ([&] { return list.cards[0]->getPicture().isValid(); }));
    const auto shot = list.cards[0]->createComponentSnapshot (list.cards[0]->getLocalBounds());
    const auto inPicture = shot.getPixelAt (75, 79);
    EXPECT_GT (inPicture.getRed(), 200);
    EXPECT_LT (inPicture.getGreen(), 60);
    EXPECT_FALSE (list.cards[1]->getPicture().isValid());
    EXPECT_FALSE (list.cards[2]->actionButton.isVisible()) << "no action, no button";
    EXPECT_TRUE (list.cards[1]->actionButton.isVisible());
    EXPECT_EQ (list.cards[1]->actionButton.getButtonText(), "Get it");

    // A second change message rebuilds the same cards, picture included.
    list.client.sendSynchronousChangeMessage();
    EXPECT_EQ (headlines (list), juce::StringArray ({ "Third", "Second", "First" }));
    EXPECT_TRUE (waitFor ([&] { return list.cards[0]->getPicture().isValid(); }));
    EXPECT_EQ (logged ("market-store/news/red.png").size(), 1) << "each picture is fetched once";

    // An empty answer removes every card.
    answer (list, "");
    EXPECT_TRUE (list.cards.isEmpty());
    EXPECT_EQ (list.getNumChildComponents(), 0);
}

TEST_F (NewsListTest, AGifShowsOnItsFirstDownloadAndOnlyAPictureWithinTheLimitIsKept)
{
    // One GIF picture; one GIF whose screen is 1 x 1 and whose picture is 5000 x 5000.
    const auto gif = rondivo::test::gifPicture (40, 30, false);
    const auto tall = rondivo::test::gifWithScreen (1, 1, 5000, 5000);
    ASSERT_GT (tall.getSize(), 0u);
    ASSERT_LT ((juce::int64) tall.getSize(), NewsList::maxPictureBytes);
    importCatalogue ({ { "news.tsv", { "headline\tbody\timage\taction\taction_url",
                                       "Moving\tA GIF\tnews/moving.gif\t\t",
                                       "Tall\tA GIF hiding its size\tnews/tall.gif\t\t" } } },
                     { { "news/moving.gif", gif }, { "news/tall.gif", tall } });

    NewsList list;
    list.setSize (400, 300);
    list.requestNews();
    ASSERT_TRUE (waitFor ([&] { return list.cards.size() >= 2; }));
    const auto card = [&list] (const char* headline)
    {
        for (auto* c : list.cards)
            if (c->entry["headline"].toString() == headline)
                return c;
        return static_cast<NewsList::NewsItem*> (nullptr);
    };
    ASSERT_TRUE (card ("Moving") != nullptr && card ("Tall") != nullptr);

    // Both pictures arrive; the GIF shows from this first download, as it is, in its colours.
    ASSERT_TRUE (waitFor ([&] { return logged ("market-store/news/moving.gif").size() == 1 && logged ("market-store/news/tall.gif").size() == 1
                                       && ! card ("Moving")->picture.isLoading() && ! card ("Tall")->picture.isLoading(); }));
    ASSERT_TRUE (waitFor ([&] { return card ("Moving")->getPicture().isValid(); }));
    const auto shown = card ("Moving")->getPicture();
    EXPECT_EQ (shown.getBounds(), juce::Rectangle<int> (0, 0, 40, 30));
    EXPECT_EQ (shown.getPixelAt (20, 5), rondivo::test::gifTop);

    // The 5000 x 5000 picture is beyond the 4096 limit whatever its screen says: not decoded, not kept.
    auto* hiding = card ("Tall");
    ASSERT_TRUE (waitFor ([&] { return ! hiding->picture.isReading(); }));
    EXPECT_FALSE (hiding->getPicture().isValid());
    const auto local = hiding->picture.getLocalFileFor (juce::URL (hiding->entry["news_image"].toString()));
    ASSERT_TRUE (local.existsAsFile());
    EXPECT_FALSE (NewsList::isDecodablePicture (local));
    EXPECT_EQ (statedPictureSize (local), juce::Point<juce::int64> (5000, 5000));
}

TEST_F (NewsListTest, PicturesAreDecodedOffTheMessageThreadAndAPictureChangedBetweenOpeningsShowsAsItIsNow)
{
    const auto bluePng = []
    {
        juce::Image image (juce::Image::RGB, 40, 30, true);
        juce::Graphics (image).fillAll (juce::Colours::blue);
        juce::MemoryOutputStream out;
        juce::PNGImageFormat().writeImageToStream (image, out);
        return out.getMemoryBlock();
    }();
    importCatalogue ({ { "news.tsv", { "headline\tbody\timage\taction\taction_url", "Pictured\tA picture\tnews/first.png\t\t",
                                       "Elsewhere\tAnother picture\tnews/second.png\t\t" } } },
                     { { "news/first.png", redPng() }, { "news/second.png", bluePng } });

    // Every decode is held on the reader's thread until the test lets it go; meanwhile the
    // message thread turns freely and the card says that it is reading.
    rondivo::test::HeldPictureDecodes held;
    auto& decodes = held.decodes;

    const auto pictured = [] (NewsList& list)
    {
        for (auto* c : list.cards)
            if (c->entry["headline"].toString() == "Pictured")
                return c;
        return static_cast<NewsList::NewsItem*> (nullptr);
    };
    const auto openAndShow = [&] (const std::function<void (NewsList&)>& ask, juce::Colour expected)
    {
        NewsList list;
        list.setSize (400, 300);
        held.holdNext();
        const int before = decodes.load();
        ask (list);
        ASSERT_TRUE (waitFor ([&] { return pictured (list) != nullptr && pictured (list)->picture.isReading() && decodes.load() > before; }));
        auto* card = pictured (list);
        EXPECT_TRUE (card->picture.isReading());
        EXPECT_FALSE (card->getPicture().isValid());
        // The message loop runs while the picture decodes.
        std::atomic<bool> turned { false };
        juce::MessageManager::callAsync ([&turned] { turned = true; });
        EXPECT_TRUE (waitFor ([&] { return turned.load(); }));
        held.release();
        ASSERT_TRUE (waitFor ([&] { return card->getPicture().isValid(); }));
        EXPECT_EQ (card->getPicture().getPixelAt (20, 15), expected);
        EXPECT_FALSE (card->picture.isReading());
    };

    // First opening: the service's picture, fetched and decoded.
    openAndShow ([] (NewsList& list) { list.requestNews(); }, juce::Colours::red);
    const auto firstAddress = storeAddress ("news/first.png");
    const auto firstLocal = getLocalFileForDownload (juce::URL (firstAddress));
    ASSERT_TRUE (firstLocal.existsAsFile());

    // The file kept from it changes before the next opening: the card shows it as it is now.
    ASSERT_TRUE (firstLocal.replaceWithData (bluePng.getData(), bluePng.getSize()));
    openAndShow ([this] (NewsList& list) { list.requestNews(); }, juce::Colours::blue);

    // The item now names another picture (one another item brought): that one is shown, never the old one.
    openAndShow ([&] (NewsList& list)
                 {
                     answer (list, "[{\"headline\": \"Pictured\", \"news_image\": \"" + storeAddress ("news/second.png") + "\"}]");
                 },
                 juce::Colours::blue);
    EXPECT_EQ (logged ("market-store/news/second.png").size(), 1);
    EXPECT_EQ (held.onMessageThread.load(), 0);
}

TEST_F (NewsListTest, AZipActionInstallsThePackAndOtherActionsOpenOnlyWebPages)
{
    importFreePack();
    importCatalogue ({ { "news.tsv", { "headline\tbody\timage\taction\taction_url",
                                       "Free pack\tTake it\t\tInstall\tpacks/4/News Pack.zip" } } });
    const auto gift = appDir.getChildFile ("Presets/Rondivo/News Pack/Gift.fx");
    gift.deleteFile();

    NewsList list;
    list.setSize (400, 300);
    list.requestNews();
    ASSERT_TRUE (waitFor ([&] { return list.cards.size() == 3; }));
    auto* card = list.cards[0];
    ASSERT_EQ (card->entry["headline"].toString(), "Free pack");
    const auto zipAddress = card->entry["action_url"].toString();
    ASSERT_TRUE (zipAddress.endsWith (".zip")) << zipAddress;

    card->buttonClicked (&card->actionButton);
    EXPECT_TRUE (waitFor ([&] { return gift.existsAsFile() && wasShown ("New Presets Installed"); }));
    EXPECT_TRUE (pages.isEmpty());

    struct Case { juce::String actionUrl; bool toBrowser; };
    const Case cases[] = {
        { zipAddress.dropLastCharacters (4) + ".ZIP", true },      // capitals: a web page, not a pack
        { "https://www.example.com/news", true },
        { "http://www.example.com/news", false },                  // plain http only on loopback
        { "http://www.example.com/pack.zip", false },
        { "file:///etc/passwd", false },
        { "javascript:alert(1)", false },
        { "/home/user/pack.zip", false },
        { "ftp://example.com/pack.zip", false },
        { "data:text/html,hello", false },
        { "", false },
    };
    auto* library = shared->getLibrary();
    for (const auto& c : cases)
    {
        pages.clear();
        juce::ValueTree entry ("object");
        entry.setProperty ("headline", "x", nullptr).setProperty ("action", "Go", nullptr).setProperty ("action_url", c.actionUrl, nullptr);
        NewsList::NewsItem item (entry);
        item.buttonClicked (&item.actionButton);
        EXPECT_EQ (pages.size(), c.toBrowser ? 1 : 0) << c.actionUrl;
        if (c.toBrowser)
            EXPECT_EQ (pages[0], c.actionUrl);
        const juce::ScopedLock sl (library->webClient.requestLock);
        EXPECT_TRUE (library->webClient.requests.isEmpty()) << c.actionUrl << ": nothing goes to the library";
    }

    // A 10 KB caption is cut to what a button can show.
    juce::ValueTree entry ("object");
    entry.setProperty ("action", juce::String::repeatedString ("A", 10240), nullptr);
    NewsList::NewsItem item (entry);
    EXPECT_LE (item.actionButton.getButtonText().length(), NewsList::NewsItem::maxCaptionLength);
    EXPECT_TRUE (item.actionButton.isVisible());
}

TEST_F (NewsListTest, AnswersWithoutNewsLeaveNoCards)
{
    NewsList list;
    list.setSize (400, 300);
    answer (list, R"([{"headline": "One"}, {"headline": "Two"}])");
    ASSERT_EQ (list.cards.size(), 2);

    juce::StringArray entries;
    for (int i = 0; i < 10000; ++i)
        entries.add (R"({"headline": "n)" + juce::String (i) + "\"}");
    const auto many = "[" + entries.joinIntoString (",") + "]";

    struct Case { const char* what; juce::String json; int cards; };
    const Case cases[] = {
        { "object", R"({"headline": "not a list"})", 0 },
        { "object holding a list", R"({"news": [{"headline": "x"}]})", 0 },
        { "not JSON", "<html>500 Internal Server Error</html>", 0 },
        { "empty list", "[]", 0 },
        { "list of scalars", "[1, 2, \"three\"]", 0 },
        { "10,000 entries", many, NewsList::maxCards },
        { "empty", "", 0 },
    };
    for (const auto& c : cases)
    {
        answer (list, c.json);
        EXPECT_EQ (list.cards.size(), c.cards) << c.what;
    }
}

TEST_F (NewsListTest, PicturesAreShownOnlyFromWebAddressesAndOnlyWhenTheyArePictures)
{
    rondivo::test::TempFolder files;
    auto write = [&files] (const char* name, const juce::MemoryBlock& data)
    {
        (files / name).replaceWithData (data.getData(), data.getSize());
        return files / name;
    };
    // A PNG header claiming 100000 x 100000: decoding it would take tens of gigabytes.
    auto huge = redPng();
    static_cast<juce::uint8*> (huge.getData())[17] = 0x01;
    static_cast<juce::uint8*> (huge.getData())[21] = 0x01;
    juce::MemoryOutputStream jpeg;
    {
        juce::Image image (juce::Image::RGB, 20, 10, true);
        juce::JPEGImageFormat().writeImageToStream (image, jpeg);
    }

    struct Case { juce::File file; bool decodable; };
    const Case cases[] = {
        { write ("red.png", redPng()), true },
        { write ("photo.jpg", jpeg.getMemoryBlock()), true },
        { write ("words.png", bytes ("these are words, not a picture")), false },
        { write ("huge.png", huge), false },
        { write ("empty.png", {}), false },
        { files / "missing.png", false },
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ (NewsList::isDecodablePicture (c.file), c.decodable) << c.file.getFileName();
        // A card's image box keeps the same rule.
        NewsList::NewsItem card (juce::ValueTree ("object"));
        card.picture.setImageFile (c.file);
        ASSERT_TRUE (waitFor ([&] { return ! card.picture.isReading(); })) << c.file.getFileName();
        EXPECT_EQ (card.picture.mainImage.isValid(), c.decodable) << c.file.getFileName();
    }

    // Addresses that are not allowed web addresses are never fetched nor shown.
    NewsList list;
    list.setSize (400, 300);
    const auto json = juce::String (R"J([{"headline": "a", "news_image": "file:///etc/hosts"},
                                        {"headline": "b", "news_image": "http://www.example.com/x.png"},
                                        {"headline": "c", "news_image": "javascript:alert(1)"}])J");
    answer (list, json);
    ASSERT_EQ (list.cards.size(), 3);
    EXPECT_FALSE (list.client.isDownloading());
    {
        const juce::ScopedLock sl (list.client.requestLock);
        EXPECT_TRUE (list.client.requests.isEmpty());
    }
    for (auto* card : list.cards)
    {
        EXPECT_FALSE (card->getPicture().isValid());
        EXPECT_TRUE (card->picture.getImageURL().isEmpty());
        EXPECT_FALSE (card->picture.isLoading());
    }
}
} // namespace
