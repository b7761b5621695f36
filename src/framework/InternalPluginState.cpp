#include "framework/InternalPlugin.h"
#include "framework/LaterOnMessageThread.h"

#include "framework/MessageThreadWaits.h"
#include "framework/SettingsFiles.h"
#include "framework/StartUpSteps.h"
#include "framework/ValueTreeFiles.h"
#include "framework/globals.h"
#include "params/HostStateLock.h"
#include "params/SettingsValuesPass.h"
#include "realtime/MessageThreadCheck.h"

#include <cstring>

/*  The unit's state formats and its load/save worker.

    Loading never runs on the caller's thread: callers take a tree as "state" and post a load
    request; the worker applies it holding loadSaveLock while the audio frame stays silent.
    The worker is one long-lived thread per unit with a small queue: a request that arrives
    while a job runs waits for it instead of being dropped, and a newly taken state asks a
    running load to end early rather than killing the thread.

    A host's state calls may come on any thread while the host's message thread waits for them,
    so neither they nor a job (which they may wait for, through loadSaveLock) ever waits for the
    message thread or runs its loop: what needs that thread (a chain's new slots, the live mode's
    look) is left to it for later. The master's first settings load is what a host's first save
    or restore must come after; one that finds it still queued runs it on its own thread. */

namespace
{
const juce::String idCharacters { "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_" };
constexpr int stopTimeoutMs = 5000;        // a new state waits this long for a running load
constexpr int destructorTimeoutMs = 3000;  // after this the destructor logs and keeps waiting
constexpr char xmlBlobMagic[4] = { 'V', 'C', '2', '!' };
constexpr int xmlBlobHeaderSize = 8;

/** Makes every load asked of a unit's worker until now older than a state applied directly: a
    queued one is dropped, a running one ends at its next check, and one the worker has just
    taken from its queue finds itself outdated. */
template <typename Worker>
void supersedeWorkerLoads (std::atomic<bool>& loadRequested, std::atomic<int>& generation, const Worker& worker,
                           juce::CriticalSection& creationLock)
{
    loadRequested = false;
    ++generation;
    const juce::ScopedLock sl (creationLock);
    if (worker != nullptr && juce::Thread::getCurrentThread() != worker.get())
    {
        worker->abandonLoad = true;
        worker->dropQueuedLoad();
    }
}

bool isXmlBlob (const void* data, int size)
{
    if (size <= xmlBlobHeaderSize || std::memcmp (data, xmlBlobMagic, 4) != 0)
        return false;
    return juce::ByteOrder::littleEndianInt (static_cast<const char*> (data) + 4) >= 1;
}

/** The unit tree a blob holds: binary, or "VC2!" + length + XML text; invalid when neither. */
juce::ValueTree readStateBlob (const void* data, int size)
{
    if (data == nullptr || size <= 0)
        return {};

    if (isXmlBlob (data, size))
    {
        const auto declared = (int) juce::ByteOrder::littleEndianInt (static_cast<const char*> (data) + 4);
        const auto length = juce::jmin (declared, size - xmlBlobHeaderSize);
        const auto text = juce::String::fromUTF8 (static_cast<const char*> (data) + xmlBlobHeaderSize, length);
        if (auto xml = juce::parseXML (text))
            return juce::ValueTree::fromXml (*xml);
    }

    // The binary reader is given only data that holds a complete tree.
    return ValueTreeFiles::readBinary (data, (size_t) size);
}
} // namespace

//==============================================================================
class InternalPlugin::PlugLoadSave : public juce::Thread
{
public:
    explicit PlugLoadSave (InternalPlugin& o) : juce::Thread ("Plug Load-Save Thread"), owner (o) {}

    ~PlugLoadSave() override
    {
        signalThreadShouldExit();
        wake.signal();
        if (! waitForThreadToExit (destructorTimeoutMs))
        {
            juce::Logger::writeToLog ("Load/save worker still busy at shutdown; waiting for it");
            waitForThreadToExit (-1);
        }
    }

