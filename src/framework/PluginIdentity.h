#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

/*  A plug-in as the same plug-in wherever it is installed.

    JUCE's identifier string of a plug-in description is "<format>-<name>-<hash of its file>-<id>":
    it changes when the same plug-in is found at another path (a new version in another folder, a
    moved plug-in folder). What stays is its identity: format, name and unique id, the identifier
    string without the file's hash. Records kept for a plug-in (its MIDI maps, the effect a chain
    slot holds) are found by identity, so a plug-in found again elsewhere gets them back. */
namespace PluginIdentity
{
/** The identity an identifier string names: "<format>-<name>-<id>". A text that is not an
    identifier string is its own identity. */
juce::String of (const juce::String& identifierString);

/** The identity of a description (under its unique id). */
juce::String of (const juce::PluginDescription& description);

/** True when the description is the plug-in the identifier string names, wherever either was
    found (its deprecated id counts as well, as JUCE's own matching does). */
bool matches (const juce::PluginDescription& description, const juce::String& identifierString);

/** The known plug-in the identifier string names: the one at that very path when the list has
    it, else the first of the same identity; null when none. */
std::unique_ptr<juce::PluginDescription> findKnown (const juce::KnownPluginList& list, const juce::String& identifierString);
} // namespace PluginIdentity
