#pragma once

#include <juce_events/juce_events.h>

/** Has the message thread take X events that Xlib has already read off the connection.

    JUCE's event loop on Linux (JUCE 7.0.5) hands X events to windows only when the X connection's
    socket has bytes to read. Any call that waits for the server's answer (where the pointer is,
    a window's properties or place, a sync) reads every event that came before that answer into
    Xlib's own queue and leaves the socket empty: those events then wait, unseen, until something
    else arrives on the socket. An app at rest does such calls on its timers, so a click that
    comes in between is left waiting, often for good (a menu that never opens, an entry that is
    never taken, a drag that stops before the pointer's last moves).

    While one lives, every event Xlib takes into its queue, whichever call read it, wakes the
    message loop through a descriptor of its own, and the loop then runs JUCE's own handler of the
    X connection, which hands the queued events out as if they had just arrived. At rest, with no
    events, it wakes nothing.

    Made and destroyed on the message thread, while JUCE's X display is open (made before the
    first window, destroyed before JUCE shuts down). Does nothing off Linux or without a display. */
class XEventQueueWatch
{
public:
    XEventQueueWatch();
    ~XEventQueueWatch();

    /** Whether it watches: an X display was open and Xlib let the watch in. */
    bool isWatching() const noexcept { return watching; }

private:
    bool watching = false;

    JUCE_DECLARE_NON_COPYABLE (XEventQueueWatch)
};
