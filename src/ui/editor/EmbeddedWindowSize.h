#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** Keeps a host's embedding window from cutting off a plug-in window it failed to follow.

    JUCE's LV2 host on Linux (JUCE 7.0.5) holds the plug-in's window in an inner window that takes
    its size only from the plug-in window's configure events, and only from those that come after
    it has taken the window as its client. A window that was sized and first painted before that
    (a matter of timing between the two X connections) leaves the inner window at 1 x 1, and not
    one pixel of the editor shows. Telling the size once more, by a real change of it and back,
    lets that host follow; a host that already did is told nothing new.

    Message thread only; does nothing off Linux or without a native window. */
namespace EmbeddedWindowSize
{
/** True when the component's native window sits in a foreign parent window smaller than itself. */
bool isCutByParent (const juce::Component& topLevel);

/** Resizes the native window by one pixel and back, so that a parent following its configure
    events gets its size again; JUCE's own idea of the window's bounds does not change. */
void announceAgain (const juce::Component& topLevel);
} // namespace EmbeddedWindowSize
