#pragma once

#include "BuiltPaths.h"
#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

#if defined (__SANITIZE_ADDRESS__)
 #include <dlfcn.h>
#endif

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
/** In the sanitized build, opens the built plug-ins' modules for the rest of the process before
    either is first hosted. GCC's undefined-behaviour runtime names a frame through libbacktrace,
    which lists the loaded modules once, when it first names anything: a module loaded after that
    keeps unnamed frames, and a suppression by function name cannot match a report from inside it.
    A host that loads the module again (the LV2 host does for each instance) gets the one already
    open, at the place the list holds. Elsewhere nothing is opened. */
inline void openBuiltPluginModules()
{
   #if defined (__SANITIZE_ADDRESS__)
    static const bool opened = []
    {
        const juce::File modules[] = { juce::File (RONDIVO_PLUGIN_VST3).getChildFile ("Contents/x86_64-linux/Rondivo.so"),
                                       juce::File (RONDIVO_PLUGIN_LV2).getChildFile ("libRondivo.so") };
        bool all = true;
        for (const auto& module : modules)
            all = dlopen (module.getFullPathName().toRawUTF8(), RTLD_NOW | RTLD_LOCAL) != nullptr && all;
        return all;
    }();
    juce::ignoreUnused (opened);
   #endif
}

/** The format to host the built plug-in in, with its descriptions there in found (none when it
    cannot be found); for LV2 the bundle is linked into the test home first. */
inline std::unique_ptr<juce::AudioPluginFormat> findBuiltPlugin (bool lv2, juce::OwnedArray<juce::PluginDescription>& found)
{
    openBuiltPluginModules();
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

/** The VST3 wrapper's stand-in for one MIDI controller, pressure or bend of one channel: a host
    hands controllers to a VST3 plug-in only as moves of such parameters, which the wrapper turns
    back into MIDI. Not automatable. */
inline bool isControllerStandIn (const juce::AudioProcessorParameter& p)
{
    return p.getName (32).startsWith ("MIDI CC ") && ! p.isAutomatable();
}

/** Every host parameter of a hosted plug-in but the bypass switch and the controller stand-ins
    the wrappers add. */
inline juce::Array<juce::AudioProcessorParameter*> ownParameters (juce::AudioPluginInstance& plugin)
{
    juce::Array<juce::AudioProcessorParameter*> result;
    for (auto* p : plugin.getParameters())
        if (p != plugin.getBypassParameter() && ! isControllerStandIn (*p))
            result.add (p);
    return result;
}
} // namespace rondivo::test
