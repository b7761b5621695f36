// The image box: placement of a picture, web pictures through its own client and the download
// cache, and pictures that are not what they claim.

#include "library/ImageBox.h"
#include "online/DownloadLocations.h"
#include "support/RepaintCounter.h"
#include "support/TestPictures.h"
#include "ui/library/MarketFixture.h"
#include "support/ScopedHook.h"
#include "ui/style/PictureFiles.h"
#include "ui/style/PictureReader.h"
#include "ui/style/StyleSheet.h"
#include "ui/style/TextContrast.h"

using namespace rondivo::test;

namespace
{
juce::Image boxSnapshot (ImageBox& box)
{
    return box.createComponentSnapshot (box.getLocalBounds(), false, 1.0f);
}

bool isReddish (juce::Colour c) { return c.getRed() > 150 && c.getBlue() < 100; }
bool isBluish (juce::Colour c)  { return c.getBlue() > 150 && c.getRed() < 100; }

juce::Image redBluePicture()
{
    const auto data = pngPicture();
    return juce::ImageFileFormat::loadFrom (data.getData(), data.getSize());
}

class ImageBoxService : public MarketFixture {};

/** Pack artwork as it may come from a service: whole pictures of each format, 200 damaged copies
    of each (of the GIFs half plain, half interlaced), the crafted GIF, words and a picture of 50 MB. Every file is named as the box takes
    pictures (".png" or ".jpg"), whatever its bytes are. */
struct ServedPicture
{
    enum Kind { whole, damaged, refused };
    juce::String path;
    juce::MemoryBlock data;
    Kind kind;
};

const std::vector<ServedPicture>& servedPictures()
{
    static const auto pictures = []
    {
        juce::PNGImageFormat png;
        juce::JPEGImageFormat jpeg;
        struct Source { const char* name; juce::MemoryBlock data; const char* extension; juce::int64 seed; int copies; };
        const Source sources[] = { { "png", detailedPicture (png, 48, 32), ".png", 7901, 200 },
                                   { "jpeg", detailedPicture (jpeg, 48, 32), ".jpg", 7902, 200 },
                                   { "gif", gifPicture (48, 32, false, true), ".png", 7903, 100 },
                                   { "interlaced gif", gifPicture (48, 32, true), ".jpg", 7904, 100 } };
        std::vector<ServedPicture> all;
        auto add = [&all] (const juce::String& extension, const juce::MemoryBlock& data, ServedPicture::Kind kind)
        {
            all.push_back ({ "packs/" + juce::String (1000 + (int) all.size()) + "/art" + extension, data, kind });
        };
        for (const auto& source : sources)
        {
            add (source.extension, source.data, ServedPicture::whole);
            for (const auto& copy : damagedCopies (source.data, source.seed, source.copies))
                add (source.extension, copy, ServedPicture::damaged);
        }
        add (".png", craftedGif(), ServedPicture::refused);
        add (".jpg", craftedGif(), ServedPicture::refused);
        add (".png", juce::MemoryBlock ("<html>not found</html>", 22), ServedPicture::refused);
        // A whole GIF with zeros after it up to 50 MB: past the box's size limit.
        auto huge = gifPicture (48, 32, false);
        huge.setSize (50 * 1024 * 1024, true);
        add (".png", huge, ServedPicture::refused);
        return all;
    }();
    return pictures;
}

rondivo::test::ServiceFixture::Options servedPicturesCatalogue (const juce::File& folder)
{
    auto options = marketCatalogue (folder);
    const auto packs = folder.getChildFile ("packs.tsv");
    juce::String rows;
    for (const auto& picture : servedPictures())
    {
        const auto id = picture.path.fromFirstOccurrenceOf ("/", false, false).upToFirstOccurrenceOf ("/", false, false);
        rows << id << "\tpreset\tRondivo\tArt " << id << "\t\t0\t" << picture.path << "\t\n";
        const auto file = folder.getChildFile ("files").getChildFile (picture.path);
        file.getParentDirectory().createDirectory();
        file.replaceWithData (picture.data.getData(), picture.data.getSize());
    }
    packs.replaceWithText (packs.loadFileAsString() + rows);
    return options;
}

class DownloadedPictures : public MarketFixture
{
protected:
    DownloadedPictures() : MarketFixture (servedPicturesCatalogue) {}
};
} // namespace

