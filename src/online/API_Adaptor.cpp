#include "online/API_Adaptor.h"

#include "framework/JsonToJuceReader.h"
#include "framework/MySharedData.h"
#include "framework/ThreadStopping.h"
#include "framework/globals.h"
#include "online/DownloadLocations.h"
#include "online/HttpStream.h"
#include "online/WebSettings.h"

#include <mutex>
#include <optional>

namespace
{
const juce::String marketPlatform { "QV Rondivo" };

std::mutex clockLock;
std::function<juce::uint32()>& clockSource()
{
    static std::function<juce::uint32()> source;
    return source;
}


} // namespace

//==============================================================================
/** One file transfer on a thread of its own. The file appears under its final name only when
    the whole body has arrived with a success status; anything else leaves nothing behind. */
class API_Adaptor::DownloadJob : public juce::Thread
{
public:
    DownloadJob (API_Adaptor& o, juce::URL u, juce::File t)
        : juce::Thread ("API download"), owner (o), url (std::move (u)), target (std::move (t))
    {
    }

    ~DownloadJob() override
    {
        canceller.cancel();
        stopThreadPatiently (*this, 10000);
    }

    bool isFinished() const noexcept { return done.load(); }
    void markFinished() noexcept { done = true; }
    const juce::File& getTarget() const noexcept { return target; }
    const juce::URL& getUrl() const noexcept { return url; }

    void run() override
    {
        owner.finished (this, fetch());
    }

private:
    bool fetch()
    {
        int status = 0;
        auto stream = openWebRequestStream (url, WebRequest::Method::get, owner.connectionTimeoutMs, &canceller, status);
        owner.noteStatus (status);
        if (stream == nullptr)
            return false;

        const bool ok = status >= 200 && status < 300 && copyInto (*stream);
        WebRequest::release (&canceller);
        return ok;
    }

    bool copyInto (HttpStream& stream)
    {
        // The partial file is hidden and never carries the target's extension, so nobody takes a
        // transfer in progress for a finished file of its kind (a preset, an audio clip).
        juce::TemporaryFile temp (target, target.getSiblingFile ("." + target.getFileName() + "."
                                                                 + juce::String::toHexString (juce::Random::getSystemRandom().nextInt())
                                                                 + ".part"));
        {
            juce::FileOutputStream out (temp.getFile());
            if (! out.openedOk())
                return false;

            const auto total = juce::jmax ((juce::int64) 0, stream.getTotalLength());
            juce::int64 received = 0;
            juce::HeapBlock<char> buffer (chunkBytes);
            for (;;)
            {
                if (threadShouldExit())
                    return false;
                const auto got = stream.read (buffer.get(), chunkBytes);
                if (got <= 0)
                    break;
                if (! out.write (buffer.get(), (size_t) got))
                    return false;
                received += got;
                owner.progress (this, received, total);
            }

            // A transfer that ended early (connection cut, short body) is not a file.
            if (stream.isError() || (total > 0 && received != total))
                return false;
            out.flush();
            if (out.getStatus().failed())
                return false;
        }
        return temp.overwriteTargetFileWithTemporary();
    }

    static constexpr int chunkBytes = 64 * 1024;

    API_Adaptor& owner;
    const juce::URL url;
    const juce::File target;
    WebRequest::Canceller canceller;
    std::atomic<bool> done { false };
};

//==============================================================================
API_Adaptor::API_Adaptor() : juce::Thread ("API connection")
{
    sendCrashLog();
}

API_Adaptor::~API_Adaptor()
{
    stopTimer();
    // A transfer that hangs is cancelled rather than waited out; no lock is held meanwhile.
    canceller.cancel();
    signalThreadShouldExit();
    stopThreadPatiently (*this, stopTimeoutMs);
    masterReference.clear();

    juce::OwnedArray<DownloadJob> jobs;
    {
        const juce::ScopedLock sl (downloadLock);
        jobs.swapWith (downloadTasks);
    }
    jobs.clear();   // cancels unfinished downloads and waits for their threads
    removeAllChangeListeners();
}

juce::uint32 API_Adaptor::now()
{
    {
        std::lock_guard<std::mutex> g (clockLock);
        if (clockSource())
            return clockSource()();
    }
    return juce::Time::getMillisecondCounter();
}