    void queue (LoadSaveJob job, juce::ValueTree tree)
    {
        {
            const juce::ScopedLock sl (queueLock);
            if (job == loadJob)
            {
                pendingTree = tree;
                pendingGeneration = owner.stateGeneration.load();
                loadQueued = true;
            }
            else if (job == saveJob)
                saveQueued = true;
            else
                settingsQueued = true;
        }
        if (! isThreadRunning())
            startThread();
        wake.signal();
    }

    /** A load queued for an older state is forgotten (a newer one was applied directly). */
    void dropQueuedLoad()
    {
        const juce::ScopedLock sl (queueLock);
        loadQueued = false;
        pendingTree = {};
    }

    /** A settings job is queued or running. */
    bool isSettingsJobPending() const
    {
        const juce::ScopedLock sl (queueLock);
        return settingsQueued || runningJob == settingsJob;
    }

    /** Takes a settings job still waiting in the queue, for the caller to run in its place.
        Only with the owner's loadSaveLock held: the worker picks its jobs under it, so the job
        is then either still queued or wholly done. */
    bool takeQueuedSettingsJob()
    {
        const juce::ScopedLock sl (queueLock);
        if (! settingsQueued)
            return false;
        settingsQueued = false;
        return true;
    }

    bool isIdle() const
    {
        const juce::ScopedLock sl (queueLock);
        return ! (loadQueued || saveQueued || settingsQueued || busy);
    }

    /** A load job ends early when the unit goes or a newer state is waiting. */
    bool shouldStopLoading() const { return threadShouldExit() || abandonLoad.load(); }

    std::atomic<bool> abandonLoad { false };
    juce::ValueTree lastLoadedTree;

private:
    void run() override
    {
        while (! threadShouldExit())
        {
            LoadSaveJob job = noJob;
            {
                // Picked with the lock held: a host's call holding it finds every job either
                // still queued or done, never half begun.
                const juce::ScopedLock sl (owner.loadSaveLock);
                if (threadShouldExit())
                    break;

                juce::ValueTree tree;
                int generation = 0;
                {
                    const juce::ScopedLock ql (queueLock);
                    if (settingsQueued)    { job = settingsJob; settingsQueued = false; }
                    else if (loadQueued)   { job = loadJob; loadQueued = false; tree = pendingTree; pendingTree = {}; generation = pendingGeneration; }
                    else if (saveQueued)   { job = saveJob; saveQueued = false; }
                    busy = job != noJob;
                    runningJob = job;
                }

                if (job != noJob)
                    runJob (job, tree, generation);
            }

            if (job == settingsJob && ! threadShouldExit())
                owner.settingsJobEnded();

            {
                const juce::ScopedLock ql (queueLock);
                busy = false;
                runningJob = noJob;
            }

            // Every job queued and the teardown signal the event: an idle unit sleeps.
            if (job == noJob)
                wake.wait (-1);
        }
    }

    /** One job, with the owner's loadSaveLock held. */
    void runJob (LoadSaveJob job, const juce::ValueTree& tree, int generation)
    {
        // A host's call may be waiting for this job through loadSaveLock.
        const MessageThreadWaits::Barred barred ("a unit's load/save job");
        if (job == settingsJob)
            StartUpSteps::tell (StartUpSteps::Step::settingsLoadBegins);

        owner.loadSaveJob.store (job, std::memory_order_release);

        if (job == loadJob)
        {
            // A state applied directly since this load was queued is newer than it.
            if (generation == owner.stateGeneration.load())
            {
                abandonLoad = false;
                lastLoadedTree = tree;
                owner.runLoadJob (tree, [this] { return shouldStopLoading(); }, false);
            }
        }
        else if (job == settingsJob)
        {
            owner.runSettingsJob (lastLoadedTree, [this] { return threadShouldExit(); });
        }
        else if (owner.saveCurrentPreset())
        {
            owner.setDirty (false);
        }

        // A load the unit's end interrupted may have applied only part of its values.
        if (job != saveJob && threadShouldExit())
            owner.settingsIntact = false;

        owner.loadSaveJob.store (noJob, std::memory_order_release);
    }

