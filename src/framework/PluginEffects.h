#pragma once

#include "framework/AudioNode.h"
#include "framework/MySharedData.h"
#include "realtime/LatencyDelay.h"
#include "realtime/LinearRamp.h"
#include "params/MidiParam.h"
#include "params/ObjectWithParamArray.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <limits>
#include <memory>

class EffectsHost;
class InternalPlugin;

/** A plug-in format manager that keeps the shared data alive while hosted instances are made. */
class QV_PluginFormatManager : public juce::AudioPluginFormatManager
{
public:
    QV_PluginFormatManager() = default;
    juce::SharedResourcePointer<MySharedData> sharedData;
};

/** Turns a 0..1 parameter into a 0 to 100 % control standing at 100 % (the wet amounts). */
void makeFullPercentControl (MidiParam& param, const juce::String& displayName);

/** A screen that shows a slot's instance through the instance's own editor. Slots tell every
    registered view just before they destroy an instance, so that editors holding on to the
    instance go first. Message thread. */
class InstanceView
{
public:
    virtual ~InstanceView() = default;
    /** The instance is about to be destroyed; drop anything that refers to it. */
    virtual void instanceGoing (juce::AudioPluginInstance* instance) = 0;
};

/** The effect rows on screen, told before any slot destroys an instance. Message thread. */
juce::Array<InstanceView*>& activeEffectRows();

