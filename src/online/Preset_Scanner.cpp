#include "online/Preset_Scanner.h"

#include "framework/HeldPresetFiles.h"
#include "framework/InternalPlugin.h"
#include "framework/MessageThreadLock.h"
#include "framework/MySharedData.h"
#include "framework/PresetFiles.h"
#include "framework/ThreadStopping.h"
#include "framework/globals.h"
#include "library/BackgroundWork.h"
#include "library/LibraryManager.h"
#include "online/DownloadLocations.h"
#include "online/WebRequest.h"
#include "online/WebSettings.h"
#include "ui/editor/DisplayWindow.h"
#include "ui/editor/StandingNotice.h"

#include <cmath>
#include <mutex>

#include <sys/stat.h>

namespace
{
/** Longest wait for a job to end when its unit goes or the process shuts down: a synchronous
    exchange it is in may take up to its own time-out. */
constexpr int stopTimeoutMs = 60000;
/** A service's message is shown up to this long. */
constexpr int maxToldText = 200;

const juce::String userPack { "User" };
/** The pack of a staff preset that names none. */
const juce::String corePack { "Core" };

/** Every job of the process; jobs are added and deleted on the message thread, looked up anywhere. */
struct JobList
{
    juce::CriticalSection lock;
    juce::OwnedArray<Preset_Scanner> jobs;
    int nextId = 1;
};

JobList& jobList()
{
    static JobList list;
    return list;
}

std::mutex sinkLock;
std::function<void (const juce::String&)>& messageSink()
{
    static std::function<void (const juce::String&)> sink;
    return sink;
}

std::function<void (const juce::String&, const juce::String&)>& reportSink()
{
    static std::function<void (const juce::String&, const juce::String&)> sink;
    return sink;
}

void showReport (const juce::String& title, const juce::String& text)
{
    std::function<void (const juce::String&, const juce::String&)> sink;
    {
        std::lock_guard<std::mutex> g (sinkLock);
        sink = reportSink();
    }
    if (sink)
        sink (title, text);
    else
        StandingNotice::show (title, text);
}

void showText (const juce::String& text)
{
    std::function<void (const juce::String&)> sink;
    {
        std::lock_guard<std::mutex> g (sinkLock);
        sink = messageSink();
    }
    if (sink)
        sink (text);
    else
        displayMessageWindow (text);
}

/** Takes a job out of the list (without deleting it); null when it is not there. */
Preset_Scanner* takeJob (const std::function<bool (Preset_Scanner&)>& matches)
{
    auto& list = jobList();
    const juce::ScopedLock sl (list.lock);
    for (auto* job : list.jobs)
        if (matches (*job))
            return list.jobs.removeAndReturn (list.jobs.indexOf (job));
    return nullptr;
}

juce::String progressText (int done, int total)
{
    return juce::String (total > 0 ? done * 100.0 / total : 0.0, 1);
}

/** Regular files below a folder: links (to files or folders) are left out. */
juce::Array<juce::File> regularFilesBelow (const juce::File& folder)
{
    juce::Array<juce::File> files;
    for (const auto& entry : juce::RangedDirectoryIterator (folder, true, "*", juce::File::findFiles,
                                                            juce::File::FollowSymlinks::no))
        if (! entry.getFile().isSymbolicLink())
            files.add (entry.getFile());
    return files;
}

juce::Array<juce::File> subFolders (const juce::File& folder)
{
    juce::Array<juce::File> folders;
    for (const auto& entry : juce::RangedDirectoryIterator (folder, false, "*", juce::File::findDirectories,
                                                            juce::File::FollowSymlinks::no))
        if (! entry.getFile().isSymbolicLink())
            folders.add (entry.getFile());
    folders.sort();
    return folders;
}
} // namespace

//==============================================================================
Preset_Scanner::Preset_Scanner (InternalPlugin& unitToScan, int jobMode, juce::File list, juce::File exports)
    : juce::Thread ("QV Content RESCANNER"),
      unit (&unitToScan),
      unitKey (&unitToScan),
      unitName (unitToScan.getName()),
      listFile (std::move (list)),
      exportFolder (std::move (exports)),
      mode (jobMode),
      unitRefusalsAtStart (unitToScan.webClient.getRefusalCount())
{
    // Back-to-back polls keep a steady cadence: each is due `ms` after the previous one was due,
    // so the thread's own wake-up delays do not add up over the 25 polls of a settling wait.
    pause = [this, due = 0.0] (int ms) mutable
    {
        const auto now = juce::Time::getMillisecondCounterHiRes();
        due = now - due < ms ? due + ms : now + ms;
        if (const auto left = due - now; left > 0.0)
            wait ((int) std::ceil (left));
    };
}

