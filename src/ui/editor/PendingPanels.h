#pragma once

#include "ui/editor/PlaceholderContent.h"

#include <juce_audio_processors/juce_audio_processors.h>

/*  Stand-ins for panels that the main menu and the header open but that are built elsewhere
    (the preset browser and the staff scanner). Each one only shows
    that its screen is not built yet; remove a stand-in when its real class arrives. */

/** Placeholder: the preset browser of a unit. */
class PresetBrowserLayout : public PlaceholderContent
{
public:
    explicit PresetBrowserLayout (juce::AudioProcessor*) : PlaceholderContent ("Preset browser", 400, 400) {}
};

/** Placeholder: the staff content scanner. Keeps its settings; scans nothing yet. */
class Preset_Scanner
{
public:
    Preset_Scanner (juce::AudioProcessor* unitToScan, int scanMode, juce::File log, juce::File output)
        : unit (unitToScan), mode (scanMode), logFile (std::move (log)), outputFolder (std::move (output)) {}

    juce::AudioProcessor* unit;
    int mode;
    juce::File logFile, outputFolder;
};
