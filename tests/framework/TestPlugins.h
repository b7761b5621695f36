#pragma once

// Where the tests find the pass-through effect the build makes in tests/fixtures, and how they
// make it visible to JUCE's formats the way an installed plug-in would be.

#include "BuiltPaths.h"
#include <juce_audio_processors/juce_audio_processors.h>

namespace rondivo::test
{
inline juce::File passThroughVst3() { return juce::File (RONDIVO_TEST_VST3); }
inline juce::String passThroughLv2Uri() { return RONDIVO_TEST_LV2_URI; }

/** Links the built LV2 bundle into ~/.lv2 of the private test home, where every new
    LV2PluginFormat looks. Returns false when the bundle is missing. */
inline bool installPassThroughLv2()
{
    const juce::File bundle (RONDIVO_TEST_LV2);
    if (! bundle.isDirectory())
        return false;
    const auto folder = juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile (".lv2");
    const auto link = folder.getChildFile (bundle.getFileName());
    if (link.exists())
        return true;
    return folder.createDirectory() && bundle.createSymbolicLink (link, true);
}

/** The description the given format reports for the test plug-in, or nothing. */
inline std::unique_ptr<juce::PluginDescription> describePassThrough (juce::AudioPluginFormat& format)
{
    juce::OwnedArray<juce::PluginDescription> found;
    const bool isLv2 = format.getName() == "LV2";
    if (isLv2 && ! installPassThroughLv2())
        return nullptr;
    format.findAllTypesForFile (found, isLv2 ? passThroughLv2Uri() : passThroughVst3().getFullPathName());
    if (found.isEmpty())
        return nullptr;
    return std::make_unique<juce::PluginDescription> (*found[0]);
}
} // namespace rondivo::test