TEST (ImageBoxPlacement, TilesOrCoversAWidePictureInASquareBox)
{
    ImageBox box;
    box.setBounds (0, 0, 100, 100);
    box.setImage (redBluePicture());

    // Tiled: scaled so its shorter side fits (200 x 100), so the box shows its red left part.
    ASSERT_TRUE (box.scaledImage.isValid());
    EXPECT_EQ (box.scaledImage.getBounds(), juce::Rectangle<int> (0, 0, 200, 100));
    auto tiled = boxSnapshot (box);
    EXPECT_TRUE (isReddish (tiled.getPixelAt (25, 50))) << tiled.getPixelAt (25, 50).toDisplayString (true);
    EXPECT_TRUE (isReddish (tiled.getPixelAt (75, 50))) << tiled.getPixelAt (75, 50).toDisplayString (true);

    // Covered: 50 px cut from each side, so the middle of the picture (red | blue) is seen.
    box.placementMode = 0;
    auto covered = boxSnapshot (box);
    EXPECT_TRUE (isReddish (covered.getPixelAt (25, 50))) << covered.getPixelAt (25, 50).toDisplayString (true);
    EXPECT_TRUE (isBluish (covered.getPixelAt (75, 50))) << covered.getPixelAt (75, 50).toDisplayString (true);
}

TEST (ImageBoxPlacement, ZeroSizedBoxKeepsNoScaledPictureAndShadeDarkens)
{
    ImageBox box;
    box.setImage (redBluePicture());
    for (auto size : { juce::Rectangle<int> (0, 0, 0, 50), juce::Rectangle<int> (0, 0, 50, 0) })
    {
        box.setBounds (size);
        EXPECT_FALSE (box.scaledImage.isValid()) << size.toString();
    }

    box.setBounds (0, 0, 80, 80);
    const auto plain = boxSnapshot (box);
    box.drawShade = true;
    const auto shaded = boxSnapshot (box);
    // Towards the corners the shade is opaque and dark.
    EXPECT_LT (shaded.getPixelAt (75, 75).getBrightness(), plain.getPixelAt (75, 75).getBrightness() * 0.5f);

    box.setImage ({});
    EXPECT_FALSE (box.scaledImage.isValid());
}

TEST (ImageBoxPlacement, LocalFilesAndTextsThatNameNoPicture)
{
    TempFolder folder;
    const auto picture = folder / "art.png";
    const auto data = pngPicture();
    picture.replaceWithData (data.getData(), data.getSize());
    const auto words = folder / "words.png";
    words.replaceWithText ("not a picture");

    ImageBox box;
    box.setBounds (0, 0, 100, 100);
    box.setImageURL (picture.getFullPathName());
    EXPECT_TRUE (box.isReading()) << "read by the picture reader, not here";
    EXPECT_FALSE (box.mainImage.isValid());
    ASSERT_TRUE (pumpUntil ([&] { return ! box.isReading(); }, 20000));
    EXPECT_EQ (box.mainImage.getWidth(), 200);

    struct Case { juce::String text; bool keepsPicture; };
    const Case cases[] = {
        { "relative/art.png", true },               // neither web nor absolute: only remembered
        { words.getFullPathName(), false },         // not a picture
        { (folder / "missing.png").getFullPathName(), false },
        { "", false },
    };
    for (const auto& c : cases)
    {
        box.setImageURL (picture.getFullPathName());
        box.setImageURL (c.text);
        ASSERT_TRUE (pumpUntil ([&] { return ! box.isReading(); }, 20000)) << c.text;
        EXPECT_EQ (box.getImageURL(), c.text);
        EXPECT_EQ (box.mainImage.isValid(), c.keepsPicture) << c.text;
    }
}

TEST_F (ImageBoxService, WebPictureDownloadsOnceAndIsCachedAfterwards)
{
    const auto address = storeAddress ("packs/1/art.png");
    {
        int repaints = 0;
        ImageBox box;
        box.setBounds (0, 0, 100, 100);
        box.setVisible (true);
        box.setCachedComponentImage (new RepaintCounter (repaints));   // the box owns it from here
        repaints = 0;                                                  // installing it repainted once
        box.setImageURL (address);
        box.setImageURL (address);
        EXPECT_EQ (repaints, 1) << "the same address again repaints nothing";
        EXPECT_FALSE (box.mainImage.isValid());
        ASSERT_TRUE (waitFor ([&] { return box.mainImage.isValid(); }));
        EXPECT_EQ (box.mainImage.getWidth(), 200);
        EXPECT_EQ (logged ("market-store/packs/1/art.png").size(), 1);
        EXPECT_TRUE (getLocalFileForDownload (juce::URL (address)).existsAsFile());
    }

    // A second box finds the file on disk and asks nothing.
    ImageBox again;
    again.setBounds (0, 0, 100, 100);
    again.setImageURL (address);
    ASSERT_TRUE (waitFor ([&] { return ! again.isReading(); }));
    EXPECT_TRUE (again.mainImage.isValid());
    pumpUntil ([] { return false; }, 300);
    EXPECT_EQ (logged ("market-store/packs/1/art.png").size(), 1);
}

