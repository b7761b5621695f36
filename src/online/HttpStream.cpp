#include "online/HttpStream.h"

#include <curl/curl.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <vector>

namespace
{
/** libcurl's process-wide set-up, done once before the first handle (thread-safe here). */
bool curlReady()
{
    static const bool ready = ::curl_global_init (CURL_GLOBAL_DEFAULT) == CURLE_OK;
    return ready;
}

/** The parameters as a form body or query: names and values escaped, "name=value" joined by
    "&", a parameter without a value sent as its name alone. */
juce::String formEncoded (const juce::URL& url)
{
    juce::String text;
    const auto& names = url.getParameterNames();
    const auto& values = url.getParameterValues();
    for (int i = 0; i < names.size(); ++i)
    {
        if (i > 0)
            text << '&';
        text << juce::URL::addEscapeChars (names[i], true);
        if (values[i].isNotEmpty())
            text << '=' << juce::URL::addEscapeChars (values[i], true);
    }
    return text;
}

//==============================================================================
/** The exchange on libcurl's multi interface, read a transfer's worth at a time. */
class CurlStream final : public HttpStream
{
public:
    CurlStream (const juce::URL& url, bool postParameters, const juce::String& extraHeaders, int timeoutMs)
    {
        const auto& postData = url.getPostDataAsMemoryBlock();
        post = postParameters || ! postData.isEmpty();
        address = url.toString (! postParameters);
        if (post)
        {
            if (postParameters)
            {
                const auto form = formEncoded (url);
                body.append (form.toRawUTF8(), form.getNumBytesAsUTF8());
            }
            body.append (postData.getData(), postData.getSize());
        }
        headerLines.addLines (extraHeaders);
        headerLines.removeEmptyStrings();
        if (post && ! extraHeaders.containsIgnoreCase ("Content-Type"))
            headerLines.add ("Content-Type: application/x-www-form-urlencoded");
        // The body goes at once: a server that never answers "100 Continue" would hold it a second.
        headerLines.add ("Expect:");
        timeoutSeconds = timeoutMs > 0 ? (timeoutMs + 999) / 1000 : 0;
    }

    ~CurlStream() override
    {
        if (multi != nullptr && easy != nullptr)
            ::curl_multi_remove_handle (multi, easy);
        if (easy != nullptr)
            ::curl_easy_cleanup (easy);
        if (multi != nullptr)
            ::curl_multi_cleanup (multi);
        if (headerList != nullptr)
            ::curl_slist_free_all (headerList);
    }

    bool connect() override
    {
        if (! curlReady() || ! open())
        {
            failed = true;
            return false;
        }
        // The answer has begun once body bytes arrive; an answer without a body ends instead.
        while (received.empty() && step())
        {
        }
        // An answer that began but broke off still connected: its status and the bytes that came
        // are there, and isError() tells the reader it is incomplete.

        long code = 0;
        if (::curl_easy_getinfo (easy, CURLINFO_RESPONSE_CODE, &code) == CURLE_OK)
            status = (int) code;
        curl_off_t length = -1;
        if (::curl_easy_getinfo (easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) == CURLE_OK)
            totalLength = (juce::int64) length;
        return status > 0;
    }

    int getStatusCode() const override { return status; }

    juce::StringPairArray getResponseHeaders() const override
    {
        juce::StringPairArray headers;
        for (const auto& line : answerHeaders)
        {
            const auto name = line.upToFirstOccurrenceOf (":", false, false).trim();
            const auto value = line.fromFirstOccurrenceOf (":", false, false).trim();
            if (name.isEmpty())
                continue;
            const auto previous = headers.getValue (name, {});
            headers.set (name, previous.isEmpty() ? value : previous + "," + value);
        }
        return headers;
    }

    bool isError() const override { return failed || cancelled.load(); }

    void cancel() override
    {
        cancelled = true;
        const std::lock_guard<std::mutex> g (wakeLock);
        if (multi != nullptr)
            ::curl_multi_wakeup (multi);
    }

    //==============================================================================
    juce::int64 getTotalLength() override { return totalLength; }
    juce::int64 getPosition() override { return position; }
    bool isExhausted() override { return readFrom >= received.size() && (finished || isError()); }