    InternalPlugin& owner;
    juce::CriticalSection queueLock;
    juce::WaitableEvent wake;
    juce::ValueTree pendingTree;
    int pendingGeneration = 0;
    bool loadQueued = false, saveQueued = false, settingsQueued = false, busy = false;
    LoadSaveJob runningJob = noJob;
};

void InternalPlugin::WorkerDeleter::operator() (PlugLoadSave* worker) const { delete worker; }

//==============================================================================
bool InternalPlugin::isLoading() const
{
    const int job = loadSaveJob.load (std::memory_order_acquire);
    return job == settingsJob || job == loadJob;
}

bool InternalPlugin::isSaving() const
{
    return loadSaveJob.load (std::memory_order_acquire) == saveJob;
}

void InternalPlugin::startLoadSaveJob (LoadSaveJob job)
{
    const juce::ScopedLock sl (workerCreationLock);
    if (workerShuttingDown)
        return;
    if (loadSaveWorker == nullptr)
        loadSaveWorker.reset (new PlugLoadSave (*this));
    const juce::ScopedLock ml (metaLock);
    loadSaveWorker->queue (job, job == loadJob ? state : juce::ValueTree());
}

void InternalPlugin::stopLoadSaveWorker()
{
    // The worker may itself ask for a job while it finishes, so it is not waited for under the lock.
    std::unique_ptr<PlugLoadSave, WorkerDeleter> worker;
    {
        const juce::ScopedLock sl (workerCreationLock);
        workerShuttingDown = true;
        worker = std::move (loadSaveWorker);
    }
    worker.reset();
}

bool InternalPlugin::waitForLoadSaveIdle (int timeoutMs)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) juce::jmax (0, timeoutMs);
    for (;;)
    {
        {
            const juce::ScopedLock sl (workerCreationLock);
            if (loadSaveWorker == nullptr || loadSaveWorker->isIdle())
                return true;
        }
        if (juce::Time::getMillisecondCounter() >= end)
            return false;
        // Messages the job left for the message thread (a chain's new slots) are part of it.
        if (auto* mm = juce::MessageManager::getInstanceWithoutCreating(); mm != nullptr && mm->isThisTheMessageThread())
        {
            MessageThreadWaits::aboutToWait ("a dispatch loop");
            mm->runDispatchLoopUntil (2);
        }
        else
            juce::Thread::sleep (2);
    }
}

//==============================================================================
juce::Identifier InternalPlugin::getPlugID() const
{
    const auto id = getName().retainCharacters (idCharacters);
    return id.isNotEmpty() ? juce::Identifier (id) : juce::Identifier ("Plugin");
}

juce::ValueTree InternalPlugin::SaveVar (bool withSession)
{
    juce::ValueTree root (getPlugID());
    juce::ValueTree metaCopy, pending;
    {
        const juce::ScopedLock sl (metaLock);
        metaCopy = meta.createCopy();
        pending = pendingState.createCopy();
    }

    // A state taken but not applied yet is what this unit is about to be: saving the values it
    // still holds would hand the host the scene it has just replaced.
    if (pending.isValid())
    {
        if (! withSession)
            if (auto session = pending.getChildWithName ("session"); session.isValid())
                pending.removeChild (session, nullptr);
        return pending;
    }

    if (metaCopy.isValid())
    {
        // "dirty" is this instance's bookkeeping, and an empty "asset" child is only the
        // placeholder units keep: neither is part of the saved scene, so a reload saves the
        // same bytes.
        metaCopy.removeProperty ("dirty", nullptr);
        if (auto asset = metaCopy.getChildWithName ("asset");
            asset.isValid() && asset.getNumProperties() == 0 && asset.getNumChildren() == 0)
            metaCopy.removeChild (asset, nullptr);
        root.copyPropertiesAndChildrenFrom (metaCopy, nullptr);
    }

    if (withSession)
    {
        juce::ValueTree session ("session");
        root.appendChild (session, nullptr);
        saveSession (session);
    }

    enabledParam.saveScene (root);
    for (int i = 0; i < getNumParams(); ++i)
        if (auto* p = getControlParameter (i))
            if (p->saveScope == 0 || (p->saveScope == 1 && withSession))
                p->saveScene (root);

    outputNode.saveScene (root);
    saveScene (root);
    return root;
}

