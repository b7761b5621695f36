#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <functional>

/** A misbehaving web server on 127.0.0.1 for the failure paths a well-behaved service never
    shows: it reads each request's head, writes a canned answer (possibly cut short) and then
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
            readHead (*s);
            ++connections;
            s->write (answer.toRawUTF8(), (int) answer.getNumBytesAsUTF8());
            if (hold && ! released)
                open.add (s.release());
        }
    }

    static void readHead (juce::StreamingSocket& s)
    {
        juce::String head;
        char c = 0;
        while (! head.endsWith ("\r\n\r\n") && s.waitUntilReady (true, 2000) == 1 && s.read (&c, 1, true) == 1)
            head += c;
        // A form body follows the head; it is small, read whatever is there.
        char rest[4096];
        if (s.waitUntilReady (true, 50) == 1)
            s.read (rest, sizeof (rest), false);
    }

    juce::StreamingSocket listener;
    const juce::String answer;
    const bool hold;
    std::atomic<int> connections { 0 };
    std::atomic<bool> released { false };
};
