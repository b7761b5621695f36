#pragma once

// Small helpers shared by the effect chain and effect slot tests.

#include "framework/EffectHost.h"
#include "framework/InternalEffectRegistry.h"
#include "framework/InternalPlugin.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

namespace rondivo::test
{
/** Type code of the minimal internal effect. */
constexpr int gainTypeCode = 40;

inline juce::PluginDescription nativeDescription (int typeCode, const juce::String& name)
{
    juce::PluginDescription d;
    d.name = d.descriptiveName = d.fileOrIdentifier = name;
    d.pluginFormatName = "custom";
    d.category = "Native";
    d.uniqueId = typeCode;
    d.numInputChannels = d.numOutputChannels = 2;
    return d;
}

/** Keeps the shared data alive for a test, its known-plug-in list holding the internal effects
    as chain records need (the shared data goes with its last holder). */
struct SharedWithNativeEffects
{
    SharedWithNativeEffects() { AddNativePlugs (&shared->knownPlugins); }
    juce::SharedResourcePointer<MySharedData> shared;
};

inline juce::PluginDescription gainDescription() { return nativeDescription (gainTypeCode, "Gain"); }

/** Pumps messages until the slot's loads and removals have been carried out. */
inline bool waitUntilLoaded (PluginReferencer& slot, bool loaded = true)
{
    return pumpUntil ([&] { return slot.effect->hasInstance() == loaded; }, 5000);
}

/** Lets the asynchronous change messages of parameters and slots run. */
inline void settle() { pumpMessages (30); }

/** A stereo block of constant value. */
inline juce::AudioBuffer<float> constantBlock (int numSamples, float value, int channels = 2)
{
    juce::AudioBuffer<float> b (channels, numSamples);
    for (int ch = 0; ch < channels; ++ch)
        juce::FloatVectorOperations::fill (b.getWritePointer (ch), value, numSamples);
    return b;
}

/** The internal unit loaded into a slot, or null. */
inline InternalPlugin* unitIn (PluginReferencer& slot) { return slot.effect->getInternalPlugin(); }
} // namespace rondivo::test
