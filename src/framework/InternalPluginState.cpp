#include "framework/InternalPlugin.h"

// The unit's state formats, its load/save worker, per-unit settings and presets build on these
// entry points. Until the worker exists a unit never loads or saves, so it is never silenced.

bool InternalPlugin::isLoading() const
{
    const int job = loadSaveJob.load (std::memory_order_acquire);
    return job == settingsJob || job == loadJob;
}

bool InternalPlugin::isSaving() const
{
    return loadSaveJob.load (std::memory_order_acquire) == saveJob;
}

void InternalPlugin::startLoadSaveJob (LoadSaveJob) {}

void InternalPlugin::dispatchWebReplies() {}

void InternalPlugin::loadSettingsIfNeeded() {}

void InternalPlugin::loadSettings() {}

void InternalPlugin::saveSettings() {}

void InternalPlugin::getStateInformation (juce::MemoryBlock&) {}

void InternalPlugin::setStateInformation (const void*, int) {}

void InternalPlugin::loadPreset (juce::String, bool) {}

void InternalPlugin::nextPreset() {}

void InternalPlugin::prevPreset() {}

juce::String InternalPlugin::getCurrentPresetName() const
{
    for (auto* key : { "name", "preset_name", "presetName" })
        if (meta.hasProperty (key))
            return meta.getProperty (key).toString();
    return {};
}

bool InternalPlugin::isDirty() const
{
    return meta.hasProperty ("dirty") ? (bool) meta.getProperty ("dirty") : true;
}

void InternalPlugin::setDirty (bool dirty)
{
    if (! meta.isValid())
        return;

    meta.setProperty ("dirty", dirty, nullptr);
    if (state.isValid())
        state.setProperty ("dirty", dirty, nullptr);

    sendChangeMessage();
}
