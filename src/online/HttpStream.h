#pragma once

#include <juce_core/juce_core.h>

#include "online/WebRequest.h"

#include <memory>

/*  One HTTP exchange: the request goes out on connect(), the answer's body is then read as a
    stream, with the status and headers that came before it.

    Requests go through libcurl directly, waiting on curl_multi_poll, which returns as soon as
    there is something to do. JUCE's own stream on Linux waits a fixed 100 ms before it first looks
    at a new connection (libcurl has no socket to report yet), which made every request, even one
    on the loopback address, take over 100 ms. A request with files to upload still goes through
    JUCE's stream: juce::URL keeps its uploads to itself, and only JUCE's stream can send them. */
class HttpStream : public juce::InputStream
{
public:
    /** `post`: the URL's parameters travel in the body (form-encoded, or multipart with uploads)
        rather than in the query. `extraHeaders`: lines "Name: value", separated by CR LF.
        `timeoutMs` (when over 0): the longest wait for the connection, and for an answer that
        stalls (under 100 bytes a second for that long). Redirects are not followed. */
    static std::unique_ptr<HttpStream> create (const juce::URL& url, bool post, const juce::String& extraHeaders, int timeoutMs);

    /** Sends the request and waits until the answer has begun (or failed). Reading thread. */
    virtual bool connect() = 0;
    virtual int getStatusCode() const = 0;
    virtual juce::StringPairArray getResponseHeaders() const = 0;
    /** True when the exchange failed: no answer, a connection cut short, a cancel. */
    virtual bool isError() const = 0;
    /** Any thread: ends the exchange; a read waiting for data returns at once. */
    virtual void cancel() = 0;

    /** Whether the URL carries files to upload (such a request takes JUCE's stream). */
    static bool carriesUploads (const juce::URL& url);
};

/** WebRequest::open on an HttpStream: the same rules (allowed addresses, the token only to the web
    API, redirects followed by hand), the stream attached to the canceller until
    WebRequest::release. What WebRequest::send and the client's downloads use. */
std::unique_ptr<HttpStream> openWebRequestStream (const juce::URL& url, WebRequest::Method method, int timeoutMs,
                                                  WebRequest::Canceller* canceller, int& status);
