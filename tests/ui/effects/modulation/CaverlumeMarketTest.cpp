// The convolution reverb's editor against the real service: its browser is a market search of
// the unit's own presets, and the picture of the space arrives through the image box's download.

#include "effects/modulation/Caverlume.h"
#include "effects/modulation/CaverlumeUI.h"

#include "effects/modulation/CaverlumeRig.h"
#include "library/ValueTreeTable.h"
#include "ui/library/MarketFixture.h"

using namespace rondivo::test;

namespace
{
/** The market catalogue plus a pack of the reverb with one preset and a clip whose thumb is a
    real picture. */
ServiceFixture::Options caverlumeCatalogue (const juce::File& folder)
{
    auto o = marketCatalogue (folder);
    const auto append = [&folder] (const char* table, const juce::String& row)
    {
        const auto f = folder.getChildFile (table);
        f.replaceWithText (f.loadFileAsString().trimEnd() + "\n" + row + "\n");
    };
    append ("packs.tsv", "9\tpreset\tCaverlume\tCaves\t\t0\t\t");
    append ("presets.tsv", "30\t9\tCaverlume\tStone Room\t0\t8.28\t\t\tpresets/stone.fx\t25\t");
    append ("clips.tsv", "25\t9\tStone Room\tstone.wav\tCaves\tCaves\tambient\tone-shot\t0\t4\t0\t\t\tclips/25/stone.png");
    const auto picture = folder.getChildFile ("files/clips/25/stone.png");
    picture.getParentDirectory().createDirectory();
    const auto png = pngPicture();
    picture.replaceWithData (png.getData(), png.getSize());
    return o;
}

class CaverlumeMarket : public MarketFixture
{
protected:
    CaverlumeMarket() : MarketFixture (caverlumeCatalogue) {}
};

juce::StringArray rowNames (const juce::ValueTree& pack)
{
    juce::StringArray out;
    for (const auto& r : pack.getChildWithName ("presets"))
        out.add (r["name"].toString());
    return out;
}
} // namespace

TEST_F (CaverlumeMarket, TheBrowserSearchesTheUnitsPresetsWithItsOwnColumns)
{
    CaverlumeRig rig;
    CaverlumeUI ui (&rig.unit);
    ui.browserToggle.setToggleState (true, juce::dontSendNotification);
    ui.resized();
    EXPECT_TRUE (ui.browser.isVisible());
    EXPECT_TRUE (ui.isParentOf (&ui.browser));

    auto& header = ui.browser.table->list.getHeader();
    ASSERT_EQ (header.getNumColumns (true), 3);
    juce::StringArray shown;
    for (int i = 0; i < 3; ++i)
        shown.add (header.getColumnName (header.getColumnIdOfIndex (i, true)));
    EXPECT_EQ (shown.joinIntoString (","), "name,user_name,pack_name");

    const auto packs = [&] { return ui.browser.results.getChildWithName ("packs"); };
    ASSERT_TRUE (waitFor ([&] { return rowNames (packs().getChildWithProperty ("name", "Caves")).contains ("Stone Room"); }));
    EXPECT_FALSE (packs().getChildWithProperty ("name", "Delay Pack").isValid()) << "another product's packs stay out";
    // The service logs a request after its answer has gone out: the line may follow the rows.
    ASSERT_TRUE (waitFor ([&] { return ! service.requestLogLinesFor ("presets/get_presets/").isEmpty(); }));
    const auto sent = service.requestLogLinesFor ("presets/get_presets/");
    EXPECT_TRUE (sent[sent.size() - 1].contains ("product_name=Caverlume")) << sent[sent.size() - 1];
}

TEST_F (CaverlumeMarket, ThePictureOfTheClipIsDownloadedByTheImageBox)
{
    CaverlumeRig rig;
    auto meta = rig.unit.getPresetMetaData();
    meta.setProperty ("preset_name", "Stone Room", nullptr);
    meta.getOrCreateChildWithName ("asset", nullptr).setProperty ("id", 25, nullptr);

    CaverlumeUI ui (&rig.unit);
    ASSERT_TRUE (waitFor ([&] { return ui.picture.mainImage.isValid() && ui.picture.mainImage.getWidth() != 400; }));
    EXPECT_TRUE (ui.picture.getImageURL().endsWith ("clips/25/stone.png")) << ui.picture.getImageURL();
    EXPECT_EQ (ui.picture.mainImage.getPixelAt (2, 2), artLeft);
    EXPECT_TRUE (ui.picture.drawShade);
    EXPECT_FALSE (service.requestLogLinesFor ("audioclip/get_audio_info/").isEmpty());
    EXPECT_EQ (service.requestLogLinesFor ("market-store/clips/25/stone.png").size(), 1);

    // Kept where the image box downloaded it: a new editor shows it without fetching it again.
    CaverlumeUI again (&rig.unit);
    ASSERT_TRUE (waitFor ([&] { return again.picture.mainImage.getWidth() != 400 && again.picture.mainImage.isValid(); }));
    EXPECT_EQ (again.picture.mainImage.getPixelAt (2, 2), artLeft);
    EXPECT_EQ (service.requestLogLinesFor ("market-store/clips/25/stone.png").size(), 1);
    ui.picture.getLocalFileFor (juce::URL (ui.picture.getImageURL())).deleteFile();
}
