#pragma once

#include "online/API_Adaptor.h"
#include "online/WebRequest.h"

#include <juce_core/juce_core.h>
#include <juce_events/juce_events.h>

#include <functional>

class InternalPlugin;

/*  A staff content job on one unit, run once on its own background thread: refresh the current
    preset's records, re-save and re-upload presets of older versions, fetch every preset of the
    unit's online packs, or export packs as zip installers onto the Desktop.

    Jobs live in one process-wide list (start()). Only one job runs per unit; a finished job is
    deleted on the message thread, and a job whose unit goes (InternalPlugin::beginTeardown) or
    that is still running at shutdown is asked to stop and waited for.

    A job works on exactly the presets it names: each record asked for, save and upload is of the
    preset the job loaded, and only while that preset is the unit's current one; a preset whose
    file does not load whole as that preset (it holds no state, its state cannot be read or is
    another preset's, it is no regular file or a link, or it has gone) is a refusal naming it and
    why, and the job goes on without touching it or whatever preset the unit holds instead. The
    exports check each file the same way before it goes into an installer. While a job runs, the
    unit's preset files on disk are held (HeldPresetFiles): the service's copies never replace
    them, and a file the unit cannot load is left where it is.

    "Refresh All Presets" judges each preset's version from its file, not from the library's rows.
    What an upload sends is written aside first: the preset's own file is replaced only once the
    service has taken the upload, in the preset's own pack folder unless the service's record
    sells it in another pack.

    The job drives its unit only through the unit's own operations (loadPreset, saveCurrentPreset,
    the metadata refreshes) and otherwise polls its loading and saving state. The unit's value
    trees belong to the message thread, so the job reads and changes them only while holding the
    message-manager lock, briefly and never across a network exchange or a wait.

    Requests carry the signed-in account's token (WebRequest); the service decides who is staff.
    Every exchange the service refuses (any error status, an answer carrying "error_message", or
    no answer at all) is shown with what it was about and counted; a refusal of the account's
    rights (401, 403) also ends the job. Each refusal is written into the job's list file at once,
    with what it was about and why. A job with refusals ends as failed: its list file ends with a
    line saying it is incomplete, and one notice that stays until dismissed gives the count and
    every refusal (a refusal shown alone as it came would fade, or be covered by the next). */
class Preset_Scanner : public juce::Thread
{
public:
    enum Mode
    {
        refreshCurrentMode = 0,
        refreshAllMode,
        downloadPacksMode,
        exportCurrentMode,
        exportAllMode
    };

    /** Poll period of every wait on the unit. */
    static constexpr int pollMs = 100;
    /** Polls a load (its download included) gets to begin; only a hung load meets this bound. */
    static constexpr int loadEndPolls = 1200;
    /** Idle polls in a row after which a loaded preset and its downloads count as settled. */
    static constexpr int settledPolls = 25;
    /** Presets older than this are re-saved and uploaded again by "Refresh All Presets". */
    static constexpr double currentPresetVersion = 8.0;
    /** Longest wait for an asset download an export asked for. */
    static constexpr int assetWaitPolls = 600;
    /** Deflate level of the installers. */
    static constexpr int zipCompression = 9;

    Preset_Scanner (InternalPlugin& unitToScan, int jobMode, juce::File listFile, juce::File exportFolder);
    /** Asks the job to stop and waits for it. */
    ~Preset_Scanner() override;

    void run() override;

    //==============================================================================
    /** Starts a job of `mode` (0..4) on the unit unless one runs on it already (then it says so
        in a message window, makes no list file and returns false). `makeListFile` makes the
        job's list file. Message thread. */
    static bool start (InternalPlugin& unit, int mode, const std::function<juce::File()>& makeListFile,
                       const juce::File& exportFolder);
    /** Whether a job of the list works on that unit. Any thread. */
    static bool isRunningFor (const InternalPlugin* unit);
    /** Jobs in the list (running, or finished and not deleted yet). Any thread. */
    static int numJobs();
    /** Stops and deletes the unit's job, waiting for it; the unit's teardown calls it. Any thread. */
    static void stopJobFor (const InternalPlugin* unit);
    /** Stops and deletes every job (shutdown). */
    static void stopAll();
    /** Where the jobs' messages go; the fading message window when none is set (tests). Any
        thread; returns the sink it replaced. */
    static std::function<void (const juce::String&)> setMessageSink (std::function<void (const juce::String&)> sink);
    /** Where a failed job's report goes (its title, then its text); a notice that stays until
        dismissed when none is set (tests). Any thread; returns the sink it replaced. */
    using ReportSink = std::function<void (const juce::String&, const juce::String&)>;
    static ReportSink setReportSink (ReportSink sink);

