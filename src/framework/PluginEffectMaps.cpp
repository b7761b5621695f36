#include "framework/PluginEffects.h"

#include "framework/InternalPlugin.h"
#include "framework/PluginIdentity.h"

#include <algorithm>
#include <vector>

// Where a slot keeps its MIDI maps in the master's settings. The effect's record is looked up by
// the identity of the plug-in it names (format, name and unique id, not the file it was found
// in), so a file naming another effect for this slot keeps that record untouched and gives the
// effect now held nothing of it, while the same plug-in found at another path finds its own.

namespace
{
const juce::Identifier effectMapsKey { "effectMaps" }, effectKey { "effect" }, pluginNameKey { "pluginName" },
    rowKey { "row" }, unitKey { "unit" }, unitOutputKey { "unitOutput" }, lastHeldKey { "lastHeld" };

/** The record of the plug-in `identifier` names: the one kept under that very identifier, else
    one kept for the same plug-in found at another path. */
juce::ValueTree findEffectRecord (const juce::ValueTree& slotNode, const juce::String& identifier)
{
    const auto maps = slotNode.getChildWithName (effectMapsKey);
    if (auto exact = maps.getChildWithProperty (pluginNameKey, identifier); exact.isValid())
        return exact;
    const auto identity = PluginIdentity::of (identifier);
    for (const auto& record : maps)
        if (PluginIdentity::of (record.getProperty (pluginNameKey).toString()) == identity)
            return record;
    return {};
}

juce::ValueTree effectRecord (juce::ValueTree slotNode, const juce::String& identifier)
{
    auto record = findEffectRecord (slotNode, identifier);
    if (! record.isValid())
    {
        record = juce::ValueTree (effectKey);
        slotNode.getOrCreateChildWithName (effectMapsKey, nullptr).appendChild (record, nullptr);
    }
    // Named as the plug-in is found now, which is how a release that looks records up by the
    // whole identifier finds it too.
    record.setProperty (pluginNameKey, identifier, nullptr);
    return record;
}

/** Drops the oldest records of effects other than `held` past the bound: those not held for the
    longest (a record no save has dated counts as the oldest, in the order stored). */
void dropOldRecords (juce::ValueTree slotNode, const juce::String& held)
{
    auto maps = slotNode.getChildWithName (effectMapsKey);
    if (! maps.isValid())
        return;

    const auto heldIdentity = held.isNotEmpty() ? PluginIdentity::of (held) : juce::String();
    std::vector<juce::ValueTree> absent;
    for (const auto& record : maps)
        if (heldIdentity.isEmpty() || PluginIdentity::of (record.getProperty (pluginNameKey).toString()) != heldIdentity)
            absent.push_back (record);

    const auto surplus = (int) absent.size() - PluginEffect::maxAbsentEffectRecords;
    if (surplus <= 0)
        return;
    std::stable_sort (absent.begin(), absent.end(), [] (const juce::ValueTree& a, const juce::ValueTree& b)
    {
        return (juce::int64) a.getProperty (lastHeldKey, 0) < (juce::int64) b.getProperty (lastHeldKey, 0);
    });
    for (int i = 0; i < surplus; ++i)
        maps.removeChild (absent[(size_t) i], nullptr);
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
    const auto held = instance != nullptr ? identifier : juce::String();
    dropOldRecords (slotNode, held);
    if (held.isEmpty())
        return;

    auto record = effectRecord (slotNode, identifier);
    // Dated at every save that finds the effect here: the record then differs from what this
    // instance read, so a merge with the file keeps it even where another instance dropped it.
    record.setProperty (lastHeldKey, juce::Time::currentTimeMillis(), nullptr);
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

void PluginEffect::detachMaps()
{
    for (auto* p : { &enabledParam, volumeParam.get(), panParam.get(), soloParam.get(), muteParam.get() })
        p->detachMap();
    for (int i = 0; i < getNumParams(); ++i)
        if (auto* p = getControlParameter (i))
            p->detachMap();

    const juce::ScopedLock il (instanceLock);
    if (auto* unit = getInternalPlugin())
    {
        for (int i = 0; i < unit->getNumParams(); ++i)
            if (auto* p = unit->getControlParameter (i))
                p->detachMap();
        auto& output = unit->outputNode;
        for (auto* p : { output.volumeParam.get(), output.panParam.get(), output.soloParam.get(), output.muteParam.get() })
            p->detachMap();
    }
}

void PluginEffect::exchangeMapRecords (PluginEffect& a, PluginEffect& b)
{
    if (&a == &b)
        return;
    // Always in one order, so two exchanges at once never wait on each other.
    auto* first = &a < &b ? &a : &b;
    auto* second = first == &a ? &b : &a;
    const juce::ScopedLock l1 (first->mapRecordLock);
    const juce::ScopedLock l2 (second->mapRecordLock);
    std::swap (a.mapRecord, b.mapRecord);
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
