#pragma once

// Reads back what the X server shows, for tests of windows that JUCE does not draw itself
// (a hosted plug-in's editor) or that lie outside the program's own components. Xlib is opened
// at run time, as JUCE opens it, so test programs gain no link dependency.
// Assumes the little-endian 24-bit TrueColor screens the tests' X servers have.

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <dlfcn.h>

namespace rondivo::test
{
namespace screen_grab
{
/** The head of Xlib's XImage, as far as a 32-bit ZPixmap needs it (Xlib's own header is kept out:
    its names meet the program's own). */
struct ImageHead
{
    int width, height, xoffset, format;
    char* data;
    int byteOrder, bitmapUnit, bitmapBitOrder, bitmapPad, depth, bytesPerLine, bitsPerPixel;
};

/** One of Xlib's functions, looked up at run time (the test programs do not link Xlib); null
    when Xlib or the function is missing. */
template <typename Function>
Function xlibFunction (const char* name)
{
    static void* const xlib = dlopen ("libX11.so.6", RTLD_LAZY | RTLD_LOCAL);
    return xlib != nullptr ? reinterpret_cast<Function> (dlsym (xlib, name)) : nullptr;
}
} // namespace screen_grab

/** The MIT-MAGIC-COOKIE-1 an X authority file holds for a display number (":99" holds "99"),
    or an empty block. The file is a list of entries of four length-prefixed fields: address,
    display number, protocol name and cookie, after a two-byte family. */
inline juce::MemoryBlock cookieFor (const juce::File& authority, const juce::String& displayNumber)
{
    juce::MemoryBlock bytes;
    if (! authority.loadFileAsData (bytes))
        return {};
    const auto* data = static_cast<const juce::uint8*> (bytes.getData());
    const size_t size = bytes.getSize();
    size_t at = 0;
    auto field = [&] (juce::MemoryBlock& out)
    {
        if (at + 2 > size)
            return false;
        const size_t length = (size_t) ((data[at] << 8) | data[at + 1]);
        at += 2;
        if (at + length > size)
            return false;
        out = juce::MemoryBlock (data + at, length);
        at += length;
        return true;
    };
    while (at + 2 <= size)
    {
        at += 2;  // family
        juce::MemoryBlock address, number, name, cookie;
        if (! field (address) || ! field (number) || ! field (name) || ! field (cookie))
            return {};
        if (name.toString() == "MIT-MAGIC-COOKIE-1" && (number.toString() == displayNumber || number.isEmpty()))
            return cookie;
    }
    return {};
}

/** A connection of the caller's own to an X server, closed as it goes; null when Xlib or the
    server cannot be reached. Without a display name, DISPLAY's server; with one, that server,
    reached with the cookie its authority file holds (as a server started by scripts/private-x admits
    clients). */
class XConnection
{
public:
    explicit XConnection (const juce::String& displayName = {}, const juce::File& authority = {})
    {
        auto open = screen_grab::xlibFunction<OpenDisplay> ("XOpenDisplay");
        close = screen_grab::xlibFunction<CloseDisplay> ("XCloseDisplay");
        rootOf = screen_grab::xlibFunction<RootWindow> ("XDefaultRootWindow");
        if (open == nullptr || close == nullptr || rootOf == nullptr)
            return;
        if (displayName.isEmpty())
        {
            display = open (nullptr);
            return;
        }
        using SetAuthorization = void (*) (char*, int, char*, int);
        auto setAuthorization = screen_grab::xlibFunction<SetAuthorization> ("XSetAuthorization");
        auto cookie = cookieFor (authority, displayName.fromFirstOccurrenceOf (":", false, false).upToFirstOccurrenceOf (".", false, false));
        char protocol[] = "MIT-MAGIC-COOKIE-1";
        if (setAuthorization != nullptr && cookie.getSize() > 0)
            setAuthorization (protocol, (int) std::strlen (protocol), static_cast<char*> (cookie.getData()), (int) cookie.getSize());
        display = open (displayName.toRawUTF8());
        // Later connections of the process go back to Xlib's own way of finding their cookie.
        if (setAuthorization != nullptr)
            setAuthorization (nullptr, 0, nullptr, 0);
    }

    ~XConnection()
    {
        if (display != nullptr)
            close (display);
    }

    void* get() const noexcept { return display; }
    unsigned long root() const { return rootOf (display); }

private:
    using OpenDisplay = void* (*) (const char*);
    using CloseDisplay = int (*) (void*);
    using RootWindow = unsigned long (*) (void*);
    void* display = nullptr;
    CloseDisplay close = nullptr;
    RootWindow rootOf = nullptr;