void InternalPlugin::LoadVar (juce::ValueTree tree, bool keepSession)
{
    if (! tree.isValid())
        return;

    {
        const juce::ScopedLock sl (workerCreationLock);
        if (loadSaveWorker != nullptr && juce::Thread::getCurrentThread() != loadSaveWorker.get())
            loadSaveWorker->abandonLoad = true;
    }

    takeState (tree, keepSession);
    if (tree.getNumChildren() > 0)   // a childless tree loads nothing: nothing is pending
        expectState (tree);
    loadRequested = true;
    loadRequest.sendChangeMessage();
}

void InternalPlugin::takeState (juce::ValueTree& tree, bool keepSession)
{
    float version = 0.0f;
    {
        const juce::ScopedLock sl (metaLock);
        // The unit holds a tree of its own, never a part of another's: a part tells its parent's
        // listeners of its changes, and is told of the parent's end on whichever thread lets go
        // of the parent last.
        if (tree.getParent().isValid())
            tree = tree.createCopy();
        takeStateMetadata (tree);

        if (! keepSession)
            if (auto session = tree.getChildWithName ("session"); session.isValid())
                tree.removeChild (session, nullptr);

        version = (float) tree.getProperty ("product_version", 0);
        state = tree;
    }

    // A state saved by another version may describe its preset with outdated metadata.
    if (isMasterProcessor() && ! juce::approximatelyEqual (version, MySharedData::productVersion))
        refreshPresetMeta (false);
}

void InternalPlugin::expectState (juce::ValueTree tree)
{
    const juce::ScopedLock sl (metaLock);
    pendingState = tree;
}

void InternalPlugin::applyStateNow (juce::ValueTree tree, bool keepSession)
{
    // Whatever was asked for before this state is older than it: a queued or running load of
    // it must not land afterwards, not even one the worker has just taken from its queue.
    supersedeWorkerLoads (loadRequested, stateGeneration, loadSaveWorker, workerCreationLock);

    // Parameters tell the host of no value while the state loads: one read before it would reach
    // the host after it. Taken before loadSaveLock, never after it.
    const juce::ScopedLock hostState (hostStateLock());
    for (int i = 0; i < getNumRegisteredParams(); ++i)
        if (auto* p = getControlParameter (i))
            hostStateLoadBegins (*p);
    // Waits for a running job: a load ends at its next check, a save or settings job finishes;
    // none of them waits for anything, the message thread least of all.
    const juce::ScopedLock sl (loadSaveLock);
    takeState (tree, keepSession);
    {
        const juce::ScopedLock ml (metaLock);
        pendingState = {};
    }

    // The audio thread stays silent while the parameters move, as it does for a worker's load.
    const int previousJob = loadSaveJob.exchange (loadJob, std::memory_order_acq_rel);
    runLoadJob (tree, [] { return false; }, keepSession);

    // Hosts read the parameters as soon as this returns (a VST3 controller does, an LV2 wrapper
    // sends them with its next block): tell them now rather than one message-loop turn later.
    // Told once, here: whatever the load asked to tell later is told by this.
    for (int i = 0; i < getNumRegisteredParams(); ++i)
        if (auto* p = getControlParameter (i))
            tellHostLoadedValue (*p);

    loadSaveJob.store (previousJob, std::memory_order_release);
}

void InternalPlugin::setStateFromData (const void* data, int sizeInBytes, bool keepSession)
{
    stateReceived = true;
    LoadVar (readStateBlob (data, sizeInBytes), keepSession);
}

juce::ValueTree InternalPlugin::readStateData (const void* data, int sizeInBytes)
{
    return readStateBlob (data, sizeInBytes);
}

