#pragma once

#include "framework/EffectHost.h"
#include "ui/deck/EffectsPanel.h"
#include "ui/style/ColorShiftingComponent.h"

/** The quick-control view of one effect chain: four effect panels side by side, panel i on the
    chain's slot i. It follows the chain's change messages (slots appended, swapped, a chain
    reloaded) through a referencer of its own, rebinding each panel to whatever slot the chain
    holds at its index; while it exists the chain has at least four slots.

    The rack draws nothing of its own and follows one chain for its whole life. Message thread only.
*/
class EffectsRack : public ColorShiftingComponent,
                    public juce::TooltipClient,
                    public juce::ChangeListener
{
public:
    static constexpr int numPanels = 4;
    static constexpr int initialWidth = 400, initialHeight = 200;

    explicit EffectsRack (EffectsHost* host);
    ~EffectsRack() override;

    /** Binds the panels to the chain's current slots; nothing once the chain has gone. */
    void refreshUI();

    void changeListenerCallback (juce::ChangeBroadcaster* source) override;
    void resized() override;
    juce::String getTooltip() override { return "Effects Rack\nQuick control of an effects chain"; }

    EffectsReferencer::Ptr referencer;
    juce::OwnedArray<EffectPanel> panels;

private:
    /** Appends empty slots until the chain has `count`; false when the chain would not grow. */
    static bool growChain (EffectsHost& chain, int count);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (EffectsRack)
};