Preset_Scanner::~Preset_Scanner()
{
    // An exchange the job is waiting for is cancelled rather than waited out (its time-out is
    // many seconds); every wait of the job's own ends at its next poll.
    requests.cancel();
    signalThreadShouldExit();
    stopThreadPatiently (*this, stopTimeoutMs);
}

//==============================================================================
bool Preset_Scanner::start (InternalPlugin& unit, int mode, const std::function<juce::File()>& makeListFile,
                            const juce::File& exportFolder)
{
    if (mode < refreshCurrentMode || mode > exportAllMode)
        return false;
    if (isRunningFor (&unit))
    {
        showText ("A content job is already running");
        return false;
    }

    auto* job = new Preset_Scanner (unit, mode, makeListFile != nullptr ? makeListFile() : juce::File(), exportFolder);
    {
        auto& list = jobList();
        const juce::ScopedLock sl (list.lock);
        job->jobId = list.nextId++;
        list.jobs.add (job);
    }
    job->startThread (juce::Thread::Priority::background);
    return true;
}

bool Preset_Scanner::isRunningFor (const InternalPlugin* unit)
{
    auto& list = jobList();
    const juce::ScopedLock sl (list.lock);
    for (auto* job : list.jobs)
        if (job->unitKey == unit && job->isThreadRunning())
            return true;
    return false;
}

int Preset_Scanner::numJobs()
{
    auto& list = jobList();
    const juce::ScopedLock sl (list.lock);
    return list.jobs.size();
}

void Preset_Scanner::stopJobFor (const InternalPlugin* unit)
{
    // Not waited for under the list's lock: the job may look at the list while it ends.
    while (auto* job = takeJob ([unit] (Preset_Scanner& j) { return j.unitKey == unit; }))
        delete job;
}

void Preset_Scanner::stopAll()
{
    while (auto* job = takeJob ([] (Preset_Scanner&) { return true; }))
        delete job;
}

std::function<void (const juce::String&)> Preset_Scanner::setMessageSink (std::function<void (const juce::String&)> sink)
{
    std::lock_guard<std::mutex> g (sinkLock);
    std::swap (messageSink(), sink);
    return sink;
}

Preset_Scanner::ReportSink Preset_Scanner::setReportSink (ReportSink sink)
{
    std::lock_guard<std::mutex> g (sinkLock);
    std::swap (reportSink(), sink);
    return sink;
}

//==============================================================================
bool Preset_Scanner::shouldStop()
{
    return threadShouldExit() || refused.load() || unit.get() == nullptr || unitWasRefused();
}

bool Preset_Scanner::unitWasRefused()
{
    auto* u = unit.get();
    if (u == nullptr || u->webClient.getRefusalCount() == unitRefusalsAtStart)
        return false;
    if (! refused.exchange (true))
        noteRefusal (currentWork.isNotEmpty() ? currentWork : juce::String ("Request"), "Not authorised");
    return true;
}

bool Preset_Scanner::unitIsBusy() const
{
    auto* u = unit.get();
    return u != nullptr && (u->isLoading() || u->isSaving());
}

void Preset_Scanner::waitWhileBusy()
{
    do
        pause (pollMs);
    while (unitIsBusy() && ! threadShouldExit());
}

void Preset_Scanner::tell (const juce::String& text)
{
    showText (text);
}

void Preset_Scanner::appendToList (const juce::String& name)
{
    listFile.appendText (":preset: " + name + "\r\n", false, false, nullptr);
}

bool Preset_Scanner::withMessageLock (const std::function<void (InternalPlugin&)>& work)
{
    const MessageThreadLock lock (this);
    if (! lock.lockWasGained())
        return false;
    auto* u = unit.get();
    if (u == nullptr)
        return false;
    work (*u);
    return true;
}

bool Preset_Scanner::isRefusal (const API_Adaptor::Response& reply, const juce::String& what, bool missingIsRefusal,
                                const juce::String& requiredKey)
{
    const bool rights = reply.status == 401 || reply.status == 403;
    const bool unanswered = reply.status == 0 || reply.text.trim().isEmpty();
    const auto message = reply.tree.getProperty ("error_message").toString().trim().substring (0, maxToldText);
    if (! missingIsRefusal && reply.status == 404)
        return false;
    const bool incomplete = requiredKey.isNotEmpty() && ! reply.tree.hasProperty (juce::Identifier (requiredKey));
    if (! rights && ! unanswered && reply.status < 400 && message.isEmpty() && ! incomplete)
        return false;

    if (rights)
        refused = true;
    juce::String reason = message;
    if (reason.isEmpty())
    {
        if (unanswered)
            reason = "no answer";
        else if (reply.status >= 400)
            reason = "status " + juce::String (reply.status);
        else
            reason = "the answer has no \"" + requiredKey + "\"";
    }
    noteRefusal (what, reason);
    return true;
}

