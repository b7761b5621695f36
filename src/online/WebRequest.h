#pragma once

#include <juce_core/juce_core.h>

#include <memory>
#include <mutex>

/*  One exchange with the web API or a file host, with the rules every request of the plug-in
    obeys: only https addresses (plain http only on the loopback address, for local services),
    at most five redirects followed by hand and never from https down to http, the session token
    sent only to the web API's own address, and no extra headers otherwise.

    A Canceller lets another thread abort a transfer that hangs (a client being destroyed);
    it holds its lock only for the moment of the hand-over, never across the network wait. */
class WebRequest
{
public:
    enum class Method { post, get };

    /** Aborts the transfer of whoever uses it, now and for any later attempt. */
    class Canceller
    {
    public:
        void cancel();
        bool isCancelled() const;
        /** Allows transfers again after a cancel (the next request of a client that lives on). */
        void reset();

    private:
        friend class WebRequest;
        void attach (juce::WebInputStream*);
        mutable std::mutex lock;
        juce::WebInputStream* current = nullptr;
        bool cancelled = false;
    };

    /** While it lives, requests the calling thread sends without a canceller of their own use
        this one: a web client's worker lends its canceller to the jobs it runs, so that ending
        the client cancels their transfers too. Lendings on one thread nest. */
    class LentCanceller
    {
    public:
        explicit LentCanceller (Canceller* canceller);
        ~LentCanceller();

    private:
        Canceller* const previous;
        LentCanceller (const LentCanceller&) = delete;
        LentCanceller& operator= (const LentCanceller&) = delete;
    };

    struct Reply
    {
        bool connected = false;   ///< an HTTP answer arrived
        int status = 0;
        juce::String text;        ///< the body (empty when nothing could be read)
    };

    /** Largest answer read as text; longer answers count as failed. */
    static constexpr int maxTextBytes = 40 * 1024 * 1024;
    static constexpr int maxRedirects = 5;

    /** True for https addresses, and http ones whose host is the loopback address. */
    static bool isAllowedAddress (const juce::URL& url);

    /** Sends the request and reads the whole answer as text. Parameters travel in the body for
        POST (form-encoded, or multipart when the URL carries files) and in the query for GET. */
    static Reply send (const juce::URL& url, Method method, int timeoutMs, Canceller* canceller = nullptr);

    /** Opens the request and follows redirects; returns a connected stream with its final status,
        or nullptr when no answer could be had. The stream is attached to the canceller. */
    static std::unique_ptr<juce::WebInputStream> open (const juce::URL& url, Method method, int timeoutMs,
                                                       Canceller* canceller, int& status);
    /** Detaches a stream from its canceller before the stream is deleted. */
    static void release (Canceller* canceller);
};