    JUCE_DECLARE_NON_COPYABLE (XConnection)
};

/** The screen's pixels inside area (screen coordinates), as the X server holds them on a 24-bit
    display; an invalid image when no display can be opened. Without a display name, DISPLAY's
    server; with one, that server, reached with the cookie its authority file holds (as a
    server started by scripts/private-x admits clients). */
inline juce::Image grabScreen (juce::Rectangle<int> area, const juce::String& displayName = {},
                               const juce::File& authority = {})
{
    using GetImage = screen_grab::ImageHead* (*) (void*, unsigned long, int, int, unsigned int, unsigned int, unsigned long, int);
    using DestroyImage = int (*) (screen_grab::ImageHead*);
    using Sync = int (*) (void*, int);
    constexpr int zPixmap = 2;
    if (area.isEmpty())
        return {};
    auto getImage = screen_grab::xlibFunction<GetImage> ("XGetImage");
    auto destroy = screen_grab::xlibFunction<DestroyImage> ("XDestroyImage");
    auto sync = screen_grab::xlibFunction<Sync> ("XSync");
    if (getImage == nullptr || destroy == nullptr || sync == nullptr)
        return {};

    const XConnection connection (displayName, authority);
    auto* display = connection.get();
    if (display == nullptr)
        return {};
    sync (display, 0);
    juce::Image result;
    if (auto* x = getImage (display, connection.root(), area.getX(), area.getY(), (unsigned) area.getWidth(),
                            (unsigned) area.getHeight(), ~0ul, zPixmap))
    {
        if (x->bitsPerPixel == 32 && x->data != nullptr)
        {
            result = juce::Image (juce::Image::RGB, area.getWidth(), area.getHeight(), false);
            for (int y = 0; y < area.getHeight(); ++y)
                for (int px = 0; px < area.getWidth(); ++px)
                {
                    std::uint32_t v;
                    std::memcpy (&v, x->data + y * x->bytesPerLine + px * 4, sizeof (v));
                    result.setPixelAt (px, y, juce::Colour ((juce::uint8) ((v >> 16) & 0xff), (juce::uint8) ((v >> 8) & 0xff),
                                                            (juce::uint8) (v & 0xff)));
                }
        }
        destroy (x);
    }
    return result;
}

/** The X windows over area (screen coordinates), one a line, indented by depth: id, size and
    place in the parent, and whether it can be seen. A check that finds nothing on screen names
    with it what the X server holds there (a hosted editor's window inside a parent of 1 x 1 shows
    no pixel of itself). Empty when no display can be opened. */
inline juce::String describeWindowsOver (juce::Rectangle<int> area)
{
    struct Attributes
    {
        int x, y, width, height, borderWidth, depth;
        void* visual;
        unsigned long root;
        int windowClass, bitGravity, winGravity, backingStore;
        unsigned long backingPlanes, backingPixel;
        int saveUnder;
        unsigned long colormap;
        int mapInstalled, mapState;
        long allEventMasks, yourEventMask, doNotPropagateMask;
        int overrideRedirect;
        void* screen;
    };
    using QueryTree = int (*) (void*, unsigned long, unsigned long*, unsigned long*, unsigned long**, unsigned int*);
    using GetAttributes = int (*) (void*, unsigned long, Attributes*);
    using TranslateCoordinates = int (*) (void*, unsigned long, unsigned long, int, int, int*, int*, unsigned long*);
    using Free = int (*) (void*);
    auto queryTree = screen_grab::xlibFunction<QueryTree> ("XQueryTree");
    auto getAttributes = screen_grab::xlibFunction<GetAttributes> ("XGetWindowAttributes");
    auto translate = screen_grab::xlibFunction<TranslateCoordinates> ("XTranslateCoordinates");
    auto xfree = screen_grab::xlibFunction<Free> ("XFree");
    if (queryTree == nullptr || getAttributes == nullptr || translate == nullptr || xfree == nullptr)
        return {};
    const XConnection connection;
    auto* display = connection.get();
    if (display == nullptr)
        return {};

    const auto root = connection.root();
    juce::String text;
    std::function<void (unsigned long, int)> walk = [&] (unsigned long window, int depth)
    {
        unsigned long rootReturn = 0, parent = 0, *children = nullptr;
        unsigned int count = 0;
        if (queryTree (display, window, &rootReturn, &parent, &children, &count) == 0)
            return;
        for (unsigned int i = 0; i < count; ++i)
        {
            Attributes a {};
            int screenX = 0, screenY = 0;
            unsigned long child = 0;
            if (getAttributes (display, children[i], &a) == 0
                || translate (display, children[i], root, 0, 0, &screenX, &screenY, &child) == 0)
                continue;
            if (depth == 0 && ! area.intersects (juce::Rectangle<int> (screenX, screenY, a.width, a.height)))
                continue;
            text << juce::String::repeatedString ("  ", depth) << "0x" << juce::String::toHexString ((juce::int64) children[i])
                 << " " << a.width << "x" << a.height << "+" << a.x << "+" << a.y
                 << (a.mapState == 2 ? " viewable" : a.mapState == 1 ? " unviewable" : " unmapped") << "\n";
            walk (children[i], depth + 1);
        }
        if (children != nullptr)
            xfree (children);
    };
    walk (root, 0);
    return text;
}

/** The smallest rectangle holding every pixel that differs between two grabs of one area
    (empty when none differs), and how many differ. */
struct ScreenChange
{
    juce::Rectangle<int> bounds;
    int pixels = 0;
};

inline ScreenChange changeBetween (const juce::Image& a, const juce::Image& b)
{
    ScreenChange change;
    if (! a.isValid() || a.getBounds() != b.getBounds())
        return change;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
            {
                change.bounds = change.pixels == 0 ? juce::Rectangle<int> (x, y, 1, 1)
                                                   : change.bounds.getUnion ({ x, y, 1, 1 });
                ++change.pixels;
            }
    return change;
}
} // namespace rondivo::test
