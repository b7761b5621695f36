#pragma once

#include <juce_data_structures/juce_data_structures.h>

/*  How the program reads the market's pack, preset and clip rows.

    Rows arrive from the web API as value trees whose properties keep whatever type the JSON
    had, and the server may leave any key out. Every reader goes through these functions, so a
    missing key reads as the same default everywhere: an id as -1, a price or a count as 0, a
    text as empty, a flag as false. */
namespace MarketRecords
{
/** "id" as an integer: a number or a text holding a whole number ("42"); -1 when missing or
    not a number. A fractional id loses its fraction. */
int idOf (const juce::ValueTree& row);
/** An integer key read the same way as idOf, with its own default. */
int intOf (const juce::ValueTree& row, const juce::Identifier& key, int missing);
/** "price" in whole currency units (fraction dropped); 0 when missing, which means free. */
int priceOf (const juce::ValueTree& row);
/** "preset_count" when it is above 0, else the number of children under "presets". */
int presetCountOf (const juce::ValueTree& pack);
/** "owned" as a flag: true, or any non-zero number, means owned; missing means not. */
bool isOwned (const juce::ValueTree& row);
/** A pack row with "producer" (even empty) holds clips; any other pack holds presets. */
bool isClipPack (const juce::ValueTree& pack);
/** True for the packs only this machine has ("User", the search's "All", no name): the market
    is never asked about them. */
bool isLocalOnlyPack (const juce::String& packName);
/** A row with "title" is a clip in the search columns; any other row a preset. */
bool isClipRow (const juce::ValueTree& row);
/** What a row is called: a clip's "title" (else "name"); a pack's "name" (else "pack_name"). */
juce::String clipNameOf (const juce::ValueTree& row);
juce::String packNameOf (const juce::ValueTree& pack);
/** The address of a row's audio: its "asset" child when it has one, else the row itself,
    gives "download_link", else "preview_link", else nothing. */
juce::String assetAddressOf (const juce::ValueTree& row);
} // namespace MarketRecords