void API_Adaptor::setClockForTesting (std::function<juce::uint32()> clock)
{
    std::lock_guard<std::mutex> g (clockLock);
    clockSource() = std::move (clock);
}

//==============================================================================
void API_Adaptor::addRequest (const juce::URL& url, RequestType type, const juce::File& targetFile)
{
    const auto fullText = url.toString (true);
    {
        const juce::ScopedLock sl (requestLock);
        for (int i = requests.size(); --i >= 0;)
            if (requests.getReference (i).url.toString (true) == fullText)
                return;
        requests.add ({ url, type, targetFile, {} });
    }
    wakeWorker();
}

void API_Adaptor::addJob (std::function<void()> job)
{
    if (job == nullptr)
        return;
    {
        const juce::ScopedLock sl (requestLock);
        requests.add ({ {}, postForm, {}, std::move (job) });
    }
    wakeWorker();
}

void API_Adaptor::wakeWorker()
{
    if (isThreadRunning())
        startTimer (restartIntervalMs);
    else
        startThread();
}

void API_Adaptor::run()
{
    // Started outright: the timer's state may only be read under its own lock, which
    // startTimer takes, and a restart merely pushes its next check back.
    startTimer (restartIntervalMs);

    // Copy-constructed, never assigned: assigning a URL copies its (empty) post data from a null
    // pointer, which is undefined.
    const auto taken = [this]() -> std::optional<API_Request>
    {
        const juce::ScopedLock sl (requestLock);
        if (requests.isEmpty())
            return std::nullopt;
        return requests.getReference (0);
    }();
    if (! taken.has_value())
        return;
    const auto& request = *taken;

    // A queued download leaves the queue only once its job exists, so isDownloading() never
    // misses it in between. Only this thread takes requests off the front of the queue.
    if (request.job == nullptr && request.type == fileDownload)
        startDownload (request);
    {
        const juce::ScopedLock sl (requestLock);
        requests.remove (0);
    }

    if (request.job != nullptr)
    {
        // A job's own requests are cancelled with the client's, as its end comes.
        const WebRequest::LentCanceller lent (&canceller);
        request.job();
    }
    else if (request.type != fileDownload)
    {
        const auto reply = WebRequest::send (request.url, WebRequest::Method::post, connectionTimeoutMs, &canceller);
        noteStatus (reply.status);
        if (threadShouldExit())
            return;
        saveResponse (request.url, reply.text);
    }
    sendChangeMessage();
}

void API_Adaptor::timerCallback()
{
    if (isThreadRunning())
        return;
    stopTimer();
    threadComplete();
}

void API_Adaptor::threadComplete()
{
    bool remaining = false;
    {
        const juce::ScopedLock sl (requestLock);
        remaining = ! requests.isEmpty();
    }
    if (remaining)
        startThread();
    removeOldResponses();
}

void API_Adaptor_Deleting::threadComplete()
{
    delete this;
}

//==============================================================================
API_Adaptor::Response API_Adaptor::saveResponse (const juce::URL& url, const juce::String& text, int status)
{
    // Copy-constructed with its address: assigning a URL copies its (empty) post data from a
    // null pointer, which is undefined.
    Response reply { text, juce::ValueTree ("response"), 0, url, status };
    if (text.startsWith ("file"))
        return reply;

    JsonToJuceReader reader;
    reader.ReadJsonSynchronous (text, reply.tree);
    reply.time = now();

    const auto address = url.toString (false);
    const juce::ScopedLock sl (responseLock);
    for (int i = responses.size(); --i >= 0;)
        if (responses.getReference (i).url.toString (false) == address)
            responses.remove (i);
    responses.add (reply);
    return reply;
}

void API_Adaptor::removeOldResponses()
{
    markRepliesSeen();
    const auto t = now();
    const juce::ScopedLock sl (responseLock);
    for (int i = responses.size(); --i >= 0;)
    {
        const auto& reply = responses.getReference (i);
        if (reply.seen && (juce::uint32) (t - reply.seenTime) > replyLifetimeMs)
            responses.remove (i);
    }
}

void API_Adaptor::markRepliesSeen()
{
    if (! juce::MessageManager::existsAndIsCurrentThread())
        return;
    const auto t = now();
    const juce::ScopedLock sl (responseLock);
    for (auto& reply : responses)
    {
        if (! reply.seen)
        {
            reply.seen = true;
            reply.seenTime = t;
        }
    }
}

