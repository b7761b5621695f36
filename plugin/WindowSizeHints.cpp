// Xlib's names are kept to this file: they meet the project's own elsewhere.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include <juce_gui_basics/juce_gui_basics.h>

#include "WindowSizeHints.h"

bool WindowSizeLimits::operator== (const WindowSizeLimits& other) const
{
    return minWidth == other.minWidth && minHeight == other.minHeight && maxWidth == other.maxWidth
           && maxHeight == other.maxHeight && minAspectWidth == other.minAspectWidth
           && minAspectHeight == other.minAspectHeight && maxAspectWidth == other.maxAspectWidth
           && maxAspectHeight == other.maxAspectHeight && baseWidth == other.baseWidth && baseHeight == other.baseHeight;
}

namespace
{
// Room for one window: a call for another window replaces the record, and the earlier window's
// hints then pass through unchanged.
struct Kept
{
    ::Window window = 0;
    WindowSizeLimits limits;
    // What JUCE's table held before the swap; null also means that the swap has not been made yet.
    juce::X11Symbols::XSetWMNormalHints jucesOwn = nullptr;
};

Kept& kept()
{
    static Kept k;
    return k;
}

void addLimits (XSizeHints& hints)
{
    const auto& l = kept().limits;
    // The flags are or-ed in, so a position or size already in the hints stays, while smallest and
    // largest sizes set there give way to the limits.
    hints.flags |= PMinSize | PMaxSize | PAspect | PBaseSize;
    hints.min_width = l.minWidth;
    hints.min_height = l.minHeight;
    hints.max_width = l.maxWidth;
    hints.max_height = l.maxHeight;
    hints.min_aspect.x = l.minAspectWidth;
    hints.min_aspect.y = l.minAspectHeight;
    hints.max_aspect.x = l.maxAspectWidth;
    hints.max_aspect.y = l.maxAspectHeight;
    hints.base_width = l.baseWidth;
    hints.base_height = l.baseHeight;
}

// Takes the place of XSetWMNormalHints in JUCE's table. Calls for other windows, or without hints,
// go on untouched; for the kept window the limits go into a copy, so the caller's struct stays as
// it was.
void setHintsWithLimits (::Display* display, ::Window window, XSizeHints* hints)
{
    auto& k = kept();
    if (window != k.window || hints == nullptr)
    {
        k.jucesOwn (display, window, hints);
        return;
    }
    XSizeHints withLimits = *hints;
    addLimits (withLimits);
    k.jucesOwn (display, window, &withLimits);
}
} // namespace

void keepWindowSizeLimits (void* nativeWindow, const WindowSizeLimits& limits)
{
    auto* symbols = juce::X11Symbols::getInstance();
    auto* display = juce::XWindowSystem::getInstance()->getDisplay();
    if (symbols == nullptr || display == nullptr || nativeWindow == nullptr)
        return;

    auto& k = kept();
    // Swapped once: a second swap would store setHintsWithLimits as jucesOwn, and it would then
    // call itself without end.
    if (k.jucesOwn == nullptr)
    {
        k.jucesOwn = symbols->xSetWMNormalHints;
        symbols->xSetWMNormalHints = setHintsWithLimits;
    }
    k.window = (::Window) (juce::pointer_sized_uint) nativeWindow;
    k.limits = limits;

    // JUCE's place and size for the window matter only until the manager first shows it.
    juce::XWindowSystemUtilities::ScopedXLock lock;
    XSizeHints hints {};
    addLimits (hints);
    k.jucesOwn (display, k.window, &hints);
    // Xlib buffers requests; the flush sends the limits now, not with some later call.
    symbols->xFlush (display);
}
