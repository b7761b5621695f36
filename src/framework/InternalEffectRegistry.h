#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

/** Adds one "Native" description for each internal effect users may pick to a list. An entry
    with the same identity already in the list is replaced, so running it twice, or on a list
    restored from disk, leaves one entry per effect. */
void AddNativePlugs (juce::KnownPluginList* list);

/** Maker, format and category every internal effect description carries. */
namespace NativePluginInfo
{
inline const juce::String manufacturer { "Quorvel Software" };
inline const juce::String formatName { "custom" };
inline const juce::String category { "Native" };
inline const juce::String version { "8.28" };
} // namespace NativePluginInfo
