/*
 * Pins down which local file a download address stands for, without fetching anything. Addresses
 * of the preset download call are placed by their query parameters, addresses carrying the store
 * marker go under "API" in the download folder, and other addresses keep their path directly below
 * that folder. An address with no acceptable place yields an empty File. The fixture swaps in a
 * known base address and marker around each test and empties the download folder, because a
 * preview's result also depends on which files already lie beside it.
 */
#include "framework/globals.h"
#include "online/DownloadLocations.h"
#include "online/WebSettings.h"

#include <gtest/gtest.h>

namespace
{
class DownloadLocationsTest : public ::testing::Test
{
protected:
    // The old settings are read before the new ones replace them, so TearDown can put them back.
    // Clearing the folder matters too: a leftover "kick one.wav" could turn the expected preview
    // path into another file.
    void SetUp() override
    {
        previousBase = apiBaseAddress();
        previousMarker = marketStoreHostMarker();
        setApiBaseAddress ("https://api.example.com/v1/");
        setMarketStoreHostMarker ("market-store");
        downloadDirectory.deleteRecursively();
    }
    void TearDown() override
    {
        setApiBaseAddress (previousBase);
        setMarketStoreHostMarker (previousMarker);
        downloadDirectory.deleteRecursively();
    }

    juce::String previousBase, previousMarker;
};

TEST_F (DownloadLocationsTest, MapsAddressesToTheirFixedPlaces)
{
    struct Case { const char* url; juce::File expected; };
    // Names and paths are judged after decoding, so "%2Fetc%2Fpasswd" is refused like
    // "//etc/passwd". The first of two equal parameters wins, and "sFz" matches whatever its case,
    // keeping the preset name without an added ".fx". With no parameters at all the result is a
    // bare ".fx", while an SFZ product with an empty name has no place.
    const Case cases[] = {
        { "https://api.example.com/v1/presets/download_preset/?product_name=Delay&preset_name=Wide", presetDir.getChildFile ("Delay/Wide.fx") },
        { "https://api.example.com/v1/presets/download_preset/?x=1&preset_name=Wide&product_name=Delay&product_name=Other", presetDir.getChildFile ("Delay/Wide.fx") },
        { "https://api.example.com/v1/presets/download_preset/?product_name=sFz&preset_name=Piano.sfz", sampleBanksDir.getChildFile ("Piano.sfz") },
        { "https://api.example.com/v1/presets/download_preset/", presetDir.getChildFile (".fx") },
        { "https://market-store.example.com/clips/12/kick%20one_p.mp3", downloadDirectory.getChildFile ("API/clips/12/kick one_p.mp3") },
        { "http://127.0.0.1:5000/market-store/clips/12/a+b.wav", downloadDirectory.getChildFile ("API/market-store/clips/12/a b.wav") },
        { "https://cdn.example.com/a\\b//c.png", downloadDirectory.getChildFile ("a/b/c.png") },
        // Addresses that would leave their folder have no local place.
        { "https://cdn.example.com", {} },
        { "https://cdn.example.com/", {} },
        { "https://cdn.example.com/files/../../x", {} },
        { "https://cdn.example.com/%2e%2e%2f%2e%2e%2fx", {} },
        { "https://cdn.example.com/%2E%2E/x", {} },
        { "https://cdn.example.com/~/x", {} },
        { "https://cdn.example.com//etc/passwd", {} },
        { "https://cdn.example.com/C:/Windows/x.png", {} },
        { "https://cdn.example.com/%2Fetc%2Fpasswd", {} },
        { "https://api.example.com/v1/presets/download_preset/?product_name=..&preset_name=Wide", {} },
        { "https://api.example.com/v1/presets/download_preset/?product_name=~&preset_name=Wide", {} },
        { "https://api.example.com/v1/presets/download_preset/?product_name=/x&preset_name=Wide", {} },
        { "https://api.example.com/v1/presets/download_preset/?product_name=Delay&preset_name=..", {} },
        { "https://api.example.com/v1/presets/download_preset/?product_name=Delay&preset_name=~", {} },
        { "https://api.example.com/v1/presets/download_preset/?product_name=Delay&preset_name=/x", {} },
        { "https://api.example.com/v1/presets/download_preset/?product_name=Delay&preset_name=..%2F..%2Fx", {} },
        { "https://api.example.com/v1/presets/download_preset/?product_name=SFZ&preset_name=..", {} },
        { "https://api.example.com/v1/presets/download_preset/?product_name=SFZ&preset_name=", {} },
    };
    // Full paths are compared as text, which stays case-sensitive even where juce::File's own
    // comparison ignores case; an empty File gives an empty path.
    for (auto& c : cases)
        EXPECT_EQ (getLocalFileForDownload (juce::URL (c.url)).getFullPathName(), c.expected.getFullPathName()) << c.url;
}

TEST_F (DownloadLocationsTest, PreviewResolvesToAFullFileBesideIt)
{
    const juce::URL preview ("https://market-store.example.com/clips/12/kick%20one_p.mp3");
    const auto folder = downloadDirectory.getChildFile ("API/clips/12");
    folder.createDirectory();

    // With no full file present the preview's own path comes back, although nothing exists there
    // yet.
    EXPECT_EQ (getLocalFileForDownload (preview), folder.getChildFile ("kick one_p.mp3"));

    folder.getChildFile ("kick one.flac").create();
    folder.getChildFile ("kick one.aif").createDirectory();   // a folder does not count
    EXPECT_EQ (getLocalFileForDownload (preview), folder.getChildFile ("kick one.flac"));

    // Made after the FLAC and still chosen, so neither age nor being found earlier decides.
    folder.getChildFile ("kick one.aiff").create();
    EXPECT_EQ (getLocalFileForDownload (preview), folder.getChildFile ("kick one.aiff")) << "extensions are tried in their order";

    // Only a lower-case "_p.mp3" marks a preview.
    folder.getChildFile ("snare.wav").create();
    // "snare.wav" exists, so treating "_P" as a preview mark would return it instead.
    EXPECT_EQ (getLocalFileForDownload (juce::URL ("https://market-store.example.com/clips/12/snare_P.mp3")),
               folder.getChildFile ("snare_P.mp3"));
    EXPECT_FALSE (folder.getChildFile ("kick one_p.mp3").exists()) << "finding the place creates nothing";
}
} // namespace
