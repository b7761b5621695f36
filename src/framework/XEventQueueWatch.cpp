// The X window system's own calls (on Linux), which this file alone needs.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1

#include "framework/XEventQueueWatch.h"

#include <juce_gui_basics/juce_gui_basics.h>

#if JUCE_LINUX || JUCE_BSD
#include <X11/Xproto.h>
// JUCE's own hook into its event loop: it runs the handler registered for a descriptor.
#include <juce_events/native/juce_linux_EventLoopInternal.h>

#include <atomic>
#include <dlfcn.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace
{
/** Xlib's converter of an event from the wire into its queue: True when it queued the event. */
using WireToEvent = Bool (*) (::Display*, XEvent*, xEvent*);
using SetWireToEvent = WireToEvent (*) (::Display*, int, WireToEvent);

/** Xlib keeps a converter for each event number below this (the core events and the extensions'). */
constexpr int eventNumbers = 128;
/** Numbers 0 and 1 on the wire are errors and replies, not events. */
constexpr int firstEventNumber = 2;
/** The wire's event number leaves out the top bit, which marks an event another client sent. */
constexpr int eventNumberBits = 0x7f;

/** One watch at a time: Xlib's converters are plain functions, with nowhere to keep a pointer. */
struct Watched
{
    ::Display* display = nullptr;
    SetWireToEvent setWireToEvent = nullptr;
    WireToEvent previous[eventNumbers] {};
    int wakeFd = -1;
    /** Set while a wake is on its way, so a burst of events wakes the loop once. */
    std::atomic<bool> woken { false };
};

Watched& watched()
{
    static Watched w;
    return w;
}

/** Runs inside Xlib, on whatever thread read the event, with the display locked: it may only
    note the event, never call Xlib or JUCE. */
Bool queueAndWake (::Display* display, XEvent* event, xEvent* wire)
{
    auto& w = watched();
    const auto convert = w.previous[wire->u.u.type & eventNumberBits];
    const Bool queued = convert != nullptr ? convert (display, event, wire) : False;
    if (queued && ! w.woken.exchange (true))
        eventfd_write (w.wakeFd, 1);
    return queued;
}

/** On the message thread, woken: hands out what Xlib holds in its queue as JUCE's handler of the
    X connection does with what it reads. The wake is taken first, so an event queued while this
    runs wakes the loop again. */
void handOutQueuedEvents (int connection)
{
    auto& w = watched();
    eventfd_t wakes = 0;
    eventfd_read (w.wakeFd, &wakes);
    w.woken = false;
    if (juce::X11Symbols::getInstance()->xEventsQueued (w.display, QueuedAlready) > 0)
        juce::LinuxEventLoopInternal::invokeEventLoopCallbackForFd (connection);
}
} // namespace

XEventQueueWatch::XEventQueueWatch()
{
    auto& w = watched();
    auto* system = juce::XWindowSystem::getInstance();
    auto* display = system != nullptr ? system->getDisplay() : nullptr;
    if (display == nullptr || w.display != nullptr)
        return;

    // Xlib is the library JUCE opened at run time; this asks for the same one.
    static void* xlib = dlopen ("libX11.so.6", RTLD_LAZY | RTLD_LOCAL);
    auto set = xlib != nullptr ? reinterpret_cast<SetWireToEvent> (dlsym (xlib, "XESetWireToEvent")) : nullptr;
    if (set == nullptr)
        return;
    const int wakeFd = eventfd (0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (wakeFd < 0)
        return;

    w.display = display;
    w.setWireToEvent = set;
    w.wakeFd = wakeFd;
    w.woken = false;
    const int connection = juce::X11Symbols::getInstance()->xConnectionNumber (display);
    juce::LinuxEventLoop::registerFdCallback (wakeFd, [connection] (int) { handOutQueuedEvents (connection); });

    // No other thread reads events while the converters are swapped, so none meets a converter
    // whose predecessor is not yet known.
    {
        const juce::XWindowSystemUtilities::ScopedXLock lock;
        for (int number = firstEventNumber; number < eventNumbers; ++number)
            w.previous[number] = set (display, number, queueAndWake);
    }
    watching = true;

    // Events read before the watch began may wait in the queue already.
    w.woken = true;
    eventfd_write (wakeFd, 1);
}

XEventQueueWatch::~XEventQueueWatch()
{
    if (! watching)
        return;
    auto& w = watched();
    {
        const juce::XWindowSystemUtilities::ScopedXLock lock;
        for (int number = firstEventNumber; number < eventNumbers; ++number)
        {
            // A converter set after the watch's (an extension started later) stays.
            const auto current = w.setWireToEvent (w.display, number, w.previous[number]);
            if (current != queueAndWake)
                w.setWireToEvent (w.display, number, current);
            w.previous[number] = nullptr;
        }
    }
    juce::LinuxEventLoop::unregisterFdCallback (w.wakeFd);
    ::close (w.wakeFd);
    w.wakeFd = -1;
    w.display = nullptr;
    w.setWireToEvent = nullptr;
    w.woken = false;
}

#else

XEventQueueWatch::XEventQueueWatch() = default;
XEventQueueWatch::~XEventQueueWatch() = default;

#endif
