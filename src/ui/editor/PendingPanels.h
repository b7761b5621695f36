#pragma once

#include "ui/editor/PlaceholderContent.h"

#include <juce_audio_processors/juce_audio_processors.h>

/*  Stand-ins for panels that the main menu and the header open but that are built elsewhere
    (account and updates). Each one only shows
    that its screen is not built yet; remove a stand-in when its real class arrives. */

/** Placeholder: the account panel. */
class AccountUI : public PlaceholderContent
{
public:
    explicit AccountUI (juce::AudioProcessor*) : PlaceholderContent ("My Account", 300, 200) {}
};

/** Placeholder: the update panel. */
class AutoUpdaterUI : public PlaceholderContent
{
public:
    AutoUpdaterUI() : PlaceholderContent ("Updates", 500, 550) {}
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