bool InternalPlugin::restoreHostState (const void* data, int sizeInBytes)
{
    stateReceived = true;
    auto tree = readStateBlob (data, sizeInBytes);
    if (! tree.isValid() || tree.getNumChildren() == 0)
    {
        juce::Logger::writeToLog (getName() + ": the host's state is not a readable state; nothing was changed");
        return false;
    }
    if (tree.getType() != getPlugID())
    {
        juce::Logger::writeToLog (getName() + ": the host's state belongs to \"" + tree.getType().toString()
                                  + "\"; nothing was changed");
        return false;
    }

    // The master's settings load is its start-up: run after this state, it would put back the
    // session values and chains the last closed instance left in the settings over the loaded ones.
    readSettingsIfStillDue();
    applyStateNow (tree, true);
    return true;
}

void InternalPlugin::readSettingsIfStillDue()
{
    if (! isMasterProcessor())
        return;
    {
        const juce::ScopedLock wl (workerCreationLock);
        if (loadSaveWorker == nullptr || workerShuttingDown || juce::Thread::getCurrentThread() == loadSaveWorker.get()
            || ! loadSaveWorker->isSettingsJobPending())
            return;
    }

    // A job running now ends soon (none waits for anything); one still queued runs here.
    const juce::ScopedLock sl (loadSaveLock);
    juce::ValueTree lastLoaded;
    {
        const juce::ScopedLock wl (workerCreationLock);
        if (loadSaveWorker == nullptr || workerShuttingDown || ! loadSaveWorker->takeQueuedSettingsJob())
            return;
        lastLoaded = loadSaveWorker->lastLoadedTree;
    }

    StartUpSteps::tell (StartUpSteps::Step::settingsReadByHostCall);
    const int previousJob = loadSaveJob.exchange (settingsJob, std::memory_order_acq_rel);
    runSettingsJob (lastLoaded, [this] { return loadShouldStop(); });
    loadSaveJob.store (previousJob, std::memory_order_release);
    settingsJobEnded();
}

void InternalPlugin::settingsJobEnded()
{
    // The live mode restyles the enable control, as the message thread does when the live
    // parameter changes: it is that thread's to do.
    if (isMessageThread())
        setLiveMode (liveParam.pvo->value != 0.0f);
    else
        laterOnMessageThread (this, [] (InternalPlugin& unit) { unit.setLiveMode (unit.liveParam.pvo->value != 0.0f); });
}

bool InternalPlugin::loadShouldStop() const
{
    const juce::ScopedLock wl (workerCreationLock);
    return workerShuttingDown;
}

void InternalPlugin::getStateInformation (juce::MemoryBlock& destination)
{
    const HostCall call (*this);
    // Taken before the settings have arrived, the state would lack what they bring (a deck
    // chain's length): they are read first, and chains still to grow save as they will be.
    readSettingsIfStillDue();
    juce::MemoryOutputStream out (destination, false);
    SaveVar (true).writeToStream (out);
    out.flush();
    destination.setSize (out.getDataSize());
}

void InternalPlugin::setStateInformation (const void* data, int sizeInBytes)
{
    const HostCall call (*this);
    restoreHostState (data, sizeInBytes);
}

void InternalPlugin::clearMetaAndState()
{
    // Assigning keeps this unit listening and tells it the trees were redirected.
    const juce::ScopedLock sl (metaLock);
    meta = juce::ValueTree ("meta");
    state = juce::ValueTree ("state");
}

