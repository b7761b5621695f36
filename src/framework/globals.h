#pragma once

#include <juce_core/juce_core.h>

/*  Where the product keeps its files.

    Everything lives below the maker folder "Quorvel Software": the per-user one (`appDir`) holds
    settings, presets, downloads and the library; the system-wide one (`sysAppDir`) holds factory
    content installed for all users. On macOS both sit inside "Application Support" of the user's
    and the system's Library folders; on other platforms directly inside JUCE's user and common
    application-data folders.

    The folders are plain values computed before any unit exists. Nothing creates them up front:
    whoever writes a file creates the folders it needs.

    They are set during static initialisation of globals.cpp: do not read them from other static
    initialisers. Tests and tools may move the roots with setMakerFolderRoots() before they build anything that
    reads these values; nothing else may change them while the process runs. */

/** Name of the maker folder below the application-data folders. */
extern const juce::String makerFolderName;

extern juce::File sysAppDir;          ///< system-wide maker folder (factory content)
extern juce::File factoryPresetDir;   ///< sysAppDir/"Presets": factory presets and their assets
extern juce::File appDir;             ///< per-user maker folder: plugins.xml, crashLog, zip packs
extern juce::File downloadDirectory;  ///< appDir/"Downloads": files fetched from the web service
extern juce::File mediaDirectory;     ///< downloadDirectory/"API"/"Media": downloaded media
extern juce::File settingsDir;        ///< appDir/"Settings": user record, settings file
extern juce::File mapsDir;            ///< appDir/"Midi Maps": per-unit settings records
extern juce::File updateDir;          ///< appDir/"Updates": downloaded installer packages
extern juce::File libraryDir;         ///< appDir/"Library": the local library's files
extern juce::File presetDir;          ///< appDir/"Presets": the user's presets
extern juce::File sampleBanksDir;     ///< appDir/"SampleBanks": downloaded sample banks

/** Audio file extensions, lower case with the leading dot: ".wav", ".aif", ".aiff", ".flac", ".mp3". */
extern const juce::StringArray audio_exts;
/** Image file extensions, lower case with the leading dot: ".jpg", ".jpeg", ".png". */
extern const juce::StringArray image_exts;

/** The per-user maker folder the platform suggests (below the user's application-data folder). */
juce::File defaultUserMakerFolder();
/** The system-wide maker folder the platform suggests. */
juce::File defaultSystemMakerFolder();

/** Points every folder constant at new roots: `userRoot` becomes `appDir`, `systemRoot` becomes
    `sysAppDir` (an empty File keeps the current system root), and all sub-folders follow.
    Meant for tests and tools; call it before anything reads the folders. */
void setMakerFolderRoots (const juce::File& userRoot, const juce::File& systemRoot = {});