void Preset_Scanner::noteLoadFailure (const juce::String& name, const juce::String& reason)
{
    noteRefusal ("Loading of " + name, reason.isNotEmpty() ? reason : juce::String ("it did not become the unit's preset"));
}

void Preset_Scanner::noteRefusal (const juce::String& what, const juce::String& reason)
{
    ++failures;
    refusals.add (what + " refused: " + reason);
    if (listFile != juce::File() && listFile.existsAsFile())
        listFile.appendText (":refused: " + what + " - " + reason + "\r\n", false, false, nullptr);
}

void Preset_Scanner::reportFailures()
{
    const int count = failures.load();
    if (count == 0)
        return;
    const auto summary = "Content job failed: " + juce::String (count) + (count == 1 ? " refusal" : " refusals");
    auto text = refusals.joinIntoString ("\n");
    if (listFile != juce::File() && listFile.existsAsFile())
    {
        listFile.appendText (":failed: " + summary + " - this list is incomplete\r\n", false, false, nullptr);
        text << "\n\nThe job's list: " << listFile.getFullPathName();
    }
    showReport (summary, text);
}

juce::File Preset_Scanner::getExportBase() const
{
    return exportFolder.getChildFile (unitName.replaceCharacter (' ', '_'));
}

//==============================================================================
void Preset_Scanner::run()
{
    // The job's exchanges, on its own client and on the unit's, are sent from this thread.
    const WebRequest::LentCanceller lent (&requests);
    // Zipping and copying hundreds of files must never hold up the editor's message loop where
    // the two share a processor.
    BackgroundWork::yieldToInteractiveThreads();
    auto* u = unit.get();
    // The presets the job works on are the ones on disk: while it runs, none of them is replaced
    // by the service's copy (a load that finds the service's record newer would fetch it).
    juce::String current;
    if (u != nullptr && ! withMessageLock ([&current] (InternalPlugin& p) { current = p.getCurrentPresetName(); }))
        u = nullptr;
    if (u != nullptr)
    {
        const HeldPresetFiles held (*u);
        switch (mode)
        {
            case refreshCurrentMode: refreshRecords (current); break;
            case refreshAllMode:    refreshAll(); break;
            case downloadPacksMode: downloadPackPresets(); break;
            case exportCurrentMode:
            case exportAllMode:
            {
                const auto base = getExportBase();
                if (base.existsAsFile() || base.createDirectory().failed())
                {
                    tell ("Cannot export into " + base.getFullPathName());
                    break;
                }
                if (mode == exportCurrentMode)
                    exportPreset (current);
                else
                    exportAllPacks();
                break;
            }
            default: break;
        }
    }
    reportFailures();

    // The list deletes the job on the message thread; by then run() has returned.
    const int id = jobId;
    juce::MessageManager::callAsync ([id]
    {
        delete takeJob ([id] (Preset_Scanner& j) { return j.jobId == id; });
    });
}

