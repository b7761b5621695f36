// The X window system's own calls (on Linux), which this file alone needs.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1

#include "ui/editor/EmbeddedWindowSize.h"

namespace EmbeddedWindowSize
{
#if JUCE_LINUX || JUCE_BSD
namespace
{
::Display* displayOf (const juce::Component& c, ::Window& window)
{
    // Null means there is nothing to query: no native window yet, or an X connection that nobody
    // has opened, which is deliberately not created here.
    auto* peer = c.getPeer();
    auto* system = juce::XWindowSystem::getInstanceWithoutCreating();
    if (peer == nullptr || system == nullptr)
        return nullptr;
    window = (::Window) peer->getNativeHandle();
    return window != 0 ? system->getDisplay() : nullptr;
}
} // namespace

// Compares sizes alone, not positions: an 800 x 600 window in an 800 x 570 parent counts as cut. A
// failed query answers false.
bool isCutByParent (const juce::Component& topLevel)
{
    ::Window window = 0;
    auto* display = displayOf (topLevel, window);
    if (display == nullptr)
        return false;

    auto* x = juce::X11Symbols::getInstance();
    juce::XWindowSystemUtilities::ScopedXLock lock;
    ::Window root = 0, parent = 0, *children = nullptr;
    unsigned int numChildren = 0;
    if (x->xQueryTree (display, window, &root, &parent, &children, &numChildren) == 0)
        return false;
    // XQueryTree allocates the child list even though just the parent is wanted, so it has to be
    // freed here.
    if (children != nullptr)
        x->xFree (children);
    // A direct child of the root window is not embedded, so no host window can cut it.
    if (parent == 0 || parent == root)
        return false;

    XWindowAttributes own {}, outer {};
    if (x->xGetWindowAttributes (display, window, &own) == 0 || x->xGetWindowAttributes (display, parent, &outer) == 0)
        return false;
    // IsViewable requires the window and its ancestors to be mapped; a hidden editor is not
    // reported as cut.
    return own.map_state == IsViewable && (outer.width < own.width || outer.height < own.height);
}

void announceAgain (const juce::Component& topLevel)
{
    ::Window window = 0;
    auto* display = displayOf (topLevel, window);
    if (display == nullptr)
        return;

    auto* x = juce::X11Symbols::getInstance();
    juce::XWindowSystemUtilities::ScopedXLock lock;
    XWindowAttributes own {};
    // One pixel less than a width of 1 would be 0, which X rejects as a window size.
    if (x->xGetWindowAttributes (display, window, &own) == 0 || own.width < 2)
        return;
    // A configure that changes nothing need not be reported to anyone: the size really moves.
    x->xResizeWindow (display, window, (unsigned int) own.width - 1, (unsigned int) own.height);
    // Restores the width read above, so the window ends at the size it had.
    x->xResizeWindow (display, window, (unsigned int) own.width, (unsigned int) own.height);
    // Xlib buffers requests; flushing sends both resizes now without waiting for the server to
    // handle them.
    x->xFlush (display);
}
#else
bool isCutByParent (const juce::Component&) { return false; }
void announceAgain (const juce::Component&) {}
#endif
} // namespace EmbeddedWindowSize
