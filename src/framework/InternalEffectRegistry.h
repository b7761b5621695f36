#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

/** Adds one "Native" description for each internal effect users may pick to a list. An entry
    with the same identity already in the list is replaced, so running it twice, or on a list
    restored from disk, leaves one entry per effect. Only effects the factory makes are listed:
    an internal entry whose code makes nothing (one of a list restored from disk included) is
    taken out, so no menu built from the list offers an effect that cannot appear. */
void AddNativePlugs (juce::KnownPluginList* list);

/** True when InternalPlugin::CreatePluginInstance makes a unit for this code. Cheap: nothing
    is built. */
bool isMadeByFactory (int typeCode);

/** Maker, format and category every internal effect description carries. */
namespace NativePluginInfo
{
inline const juce::String manufacturer { "Quorvel Software" };
inline const juce::String formatName { "custom" };
inline const juce::String category { "Native" };
inline const juce::String version { "8.28" };
} // namespace NativePluginInfo
