/*
 * Gives one sample player its panels, row items and id look-ups, and keeps a set of parameter
 * copies tied to the player's own. The constructor makes the copies in one pass and the destructor
 * removes them. A screen takes the group names from getListOfControls and hands the position of
 * the chosen one to createCustomControl, which builds a new panel on the live player. Look-ups by
 * id answer for the player's volume and pan here and pass the range from firstFreeId up to the
 * base class.
 */
#include "sampler/SamplePlayerEffectsHost.h"

#include "sampler/ADSR_UI.h"
#include "sampler/SamplePlayer.h"
#include "ui/deck/AudioNodeRow.h"
#include "ui/deck/ControlsContainer.h"
#include "ui/deck/CueControl.h"
#include "ui/deck/EffectsRack.h"
#include "ui/deck/LoopRoller.h"
#include "ui/deck/SamplePlayerUI.h"
#include "ui/deck/SimpleHolder.h"
#include "ui/deck/SyncControl.h"
#include "ui/deck/ttControlRowUI.h"
#include "ui/editor/AutomationControl.h"

namespace
{
const juce::StringArray& playerGroups()
{
    static const juce::StringArray names { "Mixing", "Transport", "Tempo & Key", "Cues", "Loop Roll",
                                           "Turntable", "Effects Rack", "Automation", "ADSR" };
    return names;
}
// Must stay in the order of playerGroups(): a name's position there is the index
// createCustomControl switches on. "Cues" is entry 3 and cuesGroup is 3; a group inserted in only
// one of the two lists would make the later names open the wrong panels.
enum Group { mixingGroup, transportGroup, tempoGroup, cuesGroup, loopRollGroup, turntableGroup,
             effectsRackGroup, automationGroup, adsrGroup };

/** Sizes the player's panels are shown at. */
constexpr int tempoWidth = 180, tempoHeight = 150, cuesWidth = 350, cuesHeight = 150;
constexpr int loopWidth = 350, loopHeight = 200, turntableWidth = 130, turntableHeight = 100;
constexpr int adsrWidth = 150, adsrHeight = 200;

// Hands back the pointer it was given, so a new panel can be sized within a return statement;
// ownership passes through untouched.
juce::Component* sized (juce::Component* c, int w, int h)
{
    c->setSize (w, h);
    return c;
}
} // namespace

// The copies are taken once, here, so the player must have its parameters by now; one it gains
// later gets no copy.
SamplePlayerEffectsHost::SamplePlayerEffectsHost (SamplePlayer& owner) : player (owner)
{
    addLinkedCopies();
}

SamplePlayerEffectsHost::~SamplePlayerEffectsHost()
{
    // The copies only share the player's value objects, so they may go first whatever the
    // player's own parameters are doing; they leave those objects' listener lists here.
    deleteParams();
}

juce::String SamplePlayerEffectsHost::linkedCopyName (const MidiParam& master)
{
    // An identifier such as "cue-point 1" becomes "cuepoint1".
    const auto reduced = master.learnerId.toString()
                             .retainCharacters ("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_");
    return reduced.isNotEmpty() ? reduced : juce::String ("invalid");
}

void SamplePlayerEffectsHost::addLinkedCopies()
{
    for (int i = 0; i < player.getNumParams(); ++i)
    {
        auto* master = player.getControlParameter (i);
        // An empty entry is skipped without a placeholder, while a copy that addParam does not
        // return ends the loop and leaves the earlier copies in place.
        if (master == nullptr)
            continue;
        auto* copy = addParam (new MidiParam (linkedCopyName (*master), *master));
        if (copy == nullptr)
            break;
        // MIDI on the copy must act as it would on the player's control: a learnt toggle
        // still toggles and a momentary trigger still ignores its release.
        copy->buttonMode = master->buttonMode;
    }
}

MidiParam* SamplePlayerEffectsHost::getControlParameter (int id)
{
    // The order of the tests matters, as each relies on those before it: 2000 goes to the base,
    // 1102 is pan, 1500 gives null, and 1101 falls through to volume.
    if (id >= firstFreeId)
        return EffectsHost::getControlParameter (id);
    if (id == panId)
        return player.outputNode.panParam.get();
    if (id >= firstUnusedId)
        return nullptr;
    return player.outputNode.volumeParam.get();
}

juce::String SamplePlayerEffectsHost::getControlParameterName (int id)
{
    if (id < firstOwnId || id >= firstFreeId)
        return EffectsHost::getControlParameterName (id);
    if (id == volumeId)
        return "Volume";
    if (id == panId)
        return "Pan";
    return "none";
}

juce::StringArray SamplePlayerEffectsHost::getListOfControls()
{
    // Returned by value, so a caller that edits its list leaves the shared static one unchanged.
    return playerGroups();
}

juce::Component* SamplePlayerEffectsHost::createCustomControl (int index)
{
    switch (index)
    {
        case transportGroup:  return new SamplePlayerUI (&player);
        case tempoGroup:      return sized (new SyncControl (&player), tempoWidth, tempoHeight);
        case cuesGroup:       return sized (new CueControl (&player), cuesWidth, cuesHeight);
        case loopRollGroup:   return sized (new LoopRoller (player), loopWidth, loopHeight);
        case turntableGroup:  return sized (new ttControlRowUI (&player), turntableWidth, turntableHeight);
        case adsrGroup:       return sized (new ADSR_ControlUI (&player.shifter.envelope), adsrWidth, adsrHeight);
        case automationGroup:
        {
            auto* automation = new AutomationControl();
            automation->linkToAP (&player);
            return automation;
        }
        case mixingGroup:     return new AudioNodeUI (&player.outputNode, displayName);
        case effectsRackGroup: return new EffectsRack (this);
        default:              return nullptr;
    }
}

void SamplePlayerEffectsHost::focus()
{
    player.focus();
}

juce::Array<juce::Component*> SamplePlayerEffectsHost::buildUIArray()
{
    // The array holds plain pointers and deletes nothing. A slot without a row item is left out,
    // so four slots of which one returns null give 3 + 3 = 6 items.
    juce::Array<juce::Component*> items;
    items.add (new SimpleHolder (new AudioNodeUI (&player.outputNode, displayName)));
    items.add (new SimpleHolder (new SamplePlayerUI (&player)));
    items.add (new ControlsContainer (this));
    for (auto* slot : getSlots())
        if (auto* row = slot->getEffectRowItem())
            items.add (row);
    return items;
}
