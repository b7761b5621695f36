/*
 * Holds the product's folder paths as globals, built from two roots when the program loads and
 * rebuilt from new roots by setMakerFolderRoots. Each sub-folder is a copy worked out from its
 * parent, not a live link to it, so changing a root alone moves nothing else.
 */
#include "framework/globals.h"

namespace
{
juce::File applicationSupportOf (juce::File::SpecialLocationType location)
{
    auto base = juce::File::getSpecialLocation (location);
   #if JUCE_MAC
    // On macOS JUCE gives the Library folder itself for these locations.
    base = base.getChildFile ("Application Support");
   #endif
    return base;
}
} // namespace

// Must stay above the folders: statics in one file are initialised from top to bottom, and both
// default roots read this name.
const juce::String makerFolderName { "Quorvel Software" };

juce::File defaultUserMakerFolder()
{
    return applicationSupportOf (juce::File::userApplicationDataDirectory).getChildFile (makerFolderName);
}

juce::File defaultSystemMakerFolder()
{
    return applicationSupportOf (juce::File::commonApplicationDataDirectory).getChildFile (makerFolderName);
}

// Parents come before the folders derived from them, for the same reason.
juce::File sysAppDir         = defaultSystemMakerFolder();
juce::File factoryPresetDir  = sysAppDir.getChildFile ("Presets");
juce::File appDir            = defaultUserMakerFolder();
juce::File downloadDirectory = appDir.getChildFile ("Downloads");
juce::File mediaDirectory    = downloadDirectory.getChildFile ("API").getChildFile ("Media");
juce::File settingsDir       = appDir.getChildFile ("Settings");
juce::File mapsDir           = appDir.getChildFile ("Midi Maps");
juce::File updateDir         = appDir.getChildFile ("Updates");
juce::File libraryDir        = appDir.getChildFile ("Library");
juce::File presetDir         = appDir.getChildFile ("Presets");
juce::File sampleBanksDir    = appDir.getChildFile ("SampleBanks");

const juce::StringArray audio_exts { ".wav", ".aif", ".aiff", ".flac", ".mp3" };
const juce::StringArray image_exts { ".jpg", ".jpeg", ".png" };

void setMakerFolderRoots (const juce::File& userRoot, const juce::File& systemRoot)
{
    if (systemRoot != juce::File())
        sysAppDir = systemRoot;
    // Outside the condition, so it follows sysAppDir whether or not that changed.
    factoryPresetDir = sysAppDir.getChildFile ("Presets");

    // Repeats the definitions above in the same order; a folder added there needs its line here,
    // or it keeps pointing below the old root. With userRoot "/tmp/t", mediaDirectory becomes
    // "/tmp/t/Downloads/API/Media".
    appDir            = userRoot;
    downloadDirectory = appDir.getChildFile ("Downloads");
    mediaDirectory    = downloadDirectory.getChildFile ("API").getChildFile ("Media");
    settingsDir       = appDir.getChildFile ("Settings");
    mapsDir           = appDir.getChildFile ("Midi Maps");
    updateDir         = appDir.getChildFile ("Updates");
    libraryDir        = appDir.getChildFile ("Library");
    presetDir         = appDir.getChildFile ("Presets");
    sampleBanksDir    = appDir.getChildFile ("SampleBanks");
}