void InternalPlugin::loadFromTree (juce::ValueTree& parent)
{
    // A unit loaded from its parent's tree is part of that parent (an effect's sections, filters
    // and LFOs): it loads here and now, so the parent's load is over only once its members' values
    // are in place, and no member's load can land after a value set since.
    auto child = parent.getChildWithName (getPlugID());
    clearMetaAndState();
    if (! child.isValid())
        return;

    // Anything asked of this unit before is older than its parent's load.
    supersedeWorkerLoads (loadRequested, stateGeneration, loadSaveWorker, workerCreationLock);

    // Taken after the parent's own lock, never before: a member never reaches back into its parent.
    const juce::ScopedLock sl (loadSaveLock);
    takeState (child, false);
    {
        const juce::ScopedLock ml (metaLock);
        pendingState = {};
    }
    const int previousJob = loadSaveJob.exchange (loadJob, std::memory_order_acq_rel);
    runLoadJob (child, [] { return false; }, false);
    loadSaveJob.store (previousJob, std::memory_order_release);
}

void InternalPlugin::saveToTree (juce::ValueTree& parent)
{
    // No message-manager lock: SaveVar reads the trees under metaLock, and a save job that
    // waited for the message thread could hang a host destroying the processor meanwhile.
    parent.addChild (SaveVar (false), 0, nullptr);
}

//==============================================================================
void InternalPlugin::runLoadJob (juce::ValueTree tree, const std::function<bool()>& shouldStop, bool hostState)
{
    if (! tree.isValid() || tree.getNumChildren() == 0 || shouldStop())
        return;

    if (! isMasterProcessor())
        enabledParam.loadScene (tree);

    const auto session = tree.getChildWithName ("session");
    const bool hasSession = session.isValid();

    for (int i = 0; i < getNumParams(); ++i)
        if (auto* p = getControlParameter (i))
            if (p->saveScope == 0 || (p->saveScope == 1 && hasSession))
                p->loadScene (tree);
    if (hostState)
        restoreHostMetaParams (tree);

    if (shouldStop())
        return;

    outputNode.loadScene (tree);
    if (hasSession)
        loadSession (session);
    loadScene (tree);

    if (isMasterProcessor())
        loadSettingsIfNeeded();

    {
        const juce::ScopedLock sl (metaLock);
        if (pendingState == tree)
            pendingState = {};
        presetStateLoaded (tree);
    }

    setDirty (false);
    // The loaded values reach this unit's listeners once more when their notifications run on the
    // message thread. They were posted before this message, so clearing again after them keeps a
    // freshly loaded unit clean.
    juce::WeakReference<InternalPlugin> self (this);
    juce::MessageManager::callAsync ([self]
    {
        if (auto* unit = self.get(); unit != nullptr && ! unit->isLoading())
            unit->setDirty (false);
    });
    sendChangeMessage();
    updateHostDisplay (juce::AudioProcessorListener::ChangeDetails().withLatencyChanged (true)
                                                                      .withParameterInfoChanged (true)
                                                                      .withProgramChanged (true));
}

void InternalPlugin::restoreHostMetaParams (const juce::ValueTree& tree)
{
    for (int i = 0; i < getNumRegisteredParams(); ++i)
        if (auto* p = getControlParameter (i); p != nullptr && p->isMetaParameter())
            p->loadSceneValue (tree);
}

void InternalPlugin::runSettingsJob (juce::ValueTree lastLoaded, const std::function<bool()>& shouldStop)
{
    if (lastLoaded.isValid())
        for (int i = 0; i < getNumParams(); ++i)
            if (auto* p = getControlParameter (i))
                if (p->saveScope == 2)
                    p->loadSettings (lastLoaded);

    if (! shouldStop())
    {
        loadSettings();
        settingsIntact = ! shouldStop();
        if (settingsIntact)
            keepSettingsBaseline();
    }
    sendChangeMessage();
}

void InternalPlugin::loadSettingsIfNeeded()
{
    if (! isMasterProcessor() || (settings.isValid() && settings.getNumProperties() > 0))
        return;

    if (! settings.isValid())
        settings = juce::ValueTree ("settings");
    settings.setProperty ("loaded", true, nullptr);

    // Inside the worker the job queue is ours already: the settings job runs after this one.
    startLoadSaveJob (settingsJob);
}

juce::File InternalPlugin::settingsFileFor (const juce::String& unitName)
{
    // The name is the unit's own, but keep it a plain file name inside the folder all the same.
    return mapsDir.getChildFile (juce::File::createLegalFileName (unitName));
}

