#include "framework/InternalPlugin.h"

#include "framework/EffectHost.h"
#include "framework/PluginWindow.h"

// The unit's own effect chain: the master's "FXHost", a sample player's chain. The unit frame
// reaches the chain only through these entry points.

namespace
{
/** Slots of the master chain; the host-facing name prefixes look at these. */
constexpr int masterChainSlots = 4;
} // namespace

void InternalPlugin::deleteUnitEffects()
{
    if (masterProcessor)
        PluginWindow::closeAllWindows();

    if (unitEffects != nullptr)
    {
        unitEffects->removeChangeListener (this);
        delete unitEffects;
        unitEffects = nullptr;
    }
}

void InternalPlugin::createMasterChain()
{
    // Made whole on this thread, whichever it is (a host may make an instance on a worker its
    // message thread joins): nothing here waits for the message thread.
    auto* chain = new EffectsHost (masterChainSlots);
    chain->setName ("FXHost");
    chain->displayName = "Effects Host";
    // The slots beyond the first stand as if made after the naming, as the chain's growth makes
    // them: they take its display name.
    for (int i = 1; i < chain->getNumSlots(); ++i)
        chain->getSlot (i)->hostName = chain->displayName;
    // Its news of the slots comes once the unit listens (see EffectsHost's constructor).
    chain->addChangeListener (this);
    chain->sendChangeMessage();
    unitEffects = chain;
}

bool InternalPlugin::loadEffectIntoChain (std::unique_ptr<juce::PluginDescription> description)
{
    if (unitEffects != nullptr)
        unitEffects->loadEffect (std::move (description));
    return true;
}

juce::String InternalPlugin::prefixWithMasterChainLinks (int index, juce::String name) const
{
    auto* param = const_cast<InternalPlugin*> (this)->getControlParameter (index);
    if (unitEffects == nullptr || param == nullptr)
        return name;

    for (int s = 0; s < masterChainSlots; ++s)
    {
        auto slot = unitEffects->getSlot (s);
        if (slot == nullptr || ! slot->effect->hasInstance())
            continue;

        for (int i = 0; i < slot->getNumParams(); ++i)
        {
            if (auto* linked = slot->getControlParameter (i); linked != nullptr && linked->pvo == param->pvo)
            {
                name = "(" + slot->effect->getInstance()->getName() + ") " + name;
                break;
            }
        }
    }
    return name;
}

void InternalPlugin::handleChainChange (juce::ChangeBroadcaster* source)
{
    // The master's own play head is its host's, good for the host's block only; its effects
    // read the shared one, which every block brings up to date.
    auto* head = isMasterProcessor() ? &sharedData->playHead : getPlayHead();
    if (source != unitEffects || unitEffects == nullptr || head == nullptr)
        return;

    for (auto* slot : unitEffects->getSlots())
        if (auto* instance = slot->effect->getInstance())
            instance->setPlayHead (head);
}
