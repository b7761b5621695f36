#include "framework/InternalPlugin.h"

// The unit's own effect chain. Units reach the chain only through these entry points, so the
// frame builds before the chain exists; the master's "FXHost" is created here.

void InternalPlugin::deleteUnitEffects()
{
    // No chain can be created before the chain type exists.
    jassert (unitEffects == nullptr);
}

void InternalPlugin::createMasterChain() {}

bool InternalPlugin::loadEffectIntoChain (std::unique_ptr<juce::PluginDescription>)
{
    return true;
}

juce::String InternalPlugin::prefixWithMasterChainLinks (int, juce::String name) const
{
    return name;
}

void InternalPlugin::handleChainChange (juce::ChangeBroadcaster*) {}
