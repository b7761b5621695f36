#pragma once

// A small chain that builds rows the way the deck and player chains do: an output-stage stand-in,
// a control picker, then one effect row per slot.

#include "framework/EffectHost.h"
#include "ui/deck/ControlsContainer.h"
#include "ui/deck/DynamicControl.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace rondivo::test
{
/** A group panel that tells when it is deleted. */
struct GroupPanel : public juce::Component
{
    GroupPanel (const juce::String& name, int& liveCounter) : live (liveCounter)
    {
        setName (name);
        setSize (150, 100);
        ++live;
    }
    ~GroupPanel() override { --live; }
    int& live;
};

struct RowTestChain : public EffectsHost
{
    juce::StringArray getListOfControls() override { return controls; }

    juce::Component* createCustomControl (int index) override
    {
        if (! juce::isPositiveAndBelow (index, controls.size()))
            return nullptr;
        ++panelsMade;
        return new GroupPanel (controls[index], livePanels);
    }

    void focus() override
    {
        ++focusCalls;
        if (focusReferencer != nullptr)
            focusReferencer->setEffectsHost (this);
    }

    juce::Array<juce::Component*> buildUIArray() override
    {
        juce::Array<juce::Component*> rows;
        rows.add (new DynamicControl ("Output"));
        if (withPicker)
            rows.add (new ControlsContainer (this));
        for (auto& slot : getSlots())
            rows.add (slot->getEffectRowItem());
        return rows;
    }

    /** Whether the rows carry a control picker after the output stage. */
    bool withPicker = false;
    juce::StringArray controls { "Deck Control", "Loop Roll", "Effects Rack" };
    EffectsReferencer::Ptr focusReferencer;
    int focusCalls = 0, panelsMade = 0, livePanels = 0;
};

/** A mouse event delivered to `target` for a press that began on `origin` (a child of target,
    or target itself): positions in target's coordinates, the press at downAt. */
inline juce::MouseEvent eventFor (juce::Component& target, juce::Component& origin, juce::Point<float> position,
                                  juce::Point<float> downAt, juce::ModifierKeys mods = juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier))
{
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), position, mods,
                             juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                             juce::MouseInputSource::defaultRotation, juce::MouseInputSource::defaultTiltX,
                             juce::MouseInputSource::defaultTiltY, &target, &origin, now, downAt, now, 1,
                             position != downAt);
}
} // namespace rondivo::test
