#pragma once

#include <juce_core/juce_core.h>

/** The settings of a client's current market search; a plain copyable record. */
struct SearchParameters
{
    juce::String search;        ///< the search words
    juce::String productName;   ///< the plug-in whose presets are searched
    juce::String artistName;    ///< artist to restrict to, by name
    juce::int32 artistId = -1;  ///< artist to restrict to, by id; -1 for none
    juce::String genre;
    juce::int32 packId = -1;    ///< pack whose contents are listed; -1 for none
    float bpmLow = 0.0f;
    float bpmHigh = 0.0f;
    juce::String type;
    bool ownedOnly = false;
    juce::int32 page = 1;       ///< page asked for; the search view copies the reply's page here
    juce::int32 pages = 1;      ///< page count, copied from the reply
    juce::int32 kind = 0;       ///< 0 audio clips, 2 presets

    static constexpr juce::int32 audioClips = 0;
    static constexpr juce::int32 presets = 2;
};
