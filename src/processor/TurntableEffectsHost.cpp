/*
 * Translates between the screens and the deck: numeric control ids become parameters and labels,
 * and group indices become panels. Both id look-ups hand the effect slots' range to EffectsHost
 * first and resolve the rest from the deck's parameter list or its mixer channel. The group names
 * and the panel switch depend on one shared order, while the row is built from the mixer channel
 * and the current slots.
 */
#include "processor/TurntableEffectsHost.h"

#include "processor/Turntable.h"
#include "ui/deck/AudioNodeRow.h"
#include "ui/deck/ControlsContainer.h"
#include "ui/deck/DeckControl.h"
#include "ui/deck/EffectsRack.h"
#include "ui/deck/LoopRoller.h"
#include "ui/deck/ScratchAndSlicer.h"
#include "ui/deck/tt_Cues.h"

namespace
{
const juce::StringArray& deckGroups()
{
    static const juce::StringArray names { "Deck Control", "Loop Roll", "Effects Rack", "Cues", "Scratching", "Slicer" };
    return names;
}
// Must keep the order of the names in deckGroups(): createCustomControl switches on these values,
// so index 3 has to mean "Cues" in both.
enum Group { deckControlGroup, loopRollGroup, effectsRackGroup, cuesGroup, scratchingGroup, slicerGroup };
} // namespace

TurntableEffectsHost::TurntableEffectsHost (Turntable& owner) : deck (owner) {}

MidiParam* TurntableEffectsHost::getControlParameter (int id)
{
    if (id >= firstSlotControlId && id <= lastSlotControlId)
        return EffectsHost::getControlParameter (id);
    // Open-ended, so it must come after the slot test, which would otherwise lose any slot ids
    // from 3000 up. Id 3007, if outside the slot range, gives the play speed, just as 1001 does.
    if (id >= firstSpeedAliasId)
        return deck.param (Turntable::playSpeedIndex);
    switch (id)
    {
        case freqId:  return deck.param (Turntable::playSpeedIndex);
        case bpmId:   return deck.param (Turntable::tempoShiftIndex);
        case pitchId: return deck.param (Turntable::pitchShiftIndex);
        case panId:   return deck.mixerChannel.panParam.get();
        // Reached by volumeId and by every other id without a case, so an unknown id is answered
        // with the channel's volume.
        default:      return deck.mixerChannel.volumeParam.get();
    }
}

juce::String TurntableEffectsHost::getControlParameterName (int id)
{
    if (id >= firstSlotControlId && id <= lastSlotControlId)
        return EffectsHost::getControlParameterName (id);
    switch (id)
    {
        // Labels are fixed here and independent of the parameter behind the id: 1002 reads "Bpm"
        // but resolves to the tempo shift.
        case freqId:        return "Freq";
        case bpmId:         return "Bpm";
        case pitchId:       return "Pitch";
        case stutterId:     return "Stutter";
        case muteStutterId: return "Mute Stutter";
        case volumeId:      return "Volume";
        case panId:         return "Pan";
        default:            return "none";
    }
}

juce::StringArray TurntableEffectsHost::getListOfControls()
{
    return deckGroups();
}

juce::Component* TurntableEffectsHost::createCustomControl (int index)
{
    switch (index)
    {
        case deckControlGroup: return new DeckControl (&deck);
        case loopRollGroup:    return new LoopRoller (deck);
        case cuesGroup:        return new tt_Cues (&deck);
        case scratchingGroup:  return new tt_ScratchControl (&deck);
        case slicerGroup:      return new tt_Slicer (&deck);
        case effectsRackGroup: return new EffectsRack (this);
        default:               return nullptr;
    }
}

void TurntableEffectsHost::focus()
{
    focusDeck (&deck);
}

juce::Array<juce::Component*> TurntableEffectsHost::buildUIArray()
{
    juce::Array<juce::Component*> items;
    // The deck's sound goes out through its mixer channel, whose volume the master applies with
    // the crossfader: that is the stage its row's fader, pan and mute must move (the unit's own
    // output stage is applied by nobody for a deck).
    items.add (new AudioNodeUI (&deck.mixerChannel, getName()));
    items.add (new ControlsContainer (this));
    // A slot without a row item is skipped, so positions in the result don't map directly to slot
    // numbers.
    for (auto* slot : getSlots())
        if (auto* row = slot->getEffectRowItem())
            items.add (row);
    return items;
}
