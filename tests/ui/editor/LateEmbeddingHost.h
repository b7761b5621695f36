#pragma once

// An embedding host on an X connection of its own, as a plug-in host is: a 1 x 1 window inside a
// parent window, which takes the first window created in it or moved into it as its client and
// from then on takes the client's size from the client's configure events, and only from those
// that come after it took the client in (the reports of its children's changes its own window
// gets are not heard). That is how JUCE's LV2 host on Linux holds a plug-in's
// window (its XEmbedComponent's inner window); a host that handles its events only when told
// lets a test make the plug-in window's size come before the take-in every time.

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace rondivo::test
{
class LateEmbeddingHost
{
public:
    /** Opens the host's own connection to the display the program runs on and makes its window,
        mapped and 1 x 1, at the top left of `parent`. isOpen() says whether that worked. */
    explicit LateEmbeddingHost (unsigned long parent);
    ~LateEmbeddingHost();

    bool isOpen() const noexcept;
    /** The window a plug-in's window goes into. */
    unsigned long window() const noexcept;

    /** Waits until the server has handled every request of this connection, then handles the
        events queued for it: a new window inside becomes the client, the client's configure
        events size the host's window. Events of the plug-in's connection reach this one only
        once that connection has been flushed or synced. */
    void handleEvents();

    /** The client window, 0 before one was taken in. */
    unsigned long client() const noexcept;
    /** The host window's size, and the client's, as the server has them. */
    juce::Rectangle<int> windowSize() const;
    juce::Rectangle<int> clientSize() const;
    /** The client's configure events the host has seen since it took the client in. */
    int configuresSeen() const noexcept;

    /** Waits until the server has handled every request of this program's own (JUCE's)
        connection, so that what its windows did is queued for the host to hear. */
    static void syncProgramsDisplay();

private:
    struct Connection;
    std::unique_ptr<Connection> x;

    JUCE_DECLARE_NON_COPYABLE (LateEmbeddingHost)
};
} // namespace rondivo::test