API_Adaptor::Response API_Adaptor::getMostRecentResponseOfType (const juce::URL& url)
{
    const auto address = url.toString (false);
    const juce::ScopedLock sl (responseLock);
    for (int i = responses.size(); --i >= 0;)
        if (responses.getReference (i).url.toString (false) == address)
            return responses.getReference (i);
    return {};
}

void API_Adaptor::removeResponse (const Response& response)
{
    const auto fullText = response.url.toString (true);
    const juce::ScopedLock sl (responseLock);
    for (int i = responses.size(); --i >= 0;)
        if (responses.getReference (i).url.toString (true).equalsIgnoreCase (fullText))
            responses.remove (i);
}

juce::ValueTree API_Adaptor::getLastTree()
{
    removeOldResponses();
    const juce::ScopedLock sl (responseLock);
    return responses.isEmpty() ? juce::ValueTree() : responses.getReference (responses.size() - 1).tree;
}

API_Adaptor::Response API_Adaptor::makeAPICall (const juce::URL& url, bool synchronous)
{
    if (apiBaseAddress().isEmpty())
        return {};

    if (! synchronous)
    {
        addRequest (url, postForm, {});
        return {};
    }

    // The answer to this request, as stored: once stored, the list belongs to every thread, and
    // the unit's listener may already have taken it off (or another answer come after it) by the
    // time this thread would look again.
    const auto sent = sendNow (url, synchronousTimeoutMs);
    auto reply = saveResponse (url, sent.text, sent.status);
    sendChangeMessage();
    return reply;
}

WebRequest::Reply API_Adaptor::sendNow (const juce::URL& url, int timeoutMs)
{
    if (apiBaseAddress().isEmpty())
        return {};
    const auto reply = WebRequest::send (url, WebRequest::Method::post, timeoutMs);
    noteStatus (reply.status);
    return reply;
}

void API_Adaptor::noteStatus (int status) noexcept
{
    if (status == 401 || status == 403)
        ++refusals;
}

juce::String API_Adaptor::fetchText (const juce::URL& url, int timeoutMs, WebRequest::Method method)
{
    if (apiBaseAddress().isEmpty())
        return {};
    return WebRequest::send (url, method, timeoutMs).text;
}

//==============================================================================
void API_Adaptor::download (const juce::URL& url)
{
    if (url.toString (true).isEmpty())
        return;

    const auto mirror = downloadDirectory.getChildFile (juce::URL::removeEscapeChars (url.getSubPath (false)));
    if (mirror.isAChildOf (downloadDirectory))
        mirror.getParentDirectory().createDirectory();

    addDownload (url, getLocalFileForDownload (url));
}

void API_Adaptor::addDownload (const juce::URL& url, const juce::File& file)
{
    if (file == juce::File() || file.existsAsFile())
        return;
    file.getParentDirectory().createDirectory();
    addRequest (url, fileDownload, file);
}

void API_Adaptor::startDownload (const API_Request& request)
{
    const juce::ScopedLock sl (downloadLock);

    int slot = -1;
    for (int i = 0; i < downloadTasks.size() && slot < 0; ++i)
        if (downloadTasks[i] == nullptr || downloadTasks[i]->isFinished())
            slot = i;

    if (slot < 0 && downloadTasks.size() >= maxDownloads)
        return;   // ten transfers running: this one is abandoned

    auto* job = new DownloadJob (*this, request.url, request.targetFile);
    if (slot >= 0)
        downloadTasks.set (slot, job, true);
    else
        downloadTasks.add (job);
    job->startThread();
}

bool API_Adaptor::isDownloading (const juce::File& file)
{
    const auto isTheFile = [&file] (const juce::File& target)
    {
        return file == juce::File() || target.getFullPathName().equalsIgnoreCase (file.getFullPathName());
    };
    // The jobs first, then the queue: a download moves from the queue to its job in that order.
    {
        const juce::ScopedLock sl (downloadLock);
        for (auto* job : downloadTasks)
            if (job != nullptr && ! job->isFinished() && isTheFile (job->getTarget()))
                return true;
    }
    const juce::ScopedLock sl (requestLock);
    for (auto& request : requests)
        if (request.job == nullptr && request.type == fileDownload && isTheFile (request.targetFile))
            return true;
    return false;
}

