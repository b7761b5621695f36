/*
 * Checks the readers that turn loosely typed ValueTree rows into ids, prices, ownership, names and
 * download addresses. The rows are built by hand as text, numbers or bools, so what is pinned is
 * the conversion and the fallback. The later tests change one tree step by step, and their
 * expectations depend on the properties set or removed above them.
 */
#include "library/MarketRecords.h"

#include <gtest/gtest.h>

namespace
{
// A value keeps the type it was given, so "42" stays text and 12.9 a double until a reader
// converts it.
juce::ValueTree row (std::initializer_list<std::pair<const char*, juce::var>> properties)
{
    juce::ValueTree r ("row");
    for (const auto& [key, value] : properties)
        r.setProperty (key, value, nullptr);
    return r;
}
} // namespace

TEST (MarketRecordsTest, KeysReadWithTheirDefaults)
{
    using namespace MarketRecords;
    // An id of -1 means no usable id. A missing price and a price of 0 both read as 0, so the
    // price alone cannot tell a free row from one without a price.
    struct Case { const char* what; juce::ValueTree row; int id, price; bool owned; };
    const Case cases[] = {
        { "empty row", row ({}), -1, 0, false },
        { "id as text", row ({ { "id", "42" } }), 42, 0, false },
        { "id as text with spaces", row ({ { "id", " 7 " } }), 7, 0, false },
        { "id not a number", row ({ { "id", "abc" } }), -1, 0, false },
        { "id empty text", row ({ { "id", "" } }), -1, 0, false },
        { "id fractional", row ({ { "id", 12.9 } }), 12, 0, false },
        { "id huge", row ({ { "id", 1.0e30 } }), -1, 0, false },
        { "price fraction dropped", row ({ { "price", 4.99 } }), -1, 4, false },
        { "price as text", row ({ { "price", "10" } }), -1, 10, false },
        { "price 0 is free", row ({ { "price", 0 } }), -1, 0, false },
        { "owned 1", row ({ { "owned", 1 } }), -1, 0, true },
        { "owned true", row ({ { "owned", true } }), -1, 0, true },
        { "owned text true", row ({ { "owned", "true" } }), -1, 0, true },
        { "owned 0", row ({ { "owned", 0 } }), -1, 0, false },
        { "owned false", row ({ { "owned", false } }), -1, 0, false },
        { "owned text 0", row ({ { "owned", "0" } }), -1, 0, false },
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ (idOf (c.row), c.id) << c.what;
        EXPECT_EQ (priceOf (c.row), c.price) << c.what;
        EXPECT_EQ (isOwned (c.row), c.owned) << c.what;
    }
}

TEST (MarketRecordsTest, PacksCountTheirPresetsAndKnowTheirKind)
{
    using namespace MarketRecords;
    auto pack = row ({ { "pack_name", "Spare" } });
    auto list = pack.getOrCreateChildWithName ("presets", nullptr);
    for (int i = 0; i < 3; ++i)
        list.appendChild (juce::ValueTree ("preset"), nullptr);
    EXPECT_EQ (presetCountOf (pack), 3) << "no count: the children are counted";
    // A stored count of 0 gives way to the three children, while the 12 set next wins over them.
    pack.setProperty ("preset_count", 0, nullptr);
    EXPECT_EQ (presetCountOf (pack), 3);
    pack.setProperty ("preset_count", 12, nullptr);
    EXPECT_EQ (presetCountOf (pack), 12);
    EXPECT_EQ (packNameOf (pack), "Spare");
    // Both names are present from here on: name wins, pack_name was the fallback.
    pack.setProperty ("name", "Main", nullptr);
    EXPECT_EQ (packNameOf (pack), "Main");

    EXPECT_FALSE (isClipPack (pack));
    pack.setProperty ("producer", "", nullptr);
    EXPECT_TRUE (isClipPack (pack)) << "an empty producer still marks a clip pack";

    auto clip = row ({ { "name", "kick" } });
    EXPECT_FALSE (isClipRow (clip));
    EXPECT_EQ (clipNameOf (clip), "kick");
    // The title does two things: it marks the row as a clip and takes the place of the name.
    clip.setProperty ("title", "Kick", nullptr);
    EXPECT_TRUE (isClipRow (clip));
    EXPECT_EQ (clipNameOf (clip), "Kick");
}

TEST (MarketRecordsTest, AssetAddressPrefersTheAssetAndTheFullFile)
{
    using namespace MarketRecords;
    auto r = row ({ { "download_link", "https://x/full.wav" }, { "preview_link", "https://x/full_p.mp3" } });
    EXPECT_EQ (assetAddressOf (r), "https://x/full.wav");
    r.removeProperty ("download_link", nullptr);
    EXPECT_EQ (assetAddressOf (r), "https://x/full_p.mp3");

    // A ValueTree is a handle to shared data, so links set on asset after it is appended show up
    // inside r.
    auto asset = juce::ValueTree ("asset");
    r.appendChild (asset, nullptr);
    r.setProperty ("download_link", "https://x/full.wav", nullptr);
    EXPECT_EQ (assetAddressOf (r), "") << "an asset without links gives nothing, whatever the row has";
    asset.setProperty ("preview_link", "https://x/asset_p.mp3", nullptr);
    EXPECT_EQ (assetAddressOf (r), "https://x/asset_p.mp3");
}
