#pragma once

#include "framework/PluginEffects.h"
#include "ui/deck/DynamicControl.h"

/** The panel of one effect slot of a chain: follows the slot's change messages and stands for
    the chain that owns the slot. EffectRowUI fills it in. Message thread only. */
class PluginRow : public DynamicControl,
                  public juce::ChangeListener
{
public:
    PluginRow (PluginReferencer::Ptr slotToShow, const juce::String& name);
    ~PluginRow() override;

    juce::String getTooltip() override { return "Plugin Row"; }
    /** The chain that owns the slot, or none once that chain is gone. */
    EffectsHost* getEffectsHost() override { return chain.get(); }
    void changeListenerCallback (juce::ChangeBroadcaster*) override { refreshUI(); }
    virtual void setEffectsHost (EffectsHost*) {}
    virtual void refreshUI() {}
    void paint (juce::Graphics&) override;

    PluginReferencer::Ptr slot;

private:
    /** True when the slot hosts a plug-in that describes itself as an instrument. */
    bool hostsInstrument() const;

    juce::WeakReference<EffectsHost> chain;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PluginRow)
};
