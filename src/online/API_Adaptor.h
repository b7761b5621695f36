#pragma once

#include <juce_core/juce_core.h>
#include <juce_data_structures/juce_data_structures.h>
#include <juce_events/juce_events.h>

#include "online/SearchParameters.h"
#include "online/WebRequest.h"

#include <atomic>
#include <functional>

/*  The client through which the plug-in talks to the web API.

    Requests join a queue (a request whose full text, address plus parameters, is already queued
    is dropped) and are sent one per run of the worker thread "API connection"; a 100 ms timer
    starts the next run while requests remain. Each answer is turned from JSON into a value tree
    and kept in the reply store under its address for a few seconds, replacing an older reply of
    the same address, and a change message tells the listeners. Files are fetched into the local
    places chosen by getLocalFileForDownload() by download jobs of their own.

    Listener contract: on each change message (message thread) prune the store when it holds ten
    or more replies, copy `responses` under `responseLock`, and match each reply's address against
    apiBaseAddress() plus the paths handled. A reply whose address begins with "file" is a
    finished download whose text is the local path.

    Locks: `requestLock` guards the queue, `responseLock` the store, `downloadLock` the download
    jobs. None is held during network input or output, and no two are held together. */
class API_Adaptor : public juce::ChangeBroadcaster,
                    public juce::ChangeListener,
                    public juce::Thread,
                    public juce::Timer
{
public:
    enum RequestType
    {
        postForm = 1,      ///< POST with the parameters in the body; the answer is stored as a reply
        fileDownload = 3   ///< GET of the address into the target file; a reply when it has arrived whole
    };

    struct API_Request
    {
        juce::URL url;
        RequestType type = postForm;
        juce::File targetFile;
        /** Set for a job: run in place of a transfer. */
        std::function<void()> job;
    };

    struct Response
    {
        juce::String text;                   ///< the answer as received; for a download the local path
        juce::ValueTree tree { "response" }; ///< the answer converted from JSON; empty when not JSON
        juce::uint32 time = 0;               ///< clock value when stored (wraps; compare by difference)
        juce::URL url;                       ///< the request (for a download the local file's URL)
        int status = 0;                      ///< HTTP status of a synchronous call; 0 when unknown or unanswered
        bool seen = false;                   ///< the message thread has looked at the store since it came
        juce::uint32 seenTime = 0;           ///< clock value of that first look; the reply ages from it
    };

    class DownloadJob;

    /** Replies are pruned this long after the message thread first looked at the store holding
        them (`seenTime`). */
    static constexpr juce::uint32 replyLifetimeMs = 5000;
    /** Concurrent downloads per client; further ones are abandoned. */
    static constexpr int maxDownloads = 10;
    static constexpr int restartIntervalMs = 100;
    static constexpr int synchronousTimeoutMs = 5000;
    /** Longest wait for a worker run at destruction (a hung transfer is cancelled first). */
    static constexpr int stopTimeoutMs = 100000;

    API_Adaptor();
    ~API_Adaptor() override;

    //==============================================================================
    /** Queues a request unless one with the same full text is queued; starts the worker. Any thread. */
    void addRequest (const juce::URL& url, RequestType type = postForm, const juce::File& targetFile = {});

    /** Queues work that waits on the service (a purchase) to run on the worker after the requests
        queued before it, so no caller's thread waits. A job still queued when the client goes is
        dropped. Any thread. */
    void addJob (std::function<void()> job);

    /** Synchronous: POSTs on the calling thread (5000 ms time-out), stores the answer, sends a change
        message and returns that answer (whatever listeners do with the stored copy meanwhile).
        Otherwise queues the request and returns an empty reply. Nothing is sent when
        apiBaseAddress() is empty. */
    Response makeAPICall (const juce::URL& url, bool synchronous);

    /** Sends one request on the calling thread with its own connection time-out and returns the
        whole answer as text (empty when no connection could be opened). Nothing is stored. */
    static juce::String fetchText (const juce::URL& url, int timeoutMs,
                                   WebRequest::Method method = WebRequest::Method::post);

    /** Converts and stores an answer, and returns it as stored; a text starting with "file" is
        returned as it is and not stored. A download that failed is stored as an empty answer
        under the download's own address. */
    Response saveResponse (const juce::URL& url, const juce::String& text, int status = 0);
    /** Drops replies seen longer than replyLifetimeMs ago. On the message thread it also marks
        the replies not seen yet, whose lifetime starts then: a message thread held up longer than
        the lifetime (a slow scan, a modal loop) still finds every reply that came meanwhile, a
        finished download among them. */
    void removeOldResponses();
    /** On the message thread, starts the lifetime of the replies it had not looked at yet;
        elsewhere nothing. Listeners do it through takeReplySnapshot. */
    void markRepliesSeen();
    /** The newest reply with the same address (parameters ignored), else an empty reply. */
    Response getMostRecentResponseOfType (const juce::URL& url);
    /** Removes every reply whose full text equals the given reply's, ignoring case. */
    void removeResponse (const Response& response);
    /** Prunes, then returns the newest reply's tree, or an invalid tree when none is left. */
    juce::ValueTree getLastTree();

    //==============================================================================
    /** Fetches a web file into its local download place (creating the folders). */
    void download (const juce::URL& url);
    /** Queues a download into the file unless the file is empty (no local place) or exists. */
    void addDownload (const juce::URL& url, const juce::File& file);
    /** Whether an unfinished download exists for that file, or with an empty file, at all. */
    bool isDownloading (const juce::File& file = {});

    /** Answers of 401 or 403 this client has had so far (queued and synchronous requests and
        downloads alike): a job working through the client sees that the account was refused.
        Any thread. */
    int getRefusalCount() const noexcept { return refusals.load(); }

    //==============================================================================
    /** Stores the search settings and queues the search of their kind. */
    void refreshSearch (SearchParameters parameters);
    /** Asks for the next page of the current search, if there is one. */
    void nextPageOfSearchResults();
    /** Lists the clips of one pack. */
    void viewPack (int packId, int page);

    //==============================================================================
    // Account endpoints. Answers that carry a session token hand it to UserSession and lose it,
    // so the token never reaches the user tree.

    /** Creates an account (synchronous, 6000 ms); the answer as a "response" tree. */
    static juce::ValueTree customerRegistration (const juce::String& email, const juce::String& userName,
                                                 const juce::String& password);
    /** Signs in with a user name or e-mail (synchronous, 8000 ms); the answer as a "response" tree. */
    static juce::ValueTree customerLogin (const juce::String& emailOrName, const juce::String& password);
    /** Queues the public details of an account (nothing for ids below 1). */
    void getUserInfo (int userId);
    /** The signed-in account's details: synchronously (6000 ms) as a "userData" tree, or queued
        (returning an invalid tree). */
    juce::ValueTree get_QV_UserInfo (const juce::String& email, bool synchronous);
    /** Stores profile fields: "user_email", then each non-empty property of the tree (3000 ms). */
    static void setUserInfo (const juce::ValueTree& tree);
    /** The same for the given e-mail: for a worker, which must not read the user tree. */
    static void setUserInfo (const juce::ValueTree& tree, const juce::String& email);

    //==============================================================================
    // Market content endpoints.

    /** Queues a preset upload: its metadata (without "state" and "owned"), its asset's clip id and the file. */
    void uploadPreset (juce::ValueTree meta, const juce::File& presetFile);
    /** The request uploadPreset sends, for a caller that must see the answer's status. It stamps
        the program version on `meta`. */
    static juce::URL presetUploadRequest (juce::ValueTree meta, const juce::File& presetFile);
    void getPresetPackInfo (int packId);
    void getPackInfo (int packId);
    /** Clip details by id (nothing for negative ids); synchronously (3000 ms) they only land in the store. */
    void getClipInfo (int clipId, bool synchronous, bool owned);
    /** Clip details by file name; the synchronous form (3000 ms) returns the newest stored tree. */
    juce::ValueTree getClipInfoForFilename (const juce::String& fileName, bool synchronous, const juce::String& packName);
    /** Uploads an audio file of at most maxUploadBytes for the signed-in account (synchronous, 20000 ms). */
    juce::ValueTree uploadAudio (const juce::File& audioFile, const juce::String& packName);
    /** Queues the download of a unit's preset into the preset folder, unless it is there already.
        With `replaceExisting` a file that is there is replaced once the new one has arrived whole. */
    void downloadPreset (const juce::String& presetName, const juce::String& unitName, bool replaceExisting = false);
    /** Asks for a clip's links (synchronous, 10000 ms) and queues the download of the best one. */
    void downloadAudio (int clipId, const juce::String& packName, bool owned);

    static constexpr juce::int64 maxUploadBytes = 200000000;

    //==============================================================================
    // News and updates.

    /** Queues the current version of every product of the maker ("OS": operatingSystemName()). */
    void getAllCurrentVersions();
    /** Queues the maker's news ("OS": operatingSystemName()). */
    void getNews();
    /** The running system as the web API knows it: "OSX" on macOS, "Windows", else "Linux". */
    static juce::String operatingSystemName();

    //==============================================================================
    // Purchases: synchronous, on the calling thread; true when the item is now owned.

    bool purchase_preset (int presetId);
    bool purchaseAudioClip (int clipId);
    /** Queues the report that an asset was bought. */
    void setPresetPurchased (int assetId);

    /** Where purchase outcomes are told to the user (the editor shell's self-fading message
        window). Until one is set, messages go nowhere. Any thread. */
    static void setMessageWindow (std::function<void (const juce::String&)> show);

    //==============================================================================
    // Reports sent without the user asking.

    /** Uploads the crash log left by an earlier crash, at most once per process (every constructor calls it). */
    void sendCrashLog();
    /** Sends one error report synchronously (5000 ms); the answer is ignored. */
    static void sendEmail (const juce::String& subject, const juce::String& message);
    /** Queues the once-per-process usage report on a self-deleting client. */
    static void sendUsageReport();
    /** Clears the once-per-process flags of the two reports above (tests). */
    static void resetReportFlagsForTesting();

    //==============================================================================
    /** Called on the message thread when the worker has stopped; starts it again while requests remain. */
    virtual void threadComplete();
    /** Download job callbacks (job thread). */
    void finished (DownloadJob* job, bool success);
    void progress (DownloadJob* job, juce::int64 downloaded, juce::int64 total);

    void changeListenerCallback (juce::ChangeBroadcaster*) override {}
    void run() override;
    void timerCallback() override;

    /** Replaces the millisecond clock that stamps and ages replies (tests); nullptr restores it. */
    static void setClockForTesting (std::function<juce::uint32()> clock);
    static juce::uint32 now();

    //==============================================================================
    SearchParameters searchParameters;
    juce::OwnedArray<DownloadJob> downloadTasks;
    juce::CriticalSection downloadLock;
    juce::Array<API_Request> requests;
    juce::CriticalSection requestLock;
    juce::Array<Response> responses;
    juce::CriticalSection responseLock;
    std::atomic<int> downloadProgress { 0 };

    /** Connection time-out of queued requests and downloads. */
    int connectionTimeoutMs = 6000;

private:
    /** Starts the worker, or keeps its restart timer going while it runs. */
    void wakeWorker();
    /** Sends one request on the calling thread, counting a refusal; nothing when no host is set. */
    WebRequest::Reply sendNow (const juce::URL& url, int timeoutMs);
    void noteStatus (int status) noexcept;
    void startDownload (const API_Request& request);
    static juce::ValueTree userTree();
    static juce::String userEmail();
    static void takeSessionToken (juce::ValueTree& reply);
    static void showMessage (const juce::String& text);
    bool purchase (const juce::URL& url, WebRequest::Method method);

    WebRequest::Canceller canceller;
    std::atomic<int> refusals { 0 };

    JUCE_DECLARE_WEAK_REFERENCEABLE (API_Adaptor)
    JUCE_DECLARE_NON_COPYABLE (API_Adaptor)
};

/** A client that sends its first request and then deletes itself (or is deleted at shutdown). */
class API_Adaptor_Deleting : public API_Adaptor,
                             public juce::DeletedAtShutdown
{
public:
    void threadComplete() override;
};