//==============================================================================
bool Preset_Scanner::loadSync (juce::String name)
{
    currentWork = "Loading " + name;
    loadProblem.clear();
    // A load the worker took at once, or the unit's own download of the preset, is the load under
    // way: the waits below start from there, not a poll later.
    bool began = false, refusedAtOnce = false;
    if (! withMessageLock ([&name, &began, &refusedAtOnce] (InternalPlugin& u)
                           {
                               u.loadPreset (name);
                               const auto load = u.getPresetLoad();
                               refusedAtOnce = load.name == name && load.outcome == InternalPlugin::PresetLoad::refused;
                               began = u.isLoading() || u.isSaving()
                                       || (load.name == name && load.outcome == InternalPlugin::PresetLoad::fetching);
                           }))
        return false;
    // A file the unit would not take changed nothing: there is nothing to wait for.
    if (refusedAtOnce)
        return loadedAsListed (name);

    // A preset that downloads and loads between two polls is never seen loading: the unit
    // naming it as its current preset, or telling what became of its load, shows that it has happened.
    const auto isCurrent = [this, &name]
    {
        auto* u = unit.get();
        return u != nullptr && u->getCurrentPresetName().equalsIgnoreCase (name);
    };
    using Load = InternalPlugin::PresetLoad;
    const auto outcome = [this, &name]
    {
        auto* u = unit.get();
        const auto load = u != nullptr ? u->getPresetLoad() : Load();
        return load.name.equalsIgnoreCase (name) ? load.outcome : Load::none;
    };
    // A download, the message thread and the load/save worker may each lag on a busy machine:
    // the job waits for the unit to say the load began or was refused, however long that
    // takes. Only a load that hangs meets the bound.
    for (int poll = 0; poll < loadEndPolls && ! began; ++poll)
    {
        pause (pollMs);
        if (threadShouldExit() || unitWasRefused())
            return false;
        const auto now = outcome();
        if (now == Load::refused)
            return loadedAsListed (name);
        began = unitIsBusy() || isCurrent() || now == Load::fetching || now == Load::underWay || now == Load::loaded;
    }
    if (! began)
    {
        // The unit's own download may have ended in a refusal of the account: that ends the job
        // rather than counting as one more preset that did not load.
        unitWasRefused();
        return loadedAsListed (name);
    }

    while (unitIsBusy())
    {
        pause (pollMs);
        if (threadShouldExit())
            return false;
    }

    // A download that has arrived waits for the message thread to read it, which may lag on a
    // busy machine: the unit is settled only once its load of the file has been decided.
    for (int idle = 0, poll = 0; idle < settledPolls && poll < loadEndPolls; ++poll)
    {
        pause (pollMs);
        if (unit.get() == nullptr || threadShouldExit() || unitWasRefused())
            return false;
        if (outcome() == Load::refused)
            return loadedAsListed (name);
        idle = isSettled() && outcome() != Load::fetching ? idle + 1 : 0;
    }
    return loadedAsListed (name);
}

bool Preset_Scanner::loadedAsListed (const juce::String& name)
{
    auto* u = unit.get();
    if (u == nullptr)
    {
        loadProblem = "its unit has gone";
        return false;
    }
    using Load = InternalPlugin::PresetLoad;
    const auto load = u->getPresetLoad();
    const auto current = u->getCurrentPresetName();
    const bool aboutThis = load.name.equalsIgnoreCase (name);
    if (aboutThis && load.outcome == Load::refused)
        loadProblem = load.reason;
    else if (aboutThis && load.outcome == Load::fetching)
        loadProblem = "it was not fetched from the web service";
    else if (aboutThis && load.outcome == Load::underWay)
        loadProblem = "its load did not finish";
    else if (current.equalsIgnoreCase (name))
        return true;   // loaded whole now, or the unit's current preset already
    else if (aboutThis && load.outcome == Load::loaded && current.isNotEmpty())
        loadProblem = "its state is that of " + current;
    else
        loadProblem = "it did not become the unit's preset";
    return false;
}

bool Preset_Scanner::isSettled() const
{
    auto* u = unit.get();
    return u != nullptr && ! unitIsBusy() && ! u->webClient.isDownloading();
}

void Preset_Scanner::saveSync (bool)
{
    auto* u = unit.get();
    if (u == nullptr)
        return;
    juce::String name, pack;
    withMessageLock ([&name, &pack] (InternalPlugin& p)
    {
        name = p.getCurrentPresetName();
        pack = p.getPresetMetaData().getProperty ("pack").toString();
    });
    const auto file = u->getFileForPreset (name);
    if (file.existsAsFile() && file.getParentDirectory() != u->getUnitPresetFolder())
        pack = file.getParentDirectory().getFileName();
    saveAndUpload (name, pack.isNotEmpty() ? pack : corePack);
}

bool Preset_Scanner::isLoaded (InternalPlugin& u, const juce::String& name, const juce::String& what)
{
    // Another preset in the unit (a load that did not take, or one the user made meanwhile) is
    // never saved, asked about or uploaded in the listed one's place.
    if (name.isNotEmpty() && u.getCurrentPresetName() == name)
        return true;
    noteRefusal (what + " " + name, "another preset is loaded");
    return false;
}