    int read (void* destination, int bytes) override
    {
        if (bytes <= 0)
            return 0;
        auto* out = static_cast<char*> (destination);
        int copied = 0;
        while (copied < bytes)
        {
            if (readFrom >= received.size())
            {
                received.clear();
                readFrom = 0;
                if (finished || isError() || ! step())
                {
                    if (received.empty())
                        break;
                }
                continue;
            }
            const auto n = (int) juce::jmin ((size_t) (bytes - copied), received.size() - readFrom);
            std::memcpy (out + copied, received.data() + readFrom, (size_t) n);
            readFrom += (size_t) n;
            copied += n;
        }
        position += copied;
        return copied;
    }

    bool setPosition (juce::int64 wanted) override
    {
        // Forward only, by reading past what is not wanted.
        if (wanted < position)
            return false;
        char scratch[8192];
        while (position < wanted)
            if (read (scratch, (int) juce::jmin ((juce::int64) sizeof (scratch), wanted - position)) <= 0)
                return false;
        return true;
    }

private:
    bool open()
    {
        {
            const std::lock_guard<std::mutex> g (wakeLock);
            multi = ::curl_multi_init();
        }
        easy = ::curl_easy_init();
        if (multi == nullptr || easy == nullptr)
            return false;

        for (const auto& line : headerLines)
            if (auto* more = ::curl_slist_append (headerList, line.toRawUTF8()))
                headerList = more;
            else
                return false;

        bool ok = ::curl_easy_setopt (easy, CURLOPT_URL, address.toRawUTF8()) == CURLE_OK
               && ::curl_easy_setopt (easy, CURLOPT_NOSIGNAL, 1L) == CURLE_OK
               && ::curl_easy_setopt (easy, CURLOPT_FOLLOWLOCATION, 0L) == CURLE_OK
               && ::curl_easy_setopt (easy, CURLOPT_USERAGENT, (juce::String ("curl/") + ::curl_version_info (CURLVERSION_NOW)->version).toRawUTF8()) == CURLE_OK
               && ::curl_easy_setopt (easy, CURLOPT_WRITEFUNCTION, &CurlStream::takeBody) == CURLE_OK
               && ::curl_easy_setopt (easy, CURLOPT_WRITEDATA, this) == CURLE_OK
               && ::curl_easy_setopt (easy, CURLOPT_HEADERFUNCTION, &CurlStream::takeHeader) == CURLE_OK
               && ::curl_easy_setopt (easy, CURLOPT_HEADERDATA, this) == CURLE_OK
               && (headerList == nullptr || ::curl_easy_setopt (easy, CURLOPT_HTTPHEADER, headerList) == CURLE_OK);
        if (ok && post)
            ok = ::curl_easy_setopt (easy, CURLOPT_POST, 1L) == CURLE_OK
              && ::curl_easy_setopt (easy, CURLOPT_POSTFIELDSIZE_LARGE, (curl_off_t) body.getSize()) == CURLE_OK
              // Never a null body: libcurl would read one from the standard input instead.
              && ::curl_easy_setopt (easy, CURLOPT_POSTFIELDS, body.isEmpty() ? "" : body.getData()) == CURLE_OK;
        if (ok && timeoutSeconds > 0)
            ok = ::curl_easy_setopt (easy, CURLOPT_CONNECTTIMEOUT, timeoutSeconds) == CURLE_OK
              && ::curl_easy_setopt (easy, CURLOPT_LOW_SPEED_LIMIT, 100L) == CURLE_OK
              && ::curl_easy_setopt (easy, CURLOPT_LOW_SPEED_TIME, timeoutSeconds) == CURLE_OK;
        return ok && ::curl_multi_add_handle (multi, easy) == CURLM_OK;
    }

    /** Lets libcurl work until something arrives or the exchange ends; false once it has ended. */
    bool step()
    {
        if (finished || isError())
            return false;
        int running = 0;
        if (::curl_multi_perform (multi, &running) != CURLM_OK)
        {
            failed = true;
            return false;
        }
        if (running == 0)
        {
            finish();
            return ! received.empty();
        }
        if (received.empty())
        {
            // Returns as soon as a socket is ready, libcurl's own timer is due, or cancel() wakes it.
            if (::curl_multi_poll (multi, nullptr, 0, pollLimitMs, nullptr) != CURLM_OK)
                failed = true;
        }
        return ! isError();
    }

