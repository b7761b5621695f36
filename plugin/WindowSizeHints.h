#pragma once

// What a window manager is told about the sizes the Standalone app's window may take.

/** The sizes and shape a window may take, in the window's physical pixels, as Xlib's
    WM_NORMAL_HINTS carry them. */
struct WindowSizeLimits
{
    int minWidth = 0, minHeight = 0, maxWidth = 0, maxHeight = 0;
    /** The shape of the window less its base size, as a range of width : height. */
    int minAspectWidth = 0, minAspectHeight = 0, maxAspectWidth = 0, maxAspectHeight = 0;
    int baseWidth = 0, baseHeight = 0;

    bool operator== (const WindowSizeLimits& other) const;
    bool operator!= (const WindowSizeLimits& other) const { return ! operator== (other); }
};

/** Tells the window manager the window's limits now, and adds them to every size hint JUCE sets
    for the window from now on.

    JUCE sets the hints of a window whose title bar it draws itself each time it moves or sizes
    the window: first as the window's present size for both smallest and largest, then as its
    new place and size alone. A manager that reads them in between holds the window at its old
    size and passes over the resize; one that reads the last holds the window to nothing, and
    limits told on another connection to the server reach the manager before or after JUCE's, as
    it happens. Carried in JUCE's own hints, on JUCE's own connection, the limits are what the
    manager reads whenever it reads.

    Message thread only; `nativeWindow` is the window's peer's native handle. */
void keepWindowSizeLimits (void* nativeWindow, const WindowSizeLimits& limits);
