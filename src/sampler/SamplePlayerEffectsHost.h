#pragma once

#include "framework/EffectHost.h"

class SamplePlayer;

/** A sample player's effect chain. Besides running the player's effects it is the player's face
    towards the screens: its control groups, their panels, the items of its row and its
    controls by numeric id. The id look-ups only read; everything else runs on the message
    thread.

    The chain's own parameter list holds a linked copy of every player parameter, in the
    player's order: the copies share the player's values, so MIDI learnt on a copy (the chain's
    MIDI pass) moves the player's control, and the rack proxies that follow this chain link to
    the player's controls through them. The copies are named after the learn identifiers of
    their masters and are never registered with a host or saved. */
class SamplePlayerEffectsHost : public EffectsHost
{
public:
    explicit SamplePlayerEffectsHost (SamplePlayer& owner);
    /** Deletes the linked copies before the chain itself goes. */
    ~SamplePlayerEffectsHost() override;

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

    /** The name a linked copy of the player's parameter takes: its learn identifier reduced to
        letters, digits and underscore, or "invalid" when nothing is left. */
    static juce::String linkedCopyName (const MidiParam& master);

private:
    void addLinkedCopies();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SamplePlayerEffectsHost)
};