TEST_F (ImageBoxService, DownloadedFilesAreTakenOnlyWhenTheyArePictures)
{
    struct Case { const char* path; bool shown; };
    const Case cases[] = {
        { "packs/4/ART.PNG", true },    // extension in capitals
        { "packs/5/art.jpg", true },
        { "packs/6/text.png", false },  // a text file
        { "packs/7/cut.png", false },   // cut off
        { "packs/8/cut.jpg", false },
    };
    // The download's end reaches the box one message later than the client stops: only a read
    // the reader has taken up and answered says the box is done with the file.
    std::atomic<int> reads { 0 };
    ScopedHook<std::function<void()>> count { PictureReader::setDecodeHookForTesting, [&] { ++reads; } };
    for (const auto& c : cases)
    {
        ImageBox box;
        box.setBounds (0, 0, 60, 60);
        const int before = reads.load();
        box.setImageURL (storeAddress (c.path));
        ASSERT_TRUE (waitFor ([&] { return logged (juce::String ("market-store/") + c.path).size() == 1
                                           && ! box.isLoading(); })) << c.path;
        ASSERT_TRUE (waitFor ([&] { return reads.load() > before && ! box.isReading(); })) << c.path;
        EXPECT_EQ (box.mainImage.isValid(), c.shown) << c.path;
        EXPECT_NO_FATAL_FAILURE (boxSnapshot (box));
    }
}

TEST_F (ImageBoxService, HostileAddressesFetchNothing)
{
    ImageBox box;
    box.setBounds (0, 0, 60, 60);
    for (auto path : { "market-store/../../etc/passwd", "market-store/%2e%2e%2f%2e%2e%2fsecret.png",
                       "%2e%2e/%2e%2e/x.png", "~/x.png", "null" })
    {
        box.setImageURL (service.baseAddress() + path);
        const auto local = getLocalFileForDownload (juce::URL (service.baseAddress() + path));
        EXPECT_TRUE (local == juce::File() || local.isAChildOf (downloadDirectory)) << path;
    }
    pumpUntil ([&] { return ! box.isLoading(); }, 10000);
    EXPECT_FALSE (box.mainImage.isValid());
    EXPECT_FALSE (downloadDirectory.getParentDirectory().getChildFile ("secret.png").exists());
}

TEST_F (ImageBoxService, DotsShowOnlyWhileTheClientWorks)
{
    ImageBox box;
    box.setBounds (0, 0, 120, 90);
    box.setImage ({});   // the blank starting picture would hide the dots
    const auto idle = boxSnapshot (box);

    juce::WaitableEvent release;
    std::atomic<bool> started { false };
    box.client.addJob ([&] { started = true; release.wait (20000); });
    ASSERT_TRUE (waitFor ([&] { return started.load(); }));
    ASSERT_TRUE (box.isLoading());
    const auto loading = boxSnapshot (box);
    EXPECT_FALSE (samePixels (idle, loading));

    release.signal();
    ASSERT_TRUE (waitFor ([&] { return ! box.isLoading(); }));
    EXPECT_TRUE (samePixels (idle, boxSnapshot (box)));
}

