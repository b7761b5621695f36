/*
 * Listens to one effect slot for as long as the row lives, and draws the fading panel when the
 * slot hosts an instrument.
 */
#include "ui/deck/PluginRow.h"

PluginRow::PluginRow (PluginReferencer::Ptr slotToShow, const juce::String& name)
    : DynamicControl (name), slot (std::move (slotToShow))
{
    if (slot != nullptr)
    {
        slot->addChangeListener (this);
        // Looked up only here: a slot that has no effect yet leaves getEffectsHost() null for the
        // row's lifetime.
        if (slot->effect != nullptr)
            chain = slot->effect->host;
    }
}

PluginRow::~PluginRow()
{
    if (slot != nullptr)
        slot->removeChangeListener (this);
}

bool PluginRow::hostsInstrument() const
{
    if (slot == nullptr || slot->effect == nullptr)
        return false;
    auto* instance = slot->effect->getInstance();
    return instance != nullptr && instance->getPluginDescription().isInstrument;
}

void PluginRow::paint (juce::Graphics& g)
{
    if (isAnimating())
        return;
    if (! hostsInstrument())
    {
        DynamicControl::paint (g);
        return;
    }

    paintFadingPanel (g);
}

