// Writes the Standalone app's settings file holding a state whose deck runs a chain of effects
// that draw meters, curves and scopes: compressor, limiter, Caverlume and Overdrive 5. scripts/idle-cpu
// starts the app on it to measure the app at rest with such editors in the lower row.
//   rondivo_idle_state <settings file>
// The file is the one JUCE's Standalone app reads at start (~/.config/Rondivo.settings), its
// plug-in state under "filterState".

#include "framework/InternalEffectRegistry.h"
#include "framework/MySharedData.h"
#include "framework/PluginEffects.h"
#include "processor/PluginProcessor.h"
#include "processor/Turntable.h"
#include "PlayingDeck.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdio>

namespace
{
struct Effect
{
    int typeCode;
    const char* name;
};

/** Effects whose editors draw what moves with the sound. */
constexpr Effect effects[] { { 37, "Compressor" }, { 16, "Limiter" }, { 36, "Caverlume" }, { 18, "Overdrive 5" } };

/** How long the effects may take to load. */
constexpr int loadTimeoutMs = 20000;

bool allLoaded (EffectsHost& chain)
{
    int loaded = 0;
    for (auto& slot : chain.getSlots())
        if (slot->effect != nullptr && slot->effect->getInternalPlugin() != nullptr)
            ++loaded;
    return loaded == (int) std::size (effects);
}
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
        auto& chain = *processor.firstDeck()->effectsHost;
        // Loads are carried out later: each effect is given a slot of its own at once.
        while (chain.getNumSlots() < (int) std::size (effects))
            chain.addEffect();
        for (int i = 0; i < (int) std::size (effects); ++i)
        {
            const auto& e = effects[(size_t) i];
            juce::PluginDescription d;
            d.name = d.descriptiveName = d.fileOrIdentifier = e.name;
            d.pluginFormatName = NativePluginInfo::formatName;
            d.category = NativePluginInfo::category;
            d.uniqueId = e.typeCode;
            d.numInputChannels = d.numOutputChannels = 2;
            chain.getSlot (i)->loadPlugin (d, false);
        }
        const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) loadTimeoutMs;
        while (! allLoaded (chain) && juce::Time::getMillisecondCounter() < end)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
        if (! allLoaded (chain))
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
