#include "online/WebRequest.h"

#include "online/AccountSession.h"
#include "online/HttpStream.h"
#include "online/WebSettings.h"

#include <map>
#include <utility>

namespace
{
bool isLoopback (const juce::String& host)
{
    return host == "127.0.0.1" || host == "localhost" || host == "[::1]";
}

juce::String hostOf (const juce::URL& url)
{
    // getDomain() keeps the port; the host is what precedes it.
    const auto domain = url.getDomain();
    return domain.startsWithChar ('[') ? domain.upToFirstOccurrenceOf ("]", true, false)
                                       : domain.upToFirstOccurrenceOf (":", false, false);
}

/** Scheme, host and port of an address, e.g. "https://api.example.com:8443". */
juce::String originOf (const juce::String& address)
{
    const auto start = address.indexOf ("://");
    if (start < 0)
        return {};
    const auto end = address.indexOfChar (start + 3, '/');
    return end < 0 ? address : address.substring (0, end);
}

/** Whether the token may travel with a request to this address: only to the web API itself. */
bool goesToApi (const juce::URL& url)
{
    const auto base = apiBaseAddress();
    return base.isNotEmpty() && url.toString (false).startsWith (base);
}

juce::URL resolve (const juce::URL& from, const juce::String& location)
{
    if (location.contains ("://"))
        return juce::URL (location);
    if (location.startsWithChar ('/'))
        return juce::URL (originOf (from.toString (false)) + location);
    return juce::URL (from.toString (false).upToLastOccurrenceOf ("/", true, false) + location);
}

/*  The Canceller tracks JUCE's streams itself; HttpStreams are tracked here, by canceller. The
    stream's owner detaches it (release) before deleting it, under the same lock a cancel takes,
    so a cancel never reaches a deleted stream. */
std::mutex attachedLock;
std::map<const WebRequest::Canceller*, HttpStream*> attachedStreams;

void cancelAttached (const WebRequest::Canceller* canceller)
{
    const std::lock_guard<std::mutex> g (attachedLock);
    if (const auto found = attachedStreams.find (canceller); found != attachedStreams.end())
        found->second->cancel();
}

void attach (WebRequest::Canceller* canceller, HttpStream* stream)
{
    {
        const std::lock_guard<std::mutex> g (attachedLock);
        attachedStreams[canceller] = stream;
    }
    // A cancel that came just before the stream was listed is carried out here.
    if (canceller->isCancelled())
        cancelAttached (canceller);
}

bool connectStream (juce::WebInputStream& stream) { return stream.connect (nullptr); }
bool connectStream (HttpStream& stream) { return stream.connect(); }

/** The request with the rules every request obeys, redirects followed by hand; `make` opens one
    hop's stream, `attach` hands it to the canceller. */
template <typename Stream, typename Make, typename Attach>
std::unique_ptr<Stream> openFollowingRedirects (const juce::URL& url, WebRequest::Method method, int timeoutMs,
                                                WebRequest::Canceller* canceller, int& status, Make&& make, Attach&& attachStream)
{
    status = 0;
    auto current = url;
    bool post = method == WebRequest::Method::post;

    for (int hop = 0; hop <= WebRequest::maxRedirects; ++hop)
    {
        if (! WebRequest::isAllowedAddress (current) || (canceller != nullptr && canceller->isCancelled()))
            return nullptr;

        const auto sentToken = goesToApi (current) ? UserSession::getToken() : juce::String();
        std::unique_ptr<Stream> stream = make (current, post, sentToken.isNotEmpty() ? "Authorization: Bearer " + sentToken : juce::String(),
                                               answerWaitFor (current, timeoutMs));
        if (canceller != nullptr)
            attachStream (canceller, stream.get());

        if (! connectStream (*stream))
        {
            WebRequest::release (canceller);
            return nullptr;
        }

        status = stream->getStatusCode();
        // An expired or revoked token ends the sign-in rather than failing every later request.
        if (status == 401 && sentToken.isNotEmpty())
            AccountSession::tokenRefused (sentToken);
        if (status < 300 || status >= 400)
            return stream;

        const auto location = stream->getResponseHeaders().getValue ("Location", {});
        WebRequest::release (canceller);
        if (location.isEmpty())
            return nullptr;

        auto next = resolve (current, location);
        // Never step down from an encrypted connection.
        if (current.getScheme() == "https" && next.getScheme() != "https")
            return nullptr;

        // 307 and 308 repeat the request as it was; the others continue with a plain GET.
        if (status == 307 || status == 308)
        {
            for (int i = 0; i < current.getParameterNames().size(); ++i)
                next = next.withParameter (current.getParameterNames()[i], current.getParameterValues()[i]);
        }
        else
        {
            post = false;
        }
        // Moved, not copied: copying a URL copies its empty post data from a null pointer.
        current = std::move (next);
    }
    return nullptr;
}
} // namespace