    //==============================================================================
    /** Exports one preset, and its asset's file, into the export base below its pack folder. */
    void exportPreset (juce::String name);
    /** Exports every pack of the unit, then writes one zip installer per pack folder. */
    void exportAllPacks();
    /** Loads a preset and waits until the unit and its downloads have been idle for a while;
        true when that preset is then the unit's current one. */
    bool loadSync (juce::String name);
    /** Uploads the unit's current preset and, once the service has taken it, saves it in its
        pack folder (the flag is not used). */
    void saveSync (bool unused = false);

    /** The job's export folder for its unit: the export folder, then the unit's name with every
        blank as "_". */
    juce::File getExportBase() const;

    /** One poll's pause; the job thread's wait unless replaced before the job starts (tests). */
    std::function<void (int ms)> pause;

    /** Set when an answer of 401 or 403 ended the job. */
    bool wasRefused() const noexcept { return refused; }
    /** Exchanges the service refused or did not answer so far. */
    int getFailureCount() const noexcept { return failures.load(); }

private:
    /** The job ends when asked to, when its unit has gone, or once the account was refused on
        the job's client or on the unit's own (downloads and records the unit asks for). */
    bool shouldStop();
    /** Notes a refusal the unit's own client has had since the job began. */
    bool unitWasRefused();
    /** The named preset's record, then its asset's: asked on the unit's client on the job
        thread, taken into the unit's trees only while the message thread is held, and only while
        that preset is the unit's current one (otherwise it is a refusal naming it). Returns the
        pack the service's record names, empty when it names none. */
    juce::String refreshRecords (const juce::String& name);
    /** Uploads the named preset, which must be the unit's current one, as the unit holds it now
        and in that pack; only once the service has taken it is its file replaced (in that pack's
        folder). False, with the file left as it was, when anything was refused. */
    bool saveAndUpload (const juce::String& name, const juce::String& pack);
    /** Whether the unit's last preset load left that preset loaded whole as itself; when not, why
        not goes into loadProblem. */
    bool loadedAsListed (const juce::String& name);
    /** Whether a preset file holds a state this unit loads whole as the preset of that name;
        when not, a refusal of `what` with the reason. */
    bool holdsItsOwnState (const juce::File& file, const juce::String& name, const juce::String& what);
    /** Whether the named preset is the unit's current one; when not, a refusal of `what` + name.
        Message thread held. */
    bool isLoaded (InternalPlugin& u, const juce::String& name, const juce::String& what);
    /** A refusal naming a preset that did not load, and why. */
    void noteLoadFailure (const juce::String& name, const juce::String& reason);
    bool unitIsBusy() const;
    /** Neither loading nor saving, and no download of the unit's own running. */
    bool isSettled() const;
    /** Waits until the unit is neither loading nor saving; at least one poll. */
    void waitWhileBusy();
    void tell (const juce::String& text);
    void appendToList (const juce::String& name);
    /** Runs `work` on the job thread while holding the message-manager lock; false when the job
        was asked to stop (or the unit went) before the lock was had. */
    bool withMessageLock (const std::function<void (InternalPlugin&)>& work);
    /** True, after telling and counting it, when the answer is a refusal of any kind or no
        answer, or lacks `requiredKey` when one is given; `what` names the request in the message.
        A missing record (404) counts only when `missingIsRefusal`. A refusal of the account's
        rights also ends the job. */
    bool isRefusal (const API_Adaptor::Response& reply, const juce::String& what, bool missingIsRefusal = true,
                    const juce::String& requiredKey = {});
    /** Counts and tells a refusal. */
    void noteRefusal (const juce::String& what, const juce::String& reason);
    /** Says how the job ended when anything was refused, and marks the list incomplete. */
    void reportFailures();

    void refreshAll();
    void downloadPackPresets();
    void writeInstallers (const juce::File& base);
    void exportAsset (const juce::ValueTree& asset, const juce::File& packFolder);
    void exportPreset (const juce::String& name, const juce::File& knownFile);

    juce::WeakReference<InternalPlugin> unit;
    const InternalPlugin* const unitKey;
    const juce::String unitName;
    API_Adaptor webClient;
    const juce::File listFile, exportFolder;
    const int mode;
    int jobId = 0;
    juce::String lastHandledName;
    /** Why the last loadSync did not leave its preset loaded. */
    juce::String loadProblem;
    /** A copy of the unit's presets rows taken by exportAllPacks. */
    juce::ValueTree presetRows;
    std::atomic<bool> refused { false };
    std::atomic<int> failures { 0 };
    /** Every refusal so far, as the report shows it (job thread). */
    juce::StringArray refusals;
    /** What the job thread is doing, for the message of a refusal the unit's own client had. */
    juce::String currentWork;
    /** The unit client's refusals when the job began. */
    const int unitRefusalsAtStart;
    /** Cancels the exchange under way when the job is ended. */
    WebRequest::Canceller requests;

    JUCE_DECLARE_NON_COPYABLE (Preset_Scanner)
};
