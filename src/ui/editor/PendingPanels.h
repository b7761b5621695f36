#pragma once

#include "ui/editor/PlaceholderContent.h"

#include <juce_audio_processors/juce_audio_processors.h>

/*  Stand-ins for panels that the main menu and the header open but that are built elsewhere
    (the preset browser). Each one only shows
    that its screen is not built yet; remove a stand-in when its real class arrives. */

/** Placeholder: the preset browser of a unit. */
class PresetBrowserLayout : public PlaceholderContent
{
public:
    explicit PresetBrowserLayout (juce::AudioProcessor*) : PlaceholderContent ("Preset browser", 400, 400) {}
};
