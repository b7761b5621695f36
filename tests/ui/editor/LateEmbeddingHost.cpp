// Xlib's names meet the program's own: its header stays in this file.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1

#include "ui/editor/LateEmbeddingHost.h"

namespace rondivo::test
{
struct LateEmbeddingHost::Connection
{
    ::Display* display = nullptr;
    ::Window host = 0, client = 0;
    int configures = 0;
};

namespace
{
juce::Rectangle<int> sizeOf (::Display* display, ::Window w)
{
    XWindowAttributes attributes {};
    if (display == nullptr || w == 0 || juce::X11Symbols::getInstance()->xGetWindowAttributes (display, w, &attributes) == 0)
        return {};
    return { attributes.width, attributes.height };
}
} // namespace

LateEmbeddingHost::LateEmbeddingHost (unsigned long parent) : x (std::make_unique<Connection>())
{
    auto* xlib = juce::X11Symbols::getInstance();
    x->display = xlib->xOpenDisplay (nullptr);
    if (x->display == nullptr)
        return;

    // As JUCE's embedding component makes its host window: override-redirect, 1 x 1, told of
    // windows made or moved into it and of its own changes.
    XSetWindowAttributes attributes {};
    attributes.border_pixel = 0;
    attributes.background_pixmap = None;
    attributes.override_redirect = True;
    attributes.event_mask = SubstructureNotifyMask | StructureNotifyMask;
    x->host = xlib->xCreateWindow (x->display, (::Window) parent, 0, 0, 1, 1, 0, CopyFromParent, InputOutput, CopyFromParent,
                                   CWEventMask | CWBorderPixel | CWBackPixmap | CWOverrideRedirect, &attributes);
    xlib->xMapWindow (x->display, x->host);
    xlib->xSync (x->display, False);
}

LateEmbeddingHost::~LateEmbeddingHost()
{
    if (x->display == nullptr)
        return;
    auto* xlib = juce::X11Symbols::getInstance();
    if (x->host != 0)
        xlib->xDestroyWindow (x->display, x->host);
    xlib->xSync (x->display, False);
    xlib->xCloseDisplay (x->display);
}

bool LateEmbeddingHost::isOpen() const noexcept { return x->display != nullptr && x->host != 0; }
unsigned long LateEmbeddingHost::window() const noexcept { return (unsigned long) x->host; }
unsigned long LateEmbeddingHost::client() const noexcept { return (unsigned long) x->client; }
int LateEmbeddingHost::configuresSeen() const noexcept { return x->configures; }
juce::Rectangle<int> LateEmbeddingHost::windowSize() const { return sizeOf (x->display, x->host); }
juce::Rectangle<int> LateEmbeddingHost::clientSize() const { return sizeOf (x->display, x->client); }

void LateEmbeddingHost::syncProgramsDisplay()
{
    if (auto* system = juce::XWindowSystem::getInstanceWithoutCreating())
        if (auto* display = system->getDisplay())
        {
            juce::XWindowSystemUtilities::ScopedXLock lock;
            juce::X11Symbols::getInstance()->xSync (display, False);
        }
}

void LateEmbeddingHost::handleEvents()
{
    if (! isOpen())
        return;
    auto* xlib = juce::X11Symbols::getInstance();
    xlib->xSync (x->display, False);
    while (xlib->xPending (x->display) > 0)
    {
        XEvent e {};
        xlib->xNextEvent (x->display, &e);
        const bool cameIn = (e.type == CreateNotify && e.xcreatewindow.parent == x->host && e.xcreatewindow.window != x->host)
                            || (e.type == ReparentNotify && e.xreparent.parent == x->host && e.xreparent.window != x->host);
        if (cameIn && x->client == 0)
        {
            // Taken in: from here on the client's changes are heard.
            x->client = e.type == CreateNotify ? e.xcreatewindow.window : e.xreparent.window;
            xlib->xSelectInput (x->display, x->client, StructureNotifyMask | PropertyChangeMask);
            xlib->xSync (x->display, False);
        }
        else if (e.type == ConfigureNotify && x->client != 0 && e.xconfigure.event == x->client)
        {
            // Only as reported to the client's own listeners: JUCE's host leaves the reports its
            // window gets of its children's changes alone.
            // As JUCE's host does: the client's size as the server has it now.
            ++x->configures;
            const auto own = windowSize(), wanted = clientSize();
            if (! wanted.isEmpty() && own != wanted)
                xlib->xResizeWindow (x->display, x->host, (unsigned int) wanted.getWidth(), (unsigned int) wanted.getHeight());
            xlib->xSync (x->display, False);
        }
    }
}
} // namespace rondivo::test