//==============================================================================
/** The processing side of an effect slot: the loaded instance (an internal effect or a hosted
    VST3/LV2 plug-in), the slot switches "enabled", "Mix" and "Live", the parameters that mirror
    the instance's parameters, the slot's output stage and the locks around the instance.

    Threads: the instance is made, exchanged and destroyed on the message thread only, under
    `instanceLock` and then `processLock`. The chain runs it on the audio thread after a try-lock
    of `processLock` (a busy slot is passed over for one block rather than waited for). Savers on
    other threads read the instance under `instanceLock` alone, so they never hold up the audio.
*/
class PluginEffect : public juce::AudioProcessorListener,
                     public juce::ReferenceCountedObject,
                     public AudioNode,
                     public juce::ChangeBroadcaster,
                     public ObjectWithParamArray,
                     public juce::ChangeListener
{
public:
    using Ptr = juce::ReferenceCountedObjectPtr<PluginEffect>;

    /** Number of linkable parameters every slot starts with. */
    static constexpr int numLinkableParams = 10;
    /** Samples over which the slot's wet level follows "enabled" and "Mix". */
    static constexpr int wetRampLength = 1000;
    /** Longest latency of an internal unit the slot's dry path starts out with room for; a
        longer one grows its ring (LatencyDelay). A hosted plug-in may report any latency at any
        block, so a slot holding one has room for the longest LatencyDelay meets. */
    static constexpr int alignedLatency = 8192;
    /** Over this long a dry path heard without its unit moves to a new latency (a glide, so
        the change is no step in the sound); the chain's switch fade takes as long. */
    static constexpr double glideSeconds = 0.05;

    explicit PluginEffect (EffectsHost* owner);
    ~PluginEffect() override;

    /** Takes ownership of an instance and makes it the slot's effect (message thread). */
    void setPlugin (juce::AudioPluginInstance* newInstance);
    /** Unloads the instance: "enabled" off and greyed, instance deleted (message thread). */
    void removePlugin();
    /** Links the slot's parameters to the instance: shares the values of an internal effect,
        mirrors the parameters of a hosted one. */
    void linkParameters();
    /** Live mode: "enabled" turns momentary and the slot is on only while a control is held. */
    void setLiveMode (bool on);

    /** True when the instance is one of the system's own effects. */
    bool isNativeEffect() const;
    virtual bool hasCustomUI() { return false; }

    ParameterValueObject* getParamAsValue (int index) override;

    /** The instance as an internal unit, or null for none or a hosted plug-in. */
    InternalPlugin* getInternalPlugin() const;
    juce::AudioPluginInstance* getInstance() const noexcept { return instance.get(); }
    /** Whether an instance is set; safe to ask from any thread. */
    bool hasInstance() const noexcept { return loaded.load (std::memory_order_acquire); }

    //==============================================================================
    // MIDI maps in the master's settings (PluginEffectMaps.cpp). A slot's node there holds the
    // maps of its output stage, which go with the slot, and under "effectMaps" one record per
    // effect it has held ("pluginName" = the effect's identifier) with the maps of the effect's
    // row knobs ("row") and of the effect's own controls ("unit", "unitOutput"): those go with
    // the effect, and come back when that effect is in this slot again.

    /** Takes the slot's node of the settings ("plugRefNode") and gives the slot and the effect
        it holds the maps stored there. Any thread. */
    void takeMapRecord (juce::ValueTree slotNode);
    /** Writes the slot's and its effect's maps into the slot's node and keeps that node. Records
        of effects the slot no longer holds stay for when they come back, the newest
        maxAbsentEffectRecords of them. */
    void saveMapRecord (juce::ValueTree slotNode);
    /** Called when the chain moves slots: every control of the slot and its effect keeps its map
        for itself (MidiLearner::detachMap), as the node it read it from now belongs to another. */
    void detachMaps();
    /** Two slots that changed places exchange their nodes of the settings, so each keeps using
        the node of the place it now has. */
    static void exchangeMapRecords (PluginEffect& a, PluginEffect& b);

    /** Records of effects a slot does not hold that its node keeps (each holds the maps learned on
        that effect in that slot); the oldest beyond these go at the next save. An effect's
        record is as new as the last save that found the effect in the slot. */
    static constexpr int maxAbsentEffectRecords = 4;

    /** Sizes the slot's work buffer for blocks up to maxBlockSize, off the audio thread. */
    void prepareSlot (double sampleRate, int maxBlockSize);

    /** Audio thread: MIDI learn of "Mix", "enabled" and the linkable parameters, then live mode. */
    void processControls (juce::MidiBuffer& midiIn, juce::MidiBuffer& midiOut);

    /** Audio thread: runs the instance on a copy of `buffer` and fades its output into channels
        0 and 1 of `buffer` by the wet ramp, the input delayed by the latency the instance
        reports so the two meet in time (enabled or not, the slot's output lags by it). `slotIn`
        holds the chain's MIDI and receives the instance's MIDI output, which is appended to
        `slotOut`. Returns false when the slot was passed over (no instance, busy, or a block
        larger than prepared).

        A slot switched off (or at a mix of 0) whose wet share has faded out rests its unit: the
        unit is not called and keeps the state it had, as a chain passed over keeps its units,
        and the slot gives its input as late as the unit's latency. Wanted again, the unit goes
        on from that state; what it gives for its latency is what it held when it stopped, so
        the wet share waits until that has gone by. */
    bool processSlot (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& slotIn, juce::MidiBuffer& slotOut);

    /** Audio thread: how long after its input falls silent the slot can still sound, in seconds
        (its latency included): 0 when empty; the latency alone while the slot rests its unit;
        an internal unit's own silent tail. Negative when it may sound at any time: a unit
        without a finite tail, any hosted plug-in whatever tail it reports (a generator, an
        arpeggiator or a delay with a clock of its own sounds without input), or while another
        thread holds the slot. Allocates nothing. */
    double silentTailSeconds() noexcept;
    /** The slot's tail as a host is told it (any thread but the audio thread): as
        silentTailSeconds, an endless one being infinity. */
    double hostTailSeconds() const;

    /** The longest latency the slot's dry path meets at once, with the rings it has or is about
        to have: what its chain's dry path makes room for. Any thread. */
    int getDryReach() const noexcept { return dryReach.load(); }
    /** True while the slot rests its unit (see processSlot). Any thread. */
    bool isResting() const noexcept { return resting.load (std::memory_order_relaxed); }

    //==============================================================================
    void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float value) override;
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override;
    void changeListenerCallback (juce::ChangeBroadcaster* source) override;

    //==============================================================================
    EffectsHost* host = nullptr;
    LinearRamp wetRamp;
    /** The input on its way to meet the instance's output (guarded like nodeBuffer). */
    LatencyDelay dryDelay;
    /** Audio thread: the latency of the instance as the last block met it. */
    int processedLatency = 0;
    /** The slot's node of the chain record after a record was read; invalid after a removal
        or a fresh load from a menu. */
    juce::ValueTree savedTree { "plugEffectNode" };
    /** A chain record's node waits to be applied to this slot (its instance is being made or
        its state restored): saves write that node as it came, not the slot's old contents. */
    std::atomic<bool> restorePending { false };
    /** Held by the chain around the slot's block and by every exchange of the instance. */
    juce::CriticalSection processLock;
    /** Held by every exchange of the instance and by readers off the audio thread. */
    juce::CriticalSection instanceLock;
    MidiParam enabledParam, mixParam, liveParam;
    std::unique_ptr<juce::AudioPluginInstance> instance;
    /** Identifier string of the instance's description while an instance is set. */
    juce::String identifier;

    /** The instance's state for the chain record; call with instanceLock held. An internal unit
        is asked on any thread. A hosted plug-in is asked only on the message thread (JUCE's VST3
        hosting parks that thread for it, and a host's save may come on a thread the message
        thread waits for): elsewhere it gives the state last read there. */
    juce::MemoryBlock stateForRecord();
    /** Message thread: reads a hosted instance's state again for saves made elsewhere (after it
        was loaded, restored, or told of a change). */
    void keepHostedState();
    /** Any thread: the hosted instance changed; its state is read again on the message thread. */
    void hostedStateChanged() { hostedStateKeeper.triggerAsyncUpdate(); }