void WebRequest::Canceller::cancel()
{
    {
        std::lock_guard<std::mutex> g (lock);
        cancelled = true;
        if (current != nullptr)
            current->cancel();
    }
    cancelAttached (this);
}

void WebRequest::Canceller::reset()
{
    std::lock_guard<std::mutex> g (lock);
    cancelled = false;
}

bool WebRequest::Canceller::isCancelled() const
{
    std::lock_guard<std::mutex> g (lock);
    return cancelled;
}

void WebRequest::Canceller::attach (juce::WebInputStream* stream)
{
    std::lock_guard<std::mutex> g (lock);
    current = stream;
    if (stream != nullptr && cancelled)
        stream->cancel();
}

bool WebRequest::isAllowedAddress (const juce::URL& url)
{
    const auto scheme = url.getScheme();
    if (scheme == "https")
        return url.getDomain().isNotEmpty();
    return scheme == "http" && isLoopback (hostOf (url));
}

void WebRequest::release (Canceller* canceller)
{
    if (canceller == nullptr)
        return;
    canceller->attach (nullptr);
    const std::lock_guard<std::mutex> g (attachedLock);
    attachedStreams.erase (canceller);
}

std::unique_ptr<juce::WebInputStream> WebRequest::open (const juce::URL& url, Method method, int timeoutMs,
                                                        Canceller* canceller, int& status)
{
    return openFollowingRedirects<juce::WebInputStream> (
        url, method, timeoutMs, canceller, status,
        [] (const juce::URL& address, bool post, const juce::String& headers, int timeout)
        {
            auto stream = std::make_unique<juce::WebInputStream> (address, post);
            stream->withConnectionTimeout (timeout).withNumRedirectsToFollow (0);
            if (headers.isNotEmpty())
                stream->withExtraHeaders (headers);
            return stream;
        },
        [] (Canceller* c, juce::WebInputStream* stream) { c->attach (stream); });
}

std::unique_ptr<HttpStream> openWebRequestStream (const juce::URL& url, WebRequest::Method method, int timeoutMs,
                                                  WebRequest::Canceller* canceller, int& status)
{
    return openFollowingRedirects<HttpStream> (url, method, timeoutMs, canceller, status, &HttpStream::create,
                                               [] (WebRequest::Canceller* c, HttpStream* stream) { attach (c, stream); });
}

namespace
{
thread_local WebRequest::Canceller* lentCanceller = nullptr;
} // namespace

WebRequest::LentCanceller::LentCanceller (Canceller* canceller) : previous (lentCanceller)
{
    lentCanceller = canceller;
}

WebRequest::LentCanceller::~LentCanceller()
{
    lentCanceller = previous;
}

WebRequest::Reply WebRequest::send (const juce::URL& url, Method method, int timeoutMs, Canceller* canceller)
{
    if (canceller == nullptr)
        canceller = lentCanceller;
    Reply reply;
    int status = 0;
    auto stream = openWebRequestStream (url, method, timeoutMs, canceller, status);
    if (stream == nullptr)
        return reply;

    reply.connected = true;
    reply.status = status;

    juce::MemoryOutputStream body;
    char buffer[16384];
    for (;;)
    {
        const auto got = stream->read (buffer, (int) sizeof (buffer));
        if (got <= 0)
            break;
        body.write (buffer, (size_t) got);
        if (body.getDataSize() > (size_t) maxTextBytes)
        {
            release (canceller);
            return {};
        }
    }
    release (canceller);
    reply.text = body.toUTF8();
    return reply;
}
