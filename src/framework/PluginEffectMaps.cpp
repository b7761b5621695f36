#include "framework/PluginEffects.h"

#include "framework/InternalPlugin.h"

// Where a slot keeps its MIDI maps in the master's settings. The effect's record is looked up by
// its identifier, so a file naming another effect for this slot keeps that record untouched and
// gives the effect now held nothing of it.

namespace
{
const juce::Identifier effectMapsKey { "effectMaps" }, effectKey { "effect" }, pluginNameKey { "pluginName" },
    rowKey { "row" }, unitKey { "unit" }, unitOutputKey { "unitOutput" };

juce::ValueTree findEffectRecord (const juce::ValueTree& slotNode, const juce::String& identifier)
{
    return slotNode.getChildWithName (effectMapsKey).getChildWithProperty (pluginNameKey, identifier);
}

juce::ValueTree effectRecord (juce::ValueTree slotNode, const juce::String& identifier)
{
    auto maps = slotNode.getOrCreateChildWithName (effectMapsKey, nullptr);
    auto record = maps.getChildWithProperty (pluginNameKey, identifier);
    if (! record.isValid())
    {
        record = juce::ValueTree (effectKey);
        record.setProperty (pluginNameKey, identifier, nullptr);
        maps.appendChild (record, nullptr);
    }
    return record;
}
} // namespace

juce::ValueTree PluginEffect::currentMapRecord() const
{
    const juce::ScopedLock sl (mapRecordLock);
    return mapRecord;
}

void PluginEffect::takeMapRecord (juce::ValueTree slotNode)
{
    {
        const juce::ScopedLock sl (mapRecordLock);
        mapRecord = slotNode;
    }
    loadSettings (slotNode);
    applyEffectMaps();
}

void PluginEffect::saveMapRecord (juce::ValueTree slotNode)
{
    {
        const juce::ScopedLock sl (mapRecordLock);
        mapRecord = slotNode;
    }
    saveSettings (slotNode);

    const juce::ScopedLock il (instanceLock);
    if (instance == nullptr || identifier.isEmpty())
        return;

    auto record = effectRecord (slotNode, identifier);
    auto row = record.getOrCreateChildWithName (rowKey, nullptr);
    for (int i = 0; i < getNumParams(); ++i)
        if (auto* p = getControlParameter (i))
            p->saveSettings (row);

    if (auto* unit = getInternalPlugin())
    {
        auto own = record.getOrCreateChildWithName (unitKey, nullptr);
        for (int i = 0; i < unit->getNumParams(); ++i)
            if (auto* p = unit->getControlParameter (i))
                p->saveSettings (own);
        unit->outputNode.saveSettings (record.getOrCreateChildWithName (unitOutputKey, nullptr));
    }
}

void PluginEffect::stashEffectMaps (juce::ValueTree slotNode)
{
    if (! slotNode.isValid())
        return;

    saveMapRecord (slotNode);
    for (int i = 0; i < getNumParams(); ++i)
        if (auto* p = getControlParameter (i))
            p->forgetMappings();
}

void PluginEffect::applyEffectMaps()
{
    const auto slotNode = currentMapRecord();
    if (! slotNode.isValid())
        return;

    const juce::ScopedLock il (instanceLock);
    for (int i = 0; i < getNumParams(); ++i)
        if (auto* p = getControlParameter (i))
            p->forgetMappings();

    if (instance == nullptr || identifier.isEmpty())
        return;
    auto record = findEffectRecord (slotNode, identifier);
    if (! record.isValid())
        return;

    // Values a host state or preset brought stay: only maps, inversion and settings values.
    if (auto row = record.getChildWithName (rowKey); row.isValid())
        for (int i = 0; i < getNumParams(); ++i)
            if (auto* p = getControlParameter (i))
                p->loadSettings (row, false);

    if (auto* unit = getInternalPlugin())
    {
        if (auto own = record.getChildWithName (unitKey); own.isValid())
            for (int i = 0; i < unit->getNumParams(); ++i)
                if (auto* p = unit->getControlParameter (i))
                    p->loadSettings (own, false);
        if (auto output = record.getChildWithName (unitOutputKey); output.isValid())
            unit->outputNode.loadSettings (output);
    }
}