bool Preset_Scanner::saveAndUpload (const juce::String& name, const juce::String& pack)
{
    auto* u = unit.get();
    if (u == nullptr || name.isEmpty())
        return false;
    const auto what = "Upload of " + name;
    bool loaded = false;
    if (! withMessageLock ([&] (InternalPlugin& p) { loaded = isLoaded (p, name, "Upload of"); }) || ! loaded)
        return false;

    // What the upload sends is written aside first: the preset's own file is replaced only once
    // the service has taken it, so a refused upload leaves the file on disk as it was.
    auto preset = u->makePresetTree();
    if (shouldStop())
        return false;
    if (! preset.isValid() || preset["preset_name"].toString() != name)
    {
        noteRefusal (what, "the unit has nothing of it to save");
        return false;
    }
    preset.setProperty ("pack", pack, nullptr);

    const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                            .getChildFile ("Rondivo upload " + juce::String::toHexString (juce::Random::getSystemRandom().nextInt64()));
    const auto sent = folder.getChildFile (PresetFiles::toFileName (name) + PresetFiles::extension);
    struct Removal
    {
        juce::File folder;
        ~Removal() { folder.deleteRecursively(); }
    } removal { folder };
    if (! folder.createDirectory() || ! PresetFiles::write (preset, sent))
    {
        noteRefusal (what, "it could not be written for sending");
        return false;
    }

    // The request reads the account, which belongs to the message thread.
    juce::URL request;
    if (! withMessageLock ([&] (InternalPlugin&) { request = API_Adaptor::presetUploadRequest (preset.createCopy(), sent); })
        || request.isEmpty())
        return false;

    // Sent here rather than queued, so the job sees a refusal, and two uploads in a row are two.
    const auto reply = webClient.makeAPICall (request, true);
    if (isRefusal (reply, what, true, "id"))
        return false;

    // Taken: the file and, while the preset is still the unit's, its metadata say what was sent.
    if (! u->placePresetFile (preset, pack))
    {
        noteRefusal ("Saving of " + name, "its file could not be written");
        return false;
    }
    withMessageLock ([&preset, &name] (InternalPlugin& p)
    {
        if (p.getCurrentPresetName() != name)
            return;
        auto meta = p.getPresetMetaData();
        for (auto* key : { "product_name", "product_version", "pack" })
            meta.setProperty (key, preset[key], nullptr);
        meta.setProperty ("path", p.getFileForPreset (name).getFullPathName(), nullptr);
    });
    // The unit takes the service's record of the upload as it takes any reply of its own client.
    if (auto* p = unit.get())
    {
        p->webClient.saveResponse (request, reply.text, reply.status);
        p->webClient.sendChangeMessage();
    }
    return true;
}

juce::String Preset_Scanner::refreshRecords (const juce::String& name)
{
    juce::URL presetRequest;
    bool loaded = false;
    if (! withMessageLock ([&] (InternalPlugin& u)
                           {
                               loaded = isLoaded (u, name, "Record of");
                               if (loaded)
                                   presetRequest = u.getPresetRecordRequest();
                           })
        || ! loaded)
        return {};
    juce::String recordPack;
    if (! presetRequest.isEmpty())
    {
        // A preset the service has no record of yet is not refused: its upload makes one.
        auto* u = unit.get();
        if (u == nullptr)
            return {};
        const auto reply = u->webClient.makeAPICall (presetRequest, true);
        if (isRefusal (reply, "Record of " + name, false))
            return {};
        if (reply.status != 404)
        {
            const auto record = reply.tree.hasProperty ("id") || reply.tree.getNumChildren() == 0 ? reply.tree : reply.tree.getChild (0);
            if (record.getProperty ("name").toString() == name || record.getProperty ("preset_name").toString() == name)
                recordPack = record.getProperty ("pack").toString();
        }
        // The record is merged now, so the asset asked next is the one the service named.
        if (shouldStop() || ! withMessageLock ([] (InternalPlugin& p) { p.APIAdaptorFinished(); }))
            return {};
    }

    InternalPlugin::AssetQuery query;
    if (! withMessageLock ([&] (InternalPlugin& u)
                           {
                               if (u.getCurrentPresetName() == name)
                                   query = u.getAssetQuery();
                           })
        || query.isEmpty())
        return recordPack;
    juce::ValueTree record;
    if (auto* u = unit.get())
        record = u->fetchAssetRecord (query);
    if (shouldStop())
        return recordPack;
    withMessageLock ([&record, &name] (InternalPlugin& u)
    {
        if (u.getCurrentPresetName() == name)
            u.takeAssetRecord (record);
    });
    return recordPack;
}