void InternalPlugin::loadSettings()
{
    if (loadShouldStop())
        return;

    auto reading = SettingsFiles::read (settingsFileFor (getName()));
    settingsMayBeWritten = reading.mayWrite;
    SettingsFiles::tellOnce (reading.problem);
    const auto loaded = reading.tree;
    settingsAsRead = loaded.isValid() ? loaded.createCopy() : juce::ValueTree();
    settingsBaseline = {};

    settings = loaded.isValid() ? loaded : juce::ValueTree ("settings");
    settings.setProperty ("pluginName", getName(), nullptr);

    // The live mode it brings restyles the enable control on the message thread, once the job
    // has let go of loadSaveLock (see settingsJobEnded).
    liveParam.loadScene (settings);
    armToRec = (bool) settings.getProperty ("armToRec", armToRec.load());

    favorites.clearQuick();
    for (int i = 0; i < 10; ++i)
        favorites.add (settings.getProperty ("favorite" + juce::String (i)).toString());

    for (int i = 0; i < getNumParams(); ++i)
        if (auto* p = getControlParameter (i))
            p->loadSettings (settings);

    settingsLoaded (settings);
}

void InternalPlugin::saveSettings()
{
    if (! settings.isValid())
        settings = juce::ValueTree ("settings");

    for (int i = 0; i < 10; ++i)
        settings.setProperty ("favorite" + juce::String (i), favorites[i], nullptr);

    liveParam.saveScene (settings);
    settings.setProperty ("armToRec", armToRec.load(), nullptr);

    for (int i = 0; i < getNumParams(); ++i)
        if (auto* p = getControlParameter (i))
            p->saveSettings (settings);

    const auto name = settings.getProperty ("pluginName").toString();
    if (name.isEmpty() || SettingsValuesPass::isRunning())
        return;

    if (! settingsMayBeWritten)
    {
        juce::Logger::writeToLog ("Settings of " + name + " not saved: their file is left as it was found");
        return;
    }

    // What this instance changed since it read the file goes over the file as it is now.
    const auto mine = settings.createCopy();
    if (SettingsFiles::write (settingsFileFor (name), settingsAsRead, settingsBaseline, mine).isValid())
    {
        // A later save starts from what this one wrote of this instance's own.
        settingsAsRead = settingsBaseline = mine;
    }
}

void InternalPlugin::keepSettingsBaseline()
{
    // The unit's own save, run now for values only, writes what it would write back unchanged
    // (values as it holds them, records of controls the file did not have): a close later counts
    // as its change only what differs from this.
    {
        const SettingsValuesPass valuesOnly;
        saveSettings();
    }
    settingsBaseline = settings.createCopy();
}

void InternalPlugin::closeSettings (bool write)
{
    if (settingsClosed.exchange (true))
        return;
    if (write)
        saveSettings();
}

//==============================================================================

juce::String InternalPlugin::getCurrentPresetName() const
{
    const juce::ScopedLock sl (metaLock);
    for (auto* key : { "name", "preset_name", "presetName" })
        if (meta.hasProperty (key))
            return meta.getProperty (key).toString();
    return {};
}

bool InternalPlugin::isDirty() const
{
    const juce::ScopedLock sl (metaLock);
    return meta.hasProperty ("dirty") ? (bool) meta.getProperty ("dirty") : true;
}

void InternalPlugin::setDirty (bool dirty)
{
    // The trees' listener lists belong to the message thread: a worker that finished a load or
    // save marking them itself would walk those lists while the message thread changes them.
    if (! isMessageThread())
    {
        laterOnMessageThread (this, [dirty] (InternalPlugin& unit) { unit.setDirty (dirty); });
        return;
    }

    {
        const juce::ScopedLock sl (metaLock);
        if (! meta.isValid())
            return;

        meta.setProperty ("dirty", dirty, nullptr);
        if (state.isValid())
            state.setProperty ("dirty", dirty, nullptr);
    }

    sendChangeMessage();
}
