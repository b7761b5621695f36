#pragma once

#include "framework/EffectHost.h"

class Turntable;

/** The deck's effect chain. Besides running the deck's effects it tells the screens what the
    deck offers: its controls by numeric id, its six control groups and the items of its row.
    The id look-ups only read; everything else runs on the message thread. */
class TurntableEffectsHost : public EffectsHost
{
public:
    explicit TurntableEffectsHost (Turntable& owner);

    MidiParam* getControlParameter (int id) override;
    juce::String getControlParameterName (int id) override;
    juce::StringArray getListOfControls() override;
    /** A new panel for group index (owned by the caller), or null for an unknown index. */
    juce::Component* createCustomControl (int index) override;
    /** Makes the deck the focused deck and item. */
    void focus() override;
    /** The deck's row: its control picker, then one row per effect slot (owned by the caller). */
    juce::Array<juce::Component*> buildUIArray() override;

    /** Ids of the deck's own controls. */
    enum ControlId { freqId = 1001, bpmId = 1002, pitchId = 1003, stutterId = 1004, muteStutterId = 1005,
                     volumeId = 1101, panId = 1102, firstSpeedAliasId = 3000 };

    Turntable& deck;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TurntableEffectsHost)
};