//==============================================================================
void Preset_Scanner::refreshAll()
{
    struct Row
    {
        juce::String name;
        double version = 0.0;
        /** The preset's file when the job began (none for a preset only the service holds). */
        juce::File file;
    };
    juce::Array<Row> rows;
    withMessageLock ([&rows] (InternalPlugin& u)
    {
        for (auto row : u.presets)
        {
            auto name = row.getProperty ("name").toString();
            if (name.isEmpty())
                name = row.getProperty ("preset_name").toString();
            row.getOrCreateChildWithName ("asset", nullptr);
            rows.add ({ name, row.getProperty ("product_version").toString().getDoubleValue(), {} });
        }
    });
    auto* unitNow = unit.get();
    if (unitNow == nullptr)
        return;
    const auto unitFolder = unitNow->getUnitPresetFolder();
    // The version is the file's, as it is when the job begins: the library's rows say what a file
    // was when it was last listed (or what a refused upload would have made it). A file that
    // cannot be read says no version, and its load is refused below with the reason. A preset
    // only the service holds goes by its row.
    for (auto& row : rows)
    {
        if (row.name.isEmpty())
            continue;
        row.file = unitNow->getFileForPreset (row.name);
        if (row.file.exists())
            row.version = PresetFiles::read (row.file).tree.getProperty ("product_version").toString().getDoubleValue();
    }

    const int total = rows.size();
    for (int i = 0; i < total && ! shouldStop(); ++i)
    {
        const auto& row = rows.getReference (i);
        if (row.name.isEmpty())
            continue;
        auto* u = unit.get();
        if (u == nullptr)
            return;

        if (row.version >= currentPresetVersion)
            continue;

        tell ("REFRESH - " + row.name + " " + progressText (i + 1, total));
        appendToList (row.name);
        if (row.name == lastHandledName)
            continue;
        lastHandledName = row.name;

        const auto file = u->getFileForPreset (row.name);
        if (row.file != juce::File() && ! file.exists())
        {
            noteLoadFailure (row.name, "its file has gone");
            continue;
        }
        if (file.isSymbolicLink())
        {
            noteLoadFailure (row.name, "its file is a link");
            continue;
        }

        const bool loaded = loadSync (row.name);
        if (shouldStop())
            return;
        if (! loaded)
        {
            noteLoadFailure (row.name, loadProblem);
            continue;
        }
        const auto recordPack = refreshRecords (row.name);
        if (shouldStop())
            return;

        // The preset stays in its pack folder unless the service's record sells it in another
        // pack: the refreshed copy then goes where the market and the installers have it.
        auto pack = recordPack.equalsIgnoreCase (userPack) ? juce::String() : PresetFiles::toFileName (recordPack);
        const auto current = u->getFileForPreset (row.name);
        if (pack.isEmpty() && current.existsAsFile() && current.getParentDirectory() != unitFolder)
            pack = current.getParentDirectory().getFileName();
        if (pack.isEmpty())
            withMessageLock ([&pack] (InternalPlugin& p) { pack = PresetFiles::toFileName (p.getPresetMetaData().getProperty ("pack").toString()); });
        if (pack.isEmpty())
            pack = corePack;

        // Two uploads, each of the unit's state as it is then; a refused one leaves the file as it was.
        saveAndUpload (row.name, pack);
        if (shouldStop())
            return;
        saveAndUpload (row.name, pack);
    }
}

void Preset_Scanner::downloadPackPresets()
{
    const auto reply = webClient.makeAPICall (juce::URL (apiBaseAddress() + "presets/list_packs/")
                                                  .withParameter ("product", unitName),
                                              true);
    if (isRefusal (reply, "Pack list of " + unitName))
        return;

    for (const auto& pack : reply.tree.getChildWithName ("packs"))
    {
        if (pack.getProperty ("name").toString().equalsIgnoreCase (userPack))
            continue;
        const auto names = pack.getChildWithName ("presets");
        // A preset that does not load is told, with why, like every other refusal of the job.
        for (int i = 0; i < names.getNumProperties() && ! shouldStop(); ++i)
        {
            const auto name = names.getProperty (names.getPropertyName (i)).toString();
            if (! loadSync (name) && ! shouldStop())
                noteLoadFailure (name, loadProblem);
        }
        if (shouldStop())
            return;
    }
}

//==============================================================================
void Preset_Scanner::exportPreset (juce::String name)
{
    exportPreset (name, {});
}

