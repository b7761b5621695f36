#pragma once

#include <juce_core/juce_core.h>

/** Held while a unit applies a state a host hands over, and by a parameter while it tells its host
    of a value. A parameter that finds it held tells its host later, once the load has ended.

    A host may load a state on its own thread while the plug-in's message thread tells it of a
    value read just before: that value would reach the host after the load and be taken over the
    loaded one. Held across the whole load, so the message thread never reads a value half loaded;
    a parameter only tries for it and never waits. One per process: loads are short and rare.

    The one order of the locks a host's state call, a unit's load/save worker and a chain's growth
    take, outermost first (a thread holding one takes only those below it):
      1. hostStateLock() (a parameter's try for it, which never waits, may come at any depth);
      2. a unit's loadSaveLock: a parent's before its members' (InternalPlugin::loadFromTree), and
         never two of units that are not parent and member, so two instances never nest theirs;
      3. a unit's metaLock, or its effect chain's recordLock and then slotsLock (EffectsHost);
      4. a slot's instanceLock, then its processLock, then the hosted instance's callback lock.
    The message thread stands outside the order: nothing holding one of these locks waits for it
    (a MessageThreadLock, a MessageThreadHold or a dispatch loop: MessageThreadWaits reports any),
    and a host's call waits for it nowhere. A chain that a load lengthens away from the message
    thread has its slots made by that thread later (EffectsHost::growTo). So the message thread,
    a host's worker and every unit's worker may each restore any instance at the same time. */
inline juce::CriticalSection& hostStateLock()
{
    static juce::CriticalSection lock;
    return lock;
}

class MidiParam;
namespace juce { class AudioProcessor; }

/** A unit begins to take a state its host hands over (under hostStateLock()): what param reported
    to the host before now is stale from here on. Counted per parameter, so per instance: a load
    in another instance leaves this one's reports as they are.

    A load tells the host every value it leaves. A value the parameter reported before it may still
    come back from the host afterwards, as the host's answer to the report (a VST3 host's controller
    passes it on to the processor): reports carry the count they were told in, and such an answer
    from before the latest load is dropped (see MidiParam::setValue). */
void hostStateLoadBegins (MidiParam& param);

/** The unit's load ends (still under hostStateLock()): the host is told param's value now, and
    every report asked for until now counts as told by this, so that none reaches the host after
    the load has returned, where it would undo a set the host made in the meantime. */
void tellHostLoadedValue (MidiParam& param);

/** Block start of a unit its host runs (audio thread): whether hosts may hand a report told before
    a load back after it, outside their blocks. JUCE's VST3 controller does so while the transport
    stands (it then passes a host's set on to the processor at once); while the transport rolls,
    sets arrive with the blocks alone, and every one is the host's own. Also whether the host
    re-reads every value once a load ends (a VST3 host does; an LV2 host hears them from the
    plug-in's blocks), the one kind a set near its load must be told back to (see
    MidiParam::setValue). One host per process, as a plug-in module has one. */
void followHostTransport (const juce::AudioProcessor& unit) noexcept;
