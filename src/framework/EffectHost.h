#pragma once

#include "framework/MySharedData.h"
#include "framework/PluginEffects.h"
#include "realtime/LatencyDelay.h"
#include "realtime/RealtimeHandover.h"
#include "realtime/LinearRamp.h"
#include "params/MidiParam.h"
#include "params/ObjectWithParamArray.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <limits>
#include <map>
#include <memory>

class ControlsContainer;

/** An effect chain: an ordered list of slots through which a unit sends its audio, with a
    chain dry/wet ("FX Mix") and an on/off switch ("FX Enable").

    Threads: slots are made on the message thread (or a thread parking it) and swapped there or
    on a unit's load/save worker. A record read elsewhere (a load on a worker, a host's restore on
    its own thread) never waits for the message thread: the slots it asks for are made at that
    thread's next turn, each given the record it had waiting, and until then the chain saves
    itself as they will be. The slot list is copy-on-write: a changed list is built aside under
    `slotsLock` (which the audio thread never takes) and handed to the audio thread whole through
    a RealtimeHandover; replaced lists are freed off the audio thread.
*/
class EffectsHost : public juce::ChangeBroadcaster,
                    public juce::ChangeListener,
                    public ObjectWithParamArray
{
public:
    /** Most slots a chain record may name. */
    static constexpr int maxRecordSlots = 12;
    /** Screens address slot parameters with ids from 2000: 2000 + 50 x slot + parameter. */
    static constexpr int firstSlotControlId = 2000;
    static constexpr int lastSlotControlId = 2999;
    static constexpr int controlIdsPerSlot = 50;

    /** A chain of `firstSlots` empty slots (at least one), made on the constructing thread,
        whichever it is: no other thread knows the chain yet. Made on the message thread it
        tells its listeners of them; made elsewhere it tells nothing (its owner, once listening,
        sends the change message itself, so that no delivery meets the listener being added). */
    explicit EffectsHost (int firstSlots = 1);
    ~EffectsHost() override;

    //==============================================================================
    MidiParam* getControlParameter (int id) override;
    juce::String getControlParameterName (int id) override;
    virtual juce::StringArray getListOfControls() { return {}; }
    virtual juce::Component* createCustomControl (int) { return nullptr; }
    virtual void focus() {}
    virtual juce::Array<juce::Component*> buildUIArray() { return {}; }
    void changeListenerCallback (juce::ChangeBroadcaster*) override;

    //==============================================================================
    /** Appends an empty slot after the slots already asked for; any thread (away from the message
        thread it parks that thread meanwhile). Adds nothing when the calling thread is being stopped. */
    void addEffect();
    /** Loads a description into the first empty slot, appending one when all are taken. */
    void loadEffect (std::unique_ptr<juce::PluginDescription> description);
    /** Exchanges two slots; invalid indices change nothing. */
    void swapEffects (int a, int b);
    void setName (const juce::String& newName);
    juce::String getName() const { return name.toString(); }

    int getNumSlots() const;
    /** The slots the chain will have once the message thread has made those a record asked for:
        what its next save writes. Any thread. */
    int getNumSlotsToBe() const;
    /** Slot i, or null. Off the audio thread. */
    PluginReferencer::Ptr getSlot (int index) const;
    /** The present slot list (a snapshot). Off the audio thread. */
    juce::ReferenceCountedArray<PluginReferencer> getSlots() const;

    //==============================================================================
    void prepareToPlay (double sampleRate, int blockSize);
    /** Off the audio thread, before a slot's new instance goes live or when a unit's latency
        outgrows its slot's room: gives the chain's dry path room for every latency its slots'
        dry paths meet, so it meets their sum at once. */
    void makeRoomForSlots();
    /** The longest sum of slot latencies the chain's dry path meets at present. Any thread. */
    int getDryPathRoom() const noexcept { return dryDelay.getMaxDelay(); }
    /** Audio thread: MIDI learn of the chain's own parameters and every slot parameter. */
    void processMidi (juce::MidiBuffer& in, juce::MidiBuffer& out);
    /** Audio thread: runs the chain over the block; `midi` leaves holding the instances' MIDI. */
    void applyEffects (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi);
    /** Audio thread: how long after its input falls silent the chain can still sound, in
        seconds: its slots' tails and latencies one after the other. Negative when a slot may
        sound at any time or cannot be asked right now (see PluginEffect::silentTailSeconds).
        A chain passed over gives its input as it comes and its units do not run: only its dry
        path's latency counts. Allocates nothing. */
    double silentTailSeconds() noexcept;
    /** The chain's tail as a host is told it (any thread but the audio thread): as
        silentTailSeconds, an endless one being infinity. */
    double hostTailSeconds() const;

    //==============================================================================
    void saveEffectsChain (juce::ValueTree parent);
    void loadEffectsChain (juce::ValueTree parent);
    void saveMap (juce::ValueTree settings);
    void loadMap (juce::ValueTree settings);
    void saveUIState (juce::Array<juce::Component*> rows);
    void reloadUIState (juce::Array<juce::Component*> rows);

    //==============================================================================
    juce::SharedResourcePointer<MySharedData> sharedData;
    juce::Value name;
    juce::ValueTree uiState { "UIState" };
    MidiParam fxMix, fxEnable;
    LinearRamp mixRamp { 1.0f };
    juce::AudioBuffer<float> dryBuffer;
    /** Longest sum of its slots' latencies the chain's dry path starts out with room for; a
        longer one grows its ring (LatencyDelay). */
    static constexpr int alignedLatency = 16384;
    /** Copied into the host name of every slot made afterwards; a player's chain shows it as its
        title (its output stage's strip). */
    juce::String displayName;

    /** Chains built in this process so far; numbers the default names. */
    static std::atomic<int> effectsHostCount;

private:
    using SlotList = juce::ReferenceCountedArray<PluginReferencer>;

    /** Makes a changed copy of the list current for every thread; call under slotsLock. */
    void publish (const SlotList& newList);
    /** Has the chain grow to count slots: made here on the message thread (or a thread parking
        it), else at the message thread's next turn. */
    void growTo (int count);
    /** Makes the slots asked for, each given the records waiting for it. Message thread, or a
        thread parking it; stops early when the calling thread is being stopped. */
    void makeWantedSlots();
    /** As makeWantedSlots, without telling the listeners; true when it made a slot. */
    bool makeWantedSlotsUntold();
    /** A new slot at index, not in the list yet. */
    PluginReferencer::Ptr makeSlot (int index);
    /** Gives a slot the chain record's node for it (a record read at `count` slots). */
    void takeChainNode (PluginReferencer& slot, int index, int count, juce::ValueTree node);
    /** Gives a slot its node of the map record ("plugRefNode"). */
    static void takeMapNode (PluginReferencer& slot, juce::ValueTree slotNode);
    /** Whether a chain node names a plug-in this machine knows (the slot then restores it). */
    bool restoresFrom (const juce::ValueTree& node) const;
    bool mayMakeSlotsHere() const;
    static int readSlotCount (const juce::ValueTree& tree);
    /** Shows the control group a row had, when the container's chain still offers it: by its
        list entry, else by the name its panel had. */
    static void showSavedControl (ControlsContainer& container, const juce::String& group, const juce::String& controlName);
    /** The index of the group whose panel carries panelName, or -1. */
    static int findGroupByPanelName (EffectsHost& chain, const juce::String& panelName);
    static bool currentThreadShouldExit();

    juce::CriticalSection slotsLock;  ///< writers and readers off the audio thread
    SlotList slots;                    ///< the list as those threads see it

    /** Held while a record is read into the slots and while waiting slots are made, so that no
        record lands on a slot after a newer one; never held while waiting for another thread.
        Taken after a unit's load/save lock, before slotsLock. */
    juce::CriticalSection recordLock;
    /** Records read for slots not made yet: map (settings) and chain (scene) nodes. */
    struct WaitingSlot
    {
        juce::ValueTree mapNode, chainNode;
        int chainCount = 0;
    };
    std::map<int, WaitingSlot> waitingSlots;   ///< by slot index, under recordLock
    int wantedSlots = 0;                       ///< slots asked for, made or not; under recordLock
    std::atomic<bool> growthPosted { false };
    RealtimeHandover<SlotList> audioSlots; ///< the same list as the audio thread picks it up
    void applyBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi);

    juce::MidiBuffer collected, slotIn, slotOut, pieceMidi, pieceOut;
    int preparedBlockSize = 0;
    std::atomic<double> preparedSampleRate { 0.0 };
    int dryCapacityChannels = 0, dryCapacitySamples = 0;
    /** The chain's input on its way to meet what the slots give, as late as their latencies. */
    LatencyDelay dryDelay;
    /** The chain's input as it came, while the dry path fades between it and the delayed one. */
    juce::AudioBuffer<float> undelayedDry;
    /** Where the dry path stands between the input as it comes (0, as a chain passed over gives
        it) and the input as late as the slots (1); it moves over the mix ramp's time. */
    LinearRamp alignment { 1.0f };
    /** Whether the last block passed the chain over, so its slots did not run. */
    std::atomic<bool> passedOver { false };
    /** The sum of the slots' latencies the dry path met in the last block the slots ran. */
    std::atomic<int> lastLatency { 0 };
    /** Samples the slots have run since the chain came back from being passed over. */
    juce::int64 runSinceResumed = std::numeric_limits<int>::max();
    /** Samples the mix has waited for the dry path's glide, and the most it waits. */
    juce::int64 glideWait = 0;
    int maxGlideWait = 0;

    JUCE_DECLARE_WEAK_REFERENCEABLE (EffectsHost)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (EffectsHost)
};

//==============================================================================
/** A stand-in for "the chain on screen": screens keep one while the focus moves between deck,
    players and master; it forwards the change messages of the chain it refers to and links its
    own parameters to that chain's. */
class EffectsReferencer : public juce::ChangeBroadcaster,
                          public juce::ChangeListener,
                          public juce::ReferenceCountedObject,
                          public ObjectWithParamArray
{
public:
    using Ptr = juce::ReferenceCountedObjectPtr<EffectsReferencer>;

    EffectsReferencer();
    ~EffectsReferencer() override;

    /** Refers to another chain (or none); ignored while locked. */
    void setEffectsHost (EffectsHost* chain);
    EffectsHost* getEffectsHost() const { return host.get(); }

    void changeListenerCallback (juce::ChangeBroadcaster*) override;

    juce::WeakReference<EffectsHost> host;
    juce::Value name { juce::var ("dynamic item") };
    /** While set, the referencer keeps its chain whatever it is asked to follow (a view the
        user froze on one unit). Message thread. */
    bool locked = false;

private:
    JUCE_DECLARE_WEAK_REFERENCEABLE (EffectsReferencer)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (EffectsReferencer)
};