void Preset_Scanner::exportPreset (const juce::String& name, const juce::File& knownFile)
{
    auto* u = unit.get();
    if (u == nullptr || name.isEmpty())
        return;

    const auto what = "Export of " + name;
    // A preset met in its pack folder is that file; a lookup by name walks the whole unit folder.
    auto file = knownFile != juce::File() ? knownFile : u->getFileForPreset (name);
    if (knownFile != juce::File() && ! knownFile.exists() && ! knownFile.isSymbolicLink())
    {
        noteRefusal (what, "its file has gone");
        return;
    }
    if (file.isSymbolicLink())
    {
        noteRefusal (what, "its file is a link");
        return;
    }
    if (file.isDirectory())
    {
        noteRefusal (what, "it is a folder");
        return;
    }
    if (! file.exists() || ! file.isAChildOf (appDir))
        return;

    const auto pack = file.getParentDirectory().getFileName();
    if (pack.isEmpty() || pack == unitName || file.getParentDirectory() == u->getUnitPresetFolder() || pack == userPack)
        return;

    const auto packFolder = getExportBase().getChildFile (pack);
    const auto target = packFolder.getChildFile (file.getRelativePathFrom (appDir));
    if (target.existsAsFile())
        return;

    // Only a preset whose file loads whole as that very preset goes into an installer: one that
    // holds no state, one whose state cannot be read, and a copy of another preset's file (its
    // state names the other) would install as something else or as nothing.
    if (! holdsItsOwnState (file, name, what))
        return;

    // "Export All Packs" reads every row from one copy, rather than taking the lock per preset.
    auto meta = presetRows.getChildWithProperty ("name", name).createCopy();
    if (! meta.isValid())
        withMessageLock ([&] (InternalPlugin& p) { meta = p.getMetaForPreset (name).createCopy(); });
    const auto asset = meta.getChildWithName ("asset");

    const auto metaPack = meta.getProperty ("pack", userPack).toString();
    if (metaPack.isEmpty() || metaPack != pack)
    {
        // The preset's own record must name the folder it ships in before it is exported.
        if (! loadSync (name))
        {
            if (! shouldStop())
                noteLoadFailure (name, loadProblem);
            return;
        }
        // The unit may take the pack from the folder as it loads; the file must say it as well.
        const auto fileNamesOtherPack = PresetFiles::read (file).tree.getProperty ("pack").toString() != pack;
        bool differs = false, loaded = false;
        withMessageLock ([&] (InternalPlugin& p)
        {
            loaded = isLoaded (p, name, "Export of");
            if (! loaded)
                return;
            auto live = p.getPresetMetaData();
            differs = fileNamesOtherPack || live.getProperty ("pack", userPack).toString() != pack;
            if (differs)
                live.setProperty ("pack", pack, nullptr);
        });
        if (! loaded)
            return;
        if (differs)
        {
            const auto preset = u->makePresetTree();
            if (! preset.isValid() || ! u->placePresetFile (preset, pack))
            {
                noteRefusal (what, "it could not be saved with its folder's pack");
                return;
            }
        }
        file = u->getFileForPreset (name);
    }

    target.getParentDirectory().createDirectory();
    if (file.existsAsFile() && file.getParentDirectory().getFileName() == pack)
        file.copyFileTo (target);

    exportAsset (asset, packFolder);
}

bool Preset_Scanner::holdsItsOwnState (const juce::File& file, const juce::String& name, const juce::String& what)
{
    auto* u = unit.get();
    if (u == nullptr)
        return false;
    const auto read = u->readPresetFile (file);
    if (read.problem != InternalPlugin::PresetFileState::usable)
    {
        noteRefusal (what, read.reason);
        return false;
    }
    // Loaded, the state's own name becomes the unit's preset name.
    auto own = read.file.getProperty ("name").toString();
    if (own.isEmpty())
        own = read.file.getProperty ("preset_name").toString();
    if (own.isEmpty())
        own = name;
    if (read.stateName != own)
    {
        noteRefusal (what, read.stateName.isNotEmpty() ? "its state is that of " + read.stateName : juce::String ("its state names no preset"));
        return false;
    }
    return true;
}

void Preset_Scanner::exportAsset (const juce::ValueTree& asset, const juce::File& packFolder)
{
    auto* u = unit.get();
    const auto link = asset.getProperty ("download_link").toString();
    if (u == nullptr || link.isEmpty())
        return;
    const auto local = getLocalFileForDownload (juce::URL (link));
    if (local == juce::File() || ! local.isAChildOf (appDir))
        return;

    if (! local.existsAsFile())
    {
        u->webClient.downloadAudio ((int) asset.getProperty ("id", -1), {}, false);
        for (int poll = 0; poll < assetWaitPolls && ! local.existsAsFile(); ++poll)
        {
            pause (pollMs);
            if (shouldStop() || ! u->webClient.isDownloading())
                break;
        }
    }
    if (! local.existsAsFile())
        return;   // the preset ships without it

    const auto copy = packFolder.getChildFile (local.getRelativePathFrom (appDir));
    if (copy.exists())
        return;
    copy.getParentDirectory().createDirectory();
    local.copyFileTo (copy);
}

