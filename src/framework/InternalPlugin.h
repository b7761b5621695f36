#pragma once

#include "framework/AudioNode.h"
#include "framework/MessageThreadHold.h"
#include "framework/MessageThreadWaits.h"
#include "framework/MySharedData.h"
#include "online/API_Adaptor.h"
#include "realtime/LinearRamp.h"
#include "realtime/MidiEchoFilter.h"
#include "realtime/SilenceRest.h"
#include "params/MidiParam.h"
#include "params/ObjectWithParamArray.h"

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_data_structures/juce_data_structures.h>
#include <juce_events/juce_events.h>

#include <array>
#include <atomic>
#include <functional>
#include <memory>

class EffectsHost;

/** The internal effect type code of a unit (1..49 for registry effects, -1 for other units). */
using INTERNAL_PLUGIN_TYPE = int;

/** The base of every unit (master processor, deck, sample player, each effect, the LFO unit):
    a complete plug-in instance with its own parameters and the same frame around its own
    signal processing.

    The frame (`processBlock`) meters the input, runs MIDI learn, the LFO automators and the
    modulation ramps over the unit's host-registered parameters, keeps a dry copy and calls the
    unit's `processBlock_internal`. The master unit additionally pulls MIDI from the devices,
    copies the host position into the shared play head, sanitises its output and applies the
    dry/wet "Mix" and its output stage. A unit is silent while its load/save worker loads or
    saves a state; the audio thread never waits for that worker's lock.

    Derived units add their parameters to the `ObjectWithParamArray` list and call `initParams()`.
*/
/** The first base of every unit, and so the last part of it destroyed: a message-thread hold
    taken in a unit's destructor lasts until the processor base has deleted the parameters too. */
struct UnitTeardownHold
{
    MessageThreadHold teardownHold;
};