TEST (ImageBoxReading, WhileAPictureDecodesTheBoxSaysItIsReadingInBothSkins)
{
    TempFolder folder;
    const auto file = folder / "art.png";
    const auto data = pngPicture();
    file.replaceWithData (data.getData(), data.getSize());

    std::atomic<int> decodes { 0 };
    juce::WaitableEvent letGo;
    ScopedHook<std::function<void()>> hold { PictureReader::setDecodeHookForTesting, [&]
    {
        ++decodes;
        letGo.wait (30000);   // only ends a hung run
    } };

    auto& skin = StyleSheet::installIfNeeded();
    const juce::Colour seeds[] = { StyleSheet::defaultSeed(), juce::Colours::skyblue.withBrightness (0.7f) };
    for (const auto& seed : seeds)
    {
        skin.buildColors (seed, StyleSheet::defaultSat, StyleSheet::defaultContrast);
        const auto what = juce::String (skin.isDark() ? "dark" : "light");
        ImageBox box;
        box.setBounds (0, 0, 120, 90);
        box.setImage ({});
        const auto idle = boxSnapshot (box);

        const int before = decodes.load();
        box.setImageFile (file);
        ASSERT_TRUE (pumpUntil ([&] { return decodes.load() > before; }, 20000)) << what;
        ASSERT_TRUE (box.isReading()) << what;
        const auto reading = boxSnapshot (box);
        EXPECT_FALSE (samePixels (idle, reading)) << what;

        // The sign stands out from the box's ground.
        const auto ground = box.findColour (skinColour01).withAlpha (1.0f);
        double strongest = 1.0;
        for (int y = 0; y < 60; ++y)
            for (int x = 0; x < 120; ++x)
                strongest = juce::jmax (strongest, contrastRatio (reading.getPixelAt (x, y), ground));
        EXPECT_GE (strongest, minTextContrast) << what;

        letGo.signal();
        ASSERT_TRUE (pumpUntil ([&] { return ! box.isReading(); }, 20000)) << what;
        EXPECT_EQ (box.mainImage.getWidth(), 200) << what;
    }
    skin.buildColors (StyleSheet::defaultSeed(), StyleSheet::defaultSat, StyleSheet::defaultContrast);
}

TEST (ImageBoxFolder, AnotherFolderKeepsPicturesInsideIt)
{
    TempFolder folder;
    ImageBox box;
    box.folder = folder.get();
    const auto local = box.getLocalFileFor (juce::URL ("https://files.example.com/art/one.png"));
    EXPECT_TRUE (local.isAChildOf (folder.get())) << local.getFullPathName();
    EXPECT_EQ (box.getLocalFileFor (juce::URL ("https://files.example.com/%2e%2e/%2e%2e/x.png")), juce::File());
}

// Whatever a downloaded picture's bytes are, the box decodes them only through the guarded
// readers: whole pictures of each format show at their size, a damaged copy shows exactly when its
// bytes decode directly, and the crafted GIF, words and a file over the size limit show nothing.
// In the sanitized build no decoder may report anything on the way.
TEST_F (DownloadedPictures, EveryServedPictureDecodesThroughTheGuardedReadersOrGivesNothing)
{
    int damagedShown = 0, damagedRefused = 0;
    for (const auto& picture : servedPictures())
    {
        const auto address = storeAddress (picture.path);
        const auto local = getLocalFileForDownload (juce::URL (address));
        ImageBox box;
        box.setBounds (0, 0, 40, 40);
        box.setImageURL (address);
        // The box removes a finished download's reply once it has decoded the file.
        const auto taken = [&box]
        {
            const juce::ScopedLock sl (box.client.responseLock);
            return box.client.responses.isEmpty();
        };
        ASSERT_TRUE (waitFor ([&] { return ! box.isLoading() && local.existsAsFile() && taken() && ! box.isReading(); })) << picture.path;
        ASSERT_EQ (local.getSize(), (juce::int64) picture.data.getSize()) << picture.path;

        switch (picture.kind)
        {
            case ServedPicture::whole:
                EXPECT_EQ (box.mainImage.getBounds(), juce::Rectangle<int> (0, 0, 48, 32)) << picture.path;
                break;
            case ServedPicture::refused:
                EXPECT_FALSE (box.mainImage.isValid()) << picture.path;
                break;
            case ServedPicture::damaged:
            {
                const auto direct = decodePicture (picture.data);
                EXPECT_EQ (box.mainImage.isValid(), direct.isValid()) << picture.path;
                if (box.mainImage.isValid() && direct.isValid())
                {
                    EXPECT_EQ (box.mainImage.getBounds(), direct.getBounds()) << picture.path;
                }
                (box.mainImage.isValid() ? damagedShown : damagedRefused)++;
                break;
            }
        }
        local.deleteFile();
    }
    // The damaged copies reach the decoders' inner parts: some still decode, more do not.
    EXPECT_GT (damagedShown, 20);
    EXPECT_GT (damagedRefused, 100);
}