void Preset_Scanner::exportAllPacks()
{
    auto* u = unit.get();
    if (u == nullptr)
        return;

    // The pack folders and their presets as they lie on disk, read before the trees are touched.
    struct Folder
    {
        juce::String name;
        /** The preset files, and everything else named as one (a link, a pipe, a folder): those
            are refused by name when their turn comes, rather than passed over in silence. */
        juce::StringArray presets, others;
    };
    juce::Array<Folder> folders;
    for (const auto& folder : subFolders (u->getUnitPresetFolder()))
    {
        Folder f { folder.getFileName(), {}, {} };
        for (const auto& entry : juce::RangedDirectoryIterator (folder, false, "*.fx",
                                                                juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles,
                                                                juce::File::FollowSymlinks::no))
        {
            const auto file = entry.getFile();
            struct stat info {};
            const bool regular = ::lstat (file.getFullPathName().toRawUTF8(), &info) == 0 && S_ISREG (info.st_mode);
            (regular ? f.presets : f.others).add (file.getFileNameWithoutExtension());
        }
        f.presets.sortNatural();
        f.others.sortNatural();
        folders.add (f);
    }

    juce::StringArray packNames;
    const auto listed = withMessageLock ([&] (InternalPlugin& p)
    {
        if (! p.packs.isValid() || p.packs.getNumChildren() == 0)
            if (auto* library = p.sharedData->getLibrary())
                p.packs = library->packs.getOrCreateChildWithName (unitName, nullptr);

        for (const auto& folder : folders)
        {
            auto row = p.packs.getChildWithName (folder.name);
            if (! row.isValid())
            {
                row = juce::ValueTree (folder.name);
                p.packs.appendChild (row, nullptr);
            }
            row.setProperty ("name", folder.name, nullptr);
            auto presets = row.getOrCreateChildWithName ("presets", nullptr);
            for (const auto& preset : folder.presets)
                if (! presets.getChildWithProperty ("name", preset).isValid())
                    presets.appendChild (juce::ValueTree ("preset", { { "name", preset } }), nullptr);
        }

        presetRows = p.presets.createCopy();
        for (const auto& row : p.packs)
        {
            const auto name = row.getProperty ("name").toString();
            if (name.isNotEmpty() && name != userPack)
                packNames.addIfNotAlreadyThere (name);
        }
    });
    if (! listed)
        return;

    for (const auto& pack : packNames)
    {
        // The pack's presets as its folder held them when the job began: a folder removed
        // meanwhile leaves each of them refused by name, not silently missing from the installer.
        juce::StringArray presets;
        bool listed = false;
        for (const auto& folder : folders)
        {
            if (folder.name == pack)
            {
                presets = folder.presets;
                presets.addArray (folder.others);
                presets.sortNatural();
                listed = true;
            }
        }
        if (! listed)
            presets = u->getPresetsInPack (pack);
        for (int k = 0; k < presets.size() && ! shouldStop(); ++k)
        {
            tell ("EXPORT - " + pack + " : " + presets[k] + " " + progressText (k, presets.size()) + "%");
            exportPreset (presets[k], u->getUnitPresetFolder().getChildFile (pack).getChildFile (presets[k] + PresetFiles::extension));
        }
        if (shouldStop())
            return;
    }

    writeInstallers (getExportBase());
}

void Preset_Scanner::writeInstallers (const juce::File& base)
{
    base.createDirectory();
    for (const auto& packFolder : subFolders (base))
    {
        if (threadShouldExit())
            return;
        const auto zip = packFolder.getSiblingFile (packFolder.getFileName() + ".zip");
        zip.deleteFile();

        juce::ZipFile::Builder builder;
        for (const auto& file : regularFilesBelow (packFolder))
            builder.addFile (file, zipCompression, file.getRelativePathFrom (packFolder).replaceCharacter ('\\', '/'));

        // Written aside first: an archive that cannot be finished never stands beside the pack.
        juce::TemporaryFile temp (zip);
        bool written = false;
        {
            juce::FileOutputStream out (temp.getFile());
            written = out.openedOk() && builder.writeToStream (out, nullptr);
            out.flush();
            written = written && out.getStatus().wasOk();
        }
        if (! written || ! temp.overwriteTargetFileWithTemporary())
            tell ("Could not write " + zip.getFileName());
    }
}
