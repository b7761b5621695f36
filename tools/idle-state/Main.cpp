// Writes the Standalone app's settings file holding a state whose deck runs a chain of effects
// that draw meters, curves and scopes: compressor, limiter, Caverlume and Overdrive 5. scripts/idle-cpu
// starts the app on it to measure the app at rest with such editors in the lower row.
//   rondivo_idle_state <settings file>
// The file is the one JUCE's Standalone app reads at start (~/.config/Rondivo.settings), its
// plug-in state under "filterState".

#include "framework/InternalEffectRegistry.h"
#include "framework/MySharedData.h"
#include "processor/PluginProcessor.h"
#include "PlayingDeck.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdio>

namespace
{
/** How long the effects may take to load. */
constexpr int loadTimeoutMs = 20000;
} // namespace

int main (int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf (stderr, "usage: rondivo_idle_state <settings file>\n");
        return 2;
    }
    juce::ScopedJuceInitialiser_GUI gui;
    juce::SharedResourcePointer<MySharedData> shared;
    AddNativePlugs (&shared->knownPlugins);

    juce::MemoryBlock state;
    {
        RondivoProcessor processor;
        rondivo::demo::startProcessor (processor, 44100.0, 512, 0.0);
        if (! rondivo::demo::addMeteredEffects (processor, loadTimeoutMs))
        {
            std::fprintf (stderr, "rondivo_idle_state: the effects did not load\n");
            return 1;
        }
        processor.getStateInformation (state);
    }

    juce::PropertiesFile::Options options;
    options.applicationName = "Rondivo";
    options.filenameSuffix = ".settings";
    juce::PropertiesFile settings (juce::File (juce::String (argv[1])), options);
    settings.setValue ("filterState", state.toBase64Encoding());
    if (! settings.save())
    {
        std::fprintf (stderr, "rondivo_idle_state: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
