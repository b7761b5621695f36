#pragma once

#include "BuiltPaths.h"
#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

namespace rondivo::test
{
/** Links an LV2 bundle into ~/.lv2 of the private test home, where LV2 hosts look. */
inline bool installLv2 (const juce::File& bundle)
{
    if (! bundle.isDirectory())
        return false;
    const auto folder = juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile (".lv2");
    const auto link = folder.getChildFile (bundle.getFileName());
    return link.exists() || (folder.createDirectory() && bundle.createSymbolicLink (link, true));
}
#if defined (RONDIVO_PLUGIN_VST3) && defined (RONDIVO_PLUGIN_LV2) && defined (RONDIVO_PLUGIN_LV2_URI)
/** The format to host the built plug-in in, with its descriptions there in found (none when it
    cannot be found); for LV2 the bundle is linked into the test home first. */
inline std::unique_ptr<juce::AudioPluginFormat> findBuiltPlugin (bool lv2, juce::OwnedArray<juce::PluginDescription>& found)
{
    std::unique_ptr<juce::AudioPluginFormat> format;
    if (lv2 && ! installLv2 (juce::File (RONDIVO_PLUGIN_LV2)))
        return format;
    if (lv2)
        format = std::make_unique<juce::LV2PluginFormat>();
    else
        format = std::make_unique<juce::VST3PluginFormat>();
    format->findAllTypesForFile (found, lv2 ? juce::String (RONDIVO_PLUGIN_LV2_URI) : juce::String (RONDIVO_PLUGIN_VST3));
    return format;
}
#endif

/** Every host parameter of a hosted plug-in but the bypass switch the wrapper adds. */
inline juce::Array<juce::AudioProcessorParameter*> ownParameters (juce::AudioPluginInstance& plugin)
{
    juce::Array<juce::AudioProcessorParameter*> result;
    for (auto* p : plugin.getParameters())
        if (p != plugin.getBypassParameter())
            result.add (p);
    return result;
}
} // namespace rondivo::test
