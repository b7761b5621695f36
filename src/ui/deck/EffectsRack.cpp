/*
 * Keeps a row of effect panels bound to the slots of one chain. The constructor and refreshUI()
 * both grow the chain through growChain() before they ask for a slot, so that index i exists when
 * it is read. Later changes arrive as change messages from the referencer and end in refreshUI(),
 * which rebinds panels whose slot differs and refreshes the others.
 */
#include "ui/deck/EffectsRack.h"

EffectsRack::EffectsRack (EffectsHost* host)
    : referencer (new EffectsReferencer())
{
    referencer->setEffectsHost (host);
    setName ("Effects Rack");
    setComponentID ("Control" + juce::String (5));

    for (int i = 0; i < numPanels; ++i)
    {
        PluginReferencer::Ptr slot;
        if (host != nullptr && growChain (*host, i + 1))
            slot = host->getSlot (i);
        auto* panel = panels.add (std::make_unique<EffectPanel> (slot));
        panel->selector->setOwningChain (host);
        addAndMakeVisible (panel);
    }

    referencer->addChangeListener (this);
    setInterceptsMouseClicks (false, true);
    setFocusContainerType (FocusContainerType::focusContainer);
    refreshUI();
    setSize (initialWidth, initialHeight);
}

EffectsRack::~EffectsRack()
{
    // Detached first, so no change message can reach refreshUI() while the panels are being
    // deleted.
    referencer->removeChangeListener (this);
    for (int i = panels.size(); --i >= 0;)
        panels.remove (i);
    referencer = nullptr;
}

bool EffectsRack::growChain (EffectsHost& chain, int count)
{
    // addEffect adds nothing on a thread being stopped: one try per missing slot, never a spin.
    for (int missing = count - chain.getNumSlots(); missing > 0; --missing)
        chain.addEffect();
    return chain.getNumSlots() >= count;
}

void EffectsRack::refreshUI()
{
    auto* chain = referencer->getEffectsHost();
    if (chain == nullptr)
        return;

    for (int i = panels.size(); --i >= 0;)
    {
        if (! growChain (*chain, i + 1))
            continue;
        auto slot = chain->getSlot (i);
        if (slot == nullptr)
            continue;
        auto* panel = panels[i];
        panel->selector->setOwningChain (chain);
        if (panel->plugRef != slot)
            panel->setSlot (slot); // refreshes the panel
        else
            panel->refreshUI();
    }
}

void EffectsRack::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    if (source == referencer.get())
        refreshUI();
}

void EffectsRack::resized()
{
    // The fraction is kept until a panel's x is cut to a whole pixel, so the error doesn't add up:
    // at a width of 402 the step is 100.5, and the panels start at 0, 100, 201 and 301.
    const float w = (float) getWidth() / (float) panels.size();
    for (int i = 0; i < panels.size(); ++i)
        panels[i]->setBounds ((int) (w * (float) i), 0, (int) w, getHeight());
}
