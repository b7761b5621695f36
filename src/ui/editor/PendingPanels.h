#pragma once

#include "ui/editor/PlaceholderContent.h"

#include <juce_audio_processors/juce_audio_processors.h>

/*  Stand-ins for panels that the main menu and the header open but that are built elsewhere
    (account, updates and preset browser). Each one only shows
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

/** Placeholder: the preset browser of a unit. */
class PresetBrowserLayout : public PlaceholderContent
{
public:
    explicit PresetBrowserLayout (juce::AudioProcessor*) : PlaceholderContent ("Preset browser", 400, 400) {}
};