void API_Adaptor::progress (DownloadJob*, juce::int64 downloaded, juce::int64 total)
{
    downloadProgress = total > 0 ? (int) (downloaded * 100 / total) : 100;
}

void API_Adaptor::finished (DownloadJob* job, bool success)
{
    // Only a complete file is announced as a finished download; a failed one leaves an empty
    // reply under its own address, so whoever waits for it can give up and ask again.
    if (success)
        saveResponse (juce::URL (job->getTarget()), job->getTarget().getFullPathName());
    else
        saveResponse (job->getUrl(), {});
    downloadProgress = 0;
    // Finished only once the reply is stored, so nobody sees a finished job without its reply.
    job->markFinished();
    sendChangeMessage();
}

//==============================================================================
juce::ValueTree API_Adaptor::userTree()
{
    juce::SharedResourcePointer<MySharedData> shared;
    return shared->userTree;
}

juce::String API_Adaptor::userEmail()
{
    return userTree().getProperty ("email").toString();
}

namespace
{
/** Tempo bounds travel with at most six significant digits and no trailing zeros (120, 92.5). */
juce::String tempoText (float bpm)
{
    return juce::String (juce::String::formatted ("%.6g", (double) bpm));
}
} // namespace

void API_Adaptor::refreshSearch (SearchParameters parameters)
{
    searchParameters = parameters;
    const auto& p = searchParameters;

    if (p.kind == SearchParameters::audioClips)
    {
        if (p.packId != -1)
        {
            viewPack (p.packId, p.page);
            return;
        }
        auto url = juce::URL (apiBaseAddress() + "audioclip/search_audio/")
                       .withParameter ("search", p.search)
                       .withParameter ("searchPlatform", marketPlatform);
        if (p.pages > 0)
            url = url.withParameter ("page", juce::String (p.page));
        if (p.bpmLow >= 80.0f)
            url = url.withParameter ("bpm_low", tempoText (p.bpmLow));
        if (p.bpmHigh >= 85.0f)
            url = url.withParameter ("bpm_high", tempoText (p.bpmHigh));
        if (p.artistId != -1)
            url = url.withParameter ("artist", juce::String (p.artistId));
        else if (p.artistName.isNotEmpty())
            url = url.withParameter ("artist", p.artistName);
        if (p.type.isNotEmpty())
            url = url.withParameter ("type", p.type);
        if (p.genre.isNotEmpty())
            url = url.withParameter ("genre", p.genre);
        const auto email = userEmail();
        if (email.isNotEmpty())
            url = url.withParameter ("email", email);
        addRequest (url, postForm, {});
    }
    else if (p.kind == SearchParameters::presets)
    {
        auto url = juce::URL (apiBaseAddress() + "presets/get_presets/")
                       .withParameter ("product_name", p.productName)
                       .withParameter ("user_email", userEmail())
                       .withParameter ("page", juce::String (p.page));
        if (p.packId != -1)
            url = url.withParameter ("pack_id", juce::String (p.packId));
        if (p.search.isNotEmpty())
            url = url.withParameter ("search", p.search);
        if (p.ownedOnly)
            url = url.withParameter ("owned_only", "1");
        addRequest (url, postForm, {});
    }
}

void API_Adaptor::nextPageOfSearchResults()
{
    if (searchParameters.page < searchParameters.pages)
    {
        ++searchParameters.page;
        refreshSearch (searchParameters);
    }
}

void API_Adaptor::viewPack (int packId, int page)
{
    // A listing replaces whatever the worker is sending; its answer would be stale.
    canceller.cancel();
    stopThreadPatiently (*this, 10000);
    canceller.reset();

    searchParameters.packId = packId;
    searchParameters.page = 0;
    searchParameters.pages = 1;
    searchParameters.kind = SearchParameters::audioClips;
    searchParameters.search = {};

    auto url = juce::URL (apiBaseAddress() + "audioclip/search_audio/")
                   .withParameter ("pack", juce::String (packId))
                   .withParameter ("search", {})
                   .withParameter ("searchPlatform", marketPlatform)
                   .withParameter ("page", juce::String (page));
    const auto email = userEmail();
    if (email.isNotEmpty())
        url = url.withParameter ("email", email);
    addRequest (url, postForm, {});
}
