#pragma once

#include <juce_core/juce_core.h>

/** What the deck screens hand to the library: a dropped folder to scan for audio and a dropped
    web address to download. The library fills it in and the deck points at it; a deck without
    one ignores such drops. Message thread only. */
class DeckLibrary
{
public:
    virtual ~DeckLibrary() = default;

    /** Adds the audio found in a folder (and below) to the library. */
    virtual void scanDirectory (const juce::File& folder) = 0;
    /** Downloads a web address into the library. */
    virtual void downloadFile (const juce::URL& address) = 0;
};