    void finish()
    {
        finished = true;
        int left = 0;
        while (auto* message = ::curl_multi_info_read (multi, &left))
            if (message->msg == CURLMSG_DONE && message->easy_handle == easy && message->data.result != CURLE_OK)
                failed = true;
    }

    static size_t takeBody (char* data, size_t size, size_t count, void* self)
    {
        auto& stream = *static_cast<CurlStream*> (self);
        const auto bytes = size * count;
        if (stream.cancelled)
            return 0;   // ends the transfer
        stream.received.insert (stream.received.end(), data, data + bytes);
        return bytes;
    }

    static size_t takeHeader (char* data, size_t size, size_t count, void* self)
    {
        auto& stream = *static_cast<CurlStream*> (self);
        const auto bytes = size * count;
        const auto line = juce::String::fromUTF8 (data, (int) bytes).trimEnd();
        // A status line starts the headers of another answer (after "100 Continue").
        if (line.startsWith ("HTTP/"))
            stream.answerHeaders.clear();
        else if (line.isNotEmpty())
            stream.answerHeaders.add (line);
        return stream.cancelled ? 0 : bytes;
    }

    static constexpr int pollLimitMs = 1000;

    juce::String address;
    bool post = false;
    juce::MemoryBlock body;
    juce::StringArray headerLines, answerHeaders;
    long timeoutSeconds = 0;

    std::mutex wakeLock;   // cancel() may come while the handles are being made
    CURLM* multi = nullptr;
    CURL* easy = nullptr;
    curl_slist* headerList = nullptr;

    std::vector<char> received;
    size_t readFrom = 0;
    juce::int64 position = 0, totalLength = -1;
    int status = 0;
    bool finished = false, failed = false;
    std::atomic<bool> cancelled { false };
};

//==============================================================================
/** JUCE's own stream, for requests with files to upload. */
class JuceStream final : public HttpStream
{
public:
    JuceStream (const juce::URL& url, bool post, const juce::String& extraHeaders, int timeoutMs) : stream (url, post)
    {
        stream.withConnectionTimeout (timeoutMs).withNumRedirectsToFollow (0);
        if (extraHeaders.isNotEmpty())
            stream.withExtraHeaders (extraHeaders);
    }

    bool connect() override { return stream.connect (nullptr); }
    int getStatusCode() const override { return const_cast<juce::WebInputStream&> (stream).getStatusCode(); }
    juce::StringPairArray getResponseHeaders() const override { return const_cast<juce::WebInputStream&> (stream).getResponseHeaders(); }
    bool isError() const override { return stream.isError(); }
    void cancel() override { stream.cancel(); }

    juce::int64 getTotalLength() override { return stream.getTotalLength(); }
    juce::int64 getPosition() override { return stream.getPosition(); }
    bool isExhausted() override { return stream.isExhausted(); }
    int read (void* destination, int bytes) override { return stream.read (destination, bytes); }
    bool setPosition (juce::int64 wanted) override { return stream.setPosition (wanted); }

private:
    juce::WebInputStream stream;
};
} // namespace

bool HttpStream::carriesUploads (const juce::URL& url)
{
    // Equality takes the uploads into account, so the URL rebuilt from its public parts differs
    // from the original exactly when the original carries some (or cannot be rebuilt: then
    // JUCE's stream, which sends it as it is, is the safe choice too).
    juce::URL bare (url.toString (false));
    if (bare.getParameterNames().size() > 0)
        return true;
    for (int i = 0; i < url.getParameterNames().size(); ++i)
        bare = bare.withParameter (url.getParameterNames()[i], url.getParameterValues()[i]);

    // Both sides get the same non-empty post data: comparing two empty blocks compares from a
    // null pointer, which is undefined. The post data is no upload either way.
    const juce::MemoryBlock marker ("+", 1);
    return bare.withPOSTData (marker) != url.withPOSTData (marker);
}

std::unique_ptr<HttpStream> HttpStream::create (const juce::URL& url, bool post, const juce::String& extraHeaders, int timeoutMs)
{
    if (carriesUploads (url))
        return std::make_unique<JuceStream> (url, post, extraHeaders, timeoutMs);
    return std::make_unique<CurlStream> (url, post, extraHeaders, timeoutMs);
}
