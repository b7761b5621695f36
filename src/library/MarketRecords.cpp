/*
 * Reads single fields out of market records, whose values may be stored as text, numbers or
 * booleans, and gives each a fallback for when it is absent or unusable. The functions keep no
 * state and leave the record unchanged; the numeric ones all go through intOf().
 */
#include "library/MarketRecords.h"

#include <cmath>
#include <limits>

namespace MarketRecords
{
// Text may carry spaces, one sign and a fraction, which is cut off: " 12.9 " gives 12, while
// "12a", "1e5" and "" give `missing`.
int intOf (const juce::ValueTree& row, const juce::Identifier& key, int missing)
{
    if (! row.hasProperty (key))
        return missing;

    const auto& value = row.getProperty (key);
    if (value.isString())
    {
        const auto text = value.toString().trim();
        const auto digits = text.startsWithChar ('-') || text.startsWithChar ('+') ? text.substring (1) : text;
        if (digits.isEmpty() || ! digits.containsOnly ("0123456789."))
            return missing;
        return (int) text.getDoubleValue();
    }
    if (value.isBool())
        return (bool) value ? 1 : 0;
    if (value.isInt() || value.isInt64() || value.isDouble())
    {
        const double number = value;
        // Converting a NaN or an out-of-range double to int is undefined, so a stored 3000000000
        // gives `missing` instead.
        if (! std::isfinite (number) || number > (double) std::numeric_limits<int>::max()
            || number < (double) std::numeric_limits<int>::min())
            return missing;
        return (int) number;
    }
    return missing;
}

int idOf (const juce::ValueTree& row) { return intOf (row, "id", -1); }

int priceOf (const juce::ValueTree& row) { return intOf (row, "price", 0); }

int presetCountOf (const juce::ValueTree& pack)
{
    const int stated = intOf (pack, "preset_count", 0);
    // A count that is absent, zero or negative yields to the number of "presets" children, which
    // is 0 without such a branch.
    return stated > 0 ? stated : pack.getChildWithName ("presets").getNumChildren();
}

bool isOwned (const juce::ValueTree& row)
{
    if (! row.hasProperty ("owned"))
        return false;
    const auto& value = row.getProperty ("owned");
    // As text, "TRUE" and "1" count as owned, "0" and "no" do not.
    if (value.isString())
        return value.toString().trim().equalsIgnoreCase ("true") || intOf (row, "owned", 0) != 0;
    return (bool) value;
}

bool isClipPack (const juce::ValueTree& pack) { return pack.hasProperty ("producer"); }

bool isLocalOnlyPack (const juce::String& packName)
{
    const auto name = packName.trim();
    // "user" matches in any case, "All" only as spelled here.
    return name.isEmpty() || name.equalsIgnoreCase ("User") || name == "All";
}

bool isClipRow (const juce::ValueTree& row) { return row.hasProperty ("title"); }

juce::String clipNameOf (const juce::ValueTree& row)
{
    // The presence of "title" decides, so an empty title is returned as it is; packNameOf()
    // instead falls back when its first choice is empty.
    return row.hasProperty ("title") ? row["title"].toString() : row["name"].toString();
}

juce::String packNameOf (const juce::ValueTree& pack)
{
    const auto name = pack["name"].toString();
    return name.isNotEmpty() ? name : pack["pack_name"].toString();
}

juce::String assetAddressOf (const juce::ValueTree& row)
{
    const auto asset = row.getChildWithName ("asset");
    // Once an "asset" child exists, links on the row itself are not looked at.
    const auto& source = asset.isValid() ? asset : row;
    if (source.hasProperty ("download_link"))
        return source["download_link"].toString();
    if (source.hasProperty ("preview_link"))
        return source["preview_link"].toString();
    return {};
}
} // namespace MarketRecords