private:
    std::atomic<bool> loaded { false };
    /** Set by the audio thread while the slot rests its unit. */
    std::atomic<bool> resting { false };
    /** The instance's latency as the audio thread last met it, for readers on other threads. */
    std::atomic<int> metLatency { 0 };
    /** Audio thread: samples the unit has run since it last rested (the most an int holds when
        it never did). */
    juce::int64 runSinceResumed = std::numeric_limits<int>::max();
    std::atomic<int> dryReach { alignedLatency };
    std::atomic<double> preparedRate { 0.0 };

    /** The room a slot's dry path needs for an instance: any latency for a hosted plug-in;
        twice what an internal unit reports, and no less than alignedLatency. */
    static int reachFor (const juce::AudioProcessor& instance);
    /** Grows the slot's dry path for a reach, and its chain's when `tellChain` (off the audio
        thread). */
    void makeRoomFor (int reach, bool tellChain);
    /** Set while prepareSlot prepares the instance: the chain sizes its own dry path afterwards. */
    std::atomic<bool> preparingSlot { false };
    /** The latency the dry path meets for the instance: what it reports, within what LatencyDelay
        meets (a negative report is none). */
    static int latencyOf (const juce::AudioProcessor& instance) noexcept;

    /** The slot's node of the settings, invalid until a settings load or save named it. */
    juce::ValueTree mapRecord;
    juce::CriticalSection mapRecordLock;
    juce::ValueTree currentMapRecord() const;
    /** The held effect takes its stored maps; the knobs forget those of an earlier effect. */
    void applyEffectMaps();
    /** The held effect's maps go into its record before it leaves the slot. */
    void stashEffectMaps (juce::ValueTree slotNode);

    /** A hosted instance's state as the message thread last read it; under instanceLock. */
    juce::MemoryBlock keptHostedState;
    /** Reads it again once per message-loop turn after the instance changed. */
    struct HostedStateKeeper : juce::AsyncUpdater
    {
        explicit HostedStateKeeper (PluginEffect& e) : effect (e) {}
        ~HostedStateKeeper() override { cancelPendingUpdate(); }
        void handleAsyncUpdate() override { effect.keepHostedState(); }
        PluginEffect& effect;
    };
    HostedStateKeeper hostedStateKeeper { *this };

    void deleteInstance (std::unique_ptr<juce::AudioPluginInstance> old);
    void mirrorToInstance (juce::ChangeBroadcaster* source);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PluginEffect)
};

//==============================================================================
/** One slot of an effect chain: what it should hold, the ten slot parameters "FX<n>.<i>" that
    hosts and MIDI learn see, and the machinery that makes, replaces and destroys the instance
    on the message thread. `loadPlugin` and `removePlugin` may be called from any thread: they
    store the wish and signal; `refreshLoadedPlugin` carries it out on the message thread.
*/
class PluginReferencer : public juce::ChangeBroadcaster,
                         public juce::ReferenceCountedObject,
                         public juce::Value::Listener,
                         public juce::ChangeListener,
                         public ObjectWithParamArray
{
public:
    using Ptr = juce::ReferenceCountedObjectPtr<PluginReferencer>;

    /** Id of the first entry of JUCE's known-plug-in menus. */
    static constexpr int menuIdBase = 843383796;
    static constexpr int numSlotParams = 10;

    /** Makes a slot of `owner` at index slotIndex (its parameters are FX<slotIndex + 1>.<i>). */
    PluginReferencer (EffectsHost* owner, int slotIndex, const juce::String& ownerDisplayName);
    ~PluginReferencer() override;

    /** Loads the entry of the shared effects list chosen from an effects menu. */
    void loadPlugin (int menuItemId, bool, bool);
    /** Asks for `wanted` (fresh = a new choice that starts from defaults rather than a record). */
    void loadPlugin (const juce::PluginDescription& wanted, bool fresh);
    /** Asks for the slot to be emptied. */
    void removePlugin();
    /** Message thread: makes the instance match the wanted description. */
    void refreshLoadedPlugin();
    /** Message thread: destroys the instance at once and resets the slot parameters. */
    void destroyPlugin();

    /** A new row component showing this slot (an effect row); the caller owns it. Message thread. */
    juce::Component* getEffectRowItem();

    /** The wanted description (a copy, safe from any thread). */
    juce::PluginDescription getDescription() const;

    void valueChanged (juce::Value&) override {}
    void changeListenerCallback (juce::ChangeBroadcaster* source) override;

    /** Shows a failed hosted load to the user; tests replace it. The default opens the
        asynchronous "Error" box on the message thread. */
    static std::function<void (const juce::String& message)>& loadErrorReporter();

    PluginEffect::Ptr effect;
    juce::SharedResourcePointer<MySharedData> sharedData;
    juce::ChangeBroadcaster loadSignal;
    std::atomic<bool> removalPending { false };
    juce::String hostName { "host" };

private:
    bool loadHosted (const juce::PluginDescription& wanted);
    void refreshState();
    void relinkSlotParams();
    void updateSlotParamsEnablement();

    mutable juce::CriticalSection descriptionLock;
    juce::PluginDescription description;

    JUCE_DECLARE_WEAK_REFERENCEABLE (PluginReferencer)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PluginReferencer)
};
