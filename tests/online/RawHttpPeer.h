#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <functional>

/** A misbehaving web server on 127.0.0.1 for the failure paths a well-behaved service never
    shows: it reads each request whole, writes a canned answer (possibly cut short) and then
    either closes the connection or keeps it open until released. */
class RawHttpPeer : private juce::Thread
{
public:
    /** `answer` is written as it stands; with `hold` the connection then stays open until release(). */
    RawHttpPeer (juce::String answerText, bool holdConnections)
        : juce::Thread ("raw peer"), answer (std::move (answerText)), hold (holdConnections)
    {
        listener.createListener (0, "127.0.0.1");
        startThread();
    }

    ~RawHttpPeer() override
    {
        release();
        signalThreadShouldExit();
        listener.close();
        stopThread (5000);
    }

    int port() const { return listener.getBoundPort(); }
    juce::String address() const { return "http://127.0.0.1:" + juce::String (port()) + "/"; }
    int accepted() const { return connections.load(); }

    /** Lets held connections close. */
    void release() { released = true; }

private:
    void run() override
    {
        juce::OwnedArray<juce::StreamingSocket> open;
        while (! threadShouldExit())
        {
            // Held sockets close together when released or when the peer goes.
            if (released)
                open.clear();
            if (listener.waitUntilReady (true, 20) != 1)
                continue;
            std::unique_ptr<juce::StreamingSocket> s (listener.waitForNextConnection());
            if (s == nullptr)
                continue;
            readRequest (*s);
            ++connections;
            s->write (answer.toRawUTF8(), (int) answer.getNumBytesAsUTF8());
            if (hold && ! released)
                open.add (s.release());
        }
    }

    /** Reads the request's head and its whole body before anything is answered: closing a socket
        with unread bytes in it resets the connection, and a client still sending an upload would
        see no answer at all rather than the canned one. */
    void readRequest (juce::StreamingSocket& s)
    {
        const auto ready = [this, &s] { return waitForBytes (s); };
        juce::String head;
        char c = 0;
        while (! head.endsWith ("\r\n\r\n") && ready() && s.read (&c, 1, true) == 1)
            head += c;

        juce::int64 length = 0;
        bool continueAsked = false, chunked = false;
        for (const auto& line : juce::StringArray::fromLines (head))
        {
            const auto field = line.upToFirstOccurrenceOf (":", false, false).trim();
            const auto value = line.fromFirstOccurrenceOf (":", false, false).trim();
            if (field.equalsIgnoreCase ("Content-Length"))
                length = juce::jmax ((juce::int64) 0, value.getLargeIntValue());
            else if (field.equalsIgnoreCase ("Expect"))
                continueAsked = value.equalsIgnoreCase ("100-continue");
            else if (field.equalsIgnoreCase ("Transfer-Encoding"))
                chunked = value.containsIgnoreCase ("chunked");
        }

        // A client that asked to be told to go on sends its body only once it is told (or after
        // its own wait, which the answer must not race).
        if (continueAsked && (length > 0 || chunked))
        {
            static constexpr char goOn[] = "HTTP/1.1 100 Continue\r\n\r\n";
            s.write (goOn, (int) sizeof (goOn) - 1);
        }

        if (chunked)
        {
            // Read to the last chunk's empty line; the peer never looks at the body itself.
            juce::String tail;
            while (! tail.endsWith ("0\r\n\r\n") && ready() && s.read (&c, 1, true) == 1)
                tail = (tail + c).getLastCharacters (5);
            return;
        }

        char buffer[4096];
        while (length > 0 && ready())
        {
            const auto got = s.read (buffer, (int) juce::jmin ((juce::int64) sizeof (buffer), length), false);
            if (got <= 0)
                break;
            length -= got;
        }
    }

    /** True once bytes (or the client's close) can be read. Only a client that stopped sending
        altogether is given up on, so a request is never cut short on a loaded machine; the peer's
        own end is not held up by it. */
    bool waitForBytes (juce::StreamingSocket& s)
    {
        for (int waited = 0; waited < stallMs && ! threadShouldExit(); waited += sliceMs)
        {
            const auto r = s.waitUntilReady (true, sliceMs);
            if (r != 0)
                return r == 1;
        }
        return false;
    }

    static constexpr int stallMs = 30000;
    static constexpr int sliceMs = 50;

    juce::StreamingSocket listener;
    const juce::String answer;
    const bool hold;
    std::atomic<int> connections { 0 };
    std::atomic<bool> released { false };
};
