// Cost of an effect chain per 128-sample block at 48 kHz: four internal Gain effects, and one
// slot holding the hosted pass-through VST3 against one holding the internal Gain.

#include "BuiltPaths.h"
#include "framework/EffectHost.h"

#include <benchmark/benchmark.h>

namespace
{
// Times whole blocks through an EffectsHost, so the figures hold the chain's own overhead as well
// as the effects. Each benchmark builds a chain, loads its slots through loadNow and stops with an
// error if a slot stays empty; otherwise runChain prepares the chain and loops over one reused
// stereo block.
constexpr double rate = 48000.0;
constexpr int blockSize = 128;

juce::PluginDescription gainDescription()
{
    juce::PluginDescription d;
    d.name = d.descriptiveName = d.fileOrIdentifier = "Gain";
    d.pluginFormatName = "custom";
    d.category = "Native";
    d.uniqueId = 40;
    return d;
}

/** Loads a description into a slot at once (the bench thread is the message thread). */
bool loadNow (PluginReferencer& slot, const juce::PluginDescription& d)
{
    slot.loadPlugin (d, true);
    slot.refreshLoadedPlugin();
    return slot.effect->hasInstance();
}

void runChain (benchmark::State& state, EffectsHost& chain)
{
    chain.prepareToPlay (rate, blockSize);
    juce::AudioBuffer<float> block (2, blockSize);
    juce::MidiBuffer midi;
    midi.ensureSize (1024);
    // The tone is written once, before the loop: whatever applyEffects leaves in the block is the
    // next iteration's input. At 0.01 rad per sample it climbs from 0 to about 0.24 at sample 127.
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < blockSize; ++i)
            block.setSample (ch, i, 0.25f * std::sin (0.01f * (float) i));

    for (auto _ : state)
    {
        // Drops events the chain may have added, so they cannot pile up from block to block.
        midi.clear();
        chain.applyEffects (block, midi);
        benchmark::DoNotOptimize (block.getReadPointer (0));
    }
    state.SetItemsProcessed (state.iterations() * blockSize);
}

void BM_ChainOfFourGains (benchmark::State& state)
{
    EffectsHost chain;
    while (chain.getNumSlots() < 4)
        chain.addEffect();
    for (auto* slot : chain.getSlots())
        if (! loadNow (*slot, gainDescription()))
            return state.SkipWithError ("Gain could not be loaded");
    runChain (state, chain);
}
BENCHMARK (BM_ChainOfFourGains);

void BM_OneInternalGainSlot (benchmark::State& state)
{
    EffectsHost chain;
    if (! loadNow (*chain.getSlot (0), gainDescription()))
        return state.SkipWithError ("Gain could not be loaded");
    runChain (state, chain);
}
BENCHMARK (BM_OneInternalGainSlot);

#ifdef RONDIVO_TEST_VST3
void BM_OneHostedPassThroughVst3Slot (benchmark::State& state)
{
    // Declared before the chain, so the shared data is still alive when the chain is destroyed.
    juce::SharedResourcePointer<MySharedData> shared;
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> found;
    format.findAllTypesForFile (found, RONDIVO_TEST_VST3);
    // Guards the use of found[0] below, which is null when the scan finds nothing.
    if (found.isEmpty())
        return state.SkipWithError ("test plug-in not built");
    shared->knownPlugins.addType (*found[0]);

    EffectsHost chain;
    if (! loadNow (*chain.getSlot (0), *found[0]))
        return state.SkipWithError ("test plug-in could not be loaded");
    runChain (state, chain);
}
BENCHMARK (BM_OneHostedPassThroughVst3Slot);
#endif
} // namespace