class InternalPlugin : private UnitTeardownHold,
                       public juce::AudioPluginInstance,
                       public juce::Value::Listener,
                       public juce::ChangeBroadcaster,
                       public ObjectWithParamArray,
                       public juce::ChangeListener,
                       public juce::MidiInputCallback,
                       public juce::ValueTree::Listener,
                       public juce::AudioProcessorParameter::Listener
{
public:
    explicit InternalPlugin (const juce::AudioProcessor::BusesProperties& buses);

    /** The buses of an effect: one stereo input "In" and one stereo output "Out". */
    static BusesProperties stereoEffectBuses();
    ~InternalPlugin() override;

    //==============================================================================
    // Registry

    /** A new internal effect for a type code, owned by the caller; null for codes without one. */
    static InternalPlugin* CreatePluginInstance (INTERNAL_PLUGIN_TYPE type);

    /** Describes the unit as an internal ("Native") effect of type `pluginType`. */
    void fillInPluginDescription (juce::PluginDescription& description) const override;

    //==============================================================================
    // Hooks a unit overrides

    /** Loads a described effect into the unit's own chain (`unitEffects`). */
    virtual bool loadEffect (std::unique_ptr<juce::PluginDescription> description);

    /** MIDI from a device: gathered for the next block. */
    void handleIncomingMidiMessage (juce::MidiInput* source, const juce::MidiMessage& message) override;
    void handlePartialSysexMessage (juce::MidiInput*, const juce::uint8*, int, double) override {}

    /** True while the load/save worker runs a settings or load job. */
    virtual bool isLoading() const;
    /** True while the load/save worker runs a save job. */
    virtual bool isSaving() const;

    /** The unit's own preparation, called by `prepareToPlay` after the frame is sized. */
    virtual void prepareToPlay_internal (double sampleRate, int blockSize) = 0;
    /** The unit's own processing, called by `processBlock` inside the frame. */
    virtual void processBlock_internal (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) = 0;
    /** How long, in seconds, the unit's output and its meters and pictures may still move once
        its input has fallen silent. A unit that tells it promises that its sound depends on its
        input alone: after that long in silence, with its own output silent too, the frame stops
        calling processBlock_internal and gives silence until sound arrives again (its parameters'
        automators, MIDI learn and output meters keep running). Negative, the default: the unit
        may sound from silence (a generator, an LFO, a player) and always runs. Audio thread;
        allocates nothing. */
    virtual double getSilentTailSeconds() const { return -1.0; }
    /** Called instead of processBlock_internal for a block skipped as silence: upkeep a picture
        needs to go on moving as it would at silence (a history that scrolls), nothing more. */
    virtual void processSilentBlock (int numSamples) { juce::ignoreUnused (numSamples); }
    /** The master only: true when nothing in the process moves on its own right now but the
        decks' motors (no deck held, no player playing, launched, recording or waiting for a
        bar, no automator or modulation running). Once this has held, with silent input and output, no
        MIDI and no parameter changed, for masterSettleSeconds, the frame stops calling
        processBlock_internal and gives silence until any of that changes; the block that brings
        the change is processed; meanwhile processSilentBlock keeps what must go on going.
        Audio thread; allocates nothing. */
    virtual bool masterIsStill() noexcept { return false; }
    /** How long the master runs after the last change or sound before it rests. */
    static constexpr double masterSettleSeconds = 2.0;
    /** True when the last block was skipped as silence. Audio thread (tests read it between blocks). */
    bool isRestingAtSilence() const noexcept { return silenceRest.isResting(); }

    /** True for a unit whose parameterValueChanged must run on the message thread (its
        reactions reach screens and other units directly); it then hears of changes one
        message-loop turn after they happen. Asked by initParams. */
    virtual bool reactsOnMessageThread() const { return false; }

    virtual void uploadAssets (bool isAdmin) {}
    /** What became of an asset upload: empty when it went through or there was nothing to send,
        else what went wrong. */
    using AssetUploadOutcome = std::function<void (const juce::String& problem)>;
    /** As uploadAssets, telling `outcome` once, on any thread, what became of the upload. */
    virtual void uploadAssetsTelling (bool isAdmin, AssetUploadOutcome outcome)
    {
        uploadAssets (isAdmin);
        if (outcome)
            outcome ({});
    }
    void valueChanged (juce::Value&) override {}
    /** A change of one of the unit's own parameters, by list index and normalised value. It runs
        on the thread that made the change, the audio thread included, so that the very next
        block hears it: a unit stores what its processing needs there without waiting or
        allocating, and posts screen work to the message thread. The base marks the unit dirty
        (on the message thread). See reactsOnMessageThread for units that want the message thread. */
    void parameterValueChanged (int parameterIndex, float newValue) override;
    void parameterGestureChanged (int parameterIndex, bool gestureIsStarting) override;

    /** The unit's own editor content, owned by the caller; null until the unit has one. */
    virtual juce::Component* createNativeUI() = 0;
    /** A debug component for the editor's "DEBUG" entry. The base shows the shared debug
        controls instead and returns none. */
    virtual juce::Component* getDebugView();

    virtual void loadAudio (juce::File) {}
    virtual void settingsLoaded (juce::ValueTree) {}

    /** Replies of the unit's web client: answers, and finished downloads (text = local path). */
    virtual void API_InfoFinished (API_Adaptor::Response) {}
    virtual void API_DownloadFinished (API_Adaptor::Response) {}

    /** Per-unit settings and unit-specific scene/session records (load/save worker). The
        settings file ("Midi Maps/<unit>", SettingsFiles) is shared by every instance on the
        machine: saveSettings writes what this instance changed since its settings were read over
        the file as it is then. */
    virtual void loadSettings();
    virtual void saveSettings();
    /** Notes what this unit would write back of the settings it has just read and applied, as
        the starting point of its changes. The settings job calls it after loadSettings; a caller
        reading the settings elsewhere calls it too, once they are applied. */
    void keepSettingsBaseline();
    /** The settings are written at most once at a unit's close, whoever asks first (the
        processor's own end or the base class's): `write` false closes them without writing. */
    void closeSettings (bool write);
    /** Where a unit of that name keeps its settings. */
    static juce::File settingsFileFor (const juce::String& unitName);
    virtual void loadScene (juce::ValueTree) {}
    virtual void saveScene (juce::ValueTree) {}
    virtual void loadSession (juce::ValueTree) {}
    virtual void saveSession (juce::ValueTree) {}

    void changeListenerCallback (juce::ChangeBroadcaster* source) override;

    void valueTreeChildAdded (juce::ValueTree&, juce::ValueTree&) override { sendChangeMessage(); }
    void valueTreeParentChanged (juce::ValueTree&) override { sendChangeMessage(); }
    void valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property) override;
    void valueTreeRedirected (juce::ValueTree&) override { sendChangeMessage(); }
    void valueTreeChildRemoved (juce::ValueTree&, juce::ValueTree&, int) override {}
    void valueTreeChildOrderChanged (juce::ValueTree&, int, int) override {}

    //==============================================================================
    // juce::AudioProcessor

    const juce::String getName() const override { return "Plugin"; }
    void prepareToPlay (double sampleRate, int blockSize) override;
    void releaseResources() override {}
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    using juce::AudioPluginInstance::processBlock;
    void processBlockBypassed (juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
    bool isBusesLayoutSupported (const BusesLayout& layout) const override;
    double getTailLengthSeconds() const override { return 1.0; }
    bool acceptsMidi() const override { return true; }
    bool producesMidi() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override { return true; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}
    void getStateInformation (juce::MemoryBlock& destination) override;
    void setStateInformation (const void* data, int sizeInBytes) override;

    /** Stores the play head; a null one clears the stored one. */
    void setPlayHead (juce::AudioPlayHead* newPlayHead) override;

    JUCE_BEGIN_IGNORE_WARNINGS_GCC_LIKE ("-Wdeprecated-declarations")
    /** The host's legacy name query: master-chain links carry the effect's name in parentheses. */
    const juce::String getParameterName (int parameterIndex) override;
    const juce::String getInputChannelName (int channelIndex) const override { return juce::String (channelIndex + 1); }
    const juce::String getOutputChannelName (int channelIndex) const override { return juce::String (channelIndex + 1); }
    JUCE_END_IGNORE_WARNINGS_GCC_LIKE

    //==============================================================================
    // The frame

    /** Registers the list's parameters not registered yet with the host, in list order. */
    void initParams();

    /** Marks the unit as the master processor and gives it the master chain "FXHost". */
    void setAsMasterProcessor (bool unused = true);
    bool isMasterProcessor() const noexcept { return masterProcessor; }

    /** (Re)registers the unit with the MIDI inputs the shared device manager has enabled. */
    void addMidiCallbacks();

    /** Live mode: "Enabled" becomes momentary, on only while a parameter is being moved. */
    void setLiveMode (bool on);

    /** MIDI activity, MIDI learn, LFO automators and modulation ramps of the registered
        parameters for one block. Reads `midi` and leaves it as it was. */
    void processMidiAndAutomation (int numSamples, juce::MidiBuffer& midi);

    /** Dry/wet by "Mix" (all dry while "Enabled" is off), then the output stage's volume. */
    void mixToBuffer (juce::AudioBuffer<float>& buffer);

    /** Number of the list's parameters registered with the host. */
    int getNumRegisteredParams() const noexcept { return registeredParams.load (std::memory_order_acquire); }

    //==============================================================================
    // State hooks (load/save worker, presets)

    /** Starts the master's one-time settings load on the load/save worker. */
    void loadSettingsIfNeeded();
    /** The "dirty" flag of the "meta" tree: true when absent. */
    bool isDirty() const;
    /** Sets "dirty" on "meta" and "state" and sends the unit's change message. */
    void setDirty (bool dirty);
    /** The current preset's name from "meta" ("name", else "preset_name", else "presetName"). */
    juce::String getCurrentPresetName() const;
    /** Loads the unit's preset of that name on the load/save worker. */
    virtual void loadPreset (juce::String name, bool unused = false);
    /** The named preset's ".fx" file under the unit's preset folder, or an empty file. Of several
        files of that name (compared without case, never as a pattern) the newest wins; a lookup
        never deletes anything. */
    virtual juce::File getFileForPreset (juce::String name);
    /** Imports the named preset's file into the presets list. */
    virtual void refreshPresetFromFile (juce::String name);
    /** The name last asked for by loadPreset; cleared when that preset's download arrives. */
    juce::String pendingPresetName;

    /** What became of the last preset load asked for. A preset's name and metadata become the
        unit's only once its file's state has been read whole and found to be this unit's; a load
        that is refused leaves name, metadata and sound as they were. */
    struct PresetLoad
    {
        enum Outcome
        {
            none,
            /** The file is on its way from the web service. */
            fetching,
            /** The state was taken; its values are not all in place yet. */
            underWay,
            /** Every value of the preset's state is in place. */
            loaded,
            /** Nothing of the preset was taken (see reason). */
            refused
        };
        juce::String name;
        Outcome outcome = none;
        /** Why a load was refused. */
        juce::String reason;
    };
    /** The last preset load asked for. Any thread. */
    PresetLoad getPresetLoad() const;

    /** A preset file's contents and the unit state it holds, read whole. */
    struct PresetFileState
    {
        /** The file's root (its metadata, "state" included); invalid when it could not be read. */
        juce::ValueTree file;
        /** The unit tree its state holds; invalid when it holds none this unit can load. */
        juce::ValueTree state;
        enum Problem
        {
            usable,
            noFile,
            /** A pipe, a device, a folder or a link to one of them, or a file far too long. */
            notAFile,
            notAPresetFile,
            noState,
            unreadableState,
            otherUnitsState
        };
        Problem problem = noFile;
        /** Why the file cannot be loaded into this unit, as told to the user; empty when it can. */
        juce::String reason;
        /** The preset name the state itself carries (a copy of another preset's file names that one). */
        juce::String stateName;
    };
    /** Reads a preset file and the state it holds the way loading it would, without changing
        anything. Any thread. */
    PresetFileState readPresetFile (const juce::File& file) const;
    /** Step through the unit's presets. */
    virtual void nextPreset();
    virtual void prevPreset();
    /** Gives the unit new empty "meta" and "state" trees; the former trees are left as they were
        (a presets row that was the metadata stays in the list). Message thread. */
    void clearMetaAndState();
    /** The preset metadata tree "meta" (shared, not a copy). */
    juce::ValueTree getPresetMetaData() const { return meta; }
    /** Held while "meta" or "state" is changed away from the message thread, and by the message
        thread's own changes that may meet one (a load swapping the trees on a host's thread). */
    const juce::CriticalSection& getTreesLock() const noexcept { return metaLock; }

    //==============================================================================
    // Unit tree, host state and the load/save worker (InternalPluginState.cpp)

    /** The unit tree's type: getName() reduced to letters, digits and "_". */
    juce::Identifier getPlugID() const;
    /** The unit tree: metadata, optionally the "session" child, scene records by save scope,
        the output stage and the unit's own part. */
    juce::ValueTree SaveVar (bool withSession);
    /** Takes `tree` as the unit's state and posts a load request (any thread). */
    void LoadVar (juce::ValueTree tree, bool keepSession);
    /** The same for a blob: binary value tree, or "VC2!" + length + XML text. */
    void setStateFromData (const void* data, int sizeInBytes, bool keepSession);
    /** The unit tree such a blob holds; invalid when it holds none. */
    static juce::ValueTree readStateData (const void* data, int sizeInBytes);
    /** A host's blob, applied on the calling thread before it returns: every parameter and the
        next save show the loaded state at once. A blob that is unreadable or belongs to another
        unit type changes nothing and returns false. Any thread. */
    bool restoreHostState (const void* data, int sizeInBytes);
    /** A state this unit is about to be given (its parent has just loaded it): until that load
        has run, saves return this tree, so a host saving meanwhile never gets the old scene. */
    void expectState (juce::ValueTree tree);
    /** Loads the unit's child (type getPlugID()) of a parent unit tree, without its session part,
        on the calling thread: a parent's load that loads its members so is over only once their
        values are in place. */
    void loadFromTree (juce::ValueTree& parent);
    /** Inserts SaveVar(false) into a parent unit tree as its first child. */
    void saveToTree (juce::ValueTree& parent);
    /** Calls `visit` with each unit this one owns and saves and loads with its own tree
        (saveToTree, loadFromTree): an effect's sections, filters and LFOs. Their own members are
        theirs to visit. */
    virtual void forEachMember (const std::function<void (InternalPlugin&)>& visit) { juce::ignoreUnused (visit); }
    /** Asks the load/save worker to stop, waits for its job to end and starts no further job.
        A unit whose jobs reach into its own members calls it first in its destructor; an owner
        calls it before it deletes the unit's surroundings. */
    void finishLoadSaveWorker()
    {
        stopChangeReactions();
        stopLoadSaveWorker();
    }
    /** The first step of a unit's destructor: ends the unit's load/save job and preset search,
        then, when the unit is destroyed away from the message thread, parks that thread until the
        whole unit is gone, so no notification, timer or async update it posted runs meanwhile.
        An owner that destroys units of its own ends their load/save jobs before (they may need
        the message thread). Harmless when called again by a base destructor. */
    void beginTeardown();
    /** Waits until no load/save job is queued or running; true when idle in time. On the message
        thread it delivers messages meanwhile. */
    bool waitForLoadSaveIdle (int timeoutMs);
    /** A host that deletes the unit on one thread while another is still inside one of its state
        calls gets the deletion after that call: the first step of a unit's destructor. */
    void waitForHostCalls() const noexcept;
    /** Writes the current preset (save job); true when a file was written. Presets build on it. */
    virtual bool saveCurrentPreset();
    /** The current preset as its file holds it: the metadata stamped with this unit's name and
        the program's version, the state in hex and the asset; changes nothing of the unit.
        Invalid when there is nothing to write (no name, no state). */
    juce::ValueTree makePresetTree();
    /** Writes such a tree as the preset's file in that pack's folder, then removes the older
        copies of its name elsewhere in the unit folder; false, changing nothing, when it cannot. */
    bool placePresetFile (const juce::ValueTree& preset, const juce::String& pack);

    class PlugLoadSave;

    //==============================================================================
    // Presets (InternalPluginPresets.cpp): ".fx" files in pack folders below presetDir/<unit name>

    /** The unit's preset folder: presetDir / the unit's name. */
    juce::File getUnitPresetFolder() const;
    /** Imports one ".fx" file into the presets list; a loose file moves into its pack folder. */
    void addPreset (juce::File file);
    /** Binds the presets list, collects presetNames and notifies (message thread); starts the
        search thread's rebuild unless told not to. */
    void refreshPresetsTree (bool withoutSearchThread);
    /** Preset names directly in one pack folder (the unit folder itself for an empty pack). */
    juce::StringArray getPresetsInPack (juce::String pack) const;
    /** Pack folders of the unit plus the packs the web service reported. */
    juce::StringArray getPresetPacks() const;
    /** Loads presetNames[index] (an out-of-range index asks for the empty name, which does nothing). */
    void setPreset (int index);
    /** One-time copy of factory presets and downloads into the user's folders (search thread). */
    void copyAssets();
    /** Copies what is missing or newer from one folder tree into another; a newer user copy is kept. */
    void copyNewerItems (juce::File source, juce::File destination);

    /** Names of all preset files below the unit folder, sorted without case; only ever grows. Message thread. */
    juce::StringArray presetNames;
    /** Set by the first preset widget that lists the unit's presets. */
    bool presetsListed = false;

    class PresetSearcher;

    //==============================================================================
    // Preset metadata, the linked audio clip and web replies (InternalPluginMetadata.cpp)

    /** The presets row of that name, appended when missing. A name that differs from the current
        preset's only in case means the current preset. */
    juce::ValueTree getMetaForPreset (juce::String name);
    /** The current preset's pack, "User" when it has none. */
    juce::String getPack() const;
    /** Merges a metadata tree (a preset file's root, a web reply's preset record) into the presets
        row of its name. Nothing happens while a load or save runs, or for a tree without name or
        "id", or one of another unit ("product_name"). "state" and "dirty" are never taken. */
    void updateMetadata (juce::ValueTree tree);
    /** Master only: asks the web service for the current preset's metadata (the reply is merged by
        the reply dispatch). With `sync` the request is made on the calling thread. */
    void refreshPresetMeta (bool sync);
    /** The request refreshPresetMeta sends; empty when there is nothing to ask. Message thread. */
    juce::URL getPresetRecordRequest();
    /** Asks the unit's web client to download the named preset into the unit's preset folder. The
        same name is not asked for twice in a row by any unit of the process. */
    void downloadPreset (juce::String name);

    /** The linked clip's id at the web service, -1 when none. */
    int getAssetId();
    /** Merges clip information into the linked clip (same clip only) and fetches its file when
        it is not on disk yet. */
    void addAssetMetaData (juce::ValueTree info);
    /** The clip's best address: "download_link", else "audio_link", else "preview_link". */
    juce::URL getAssetURL();
    /** Where that address is stored locally; an empty file when the clip has no address. */
    juce::File getAssetFile();
    /** Asks the web service for the linked clip's information (by id, else by the sample bank's
        file name). The clip's metadata stays as it is until the answer arrives. */
    void refreshAssetMeta (bool sync);

    /** What a refresh of the linked clip asks for: its id, else the sample bank's clip file. */
    struct AssetQuery
    {
        int id = -1;
        juce::String fileName;
        bool isEmpty() const { return id == -1 && fileName.isEmpty(); }
    };
    /** Reads the query from the metadata. Message thread. */
    AssetQuery getAssetQuery();
    /** Asks the web service for the clip's record on the calling thread and returns it (invalid
        when there is no usable answer); touches no tree of the unit, so a worker may call it. */
    juce::ValueTree fetchAssetRecord (const AssetQuery& query);
    /** Takes a fetched clip record into the metadata. Message thread. */
    void takeAssetRecord (const juce::ValueTree& record);

    /** Handles the web client's stored replies by endpoint, newest first (message thread). */
    void APIAdaptorFinished();

    //==============================================================================
    /** Output stage: "Volume", "Pan", "Solo", "Mute", its ramps and level meters. */
    AudioNode outputNode;

    juce::SharedResourcePointer<MySharedData> sharedData;

    /** MIDI activity 0..1: [0] what entered the block, [1] what the unit left in it. */
    std::array<std::atomic<float>, 2> midiLevels {};

    /** Requests that start the load/save worker's load or save job. */
    juce::ChangeBroadcaster loadRequest, saveRequest;

    /** Processing time of the last block over its duration. */
    std::atomic<float> cpuLoad { 0.0f };

    /** Set from the editor and the settings, read by the blocks. */
    std::atomic<bool> armToRec { false };
    int lastProgramNumber = -1;

    /** Held by the load/save worker for a whole job, and by a host's state call that loads or
        reads the settings on its own thread; the audio thread never takes it. Its place among the
        other locks is set down with hostStateLock() (params/HostStateLock.h); nothing holding it
        waits for the message thread. */
    juce::CriticalSection loadSaveLock;

    /** Load/save worker job codes; `loadSaveJob` holds the running one, or noJob. */
    enum LoadSaveJob { noJob = -1, settingsJob = 0, loadJob = 2, saveJob = 3 };
    std::atomic<int> loadSaveJob { noJob };
    /** True once the settings have been read whole, and while no settings or scene load has
        been cut short by the unit's end since: only then may the end write them back, or a
        unit closed early would replace the user's file with defaults or a half-loaded mix. */
    std::atomic<bool> settingsIntact { false };

    juce::ValueTree packs { "packs" }, presets { "presets" }, meta { "meta" }, state { "state" }, settings { "settings" };
    /** The settings file as this instance read it (invalid when there was none), and what the
        instance would have written back right after reading it (see keepSettingsBaseline;
        invalid until then): what a save writes over the file is what changed since. */
    juce::ValueTree settingsAsRead, settingsBaseline;
    /** False when what stands at the settings file's place is to be left as it is. */
    std::atomic<bool> settingsMayBeWritten { true };
    /** Set once the close has written the settings (or chosen not to). */
    std::atomic<bool> settingsClosed { false };
    juce::StringArray favorites;

    /** The first block without any state loads the default preset. */
    bool loadDefaultPresetOnStart = true;
    juce::String defaultPresetName { "Default" };
    /** A state was taken, or the default preset was asked for. */
    std::atomic<bool> stateReceived { false };

    /** The unit's own web client; its replies reach API_InfoFinished / API_DownloadFinished. */
    API_Adaptor webClient;

    /** The unit's internal effect type code; each registry effect sets its own. */
    INTERNAL_PLUGIN_TYPE pluginType = -1;

    /** The unit's own effect chain: the master's "FXHost", a sample player's chain. The frame
        neither prepares nor runs it. */
    EffectsHost* unitEffects = nullptr;

    bool offersAudioSearch = false;
    bool handlesAudio = false;

    /** A named group of the parameter list, shown as a header by the link menus. */
    struct ParameterSection
    {
        int firstIndex = 0, lastIndex = 0;
        juce::String name;
    };
    juce::Array<ParameterSection> parameterSections;

    MidiParam enabledParam, mixParam;
    juce::AudioBuffer<float> dryBuffer;
    /** Wet share of the output (no smoothing steps: it jumps to its target). */
    LinearRamp wetMix;
    MidiParam liveParam;

    juce::MidiMessageCollector midiCollector;

protected:
    /** True once the unit is going: a settings or scene load on any thread ends early. */
    bool loadShouldStop() const;

    /** Indexes of host parameters of this unit in a gesture, no duplicates. */
    juce::Array<int, juce::CriticalSection> activeGestures;

    /** For the part of a reaction that belongs to the message thread (text, screens, settings
        the host reads): runs refreshOnMessageThread at once when called there, else one
        message-loop turn later, coalesced. Safe on the audio thread: allocates nothing. */
    void requestMessageThreadRefresh();
    /** The message-thread part of the unit's reactions; see requestMessageThreadRefresh. */
    virtual void refreshOnMessageThread() {}

private:
    // Seams to the effect chain (InternalPluginChain.cpp).
    void createMasterChain();
    void deleteUnitEffects();
    bool loadEffectIntoChain (std::unique_ptr<juce::PluginDescription> description);
    juce::String prefixWithMasterChainLinks (int parameterIndex, juce::String name) const;
    /** A change message of the chain hands the unit's play head to every loaded effect. */
    void handleChainChange (juce::ChangeBroadcaster* source);

    // Seams to the load/save worker and the reply dispatch (InternalPluginState.cpp).
    void startLoadSaveJob (LoadSaveJob job);
    void dispatchWebReplies();
    /** Asks the worker to stop and waits for it; called first by the destructor. */
    void stopLoadSaveWorker();
    /** Applies a unit tree; `shouldStop` ends it early (a newer state, the unit going).
        A host state also brings back the host parameters flagged as meta. */
    void runLoadJob (juce::ValueTree tree, const std::function<bool()>& shouldStop, bool hostState);
    /** Takes the tree as "state" and its metadata into "meta" (the first steps of every load). */
    void takeState (juce::ValueTree& tree, bool keepSession);
    /** Loads the tree on the calling thread while holding loadSaveLock; the audio stays silent
        meanwhile, and a load queued or running for an older state is dropped. */
    void applyStateNow (juce::ValueTree tree, bool keepSession);
    /** Host parameters flagged as meta (momentary triggers) are left out of scene loads; a host
        state brings back their saved values without triggering anything. */
    void restoreHostMetaParams (const juce::ValueTree& tree);
    /** A load posted with loadRequest that has not started; a state applied at once clears it. */
    std::atomic<bool> loadRequested { false };
    /** Counts states applied directly; a worker's load queued before the latest is dropped. */
    std::atomic<int> stateGeneration { 0 };
    /** The state a pending load will apply (see expectState); guarded by metaLock. */
    juce::ValueTree pendingState;
    void runSettingsJob (juce::ValueTree lastLoaded, const std::function<bool()>& shouldStop);
    /** The master, on a host's call that saves or restores: a first settings load still queued
        is read here, on the calling thread, and one running is let end (it waits for nothing),
        so the call comes after it without ever waiting for the message thread. */
    void readSettingsIfStillDue();
    /** After a settings job: the live mode's look, the message thread's part, follows the setting. */
    void settingsJobEnded();

    /** Marks a host's call for its length: the thread may not wait for the message thread, and
        the unit's end waits until the call has returned. */
    class HostCall
    {
    public:
        explicit HostCall (InternalPlugin& u) noexcept : unit (u) { unit.hostCallsUnderWay.fetch_add (1); }
        ~HostCall() { unit.hostCallsUnderWay.fetch_sub (1); }

    private:
        InternalPlugin& unit;
        const MessageThreadWaits::Barred barred { "a host's call" };
        JUCE_DECLARE_NON_COPYABLE (HostCall)
    };
    std::atomic<int> hostCallsUnderWay { 0 };
    /** Metadata of a state being taken: meta follows the tree, the presets row learns it. */
    void takeStateMetadata (const juce::ValueTree& tree);
    /** The worker has put every value of that tree in place (metaLock held). */
    void presetStateLoaded (const juce::ValueTree& tree);
    /** Records a refused preset load and tells the user, unless a content job holds the unit (it
        tells them itself). */
    void refusePresetLoad (const juce::String& name, const juce::String& reason);
    /** The last preset load and the state tree it took; guarded by metaLock. */
    PresetLoad presetLoad;
    juce::ValueTree presetLoadState;
    /** Preset download; with `replaceExisting` an outdated local file is overwritten once the
        new one has arrived whole. */
    void requestPresetDownload (const juce::String& name, bool replaceExisting);
    /** Reading the clip's address asks for fresh information only when no refresh of that clip
        was asked for within an interval. */
    void noteAssetRefreshed (int id);
    std::atomic<int> assetRefreshId { -2 };   // -2: none asked yet
    std::atomic<juce::uint32> assetRefreshTime { 0 };
    struct WorkerDeleter { void operator() (PlugLoadSave*) const; };
    std::unique_ptr<PlugLoadSave, WorkerDeleter> loadSaveWorker;

    // The preset-search thread (InternalPluginPresets.cpp).
    struct SearcherDeleter { void operator() (PresetSearcher*) const; };
    std::unique_ptr<PresetSearcher, SearcherDeleter> presetSearcher;
    /** Asks the search thread to stop and waits for it; called first by the destructor. */
    void stopPresetSearcher();
    /** Message thread: merges a finished rebuild's file scan into the presets list. */
    void applyPresetScan (const juce::Array<juce::ValueTree>& scanned);
    juce::CriticalSection workerCreationLock;
    /** Guards the "meta" and "state" tree objects and their properties, which the message
        thread, the load/save worker and host threads (state saves and restores) all reach.
        Held only briefly and never by the audio thread; taken after loadSaveLock, never before. */
    juce::CriticalSection metaLock;
    bool workerShuttingDown = false;

    void copyHostPosition();
    void clearBadChannels (juce::AudioBuffer<float>& buffer) const noexcept;
    void writeMidiHistory (const juce::MidiMessage& message) noexcept;
    void updateMidiLevel (int index, const juce::MidiBuffer& midi) noexcept;
    /** The host's tempo for the block, 0 when it reports none. */
    double hostTempo() const;
    void setEnabledFromGestures();

    /** Audio-thread requests carried to the message thread without allocating. */
    class AudioThreadRequests : public juce::AsyncUpdater
    {
    public:
        explicit AudioThreadRequests (InternalPlugin& o) : owner (o) {}
        ~AudioThreadRequests() override { cancelPendingUpdate(); }
        void handleAsyncUpdate() override;

        std::atomic<int> presetSteps { 0 };
        std::atomic<bool> loadDefaultPreset { false };
        std::atomic<bool> markDirty { false };
        std::atomic<bool> refresh { false };

    private:
        InternalPlugin& owner;
    };

    bool masterProcessor = false;
    /** Audio thread: how long the input and output have been silent (see getSilentTailSeconds). */
    SilenceRest silenceRest;
    /** Whether the block being processed came in with sound. */
    bool inputHadSound = false;
    /** The master: the parameter change count its last block saw. */
    std::uint32_t parameterChangesSeen = 0;
    /** Audio thread: true when the block may be skipped as silence. */
    bool restsOnThisBlock (const juce::AudioBuffer<float>& buffer, const juce::MidiBuffer& midi) noexcept;
    /** The master's half of restsOnThisBlock, for a block whose input is silent. */
    bool masterRestsOnThisBlock (int numSamples, const juce::MidiBuffer& midi) noexcept;
    juce::StringArray midiInputsListenedTo;
    std::atomic<int> registeredParams { 0 };
    juce::MidiBuffer localMidi;
    /** The master: what its own MIDI devices brought this block, and the merge that keeps a
        message arriving from the host and from a device at once from acting twice. */
    juce::MidiBuffer deviceMidi, hostMidi;
    MidiEchoFilter midiEchoes;
    AudioThreadRequests audioThreadRequests { *this };

    /** Brings the gestures of the unit's parameters to a unit whose value changes reach it
        directly (MidiParam::setChangeReactor). */
    class GestureRelay : public juce::AudioProcessorParameter::Listener
    {
    public:
        explicit GestureRelay (InternalPlugin& o) : owner (o) {}
        void parameterValueChanged (int, float) override {}
        void parameterGestureChanged (int index, bool starting) override { owner.parameterGestureChanged (index, starting); }

    private:
        InternalPlugin& owner;
    };
    GestureRelay gestureRelay { *this };
    /** Stops the immediate reactions: the derived parts they reach are about to go. */
    void stopChangeReactions() noexcept;

    JUCE_DECLARE_WEAK_REFERENCEABLE (InternalPlugin)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (InternalPlugin)
};
