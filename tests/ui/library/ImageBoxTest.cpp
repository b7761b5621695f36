// The image box: placement of a picture, web pictures through its own client and the download
// cache, and pictures that are not what they claim.

#include "library/ImageBox.h"
#include "online/DownloadLocations.h"
#include "support/RepaintCounter.h"
#include "ui/library/MarketFixture.h"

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
    for (const auto& c : cases)
    {
        ImageBox box;
        box.setBounds (0, 0, 60, 60);
        box.setImageURL (storeAddress (c.path));
        ASSERT_TRUE (waitFor ([&] { return logged (juce::String ("market-store/") + c.path).size() == 1
                                           && ! box.isLoading(); })) << c.path;
        waitFor ([&] { return box.mainImage.isValid(); }, c.shown ? 10000 : 300);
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

TEST (ImageBoxFolder, AnotherFolderKeepsPicturesInsideIt)
{
    TempFolder folder;
    ImageBox box;
    box.folder = folder.get();
    const auto local = box.getLocalFileFor (juce::URL ("https://files.example.com/art/one.png"));
    EXPECT_TRUE (local.isAChildOf (folder.get())) << local.getFullPathName();
    EXPECT_EQ (box.getLocalFileFor (juce::URL ("https://files.example.com/%2e%2e/%2e%2e/x.png")), juce::File());
}
