#pragma once

#include <juce_core/juce_core.h>

#include <memory>

/** A web API stand-in on 127.0.0.1 for benchmarks: accepts connections on its own thread and
    hands each one, with the request's head read, to answer(). */
class LoopbackPeer : private juce::Thread
{
public:
    LoopbackPeer() : juce::Thread ("loopback peer") { listener.createListener (0, "127.0.0.1"); }

    ~LoopbackPeer() override { stop(); }

    juce::String address() const { return "http://127.0.0.1:" + juce::String (listener.getBoundPort()) + "/"; }

protected:
    /** Starts serving; the derived peer calls it once it is fully built. */
    void start() { startThread(); }
    /** Stops serving; the derived peer calls it before its own members go. */
    void stop()
    {
        signalThreadShouldExit();
        listener.close();
        stopThread (10000);
    }
    bool stopping() const { return threadShouldExit(); }

    /** One connection and the first bytes it sent (the request line and head). */
    virtual void answer (std::unique_ptr<juce::StreamingSocket> socket, const juce::String& head) = 0;

private:
    void run() override
    {
        while (! threadShouldExit())
        {
            if (listener.waitUntilReady (true, 20) != 1)
                continue;
            std::unique_ptr<juce::StreamingSocket> s (listener.waitForNextConnection());
            if (s == nullptr)
                continue;
            char head[16384] = {};
            s->waitUntilReady (true, 1000);
            s->read (head, sizeof (head) - 1, false);
            answer (std::move (s), juce::String::fromUTF8 (head));
        }
    }

    juce::StreamingSocket listener;
};
