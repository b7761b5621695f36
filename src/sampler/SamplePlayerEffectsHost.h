#pragma once

#include "framework/EffectHost.h"

class SamplePlayer;

/** A sample player's effect chain. Besides running the player's effects it is the player's face
    towards the screens: its control groups, their panels, the items of its row and its
    controls by numeric id. The id look-ups only read; everything else runs on the message
    thread. */
class SamplePlayerEffectsHost : public EffectsHost
{
public:
    explicit SamplePlayerEffectsHost (SamplePlayer& owner);

    MidiParam* getControlParameter (int id) override;
    juce::String getControlParameterName (int id) override;
    juce::StringArray getListOfControls() override;
    /** A new panel for group index (owned by the caller), or null for an unknown index. */
    juce::Component* createCustomControl (int index) override;
    /** Makes the player the focused one. */
    void focus() override;
    /** The player's row: its transport panel framed, its control picker, then one row per
        effect slot (owned by the caller). */
    juce::Array<juce::Component*> buildUIArray() override;

    /** Ids of the player's own controls. */
    enum ControlId { firstOwnId = 1000, volumeId = 1101, panId = 1102, firstUnusedId = 1200, firstFreeId = 2000 };

    SamplePlayer& player;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SamplePlayerEffectsHost)
};
