#pragma once

#include <juce_core/juce_core.h>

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
} // namespace rondivo::test
